#!/usr/bin/env python3
"""Text size in the desktop window, under Xvfb in a D-Bus session with the accessibility bus: the
View menu's Zoom In (activated as the menu bar does, through the application's action) and the
page's Ctrl+= make the page larger, the size is kept for the signed-in user across a restart, and
Actual Size brings it back. The page is read over AT-SPI: the header's Help button's height on
screen.

Arguments: kestrane, kestrane-devservice, the UI's dist folder, the stand-in browser."""
import subprocess
import sys
import unittest

from accessible import Atspi, Page
from signed_in_home import SignedInHome, sign_in_and_open_topic
from watched_process import WatchedProcess

KESTRANE, DEVSERVICE, UI_DIST, BROWSER = sys.argv[1:5]
TOPIC = "Climate Science Research"  # a top-level topic of the first demo account
BUSY = 90  # seconds a step may take on a machine busy with other tests


def activate(action):
    subprocess.run(["gdbus", "call", "--session", "--dest", "com.kestrane.app", "--object-path",
                    "/com/kestrane/app", "--method", "org.gtk.Actions.Activate", action, "[]", "{}"],
                   check=True, capture_output=True, timeout=30)


def height(node):
    return node.get_component_iface().get_extents(Atspi.CoordType.WINDOW).height


class ZoomDesktopTest(unittest.TestCase):
    def setUp(self):
        self.home = SignedInHome(KESTRANE, DEVSERVICE, UI_DIST, BROWSER)

    def tearDown(self):
        self.home.close()

    def wait_for_scale(self, page, link, base, scale):
        page.wait_until(lambda: abs(height(link) - base * scale) <= 2,
                        f"the link at {scale:.0%} ({base * scale:.0f} px; now {height(link)} px)", BUSY)

    def test_zoom_from_the_view_menu_is_kept_for_the_user(self):
        app = WatchedProcess([KESTRANE], self.home.env)
        try:
            app.wait_for("Deep Link Listener ready", BUSY)
            page = sign_in_and_open_topic(app, TOPIC)
            link = page.find(Atspi.Role.PUSH_BUTTON, "Help Center", BUSY)
            base = height(link)
            self.assertGreater(base, 10)
            activate("zoom-in")  # 110%
            activate("zoom-in")  # 125%
            self.wait_for_scale(page, link, base, 1.25)
            page.focus(page.find(Atspi.Role.HEADING, TOPIC, BUSY))
            subprocess.run(["xdotool", "key", "ctrl+equal"], check=True, timeout=20)  # 150%
            self.wait_for_scale(page, link, base, 1.5)
        finally:
            app.stop()

        app = WatchedProcess([KESTRANE], self.home.env)
        try:
            app.wait_for("Deep Link Listener ready", BUSY)
            page = Page(timeout=BUSY)
            link = page.find(Atspi.Role.PUSH_BUTTON, "Help Center", BUSY)
            self.wait_for_scale(page, link, base, 1.5)
            activate("zoom-reset")
            self.wait_for_scale(page, link, base, 1)
        finally:
            app.stop()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
