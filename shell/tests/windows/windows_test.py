#!/usr/bin/env python3
"""The Windows application under Wine, where no WebView2 runtime exists: everything around the
web view, and the web view's layer itself through a strict stand-in for the runtime. One Wine prefix (WINEPREFIX, in the build tree) and one reference service serve every
case.

    windows_test.py WINE WINDOWS_BUILD_DIR DEVSERVICE MAKE_WINDOWS_PACKAGES VERSION
"""
import base64
import html.parser
import http.server
import json
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

WINE, BUILD, DEVSERVICE, MAKE_PACKAGES, VERSION = sys.argv[1:6]
BUILD = pathlib.Path(BUILD)
APP = str(BUILD / "kestrane-test.exe")
ANSWERER = str(BUILD / "windows_dialog_answerer.exe")
REDIRECT = "http://127.0.0.1:3000/auth/callback"
PREFIX = pathlib.Path(os.environ["WINEPREFIX"])
WINESERVER = shutil.which("wineserver") or os.path.join(os.path.dirname(WINE), "wineserver")
# Deadlines fit for a busy machine; each wait says what it waited for.
START = 180


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def wine(*args, env=None, timeout=START, **kwargs):
    return subprocess.run([WINE, *args], env=env, timeout=timeout, capture_output=True, text=True,
                          **kwargs)


def wait_for(what, predicate, timeout=START):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.2)
    raise AssertionError("gave up waiting for " + what)


