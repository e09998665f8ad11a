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
seen_paths = []  # every path the stand-in service was asked for
BAD_BYTES_BODY = b'{"detail":"\xff\xfe\xc3"}'  # not UTF-8


class Elsewhere(BaseHTTPRequestHandler):
    """Another host that a redirect of the service points to; nothing may reach it."""
    hits = []

    def log_message(self, *args):
        pass

    def do_GET(self):
        Elsewhere.hits.append((self.path, self.headers.get("Authorization")))
        body = b'{"secret":"from elsewhere"}'
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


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
        seen_paths.append(self.path)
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
        seen_paths.append(self.path)
        if self.path == "/api/nav-base":
            port = self.server.server_port
            self._send(200, json.dumps({"base": f"http://127.0.0.1:{port}", "redirect": "/api/redirect"}).encode())
        elif self.path == "/api/tree":  # the real UI's sidebar, signed out: an empty library
            self._send(200, b'{"roots":[]}')
        elif self.path == "/api/redirect":
            self.send_response(302)
            self.send_header("Location", f"http://127.0.0.1:{self.server.elsewhere_port}/api/secret")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif self.path == "/api/bad-bytes":
            self.wfile.write(b"HTTP/1.1 500 Bad \xff\xfe\r\nContent-Type: application/json\r\n"
                             b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(BAD_BYTES_BODY) + BAD_BYTES_BODY)
            self.close_connection = True
        elif self.path == "/api/stream":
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
        self.findings, self.history = {}, {}
        super().__init__([binary, *args], env)

    def on_line(self, line):
        if "PROBE {" in line:
            finding = json.loads(line[line.index("PROBE {") + 6:])
            self.findings[finding["name"]] = finding["value"]
            self.history.setdefault(finding["name"], []).append(finding["value"])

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
        cls.elsewhere = ThreadingHTTPServer(("127.0.0.1", 0), Elsewhere)
        threading.Thread(target=cls.elsewhere.serve_forever, daemon=True).start()
        cls.server = ThreadingHTTPServer(("127.0.0.1", 0), StandIn)
        cls.server.elsewhere_port = cls.elsewhere.server_port
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.home = tempfile.mkdtemp(prefix="kestrane-desktop-")
        # The system's web browser: a stand-in that writes down each URL it is given.
        cls.browser_log = os.path.join(cls.home, "browser.log")
        browser = os.path.join(cls.home, "browser.sh")
        with open(browser, "w") as f:
            f.write(f'#!/bin/sh\necho "$1" >> {cls.browser_log}\n')
        os.chmod(browser, 0o755)
        os.makedirs(os.path.join(cls.home, "data", "applications"))
        os.makedirs(os.path.join(cls.home, "config"))
        with open(os.path.join(cls.home, "data", "applications", "test-browser.desktop"), "w") as f:
            f.write(f"[Desktop Entry]\nType=Application\nName=Test browser\nExec={browser} %u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        with open(os.path.join(cls.home, "config", "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
                    "x-scheme-handler/https=test-browser.desktop\n")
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
            self.assertEqual(f["version"], {"ok": True, "value": os.environ["KESTRANE_VERSION"]})
            self.assertEqual(f["get_current"], {"ok": True, "value": None})
            for refused in ("confirm", "updater", "open_file"):
                self.assertFalse(f[refused]["ok"], refused)
                self.assertIn("not allowed", f[refused]["error"])
            self.assertIsNone(f["storage"])
            self.assertEqual(f["reveal"], {"ok": False, "error": "reveal_item_in_dir: `path` must lie in the downloads or temporary folder"})
            # A file name from the page with a path in it never reaches the save dialog.
            self.assertEqual(f["save_path_name"], {"ok": False, "error": "save_file: the file name holds a path separator"})

            echo = f["echo"]
            self.assertEqual(echo["status"], 200)
            self.assertEqual(echo["type"], "application/json")
            self.assertEqual(echo["body"]["path"], "/api/echo?x=1")
            self.assertEqual(echo["body"]["authorization"], "Bearer probe-token")
            self.assertEqual(echo["body"]["content_type"], "application/json")
            self.assertEqual(echo["body"]["accept"], "application/json")
            self.assertEqual(json.loads(echo["body"]["body"]), {"hello": "world"})

            self.assertEqual(f["bad-bytes"], {"status": 500, "bytes": list(BAD_BYTES_BODY)})
            self.assertEqual(f["stream"], "data: one\n\ndata: two\n\n")
            self.assertIs(f["aborted"], True)
            self.assertTrue(endless_closed.wait(10), "the service never saw the cancelled stream close")

            second = subprocess.run([PROBE, "kestrane://auth/callback?code=abc"], env=self.env,
                                    capture_output=True, timeout=30)
            self.assertEqual(second.returncode, 0)
            self.assertEqual(app.finding("deep-link", 20), ["kestrane://auth/callback?code=abc"])

            # Second starts in parallel: each exits 0 only once its link has arrived.
            links = [f"kestrane://auth/callback?code=p{i}" for i in range(24)]
            starts = [subprocess.Popen([PROBE, link], env=self.env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE) for link in links]
            for start in starts:
                self.assertEqual(start.wait(60), 0, start.stderr.read())
            app.wait_until(lambda: len(app.history.get("deep-link", [])) >= 1 + len(links),
                           "every link of the parallel starts", 20)
            self.assertCountEqual([payload[0] for payload in app.history["deep-link"][1:]], links)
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

    def test_3_keys_reach_the_page_and_navigation_stays_home(self):
        app = Kestrane(PROBE, dict(self.env, G_MESSAGES_DEBUG="kestrane"))
        try:
            self.assertIs(app.finding("link-focused"), True)
            f = app.findings
            # The service's redirect to another host came back as it was; nothing went there.
            self.assertEqual(f["redirect"]["status"], 302)
            self.assertEqual(Elsewhere.hits, [])
            # No iframe, refresh, form, script or window took the page away or reached the web.
            self.assertTrue(f["stayed"].startswith("kestrane-ui://app/"), f["stayed"])
            self.assertEqual([p for p in seen_paths if p.startswith("/nav/")], [])
            self.assertFalse(os.path.exists(self.browser_log), "the system browser was opened")

            window = x("xdotool", "search", "--onlyvisible", "--pid", str(app.process.pid)).split()[0]
            x("xdotool", "windowfocus", "--sync", window)
            # The editing chords from the keyboard, then from the Edit menu's items.
            x("xdotool", "key", "ctrl+a")
            x("xdotool", "key", "ctrl+c")
            app.wait_until(lambda: len(app.findings.get("chords", [])) >= 2, "keyboard chords", 20)
            for action in ("select-all", "copy"):
                x("gdbus", "call", "--session", "--dest", "com.kestrane.app", "--object-path",
                  "/com/kestrane/app", "--method", "org.gtk.Actions.Activate", action, "[]", "{}")
            app.wait_until(lambda: len(app.findings.get("chords", [])) >= 4, "menu chords", 20)
            self.assertEqual(app.findings["chords"], ["Ctrl+a", "Ctrl+c", "Ctrl+a", "Ctrl+c"])

            # A link that the user follows opens in the system's browser, and only that one.
            x("xdotool", "windowfocus", "--sync", window)
            x("xdotool", "key", "Return")
            deadline = time.time() + 20
            while not os.path.exists(self.browser_log) and time.time() < deadline:
                time.sleep(0.2)
            time.sleep(0.5)
            with open(self.browser_log) as log:
                self.assertEqual(log.read().split(), [f"http://127.0.0.1:{self.server.server_port}/nav/clicked?code=secret"])
            # The blocked navigations are logged without their query.
            app.wait_for(r"blocked navigation to http://127\.0\.0\.1:\d+/nav/location\s*$", 5)
            # The window itself never went to the clicked link, nor to any other page there.
            self.assertEqual([p for p in seen_paths if p.startswith("/nav/")], [])
            self.assertFalse([line for line in app.lines if "code=secret" in line and "PROBE" not in line])
        finally:
            app.stop()

    def test_4_start_up_failures_exit_101(self):
        for failure, message in (("context", "creating the generated application context panicked"),
                                 ("menu", "error while running Kestrane application: failed to create the menu item")):
            start = subprocess.run([PROBE], env=dict(self.env, KESTRANE_TEST_FAILURE=failure),
                                   capture_output=True, text=True, timeout=60)
            self.assertEqual(start.returncode, 101, failure)
            self.assertIn(message, start.stderr)

    def test_5_real_window(self):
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
            # The UI started inside the shell, its bridge working, without an error on the console.
            app.wait_for("Deep Link Listener ready", 60)
            shot = os.path.join(os.environ.get("KESTRANE_SCREENSHOTS", self.home), "kestrane-window.png")
            # The page paints a frame or two after it mounts.
            deadline, colours = time.time() + 30, 0
            while colours <= 16 and time.time() < deadline:
                subprocess.run(["import", "-window", window, shot], check=True, timeout=30)
                colours = int(x("convert", shot, "-format", "%k", "info:"))
            self.assertGreater(colours, 16, "the window looks blank")
            self.assertFalse([line for line in app.lines if "CONSOLE ERROR" in line])
        finally:
            self.assertEqual(app.stop(), 0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
