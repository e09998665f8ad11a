#!/usr/bin/env python3
"""Screenshots of every page in the desktop window (the download page has no link there), at the window's own size (800 by 600) and at
1280 by 800, for a person to look at; not a test. Signed in through the stand-in browser as the
desktop tests are. Run it from the build folder's parent:

  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- /usr/bin/python3 \\
      shell/tests/desktop/screenshot_tour.py build/shell/kestrane build/devservice/kestrane-devservice \\
      ui/dist shell/tests/desktop/fake_browser.py OUT_FOLDER

Arguments: kestrane, kestrane-devservice, the UI's dist folder, the stand-in browser, the folder
that receives the pictures."""
import os
import subprocess
import sys
import time

from accessible import Atspi, Page

from signed_in_home import SignedInHome
from watched_process import WatchedProcess

KESTRANE, DEVSERVICE, UI_DIST, BROWSER, OUT = sys.argv[1:6]
TOPIC = "Climate Science Research"
SIZES = [(800, 600), (1280, 800)]


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20).stdout.strip()


def settle(page, needle, ignore_case=False):
    """Waits for the page to show `needle`, then for the window's next frames to be drawn."""
    page.wait_text(needle, 60, ignore_case=ignore_case)
    time.sleep(0.8)  # a picture for a person: let transitions and fonts finish drawing


def shoot(window, name):
    subprocess.run(["import", "-window", window, os.path.join(OUT, name)], check=True, timeout=30)
    print("wrote", os.path.join(OUT, name), flush=True)


def main():
    os.makedirs(OUT, exist_ok=True)
    home = SignedInHome(KESTRANE, DEVSERVICE, UI_DIST, BROWSER)
    app = WatchedProcess([KESTRANE], home.env)
    try:
        app.wait_for("Deep Link Listener ready", 120)
        window = xdotool("search", "--onlyvisible", "--name", "^Kestrane$").splitlines()[0]
        page = Page()
        shoot(window, "desktop-home-signed-out-800.png")
        page.press(page.find(Atspi.Role.PUSH_BUTTON, "Sign In"))
        settle(page, "Continue with Google")
        shoot(window, "desktop-sign-in-dialog-800.png")
        page.press(page.find(Atspi.Role.PUSH_BUTTON, "Continue with Google"))
        app.wait_for("Login success:", 60)
        page.press(page.find(Atspi.Role.PUSH_BUTTON, "Close"))
        page.press(page.find(Atspi.Role.LINK, "Calendar"))
        app.wait_for(r"\[Sidebar\] fetchTree completed:", 60)

        for width, height in SIZES:
            xdotool("windowsize", window, str(width), str(height))
            suffix = f"{width}.png"
            page.press(page.find(Atspi.Role.LINK, "Overview"))
            settle(page, "Focus on what matters")
            shoot(window, f"desktop-home-{suffix}")
            xdotool("key", "--window", window, "Tab")
            time.sleep(0.5)
            shoot(window, f"desktop-skip-link-{suffix}")
            page.press(page.find(Atspi.Role.LINK, "Calendar"))
            settle(page, "Upcoming Events", ignore_case=True)
            shoot(window, f"desktop-calendar-{suffix}")
            page.press(page.find(Atspi.Role.PUSH_BUTTON, TOPIC))
            settle(page, "Aggregated Feed", ignore_case=True)
            shoot(window, f"desktop-topic-{suffix}")
            page.press(page.find(Atspi.Role.PUSH_BUTTON, "Help Center"))
            settle(page, "Help", ignore_case=True)
            shoot(window, f"desktop-help-{suffix}")
    finally:
        app.stop()
        home.close()


if __name__ == "__main__":
    main()
