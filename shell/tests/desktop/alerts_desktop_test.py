#!/usr/bin/env python3
"""Alerts in the desktop window, under Xvfb in a D-Bus session with the accessibility bus and a
stand-in notification server: a watched demo topic gains items while the window is closed; the
next start checks it at once and sends one notification through GNotification, carrying the
topic's name, the newest item and the application's desktop entry. Invoking the notification's
default action brings the window forward with the topic open (read over AT-SPI).

Arguments: kestrane, kestrane-devservice, the UI's dist folder, the stand-in browser, the
stand-in notification server."""
import json
import os
import re
import subprocess
import sys
import time
import unittest

from gi.repository import Gio, GLib

from accessible import Atspi, Page
from signed_in_home import SignedInHome, sign_in_and_open_topic
from watched_process import WatchedProcess

KESTRANE, DEVSERVICE, UI_DIST, BROWSER, SERVER = sys.argv[1:6]
TOPIC = "Climate Science Research"  # a top-level topic of the first demo account


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20).stdout.strip()


class AlertsDesktopTest(unittest.TestCase):
    def setUp(self):
        self.home = SignedInHome(KESTRANE, DEVSERVICE, UI_DIST, BROWSER, ["--rescan-seconds", "2"])
        self.server = WatchedProcess([sys.executable, SERVER], dict(os.environ))
        self.server.wait_for("notification server ready")

    def tearDown(self):
        self.server.stop()
        self.home.close()

    def notifications(self):
        return [json.loads(line[len("notify "):]) for line in self.server.lines if line.startswith("notify ")]

    def start(self):
        app = WatchedProcess([KESTRANE], self.home.env)
        app.wait_for("Deep Link Listener ready")
        return app

    def test_a_watched_topic_notifies_and_opens(self):
        app = self.start()
        try:
            page = sign_in_and_open_topic(app, TOPIC)
            star = page.find(Atspi.Role.PUSH_BUTTON, "Watch this topic")  # aria-pressed, told by its state
            page.press(star)
            def pressed():
                states = star.get_state_set()
                return (states.contains(Atspi.StateType.PRESSED) or states.contains(Atspi.StateType.CHECKED)
                        or star.get_description() == "Stop watching")
            try:
                page.wait_until(pressed, "the pressed star")
            except AssertionError:
                print("star states:", [s.value_nick for s in star.get_state_set().get_states()],
                      repr(star.get_description()), flush=True)
                raise
            page.press(page.find(Atspi.Role.LINK, "Overview"))
            time.sleep(1)  # the watch is written to local storage shortly after the press
        finally:
            app.stop()

        # Closed for a while: the service rescans the topic meanwhile.
        time.sleep(5)
        app = self.start()
        try:
            self.server.wait_until(lambda: self.notifications(), "notification", 60)
            note = self.notifications()[0]
            self.assertEqual(note["summary"], f"New in {TOPIC}")
            self.assertRegex(note["body"], r"\(follow-up \d+\)( and \d+ more)?$")
            self.assertEqual(note["hints"].get("desktop-entry"), "com.kestrane.app")
            self.assertIn("default", note["actions"][::2])
            print("notification:", json.dumps(note), flush=True)

            page = Page()
            page.find(Atspi.Role.LINK, "Overview")
            self.assertFalse(page.has_text("Aggregated Feed", ignore_case=True))
            bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
            bus.call_sync("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                          "org.kestrane.test.NotificationServer", "Invoke",
                          GLib.Variant("(us)", (note["id"], "default")), None, Gio.DBusCallFlags.NONE, 10000, None)
            page.find(Atspi.Role.HEADING, TOPIC, 30)
            page.wait_text("Aggregated Feed", 30, ignore_case=True)
            window = xdotool("search", "--onlyvisible", "--name", "^Kestrane$").splitlines()[0]
            subprocess.run(["import", "-window", window, self.home.screenshot_path("desktop-alerts-opened.png")],
                           check=True, timeout=30)
        finally:
            app.stop()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
