#!/usr/bin/env python3
"""The system browser of the desktop sign-in test: given the authorization URL, it picks the
first account on the reference service's stand-in Google page (or the one whose e-mail address
the file named by FAKE_BROWSER_ACCOUNT_FILE holds, when it exists), then does what the web
deployment's callback page does for a desktop start: hands kestrane://auth/callback with the
code and state to the desktop application."""
import html.parser
import os
import subprocess
import sys
import urllib.error
import urllib.parse
import urllib.request


class ChooseForm(html.parser.HTMLParser):
    def __init__(self, email=None):
        super().__init__()
        self.email, self.text = email, ""
        self.fields, self.current, self.done = None, None, False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if self.done:
            return
        if tag == "form":
            self.current, self.text = {}, ""
        elif tag == "input" and self.current is not None and attrs.get("type") == "hidden":
            self.current[attrs["name"]] = attrs.get("value", "")

    def handle_data(self, data):
        if self.current is not None:
            self.text += data

    def handle_endtag(self, tag):
        if tag == "form" and self.current is not None:
            wanted = self.email is None or self.email in self.text
            if self.current.get("action") == "choose" and wanted and not self.done:
                self.fields, self.done = self.current, True
            self.current = None


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


def main():
    url = urllib.parse.urlsplit(sys.argv[1])
    # The build's authorization host is the development service address; the test's service
    # listens elsewhere.
    page = url._replace(scheme="http", netloc=f"127.0.0.1:{os.environ['FAKE_BROWSER_SERVICE_PORT']}").geturl()
    with open(os.environ["FAKE_BROWSER_LOG"], "a") as log:
        log.write(f"opened {url.scheme}://{url.netloc}{url.path}\n")
    choice = os.environ.get("FAKE_BROWSER_ACCOUNT_FILE")
    email = None
    if choice and os.path.exists(choice):
        with open(choice) as f:
            email = f.read().strip()
    form = ChooseForm(email)
    form.feed(urllib.request.urlopen(page, timeout=20).read().decode())
    opener = urllib.request.build_opener(NoRedirect)
    try:
        opener.open(page, data=urllib.parse.urlencode(form.fields).encode(), timeout=20)
        raise SystemExit("the consent page did not redirect")
    except urllib.error.HTTPError as redirect:
        location = redirect.headers["Location"]
    query = urllib.parse.parse_qs(urllib.parse.urlsplit(location).query)
    link = "kestrane://auth/callback?" + urllib.parse.urlencode({"code": query["code"][0], "state": query["state"][0]})
    subprocess.run([os.environ["FAKE_BROWSER_KESTRANE"], link], check=True, timeout=30)


if __name__ == "__main__":
    main()
