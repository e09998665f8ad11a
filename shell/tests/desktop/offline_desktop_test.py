#!/usr/bin/env python3
"""A start of the desktop window while the service is down, under Xvfb in a D-Bus session with the
accessibility bus: the account's local store (the web view's IndexedDB under the identifier's data
folder) draws the Library and the topic opened last time, with the offline line.

Arguments: kestrane, kestrane-devservice, the UI's dist folder, the stand-in browser."""
import sys
import unittest

from accessible import Atspi, Page
from signed_in_home import SignedInHome, sign_in_and_open_topic
from watched_process import WatchedProcess

KESTRANE, DEVSERVICE, UI_DIST, BROWSER = sys.argv[1:5]
TOPIC = "Climate Science Research"  # a top-level topic of the first demo account
BUSY = 90  # seconds a step may take on a machine busy with other tests


class OfflineDesktopTest(unittest.TestCase):
    def setUp(self):
        self.home = SignedInHome(KESTRANE, DEVSERVICE, UI_DIST, BROWSER)

    def tearDown(self):
        self.home.close()

    def test_a_start_without_the_service_shows_what_was_stored(self):
        app = WatchedProcess([KESTRANE], self.home.env)
        try:
            app.wait_for("Deep Link Listener ready", BUSY)
            page = sign_in_and_open_topic(app, TOPIC)
            page.wait_text("Executive Summary", BUSY, ignore_case=True)  # drawn in capitals
            # Another page and back: the topic's answers have long been stored by then.
            page.press(page.find(Atspi.Role.LINK, "Calendar", BUSY))
            page.press(page.find(Atspi.Role.PUSH_BUTTON, TOPIC, BUSY))
            page.find(Atspi.Role.HEADING, TOPIC, BUSY)
        finally:
            app.stop()

        self.home.service.stop()
        app = WatchedProcess([KESTRANE], self.home.env)
        try:
            app.wait_for("Deep Link Listener ready", BUSY)
            page = Page(timeout=BUSY)
            page.wait_text("Offline — showing what was loaded at", BUSY)
            page.press(page.find(Atspi.Role.PUSH_BUTTON, TOPIC, BUSY))
            page.find(Atspi.Role.HEADING, TOPIC, BUSY)
            page.wait_text("Executive Summary", BUSY, ignore_case=True)
            self.assertFalse(page.has_text("Could not reach the service"))
        finally:
            app.stop()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
