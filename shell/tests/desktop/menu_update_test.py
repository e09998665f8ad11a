#!/usr/bin/env python3
"""The application menu and the update flow of the desktop application under Xvfb.

Run inside `xvfb-run dbus-run-session`. Arguments: a kestrane build whose updater endpoint is
a loopback release server on PORT and whose public key belongs to KEY, the minisign secret key
KEY, and PORT. A successful installation is tested on the release road (release_road_test.py).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

APP, KEY, PORT = sys.argv[1], sys.argv[2], int(sys.argv[3])
# The version of this build, and the next patch release after it.
VERSION = os.environ["KESTRANE_VERSION"]
NEWER = re.sub(r"\d+$", lambda m: str(int(m.group()) + 1), VERSION)
MANIFEST_PATH = "/kestrane/releases/latest/kestrane-latest.json"


class Release:
    """What the release server answers; changed by the tests. A package of None is sent
    slowly, without end, until the client goes away."""
    lock = threading.Lock()
    manifest = (204, b"")
    package = (404, b"")
    slow_download_started = threading.Event()


class ReleaseServer(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        with Release.lock:
            reply = Release.manifest if self.path == MANIFEST_PATH else (
                Release.package if self.path == "/package" else (404, b""))
        if reply is None:
            return self.send_slowly()
        status, body = reply
        self.send_response(status)
        if status != 204:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if status != 204:
            self.wfile.write(body)

    def send_slowly(self):
        self.send_response(200)
        self.send_header("Content-Length", str(100 << 20))
        self.end_headers()
        try:
            for _ in range(600):
                self.wfile.write(b"\x7fELF" + bytes(65532))
                self.wfile.flush()
                Release.slow_download_started.set()
                time.sleep(0.1)
        except (BrokenPipeError, ConnectionResetError):
            pass


def run(*args):
    return subprocess.run(args, capture_output=True, text=True, timeout=30).stdout


def windows(title):
    return run("xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title)).split()


def wait_for_windows(title, count=1, timeout=120):
    """The windows titled `title`; a first WebKit start on a busy machine takes a while."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = windows(title)
        if len(found) >= count:
            return found
        time.sleep(0.2)
    raise AssertionError("no %d window(s) titled %r" % (count, title))


def press(window, key):
    run("xdotool", "windowfocus", "--sync", window)
    run("xdotool", "key", key)


def gdbus(object_path, method, *args):
    return run("gdbus", "call", "--session", "--dest", "com.kestrane.app", "--object-path",
               object_path, "--method", method, *args)


def sign(path, version=None):
    """Signs as the release tool does: the trusted comment names the version offered."""
    comment = "kestrane %s %s" % (version or NEWER, os.path.basename(path))
    subprocess.run(["minisign", "-S", "-s", KEY, "-m", path, "-x", path + ".minisig", "-t", comment],
                   check=True, capture_output=True, timeout=30)
    with open(path + ".minisig", "rb") as f:
        import base64
        return base64.b64encode(f.read()).decode()


def manifest(version, signature):
    return (200, ('{"version":"%s","notes":"n","pub_date":"2026-12-15T12:00:00Z","platforms":'
                  '{"linux-x86_64":{"url":"http://127.0.0.1:%d/package","signature":"%s"}}}'
                  % (version, PORT, signature)).encode())


class MenuAndUpdateTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = ThreadingHTTPServer(("127.0.0.1", PORT), ReleaseServer)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kestrane-menu-update-")
        self.executable = os.path.join(self.dir, "bin", "kestrane")
        os.makedirs(os.path.dirname(self.executable))
        shutil.copy(APP, self.executable)
        os.chmod(self.executable, 0o755)
        env = dict(os.environ, WEBKIT_DISABLE_COMPOSITING_MODE="1", HOME=self.dir,
                   XDG_DATA_HOME=os.path.join(self.dir, "data"),
                   XDG_CACHE_HOME=os.path.join(self.dir, "cache"),
                   TMPDIR=os.path.join(self.dir, "tmp"))
        os.makedirs(env["TMPDIR"])
        self.log = open(os.path.join(self.dir, "app.log"), "w")
        self.app = subprocess.Popen([self.executable], env=env, stdout=self.log, stderr=self.log)
        self.window = wait_for_windows("Kestrane")[0]

    def tearDown(self):
        if self.app.poll() is None:
            self.app.terminate()
            try:
                self.app.wait(10)
            except subprocess.TimeoutExpired:
                self.app.kill()
                self.app.wait()
        for title in ("No Update Available", "Update Available", "Update Error", "Update Success"):
            self.assertEqual(windows(title), [], "dialog %r left open" % title)
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def open_app_menu(self):
        """F10 opens the menu bar's first submenu, "App"; waits for its popup window."""
        count = len(self.app_windows())
        press(self.window, "F10")
        deadline = time.time() + 10
        while len(self.app_windows()) <= count:
            self.assertLess(time.time(), deadline, "F10 opened no menu")
            time.sleep(0.1)
        time.sleep(0.2)

    def app_windows(self):
        return run("xdotool", "search", "--onlyvisible", "--pid", str(self.app.pid)).split()

    def choose_check_for_updates(self):
        self.open_app_menu()
        for key in ("Down", "Return"):  # the first item
            run("xdotool", "key", key)
            time.sleep(0.2)

    def answer(self, title):
        for window in wait_for_windows(title):
            press(window, "Return")
        deadline = time.time() + 10
        while windows(title) and time.time() < deadline:
            time.sleep(0.1)

    def test_menu_bar_holds_app_edit_and_view(self):
        menus = gdbus("/com/kestrane/app/menus/menubar", "org.gtk.Menus.Start", "[0,1,2,3,4,5,6,7,8]")
        labels = re.findall(r"'label': <'([^']*)'>", menus)
        # In GTK's mnemonic form: each top menu has its access key (Alt+A, Alt+E, Alt+V).
        self.assertEqual(labels, ["_App", "_Edit", "_View", "Check for Updates", "_Exit", "Undo", "Redo",
                                  "Cu_t", "_Copy", "_Paste", "Select _All", "Zoom _In", "Zoom _Out",
                                  "_Actual Size"])
        # App and Edit are two sections each (the separator sits between them), View one.
        self.assertEqual(len(re.findall(r"':section'", menus)), 5)
        actions = gdbus("/com/kestrane/app", "org.gtk.Actions.List")
        for action in ("check-update", "quit", "undo", "redo", "cut", "copy", "paste", "select-all",
                       "zoom-in", "zoom-out", "zoom-reset"):
            self.assertIn("'%s'" % action, actions)

        # "Exit", below the separator, ends the application.
        self.open_app_menu()
        for key in ("Down", "Down", "Return"):
            run("xdotool", "key", key)
            time.sleep(0.2)
        self.assertEqual(self.app.wait(15), 0)

    def test_no_update_and_independent_checks(self):
        with Release.lock:
            Release.manifest = manifest(VERSION, "unused")
        self.choose_check_for_updates()
        wait_for_windows("No Update Available")
        self.answer("No Update Available")

        # Two quick checks run two flows and show two dialogs.
        for _ in range(2):
            gdbus("/com/kestrane/app", "org.gtk.Actions.Activate", "check-update", "[]", "{}")
        self.assertEqual(len(wait_for_windows("No Update Available", 2)), 2)
        self.answer("No Update Available")

        # Editing items and a 404 manifest.
        for action in ("undo", "cut", "select-all"):
            gdbus("/com/kestrane/app", "org.gtk.Actions.Activate", action, "[]", "{}")
        time.sleep(1.5)
        self.assertEqual(windows("No Update Available") + windows("Update Error"), [])
        with Release.lock:
            Release.manifest = (404, b"not here")
        self.choose_check_for_updates()
        self.answer("Update Error")
        self.assertIsNone(self.app.poll())

    def test_exit_during_download_removes_its_folder(self):
        small = os.path.join(self.dir, "signed")
        with open(small, "wb") as f:
            f.write(b"signed")
        with Release.lock:
            Release.manifest = manifest(NEWER, sign(small))
            Release.package = None
        self.choose_check_for_updates()
        self.answer("Update Available")
        self.assertTrue(Release.slow_download_started.wait(30), "the download never started")
        tmp = os.path.join(self.dir, "tmp")
        self.assertEqual(len([d for d in os.listdir(tmp) if d.startswith("kestrane-update-")]), 1)
        gdbus("/com/kestrane/app", "org.gtk.Actions.Activate", "quit", "[]", "{}")
        self.assertEqual(self.app.wait(20), 0)
        self.assertEqual(os.listdir(tmp), [])

    def test_package_that_fails_its_signature_is_not_installed(self):
        with open(self.executable, "rb") as f:
            old_bytes = f.read()
        package = os.path.join(self.dir, "package")
        with open(package, "wb") as f:
            f.write(old_bytes)
        with Release.lock:
            Release.manifest = manifest(NEWER, sign(package))
            Release.package = (200, old_bytes + b"tampered")
        self.choose_check_for_updates()
        self.answer("Update Available")
        self.answer("Update Error")
        with open(self.executable, "rb") as f:
            self.assertEqual(f.read(), old_bytes)
        self.assertEqual(os.listdir(os.path.dirname(self.executable)), ["kestrane"])
        self.assertIsNone(self.app.poll())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
