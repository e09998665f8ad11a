"""The home of a desktop test that signs in: XDG folders of its own in which a stand-in
browser handles web links, and the reference service with the demo accounts."""
import os
import re
import shutil
import sys
import tempfile

from watched_process import WatchedProcess


class SignedInHome:
    def __init__(self, kestrane, devservice, ui_dist, browser, service_args=()):
        self.path = tempfile.mkdtemp(prefix="kestrane-desktop-")
        data, config = os.path.join(self.path, "data"), os.path.join(self.path, "config")
        os.makedirs(os.path.join(data, "applications"))
        os.makedirs(config)
        # The stand-in browser is the system's handler of web links.
        with open(os.path.join(data, "applications", "test-browser.desktop"), "w") as f:
            f.write(f"[Desktop Entry]\nType=Application\nName=Test browser\nExec={sys.executable} {browser} %u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
                    "x-scheme-handler/https=test-browser.desktop\n")
        self.browser_log = os.path.join(self.path, "browser.log")
        self.service = WatchedProcess([devservice, "--listen", "127.0.0.1:0", "--db", ":memory:", "--demo",
                                       "--ui", ui_dist, *service_args], dict(os.environ))
        port = re.search(r"listening on http://127\.0\.0\.1:(\d+)", self.service.wait_for("listening on")).group(1)
        self.env = dict(os.environ, KESTRANE_SERVICE_URL=f"http://127.0.0.1:{port}", KESTRANE_CONSOLE="1",
                        WEBKIT_DISABLE_COMPOSITING_MODE="1", XDG_DATA_HOME=data, XDG_CONFIG_HOME=config,
                        XDG_CACHE_HOME=os.path.join(self.path, "cache"),
                        FAKE_BROWSER_SERVICE_PORT=port, FAKE_BROWSER_KESTRANE=kestrane,
                        FAKE_BROWSER_LOG=self.browser_log)

    def screenshot_path(self, name):
        return os.path.join(os.environ.get("KESTRANE_SCREENSHOTS", self.path), name)

    def close(self):
        self.service.stop()
        shutil.rmtree(self.path, ignore_errors=True)


def sign_in_and_open_topic(app, topic):
    """Signs the first demo account in from the home page of the started `app` (the sign-in
    dialog, then the stand-in consent page in the stand-in browser), waits for the Library tree
    and opens `topic`. Answers the page, read over AT-SPI."""
    from accessible import Atspi, Page  # only the tests that read the page need AT-SPI
    page = Page()
    page.press(page.find(Atspi.Role.PUSH_BUTTON, "Sign In"))
    page.press(page.find(Atspi.Role.PUSH_BUTTON, "Continue with Google"))
    app.wait_for("Login success:", 60)
    page.press(page.find(Atspi.Role.PUSH_BUTTON, "Close"))  # the dialog stays open until closed
    # The tree loads on the next route change.
    page.press(page.find(Atspi.Role.LINK, "Calendar"))
    app.wait_for(r"\[Sidebar\] fetchTree completed:", 60)
    page.press(page.find(Atspi.Role.PUSH_BUTTON, topic))
    page.find(Atspi.Role.HEADING, topic)
    return page
