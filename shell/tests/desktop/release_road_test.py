#!/usr/bin/env python3
"""The release road end to end: `make release` builds and signs the next version, the reference
service serves the release folder, and an older build's "Check for Updates" installs it and
restarts into it.

Run inside `xvfb-run dbus-run-session`. Arguments: the older build A (its updater asks
http://127.0.0.1:PORT/kestrane/releases/latest/kestrane-latest.json and trusts KEY), the
reference service, the minisign secret key KEY, PORT, the source tree, the release build tree,
the version that the source tree releases, and the CMake settings of the release build.
"""
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

OLD, DEVSERVICE, KEY, PORT, SOURCE, RELEASE_BUILD, VERSION, CMAKE_FLAGS = sys.argv[1:9]


def run(*args, timeout=30):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout).stdout


def windows(title, pid=None):
    args = ["xdotool", "search", "--onlyvisible"] + (["--pid", str(pid)] if pid else [])
    return run(*args, "--name", "^%s$" % re.escape(title)).split()


def wait_for_windows(title, pid=None, timeout=180):
    """The windows titled `title`; a first WebKit start on a busy machine takes a while."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = windows(title, pid)
        if found:
            return found
        time.sleep(0.2)
    raise AssertionError("no window titled %r" % title)


def answer(title):
    for window in wait_for_windows(title):
        run("xdotool", "windowfocus", "--sync", window)
        run("xdotool", "key", "Return")
    deadline = time.time() + 10
    while windows(title) and time.time() < deadline:
        time.sleep(0.1)


def icon_sizes(window):
    """The sizes of the window's _NET_WM_ICON, as the task bar reads them."""
    return re.findall(r"Icon \((\d+) x \d+\)",
                      run("xprop", "-len", "4000000", "-id", window, "_NET_WM_ICON"))


class ReleaseRoadTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kestrane-release-road-")
        self.processes = []

    def tearDown(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, args, **kwargs):
        process = subprocess.Popen(args, **kwargs)
        self.processes.append(process)
        return process

    def test_older_build_installs_the_release_and_restarts_into_it(self):
        out = os.path.join(self.dir, "out")
        # The release is made as a maintainer makes it, not as a part of an outer make's run.
        clean_env = {k: v for k, v in os.environ.items()
                     if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEOVERRIDES")}
        made = subprocess.run(
            ["make", "--no-print-directory", "-C", SOURCE, "release", "RELEASE_KEY=" + KEY,
             "RELEASE_URL=http://127.0.0.1:%s" % PORT, "RELEASE_DIR=" + out,
             "RELEASE_BUILD=" + RELEASE_BUILD, "RELEASE_NOTES=release road",
             "CMAKE_FLAGS=" + CMAKE_FLAGS],
            capture_output=True, text=True, timeout=1500, env=clean_env)
        self.assertEqual(made.returncode, 0, made.stdout[-3000:] + made.stderr[-3000:])
        releases = os.path.join(out, "kestrane", "releases")
        latest = sorted(os.listdir(os.path.join(releases, "latest")))
        linux = ["Kestrane-latest-linux-x86_64.tar.gz", "Kestrane-latest-linux-x86_64.tar.gz.minisig",
                 "Kestrane-latest-linux.deb", "Kestrane-latest-linux.deb.minisig", "kestrane-latest.json"]
        # The Windows installers too, where the machine builds the Windows application.
        windows = ["Kestrane-latest-windows-setup.exe", "Kestrane-latest-windows-setup.exe.minisig",
                   "Kestrane-latest-windows.msi", "Kestrane-latest-windows.msi.minisig"]
        self.assertIn(latest, [sorted(linux), sorted(linux + windows)])
        archive = os.path.join(releases, VERSION, "kestrane-%s-linux-x86_64.tar.gz" % VERSION)
        with tarfile.open(archive) as tar:
            new_bytes = tar.extractfile("./kestrane").read()

        service = self.start([DEVSERVICE, "--listen", "127.0.0.1:" + PORT, "--db", ":memory:",
                              "--releases", releases], stdout=subprocess.PIPE, text=True)
        self.assertIn("listening on", service.stdout.readline())

        executable = os.path.join(self.dir, "bin", "kestrane")
        os.makedirs(os.path.dirname(executable))
        shutil.copy(OLD, executable)
        env = dict(os.environ, WEBKIT_DISABLE_COMPOSITING_MODE="1", HOME=self.dir,
                   XDG_DATA_HOME=os.path.join(self.dir, "data"),
                   XDG_CACHE_HOME=os.path.join(self.dir, "cache"),
                   XDG_CONFIG_HOME=os.path.join(self.dir, "config"))
        log_path = os.path.join(self.dir, "app.log")
        with open(log_path, "w") as log:
            app = self.start([executable], env=env, stdout=log, stderr=log)
        try:
            window = wait_for_windows("Kestrane", app.pid)[0]
        except AssertionError as error:
            with open(log_path, errors="replace") as log:
                raise AssertionError("%s (the older build %s; its output:\n%s)" % (
                    error, "still runs" if app.poll() is None else "exited with %s" % app.returncode,
                    log.read()[-3000:])) from None
        self.assertEqual(icon_sizes(window), ["16", "32", "48", "64", "128", "256"])

        # App › Check for Updates: F10 opens the menu, its first item is the check.
        shown = set(run("xdotool", "search", "--onlyvisible", "--pid", str(app.pid)).split())
        run("xdotool", "windowfocus", "--sync", window)
        run("xdotool", "key", "F10")
        deadline = time.time() + 60
        while set(run("xdotool", "search", "--onlyvisible", "--pid", str(app.pid)).split()) <= shown:
            self.assertLess(time.time(), deadline, "F10 opened no menu")
            time.sleep(0.1)
        for key in ("Down", "Return"):
            run("xdotool", "key", key)
            time.sleep(0.2)
        answer("Update Available")
        answer("Update Success")

        # The process starts again from the replaced executable (until then its image is the
        # deleted old file) and B opens its window.
        deadline = time.time() + 60
        while os.readlink("/proc/%d/exe" % app.pid) != executable:
            self.assertLess(time.time(), deadline, "no restart into the new executable")
            time.sleep(0.2)
        with open(executable, "rb") as f:
            self.assertEqual(f.read(), new_bytes)
        self.assertEqual(run(executable, "--version"), "Kestrane %s\n" % VERSION)
        window = wait_for_windows("Kestrane", app.pid)[0]
        self.assertIsNone(app.poll())
        self.assertEqual(icon_sizes(window), ["16", "32", "48", "64", "128", "256"])
        self.assertEqual(sorted(os.listdir(os.path.dirname(executable))), ["kestrane"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
