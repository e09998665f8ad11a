#!/usr/bin/env python3
"""The window on this desktop, under Xvfb (a 1280x800 screen, no window manager): its size and
place kept between runs, and GTK's dark preference reaching the page. Arguments: the kestrane
executable and its probe build (whose page reports what it sees as console lines "PROBE <json>")."""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from watched_process import WatchedProcess

APP, PROBE = sys.argv[1], sys.argv[2]
HERE = os.path.dirname(os.path.abspath(__file__))


def x(*command):
    return subprocess.run(command, capture_output=True, text=True, timeout=20).stdout.strip()


def wait_for(what, probe, timeout=60):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError(f"no {what} within {timeout} s")


class WindowStateTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="kestrane-window-")
        with socket.socket() as s:  # a service address where nothing answers
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        self.env = dict(os.environ, WEBKIT_DISABLE_COMPOSITING_MODE="1",
                        KESTRANE_SERVICE_URL=f"http://127.0.0.1:{port}",
                        XDG_DATA_HOME=os.path.join(self.home, "data"),
                        XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                        XDG_CONFIG_HOME=os.path.join(self.home, "config"))
        self.kept = os.path.join(self.home, "config", "com.kestrane.app", "window.ini")

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self):
        app = WatchedProcess([APP], self.env)
        window = wait_for("window", lambda: x("xdotool", "search", "--onlyvisible", "--name", "^Kestrane$"))
        return app, window.split()[0]

    def geometry(self, window):
        text = x("xdotool", "getwindowgeometry", window)
        position = re.search(r"Position: (-?\d+),(-?\d+)", text)
        size = re.search(r"Geometry: (\d+)x(\d+)", text)
        return (int(position[1]), int(position[2])), (int(size[1]), int(size[2]))

    def write_kept(self, text):
        os.makedirs(os.path.dirname(self.kept), exist_ok=True)
        with open(self.kept, "w") as f:
            f.write(text)

    def test_size_and_position_come_back(self):
        app, window = self.start()
        try:
            _, (width, height) = self.geometry(window)
            self.assertEqual(width, 800)  # the default, with the menu bar above the 600 of the page
            self.assertGreater(height, 600)
            x("xdotool", "windowsize", window, "1000", "700")
            x("xdotool", "windowmove", window, "40", "30")
            wait_for("the new size", lambda: self.geometry(window)[1] == (1000, 700), 20)
        finally:
            self.assertEqual(app.stop(), 0)
        with open(self.kept) as f:
            kept = f.read()
        self.assertIn("width=1000\nheight=700\n", kept)

        app, window = self.start()
        try:
            position, size = self.geometry(window)
            self.assertEqual(size, (1000, 700))
            self.assertEqual(position, (40, 30))
        finally:
            app.stop()

    def test_kept_state_fitted_to_this_screen(self):
        cases = [
            # larger than the screen, on a monitor that is gone
            ("[window]\nwidth=5000\nheight=4000\nx=3000\ny=100\nmaximized=false\n", None),
            # not a key file of ours: the default size
            ("\x00\x01 not a window state", (800, None)),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.write_kept(text)
                app, window = self.start()
                try:
                    (left, top), (width, height) = self.geometry(window)
                    self.assertLessEqual(width, 1280)
                    self.assertLessEqual(height, 800)
                    self.assertGreaterEqual(left, 0)
                    self.assertGreaterEqual(top, 0)
                    self.assertLessEqual(left + width, 1280)
                    self.assertLessEqual(top + height, 800)
                    if expected:
                        self.assertEqual(width, expected[0])
                finally:
                    app.stop()

    def dark_reports(self, app):
        return [json.loads(line[line.index("PROBE {") + 6:])["value"]
                for line in app.lines if '"name":"dark"' in line.replace(" ", "")]

    def test_gtk_dark_preference_reaches_the_page(self):
        for theme, dark in (("Adwaita", False), ("Adwaita:dark", True)):
            with self.subTest(theme=theme):
                app = WatchedProcess([PROBE], dict(self.env, GTK_THEME=theme, KESTRANE_CONSOLE="1"))
                try:
                    app.wait_until(lambda: self.dark_reports(app), "the page's colour scheme")
                    self.assertEqual(self.dark_reports(app), [dark])
                finally:
                    app.stop()

    def test_desktop_style_switch_reaches_the_page(self):
        portal = WatchedProcess([sys.executable, os.path.join(HERE, "settings_portal.py"), "1"], self.env)
        try:
            portal.wait_for("settings portal ready", 30)
            app = WatchedProcess([PROBE], dict(self.env, KESTRANE_CONSOLE="1"))
            try:
                # The portal's "prefer dark" at start, then the user switching to light.
                app.wait_until(lambda: True in self.dark_reports(app), "a dark scheme from the portal")
                subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop",
                                "--object-path", "/org/freedesktop/portal/desktop",
                                "--method", "org.kestrane.test.SettingsPortal.Set", "2"],
                               check=True, capture_output=True, timeout=20)
                app.wait_until(lambda: self.dark_reports(app)[-1] is False, "the light scheme after the switch")
            finally:
                app.stop()
        finally:
            portal.process.terminate()
            portal.process.wait(10)

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
