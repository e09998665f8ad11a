#!/usr/bin/env python3
"""Saving a topic as Markdown from the desktop window, under Xvfb in a D-Bus session with the
accessibility bus: the share menu copies the topic as Markdown, and "Save as Markdown…" shows the native save dialog with the
topic's name proposed in the user's documents folder; the test answers the dialog with the
keyboard, and the file holds the topic as Markdown. The page is driven over AT-SPI.

Arguments: kestrane, kestrane-devservice, the UI's dist folder, the stand-in browser."""
import os
import subprocess
import sys
import time
import unittest

from accessible import Atspi

from signed_in_home import SignedInHome, sign_in_and_open_topic
from watched_process import WatchedProcess

KESTRANE, DEVSERVICE, UI_DIST, BROWSER = sys.argv[1:5]
TOPIC = "Climate Science Research"  # a top-level topic of the first demo account


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20).stdout.strip()


def wait_for(check, what, timeout=60):
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = check()
        if found:
            return found
        time.sleep(0.2)
    raise AssertionError(f"no {what} after {timeout} s")


class SaveDesktopTest(unittest.TestCase):
    def setUp(self):
        self.home = SignedInHome(KESTRANE, DEVSERVICE, UI_DIST, BROWSER)
        # The user's documents folder, where the save dialog opens.
        self.documents = os.path.join(self.home.path, "Documents")
        os.makedirs(self.documents)
        with open(os.path.join(self.home.path, "config", "user-dirs.dirs"), "w") as f:
            f.write(f'XDG_DOCUMENTS_DIR="{self.documents}"\n')

    def tearDown(self):
        self.home.close()

    def test_save_as_markdown_writes_the_chosen_file(self):
        app = WatchedProcess([KESTRANE], self.home.env)
        try:
            app.wait_for("Deep Link Listener ready")
            page = sign_in_and_open_topic(app, TOPIC)
            page.wait_text("Aggregated Feed", ignore_case=True)

            # Copy as Markdown reaches the clipboard in the web view too.
            page.press(page.find(Atspi.Role.COMBO_BOX, "Share"))  # a button with a menu
            page.press(page.find(Atspi.Role.MENU_ITEM, "Copy as Markdown"))
            page.wait_text("Copied as Markdown")

            page.press(page.find(Atspi.Role.COMBO_BOX, "Share"))  # a button with a menu
            page.press(page.find(Atspi.Role.MENU_ITEM, "Save as Markdown…"))
            dialog = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Save As$"), "save dialog")
            dialog = dialog.splitlines()[0]
            subprocess.run(["import", "-window", dialog, self.home.screenshot_path("desktop-save-dialog.png")],
                           check=True, timeout=30)
            # The proposed name in the documents folder, taken as it is.
            # Keys through XTEST reach the focused window (a key sent to a window is ignored by GTK).
            xdotool("windowfocus", "--sync", dialog)
            xdotool("key", "Return")

            path = os.path.join(self.documents, f"{TOPIC}.md")
            wait_for(lambda: os.path.exists(path), path)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            self.assertTrue(text.startswith(f"# {TOPIC}\n"), text[:200])
            self.assertIn("## Executive Summary", text)
            self.assertIn("](https://", text)
            page.wait_text(f"Saved to {path}")
            self.assertEqual(os.listdir(self.documents), [f"{TOPIC}.md"])  # no temporary file left
        finally:
            app.stop()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
