#!/usr/bin/env python3
"""The keyboard in the desktop window (800 by 600), under Xvfb in a D-Bus session with the
accessibility bus: Enter on a Library row opens its topic, Tab leaves the feed in one press (its
links are no Tab stops), and Ctrl+/ opens the shortcuts dialog, which Escape closes. Keys are
typed into the window; what has the focus is read over AT-SPI.

Arguments: kestrane, kestrane-devservice, the UI's dist folder, the stand-in browser."""
import subprocess
import sys
import unittest

from accessible import Atspi, walk

from signed_in_home import SignedInHome, sign_in_and_open_topic
from watched_process import WatchedProcess

KESTRANE, DEVSERVICE, UI_DIST, BROWSER = sys.argv[1:5]
FIRST = "Climate Science Research"  # top-level topics of the first demo account
SECOND = "EU Digital Policy"


def key(*keys):
    subprocess.run(["xdotool", "key", "--delay", "50", *keys], check=True, timeout=20)


def focused(page):
    """The element that has the keyboard focus, if any (the document itself counts as focused too)."""
    return next((n for n in page.nodes()
                 if n.get_role() != Atspi.Role.DOCUMENT_WEB and n.get_state_set().contains(Atspi.StateType.FOCUSED)), None)


def inside_article(node):
    while node is not None:
        if node.get_role() == Atspi.Role.ARTICLE:
            return True
        node = node.get_parent()
    return False


class KeyboardDesktopTest(unittest.TestCase):
    def setUp(self):
        self.home = SignedInHome(KESTRANE, DEVSERVICE, UI_DIST, BROWSER)

    def tearDown(self):
        self.home.close()

    def test_library_feed_and_shortcuts_by_keyboard(self):
        app = WatchedProcess([KESTRANE], self.home.env)
        try:
            app.wait_for("Deep Link Listener ready")
            page = sign_in_and_open_topic(app, FIRST)

            # From "Create Folder", Tab reaches the open topic's row, the next row down is the
            # other topic, and Enter opens it.
            page.focus(page.find(Atspi.Role.PUSH_BUTTON, "Create Folder"))
            page.wait_until(lambda: focused(page) is not None and focused(page).get_name() == "Create Folder",
                            "the focus on Create Folder")
            key("Tab")
            page.wait_until(lambda: focused(page) is not None and focused(page).get_name() == FIRST, "the open topic's row")
            key("Down")
            page.wait_until(lambda: focused(page) is not None and focused(page).get_name() == SECOND, "the next row")
            key("Return")
            page.find(Atspi.Role.HEADING, SECOND)

            # From a feed row, one Tab leaves the feed.
            article = page._wait(lambda: next((n for n in page.nodes() if n.get_role() == Atspi.Role.ARTICLE), None),
                                 "a feed row", 30)
            page.focus(article)
            page.wait_until(lambda: focused(page) is not None and focused(page).get_role() == Atspi.Role.ARTICLE,
                            "the feed row's focus")
            key("Tab")
            page.wait_until(lambda: focused(page) is not None and not inside_article(focused(page)),
                            "the focus after the feed", 10)
            self.assertEqual(focused(page).get_name(), "Show older updates", page.outline())

            # Ctrl+/ lists the shortcuts; Escape closes the list.
            key("ctrl+slash")
            dialog = page.find(Atspi.Role.DIALOG, "Keyboard shortcuts")
            # Group captions are drawn in capitals.
            self.assertTrue(any(n.get_role() == Atspi.Role.HEADING and (n.get_name() or "").casefold() == "library"
                                for n in walk(dialog)))
            key("Escape")
            page.wait_until(lambda: not any(n.get_role() == Atspi.Role.DIALOG for n in page.nodes()),
                            "the dialog's closing", 10)
        finally:
            app.stop()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
