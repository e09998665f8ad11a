#!/usr/bin/env python3
"""Desktop sign-in end to end, under Xvfb in a D-Bus session: the real kestrane and the real
reference service; "Continue with Google" opens the system browser (a stand-in that picks the
first account on the stand-in Google page and follows the callback back into kestrane://), and
the window ends signed in; after a route change it shows the demo account's tree. Signed in, a topic name that exists brings the home page's alert up as
the shell's native message dialog.

Arguments: kestrane, kestrane-devservice, the UI's dist folder, the stand-in browser."""
import re
import subprocess
import sys
import time
import unittest

from signed_in_home import SignedInHome
from watched_process import WatchedProcess

KESTRANE, DEVSERVICE, UI_DIST, BROWSER = sys.argv[1:5]


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20).stdout.strip()


class SignInDesktopTest(unittest.TestCase):
    def setUp(self):
        self.home = SignedInHome(KESTRANE, DEVSERVICE, UI_DIST, BROWSER, ["--agent-step-ms", "0"])
        self.env, self.browser_log = self.home.env, self.home.browser_log

    def tearDown(self):
        self.home.close()

    def click(self, window, x, y):
        xdotool("mousemove", "--window", window, str(x), str(y))
        xdotool("click", "1")

    def tree_after_sign_in(self, app, window, top):
        """The tree failed signed out (401); once signed in, the next route change loads it."""
        signed_in_at = len(app.lines)
        self.click(window, 780, top + 20)  # the sign-in dialog's backdrop closes it
        time.sleep(0.5)
        self.click(window, 79, top + 216)  # "Calendar" in the sidebar, under Search, Overview and Alerts
        app.wait_for(r"\[Sidebar\] fetchTree completed:", 60)
        time.sleep(1)
        shot = self.home.screenshot_path("sign-in-tree.png")
        subprocess.run(["import", "-window", window, shot], check=True, timeout=30)
        self.assertNotIn("Failed to fetch tree structure", "".join(app.lines[signed_in_at:]))
        self.click(window, 79, top + 138)  # back to "Overview", the home page
        time.sleep(1)

    def duplicate_topic_alert(self, app, window, top):
        """The home page's alert for a name that exists is the shell's native message dialog."""
        # The sign-in dialog may still be open over the page: its close button (a blank spot otherwise).
        self.click(window, 572, top + 205)
        time.sleep(0.5)
        self.click(window, 528, top + 249)  # the home page's "Ask anything" field, above Today's lists
        xdotool("type", "--delay", "20", "Markets")  # a top-level folder of the demo account
        before = set(xdotool("search", "--onlyvisible", "--name", "^Kestrane$").splitlines())
        xdotool("key", "Return")
        app.wait_for("Failed to create topic:", 30)
        deadline = time.time() + 20
        dialogs = []
        while time.time() < deadline and not dialogs:
            dialogs = [w for w in xdotool("search", "--onlyvisible", "--name", "^Kestrane$").splitlines() if w not in before]
            time.sleep(0.2)
        self.assertTrue(dialogs, "no native message dialog")
        shot = self.home.screenshot_path("duplicate-topic-alert.png")
        subprocess.run(["import", "-window", "root", shot], check=True, timeout=30)

    def test_sign_in_through_the_system_browser(self):
        app = WatchedProcess([KESTRANE], self.env)
        try:
            app.wait_for("Deep Link Listener ready")
            window = xdotool("search", "--onlyvisible", "--name", "^Kestrane$").splitlines()[0]
            # The page is 800 by 600 under the menu bar.
            height = int(re.search(r"Geometry: \d+x(\d+)", xdotool("getwindowgeometry", window)).group(1))
            top = height - 600
            self.click(window, 72, top + 573)  # "Sign In" at the foot of the sidebar
            time.sleep(1)
            shot = self.home.screenshot_path("sign-in-dialog.png")
            subprocess.run(["import", "-window", window, shot], check=True, timeout=30)
            self.click(window, 400, top + 367)  # "Continue with Google"
            app.wait_for("Login success:", 60)
            with open(self.browser_log) as f:
                self.assertIn("/o/oauth2/v2/auth", f.read())
            # No line of the page carries the code or the token.
            output = "".join(app.lines)
            self.assertNotRegex(output, r"code=[A-Za-z0-9_-]{8,}")
            self.tree_after_sign_in(app, window, top)
            self.duplicate_topic_alert(app, window, top)
        finally:
            app.stop()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
