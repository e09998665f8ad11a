#!/usr/bin/env python3
"""Alerts in the desktop window, under Xvfb in a D-Bus session with the accessibility bus and a
stand-in notification server: a watched demo topic gains items while the window is closed; the
next start checks it at once and sends one notification through GNotification, carrying the
topic's name, the newest item and the application's desktop entry. Invoking the notification's
default action brings the window forward with the topic open (read over AT-SPI). The daily brief,
turned on in the morning, is given at the next start after its time and opens Today.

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
# How long a step may take on a machine busy with other tests: starting WebKit, drawing the topic
# page and walking it over AT-SPI each take several times longer under load than alone.
BUSY = 90


def local_time_zone(hour):
    """A time zone in which the local hour is now `hour` (the date may differ from UTC's)."""
    ahead = (hour - time.gmtime().tm_hour) % 24
    if ahead > 14:
        ahead -= 24
    # The Etc zones count west of UTC: Etc/GMT-6 is six hours ahead of it.
    return f"Etc/GMT{-ahead:+d}" if ahead else "Etc/UTC"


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

    def rescans(self):
        return sum(1 for line in self.home.service.lines if "rescan added" in line)

    def wait_stored(self, text, timeout=BUSY):
        """Waits until a file of the web view's data folder (not its cache, which holds the
        service's answers) holds `text`; local storage may keep values as UTF-16."""
        needles = (text.encode("utf-8"), text.encode("utf-16-le"))

        def stored():
            for folder, _, files in os.walk(os.path.join(self.home.path, "data")):
                for name in files:
                    try:
                        with open(os.path.join(folder, name), "rb") as f:
                            data = f.read()
                    except OSError:
                        continue
                    if any(needle in data for needle in needles):
                        return True
            return False

        deadline = time.time() + timeout
        while not stored():
            if time.time() > deadline:
                raise AssertionError(f"not stored within {timeout} s: {text}")
            time.sleep(0.25)

    def start(self, **env):
        app = WatchedProcess([KESTRANE], dict(self.home.env, **env))
        app.wait_for("Deep Link Listener ready", BUSY)
        return app

    def test_a_watched_topic_notifies_and_opens(self):
        app = self.start()
        try:
            page = sign_in_and_open_topic(app, TOPIC)
            star = page.find(Atspi.Role.TOGGLE_BUTTON, "Watch this topic", BUSY)
            page.press(star)
            page.wait_until(lambda: star.get_state_set().contains(Atspi.StateType.PRESSED), "the pressed star", BUSY)
            # The watch must be on disk before the window closes: the Alerts record's entry for the
            # topic (the topic's own record and the tree, stored too, also hold its name).
            self.wait_stored(f'{{"name":"{TOPIC}","seen":')
        finally:
            app.stop()

        # Closed for a while: the service rescans the topic meanwhile.
        rounds = self.rescans()
        self.home.service.wait_until(lambda: self.rescans() > rounds, "rescan while the window is closed", BUSY)
        app = self.start()
        try:
            try:
                self.server.wait_until(lambda: self.notifications(), "notification", BUSY)
            except AssertionError as failure:
                raise AssertionError(f"{failure}\nthe application's output:\n" + "".join(app.lines[-60:])) from None
            note = self.notifications()[0]
            self.assertEqual(note["summary"], f"New in {TOPIC}")
            self.assertRegex(note["body"], r"\(follow-up \d+\)( and \d+ more)?$")
            self.assertEqual(note["hints"].get("desktop-entry"), "com.kestrane.app")
            self.assertIn("default", note["actions"][::2])
            print("notification:", json.dumps(note), flush=True)

            page = Page(timeout=BUSY)
            page.find(Atspi.Role.LINK, "Overview", BUSY)
            self.assertFalse(page.has_text("Aggregated Feed", ignore_case=True))
            bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
            bus.call_sync("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                          "org.kestrane.test.NotificationServer", "Invoke",
                          GLib.Variant("(us)", (note["id"], "default")), None, Gio.DBusCallFlags.NONE, 10000, None)
            page.find(Atspi.Role.HEADING, TOPIC, BUSY)
            page.wait_text("Aggregated Feed", BUSY, ignore_case=True)
            window = xdotool("search", "--onlyvisible", "--name", "^Kestrane$").splitlines()[0]
            subprocess.run(["import", "-window", window, self.home.screenshot_path("desktop-alerts-opened.png")],
                           check=True, timeout=30)
        finally:
            app.stop()

    def test_the_daily_brief_counts_and_opens_today(self):
        app = self.start(TZ=local_time_zone(3))
        try:
            page = sign_in_and_open_topic(app, TOPIC)
            star = page.find(Atspi.Role.TOGGLE_BUTTON, "Watch this topic", BUSY)
            page.press(star)
            page.wait_until(lambda: star.get_state_set().contains(Atspi.StateType.PRESSED), "the pressed star", BUSY)
            page.press(page.wait_until(lambda: next((n for n in page.nodes() if n.get_role() == Atspi.Role.LINK
                                                     and (n.get_name() or "").startswith("Alerts")), None),
                                       "the Alerts link", BUSY))
            brief = page.wait_until(lambda: next((n for n in page.nodes() if n.get_name() == "Daily brief" and n.get_role_name()
                                                  in ("toggle button", "switch")), None),
                                    "the Daily brief switch", BUSY)
            page.press(brief)
            # On once the account's store holds it; turned on before 08:00, today's brief is still to come.
            page.wait_until(lambda: brief.get_state_set().contains(Atspi.StateType.CHECKED)
                            or brief.get_state_set().contains(Atspi.StateType.PRESSED), "the brief turned on", BUSY)
        finally:
            app.stop()

        rounds = self.rescans()
        self.home.service.wait_until(lambda: self.rescans() > rounds, "rescan while the window is closed", BUSY)
        app = self.start(TZ=local_time_zone(9))
        try:
            briefs = lambda: [n for n in self.notifications() if n["summary"] == "Kestrane daily brief"]
            self.server.wait_until(briefs, "the daily brief", BUSY)
            note = briefs()[0]
            self.assertRegex(note["body"], r"^\d+ topics? ha(s|ve) \d+ new items?$")
            self.assertEqual(note["hints"].get("desktop-entry"), "com.kestrane.app")
            print("brief:", json.dumps(note), flush=True)
            page = Page(timeout=BUSY)
            bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
            bus.call_sync("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                          "org.kestrane.test.NotificationServer", "Invoke",
                          GLib.Variant("(us)", (note["id"], "default")), None, Gio.DBusCallFlags.NONE, 10000, None)
            page.find(Atspi.Role.HEADING, "New since your last visit", BUSY)
        finally:
            app.stop()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
