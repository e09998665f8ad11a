#!/usr/bin/env python3
"""The desktop application under Xvfb against a small local stand-in for the service.

Run inside `xvfb-run dbus-run-session`. Arguments: the probe build of kestrane (its page
reports what it sees as console lines "PROBE <json>") and the real kestrane.
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from watched_process import WatchedProcess

PROBE, REAL = sys.argv[1], sys.argv[2]
first_chunk_seen = threading.Event()
endless_closed = threading.Event()


class StandIn(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def _send(self, status, body=b"", ctype="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode()
        if self.path.startswith("/api/echo"):
            self._send(200, json.dumps({
                "method": "POST", "path": self.path, "body": body,
                "authorization": self.headers.get("Authorization"),
                "content_type": self.headers.get("Content-Type"),
                "accept": self.headers.get("Accept"),
            }).encode())
        elif self.path == "/api/first-chunk-seen":
            first_chunk_seen.set()
            self._send(204)
        else:
            self._send(404, b'{"detail":"Not found"}')

    def do_GET(self):
        if self.path == "/api/stream":
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.end_headers()
            self.wfile.write(b"data: one\n\n")
            self.wfile.flush()
            # The rest only once the page has read the first chunk.
            first_chunk_seen.wait(30)
            self.wfile.write(b"data: two\n\n")
            self.wfile.flush()
        elif self.path == "/api/tree":
            # The real UI's sidebar loads the tree at start: an empty one.
            self._send(200, b'{"roots": []}')
        elif self.path == "/api/endless":
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.end_headers()
            try:
                for _ in range(600):
                    self.wfile.write(b": keep-alive\n\n")
                    self.wfile.flush()
                    time.sleep(0.1)
            except (BrokenPipeError, ConnectionResetError):
                endless_closed.set()
        else:
            self._send(404, b'{"detail":"Not found"}')


class Kestrane(WatchedProcess):
    """One process of the desktop application, its PROBE findings collected."""

    def __init__(self, binary, env, *args):
        self.findings = {}
        super().__init__([binary, *args], env)

    def on_line(self, line):
        if "PROBE {" in line:
            finding = json.loads(line[line.index("PROBE {") + 6:])
            self.findings[finding["name"]] = finding["value"]

    def finding(self, name, timeout=60):
        self.wait_until(lambda: name in self.findings, f"'{name}' from the page", timeout)
        return self.findings[name]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def x(*command):
    return subprocess.run(command, capture_output=True, text=True, timeout=20).stdout.strip()


class ShellDesktopTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = ThreadingHTTPServer(("127.0.0.1", 0), StandIn)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.home = tempfile.mkdtemp(prefix="kestrane-desktop-")
        cls.env = dict(os.environ,
                       KESTRANE_SERVICE_URL=f"http://127.0.0.1:{cls.server.server_port}",
                       KESTRANE_CONSOLE="1",
                       WEBKIT_DISABLE_COMPOSITING_MODE="1",
                       XDG_DATA_HOME=os.path.join(cls.home, "data"),
                       XDG_CACHE_HOME=os.path.join(cls.home, "cache"),
                       XDG_CONFIG_HOME=os.path.join(cls.home, "config"))

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        shutil.rmtree(cls.home, ignore_errors=True)

    def test_1_bridge_forwarding_and_deep_links(self):
        app = Kestrane(PROBE, self.env)
        try:
            self.assertTrue(app.finding("listening"))
            f = app.findings
            self.assertIs(f["presence"], True)
            self.assertEqual(f["viewport"], [800, 600])
            self.assertEqual(f["version"], {"ok": True, "value": "0.0.32"})
            self.assertEqual(f["get_current"], {"ok": True, "value": None})
            for refused in ("confirm", "updater", "open_file"):
                self.assertFalse(f[refused]["ok"], refused)
                self.assertIn("not allowed", f[refused]["error"])
            self.assertIsNone(f["storage"])

            echo = f["echo"]
            self.assertEqual(echo["status"], 200)
            self.assertEqual(echo["type"], "application/json")
            self.assertEqual(echo["body"]["path"], "/api/echo?x=1")
            self.assertEqual(echo["body"]["authorization"], "Bearer probe-token")
            self.assertEqual(echo["body"]["content_type"], "application/json")
            self.assertEqual(echo["body"]["accept"], "application/json")
            self.assertEqual(json.loads(echo["body"]["body"]), {"hello": "world"})

            self.assertEqual(f["stream"], "data: one\n\ndata: two\n\n")
            self.assertIs(f["aborted"], True)
            self.assertTrue(endless_closed.wait(10), "the service never saw the cancelled stream close")

            second = subprocess.run([PROBE, "kestrane://auth/callback?code=abc"], env=self.env,
                                    capture_output=True, timeout=30)
            self.assertEqual(second.returncode, 0)
            self.assertEqual(app.finding("deep-link", 20), ["kestrane://auth/callback?code=abc"])
            time.sleep(1.5)  # let local storage reach the disk
        finally:
            app.stop()

        # A first start with a link: it becomes the current link; local storage survived.
        app = Kestrane(PROBE, self.env, "kestrane://auth/callback?code=first")
        try:
            app.finding("listening")
            self.assertEqual(app.findings["get_current"], {"ok": True, "value": "kestrane://auth/callback?code=first"})
            self.assertEqual(app.findings["storage"], "1")
        finally:
            app.stop()

    def test_2_unreachable_service(self):
        port = free_port()
        app = Kestrane(PROBE, dict(self.env, KESTRANE_SERVICE_URL=f"http://127.0.0.1:{port}"))
        try:
            echo = app.finding("echo")
            self.assertEqual(echo["status"], 502)
            self.assertEqual(echo["type"], "application/json")
            self.assertIn(f"http://127.0.0.1:{port}", echo["body"]["detail"])
        finally:
            app.stop()

    def test_3_real_window(self):
        app = Kestrane(REAL, self.env)
        try:
            window = ""
            for _ in range(60):
                window = x("xdotool", "search", "--onlyvisible", "--name", "^Kestrane$")
                if window:
                    break
                time.sleep(0.5)
            self.assertTrue(window, "no window titled Kestrane")
            window = window.splitlines()[0]
            self.assertEqual(x("xdotool", "getwindowname", window), "Kestrane")
            # 800 by 600 inside, with the menu bar above.
            geometry = x("xdotool", "getwindowgeometry", window)
            self.assertRegex(geometry, r"Geometry: 800x6[0-9][0-9]\b")
            time.sleep(4)  # first paint of the UI
            shot = os.path.join(os.environ.get("KESTRANE_SCREENSHOTS", self.home), "kestrane-window.png")
            subprocess.run(["import", "-window", window, shot], check=True, timeout=30)
            colours = int(x("convert", shot, "-format", "%k", "info:"))
            self.assertGreater(colours, 16, "the window looks blank")
            # The UI started inside the shell, its bridge working, without an error on the console.
            app.wait_for("Deep Link Listener ready", 30)
            self.assertFalse([line for line in app.lines if "CONSOLE ERROR" in line])
        finally:
            self.assertEqual(app.stop(), 0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
