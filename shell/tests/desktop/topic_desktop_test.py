#!/usr/bin/env python3
"""The topic workspace in the desktop window, under Xvfb in a D-Bus session with the
accessibility bus: signed in through the stand-in browser, the window opens a demo topic from
the Library tree and shows its summary and feed; a question to the agent starts a run whose
events reach the page through the shell's forwarded update stream, until the answer shows.
The page is read and driven over AT-SPI, as a screen reader would.

Arguments: kestrane, kestrane-devservice, the UI's dist folder, the stand-in browser."""
import subprocess
import sys
import unittest

from accessible import Atspi, text_of, walk

from signed_in_home import SignedInHome, sign_in_and_open_topic
from watched_process import WatchedProcess

KESTRANE, DEVSERVICE, UI_DIST, BROWSER = sys.argv[1:5]
TOPIC = "Climate Science Research"  # a top-level topic of the first demo account
QUESTION = "What changed this week?"


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20).stdout.strip()


class TopicDesktopTest(unittest.TestCase):
    def setUp(self):
        # Agent steps slow enough to see each state of the run, read over AT-SPI, on a busy machine.
        self.home = SignedInHome(KESTRANE, DEVSERVICE, UI_DIST, BROWSER, ["--agent-step-ms", "2500"])

    def tearDown(self):
        self.home.close()

    def screenshot(self, window, name):
        subprocess.run(["import", "-window", window, self.home.screenshot_path(name)], check=True, timeout=30)

    def test_a_demo_topic_follows_a_live_run(self):
        app = WatchedProcess([KESTRANE], self.home.env)
        try:
            app.wait_for("Deep Link Listener ready")
            window = xdotool("search", "--onlyvisible", "--name", "^Kestrane$").splitlines()[0]
            page = sign_in_and_open_topic(app, TOPIC)
            # The header's breadcrumb and the signed-in user's name are there for a screen reader.
            breadcrumb = page.find(Atspi.Role.LANDMARK, "Breadcrumb")
            page.wait_until(lambda: any(TOPIC in text_of(n) for n in walk(breadcrumb)),
                            "the breadcrumb", 30)
            page.wait_text("Avery Lindqvist")
            page.wait_text("Executive Summary", ignore_case=True)
            page.wait_text("Aggregated Feed", ignore_case=True)
            # Every row of the feed is there for a screen reader, on screen or not.
            articles = [n for n in page.nodes() if n.get_role() == Atspi.Role.ARTICLE]
            self.assertTrue(articles)
            self.assertTrue(all(a.get_name() for a in articles), page.outline())
            self.screenshot(window, "desktop-topic.png")

            box = page.find(Atspi.Role.ENTRY, "Ask the Agent")
            page.focus(box)
            xdotool("type", "--delay", "20", QUESTION)
            xdotool("key", "Return")
            # The run's events reach the page through the forwarded stream as they happen: the
            # agent's figure, its thoughts in the pending bubble, a live search card going through
            # its states, then the answer after "agent_done".
            page.wait_text("Researching", 30)
            page.wait_text("Thinking…", 30)
            page.wait_text(f"{TOPIC}: {QUESTION}", 30)  # the live card's query
            page.show(page.wait_text("Reading 3 pages…", 30))
            self.screenshot(window, "desktop-topic-run.png")
            page.wait_text("Done", 30)  # the live card's footer at "content_ready"
            conversation = page.find(Atspi.Role.LOG, "Conversation")
            # The answer is Markdown with a list, drawn once the pending bubble has gone.
            page.wait_until(lambda: any(n.get_role() == Atspi.Role.LIST for n in walk(conversation))
                            and not page.has_text("Thinking…") and not page.has_text("Agent is thinking…")
                            and not page.has_text("Researching"), "the answer", 60)
            page.show(box)
            self.screenshot(window, "desktop-topic-answer.png")
            self.assertNotIn("Failed to load topic", "".join(app.lines))
        finally:
            app.stop()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
