#!/usr/bin/env python3
"""One desktop window, two accounts, under Xvfb in a D-Bus session with the accessibility bus:
the first demo account signs in through the stand-in browser and opens a topic; after "Logout"
nothing of it stays in the window (Library, topic page); the second account signs in through the
browser and the deep link, and the window shows its Library only, at once. Read over AT-SPI.

Arguments: kestrane, kestrane-devservice, the UI's dist folder, the stand-in browser."""
import os
import sys
import unittest

from accessible import Atspi

from signed_in_home import SignedInHome, sign_in_and_open_topic
from watched_process import WatchedProcess

KESTRANE, DEVSERVICE, UI_DIST, BROWSER = sys.argv[1:5]
TOPIC = "Climate Science Research"  # a top-level topic of the first demo account
FIRST_FOLDER = "Markets"  # a top-level folder of the first demo account
SECOND_FOLDER = "Reading List"  # and of the second
SECOND = "jonah.okafor@example.com"


class AccountSwitchDesktopTest(unittest.TestCase):
    def setUp(self):
        self.home = SignedInHome(KESTRANE, DEVSERVICE, UI_DIST, BROWSER, ["--agent-step-ms", "0"])
        # Which account the stand-in browser picks; the first until the file exists.
        self.choice = os.path.join(self.home.path, "account")
        self.home.env["FAKE_BROWSER_ACCOUNT_FILE"] = self.choice

    def tearDown(self):
        self.home.close()

    def test_the_next_account_sees_nothing_of_the_previous_one(self):
        app = WatchedProcess([KESTRANE], self.home.env)
        try:
            app.wait_for("Deep Link Listener ready")
            page = sign_in_and_open_topic(app, TOPIC)
            page.wait_text(FIRST_FOLDER)

            page.press(page.find(Atspi.Role.PUSH_BUTTON, "Logout"))
            page.find(Atspi.Role.PUSH_BUTTON, "Sign In")
            page.wait_until(lambda: not page.has_text(FIRST_FOLDER) and not page.has_text(TOPIC),
                            "the first account's Library and topic gone", 30)

            with open(self.choice, "w") as f:
                f.write(SECOND)
            page.press(page.find(Atspi.Role.PUSH_BUTTON, "Sign In"))
            page.press(page.find(Atspi.Role.PUSH_BUTTON, "Continue with Google"))
            app.wait_until(lambda: sum("Login success:" in line for line in app.lines) == 2, "the second sign-in", 60)
            page.press(page.find(Atspi.Role.PUSH_BUTTON, "Close"))
            # The second account's Library comes without a change of route.
            page.wait_text(SECOND_FOLDER)
            page.wait_text("Jonah Okafor")
            self.assertFalse(page.has_text(FIRST_FOLDER), page.outline())
            self.assertFalse(page.has_text("Avery Lindqvist"), page.outline())
        finally:
            app.stop()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