class ChooseForm(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.fields, self.current = None, None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "form":
            self.current = {}
        elif tag == "input" and self.current is not None and attrs.get("type") == "hidden":
            self.current[attrs["name"]] = attrs.get("value", "")

    def handle_endtag(self, tag):
        if tag == "form" and self.current is not None:
            if self.current.get("action") == "choose" and self.fields is None:
                self.fields = self.current
            self.current = None


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


def sign_in(service):
    """A token of the first demo account, through the stand-in consent page."""
    page = service + "/o/oauth2/v2/auth?" + urllib.parse.urlencode(
        {"client_id": "kestrane-dev", "response_type": "code", "redirect_uri": REDIRECT,
         "state": "test"})
    form = ChooseForm()
    form.feed(urllib.request.urlopen(page, timeout=30).read().decode())
    try:
        urllib.request.build_opener(NoRedirect).open(
            page, data=urllib.parse.urlencode(form.fields).encode(), timeout=30)
        raise AssertionError("the consent page did not redirect")
    except urllib.error.HTTPError as redirect:
        location = redirect.headers["Location"]
    code = urllib.parse.parse_qs(urllib.parse.urlsplit(location).query)["code"][0]
    request = urllib.request.Request(service + "/api/auth/google",
                                     json.dumps({"code": code, "redirect_uri": REDIRECT}).encode(),
                                     {"Content-Type": "application/json"})
    return json.load(urllib.request.urlopen(request, timeout=30))["access_token"]


class Redirector(http.server.BaseHTTPRequestHandler):
    """Answers every request with a redirect, and keeps the names of the headers it got."""
    seen = []

    def do_GET(self):
        Redirector.seen.append(sorted(name.lower() for name in self.headers.keys()))
        self.send_response(302)
        self.send_header("Location", "http://127.0.0.1:9/elsewhere")
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


class Cutter(http.server.BaseHTTPRequestHandler):
    """Answers every request with 1000 of the 4000 bytes its headers announce, then closes the
    connection: an answer cut mid-body."""

    def answer(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Content-Length", "4000")
        self.end_headers()
        self.wfile.write(b"data: {}\n\n" + b"x" * 990)
        self.wfile.flush()
        self.close_connection = True

    do_GET = answer

    def log_message(self, *args):
        pass


def write_releases(root, service, key_dir):
    """Release folders signed with a test key: good (NSIS), msi, tampered, missing-package,
    same-version; "absent" has none."""
    def sign(path, version, name):
        # The trusted comment names the version, as the release tool writes it.
        subprocess.run(["minisign", "-S", "-s", str(key_dir / "test.key"), "-m", str(path),
                        "-x", str(path) + ".minisig", "-t", "kestrane %s %s" % (version, name)],
                       check=True, capture_output=True)
        return base64.b64encode(pathlib.Path(str(path) + ".minisig").read_bytes()).decode()

    def release(name, version, package_name, package, signed=None):
        folder = root / name
        folder.mkdir(parents=True)
        (folder / package_name).write_bytes(package)
        if signed is not None:
            (folder / "other").write_bytes(signed)
        signature = sign(folder / ("other" if signed is not None else package_name), version,
                         package_name)
        url = "%s/kestrane/releases/%s/%s" % (service, name, package_name)
        if name == "missing-package":
            url += ".gone"
        manifest = {"version": version, "platforms": {
            "windows-x86_64": {"url": url, "signature": signature},
            "linux-x86_64": {"url": "http://127.0.0.1:9/no", "signature": "no"}}}
        (folder / "kestrane-latest.json").write_text(json.dumps(manifest))

    nsis = b"MZ" + os.urandom(200000)
    release("good", "0.0.99", "kestrane_0.0.99_x64-setup.exe", nsis)
    release("msi", "0.0.99", "kestrane_0.0.99_x64_en-US.msi",
            bytes([0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1]) + os.urandom(4096))
    release("tampered", "0.0.99", "kestrane_0.0.99_x64-setup.exe", nsis, signed=nsis + b"!")
    release("missing-package", "0.0.99", "kestrane_0.0.99_x64-setup.exe", nsis)
    release("same-version", "0.0.32", "kestrane_0.0.32_x64-setup.exe", nsis)


class WindowsApplication(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = pathlib.Path(tempfile.mkdtemp(prefix="kestrane-windows-"))
        # One Wine server for the whole run: whatever an interrupted run left is ended first, and
        # the server outlives each case's processes by a minute at most.
        subprocess.run([WINESERVER, "-k"], check=False)
        subprocess.run([WINESERVER, "-w"], check=False, timeout=START)
        subprocess.run([WINESERVER, "-p60"], check=False)
        # The first process starts the prefix's services; the cases' processes start after it.
        warm = wine(ANSWERER, "window", "NoSuchWindow", "0")
        assert warm.returncode == 1, warm.stderr
        port = free_port()
        cls.service = "http://127.0.0.1:%d" % port
        key_dir = cls.scratch / "key"
        key_dir.mkdir()
        subprocess.run(["minisign", "-G", "-W", "-p", str(key_dir / "test.pub"), "-s",
                        str(key_dir / "test.key")], check=True, capture_output=True)
        write_releases(cls.scratch / "releases", cls.service, key_dir)
        cls.pubkey = base64.b64encode((key_dir / "test.pub").read_bytes()).decode()
        cls.devservice = subprocess.Popen(
            [DEVSERVICE, "--listen", "127.0.0.1:%d" % port, "--db", str(cls.scratch / "db.sqlite3"),
             "--demo", "--agent-step-ms", "100", "--idle-stream-s", "2", "--redirect-uri", REDIRECT,
             "--releases", str(cls.scratch / "releases")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def up():
            try:
                urllib.request.urlopen(cls.service + "/api/users/me", timeout=2)
            except urllib.error.HTTPError:
                return True
            except OSError:
                return False
            return True
        wait_for("the reference service to answer", up)
        cls.token = sign_in(cls.service)
        cls.redirector = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Redirector)
        threading.Thread(target=cls.redirector.serve_forever, daemon=True).start()
        cls.cutter = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Cutter)
        threading.Thread(target=cls.cutter.serve_forever, daemon=True).start()

    @classmethod
    def tearDownClass(cls):
        for server in (cls.redirector, cls.cutter):
            server.shutdown()
            server.server_close()
        cls.devservice.terminate()
        cls.devservice.wait(timeout=30)
        subprocess.run([WINESERVER, "-k"], check=False)
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def start_app(self, *args, **env):
        process = subprocess.Popen([WINE, APP, *args], env={**os.environ, **env},
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        def stop():
            if process.poll() is None:
                process.kill()
            process.communicate(timeout=60)
        self.addCleanup(stop)
        return process

    def answer_dialog(self):
        """The text of the application's message box, which is then answered with OK."""
        answered = wine(ANSWERER, "answer", "Kestrane", str(START), timeout=START + 30)
        # Wine's loader can trip over its own assertion in _dl_fini, after the answerer has done
        # its work and printed the text: that exit says nothing about the dialog.
        loader_exit = answered.returncode == 127 and "_dl_fini" in answered.stderr and answered.stdout.strip()
        if not loader_exit:
            self.assertEqual(answered.returncode, 0, answered.stderr)
        return answered.stdout

    def start_first(self, **env):
        """A first instance, once its window is up (the test build writes a file then)."""
        ready = self.scratch / ("ready-%d" % time.monotonic_ns())
        first = self.start_app(KESTRANE_TEST_READY=windows_path(ready), **env)
        wait_for("the first instance's window", ready.exists)
        return first

    def test_a_start_without_the_runtime_says_so_and_exits_101(self):
        wine("reg", "delete", r"HKCU\Software\Classes\kestrane", "/f")
        app = self.start_app()
        text = self.answer_dialog()
        self.assertIn("Microsoft Edge WebView2 Runtime", text)
        self.assertIn("is not installed", text)
        _, stderr = app.communicate(timeout=START)
        self.assertEqual(app.returncode, 101)
        self.assertIn("asking WebView2Loader.dll for the web view's environment", stderr)
        # The scheme was registered on start, since it was missing.
        command = wine("reg", "query", r"HKCU\Software\Classes\kestrane\shell\open\command")
        self.assertIn("kestrane-test.exe", command.stdout)

    def test_a_second_start_hands_its_link_to_the_first(self):
        log = self.scratch / "links.txt"
        first = self.start_first(KESTRANE_TEST_LINK_LOG=windows_path(log))
        link = "kestrane://auth/callback?code=abc%20d&state=app_login"
        # The second start passes its foreground right to the first (which then comes forward
        # with the link): Wine's relay trace of that one call, in the second process only.
        wine("reg", "add", r"HKCU\Software\Wine\Debug", "/v", "RelayInclude", "/t", "REG_SZ",
             "/d", "user32.AllowSetForegroundWindow", "/f")
        self.addCleanup(wine, "reg", "delete", r"HKCU\Software\Wine\Debug", "/v", "RelayInclude", "/f")
        second = wine(APP, link, env={**os.environ, "WINEDEBUG": "+relay"})
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertEqual(log.read_text().split("\n")[0], link)
        self.assertRegex(second.stderr, r"Call user32\.AllowSetForegroundWindow\(0*[1-9a-fA-F][0-9a-fA-F]*\)",
                         "the second start did not pass its foreground right on")
        plain = wine(APP)
        self.assertEqual(plain.returncode, 0, plain.stderr)
        self.answer_dialog()
        first.communicate(timeout=START)
        self.assertEqual(first.returncode, 101)

    def test_a_second_start_while_the_first_hangs_fails_loudly(self):
        first = self.start_first(KESTRANE_TEST_HANG="1")
        started = time.monotonic()
        second = wine(APP, "kestrane://auth/callback?code=late")
        self.assertEqual(second.returncode, 1)
        self.assertIn("the running instance did not take the link", second.stderr)
        self.assertLess(time.monotonic() - started, 120)
        first.kill()
        first.communicate(timeout=60)

    def start_with_standin(self, **env):
        """The application beside the stand-in runtime (shell/tests/windows/webview2_standin),
        which plays the page and writes what it found to a log, one "OK:" or "FAIL:" a line."""
        folder = self.scratch / ("standin-%d" % time.monotonic_ns())
        folder.mkdir()
        for name in ("kestrane-test.exe", "libsodium.dll"):
            shutil.copy(BUILD / name, folder / name)
        shutil.copy(BUILD / "webview2-standin" / "WebView2Loader.dll", folder / "WebView2Loader.dll")
        log = folder / "standin.log"
        process = subprocess.Popen(
            [WINE, str(folder / "kestrane-test.exe")],
            env={**os.environ, "KESTRANE_STANDIN_LOG": windows_path(log),
                 "KESTRANE_SERVICE_URL": self.service, **env},
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        def stop():
            if process.poll() is None:
                process.kill()
            process.communicate(timeout=60)
        self.addCleanup(stop)
        return process, log

    def standin_findings(self, log):
        lines = log.read_text().splitlines() if log.exists() else []
        failed = [line for line in lines if not line.startswith("OK: ")]
        self.assertEqual(failed, [], "\n".join(lines))
        return {line[4:] for line in lines}

    @staticmethod
    def run_to_end(app):
        """Waits for the application to end and answers its error output; one that stays is ended
        (the stand-in script's findings then say why the window stayed)."""
        try:
            return app.communicate(timeout=START * 2)[1]
        except subprocess.TimeoutExpired:
            app.kill()
            return "the application did not end\n" + app.communicate(timeout=60)[1]

    def test_the_web_view_through_the_standin_runtime(self):
        app, log = self.start_with_standin(KESTRANE_STANDIN_TOKEN=self.token)
        stderr = self.run_to_end(app)
        passed = self.standin_findings(log)
        for step in (
                "kestrane-ui is registered (secure, with an authority) before the environment",
                "the options name a target runtime version",
                "the document script was in place before the first navigation",
                "index.html has no Content-Encoding", "index.html arrives decoded",
                "the page's script arrives decoded",
                "the bridge answered a command", "the bridge refuses another origin",
                "a service request answered through a deferral",
                "the live stream opened", "a request completed while the stream was open",
                "the live stream delivered its events part by part",
                "the other request was answered before the stream ended",
                "the browser's own keys (F5, Ctrl+P) are off", "zoom by Ctrl+wheel is off",
                "Alt is taken from the page", "Ctrl+K stays with the page", "Alt+Left does nothing",
                "Alt opened the window's menu", "Alt+A is taken from the page",
                "Alt+E is taken from the page", "Alt+V is taken from the page",
                "Alt+Q, no menu's access key, stays with the page",
                "Alt+A, Alt+E and Alt+V opened their menus",
                "a new window is not opened by the web view",
                "a navigation away is cancelled",
                "a renderer crash shows the error page with Reload", "the page was given the focus",
                "the script ran", "Alt+F4 is taken from the page",
                "the controller closed while its window exists"):
            self.assertIn(step, passed, stderr)
        # Alt+F4 closed the window, and the application ended cleanly.
        self.assertEqual(app.returncode, 0, stderr)

    def test_an_answer_cut_mid_body_fails_through_the_standin_runtime(self):
        cutter = "http://127.0.0.1:%d" % self.cutter.server_port
        app, log = self.start_with_standin(KESTRANE_SERVICE_URL=cutter,
                                           KESTRANE_STANDIN_SCRIPT="cut")
        stderr = self.run_to_end(app)
        passed = self.standin_findings(log)
        for step in ("an answer cut mid-body fails (502), never a short 200",
                     "a live stream cut mid-body fails, never ends as complete",
                     "the script ran"):
            self.assertIn(step, passed, stderr)
        self.assertEqual(app.returncode, 0, stderr)

    def test_a_web_view_that_cannot_start_says_so_outside_the_runtimes_handlers(self):
        app, log = self.start_with_standin(KESTRANE_STANDIN_SCENARIO="fail-controller")
        text = self.answer_dialog()
        self.assertIn("could not start", text)
        app.communicate(timeout=START)
        self.assertEqual(app.returncode, 101)
        self.assertIn("the controller's failure was reported", self.standin_findings(log))

    def test_request_handler_and_updater(self):
        closed = free_port()
        env = {**os.environ, "KESTRANE_TEST_SERVICE": self.service, "KESTRANE_TEST_TOKEN": self.token,
               "KESTRANE_TEST_PUBKEY": self.pubkey,
               "KESTRANE_TEST_CLOSED": "http://127.0.0.1:%d" % closed,
               "KESTRANE_TEST_CUTTER": "http://127.0.0.1:%d" % self.cutter.server_port,
               "KESTRANE_TEST_REDIRECTOR": "http://127.0.0.1:%d" % self.redirector.server_port}
        run = wine(str(BUILD / "windows_shell_tests.exe"), "--gtest_brief=1", env=env, timeout=400)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("[  PASSED  ]", run.stdout)
        # Only the three headers of the page reach the service, besides WinHTTP's own.
        self.assertTrue(Redirector.seen)
        for names in Redirector.seen:
            self.assertIn("authorization", names)
            self.assertNotIn("cookie", names)

    def test_installers(self):
        out = self.scratch / "packages"
        made = subprocess.run([MAKE_PACKAGES, str(BUILD), VERSION, str(out)], capture_output=True,
                              text=True, timeout=300)
        self.assertEqual(made.returncode, 0, made.stderr)
        setup = out / ("kestrane_%s_x64-setup.exe" % VERSION)
        msi = out / ("kestrane_%s_x64_en-US.msi" % VERSION)

        tables = subprocess.run(["msiinfo", "tables", str(msi)], capture_output=True, text=True)
        for table in ("File", "Component", "Registry", "Shortcut", "Directory"):
            self.assertIn(table, tables.stdout.split())
        files = subprocess.run(["msiinfo", "export", str(msi), "File"], capture_output=True,
                               text=True).stdout
        for name in ("kestrane.exe", "WebView2Loader.dll", "libsodium.dll"):
            self.assertIn(name, files)

        user = PREFIX / "drive_c" / "users" / os.environ.get("USER", "root")
        installed = user / "AppData" / "Local" / "Programs" / "Kestrane"
        entry = user / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Kestrane.lnk"
        installer = wine(str(setup), "/S")
        self.assertEqual(installer.returncode, 0, installer.stderr)
        for name in ("kestrane.exe", "WebView2Loader.dll", "libsodium.dll", "uninstall.exe"):
            self.assertTrue((installed / name).is_file(), name)
        self.assertTrue(entry.is_file(), entry)
        command = wine("reg", "query", r"HKCU\Software\Classes\kestrane\shell\open\command")
        self.assertIn(r"Programs\Kestrane\kestrane.exe", command.stdout)
        version = wine(str(installed / "kestrane.exe"), "--version")
        self.assertEqual(version.stdout.strip(), "Kestrane " + VERSION)

        # The uninstaller runs from a copy of itself and returns at once.
        removed = wine(str(installed / "uninstall.exe"), "/S")
        self.assertEqual(removed.returncode, 0, removed.stderr)
        wait_for("the uninstaller to remove the installed files", lambda: not installed.exists())
        self.assertFalse(entry.exists())
        gone = wine("reg", "query", r"HKCU\Software\Classes\kestrane")
        self.assertNotEqual(gone.returncode, 0, gone.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
