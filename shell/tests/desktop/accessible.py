"""The window's content as assistive technology sees it, over AT-SPI: the desktop tests read
what the page shows and press its controls by name, as a screen reader user would."""
import time

import gi  # noqa: I001

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def text_of(node):
    text = node.get_text_iface()
    return text.get_text(0, text.get_character_count()) if text else ""


def walk(node):
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child)


class Page:
    """The web document of the application named `app` (the first one found)."""

    def __init__(self, app="kestrane", timeout=30):
        self.app = app
        self.document = self._wait(lambda: self._document(), "the web document", timeout)

    def _document(self):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == self.app:
                for node in walk(app):
                    if node.get_role() == Atspi.Role.DOCUMENT_WEB:
                        return node
        return None

    def outline(self):
        """Role, name and text of each node, indented by depth (for failure messages)."""
        lines = []

        def visit(node, depth):
            lines.append("  " * depth + f"{node.get_role_name()} {node.get_name()!r} {text_of(node)[:60]!r}")
            for i in range(node.get_child_count()):
                child = node.get_child_at_index(i)
                if child is not None:
                    visit(child, depth + 1)

        try:
            visit(self.document, 0)
        except (AttributeError, gi.repository.GLib.Error):
            pass
        return "\n".join(lines)

    def _wait(self, find, what, timeout):
        deadline = time.time() + timeout
        while True:
            try:
                found = find()
            except gi.repository.GLib.Error:  # a node went away while walking
                found = None
            if found:
                return found
            if time.time() > deadline:
                raise AssertionError(f"not shown: {what}; the page shows:\n{self.outline()}")
            time.sleep(0.25)

    def nodes(self):
        return walk(self.document)

    def find(self, role, name, timeout=30):
        """The first node with that role whose accessible name is `name`."""
        return self._wait(lambda: next((n for n in self.nodes() if n.get_role() == role and n.get_name() == name), None),
                          f"{role.value_nick} {name!r}", timeout)

    def wait_until(self, done, what, timeout=30):
        """Waits until `done()` answers something true, and answers it."""
        return self._wait(done, what, timeout)

    def has_text(self, needle, ignore_case=False):
        return self._holding(needle, ignore_case) is not None

    def wait_text(self, needle, timeout=30, ignore_case=False):
        """The first node whose own text or name holds `needle`; styles may capitalise what is
        shown, which `ignore_case` allows for."""
        return self._wait(lambda: self._holding(needle, ignore_case), repr(needle), timeout)

    def _holding(self, needle, ignore_case):
        fold = str.casefold if ignore_case else str
        needle = fold(needle)
        return next((n for n in self.nodes() if needle in fold(text_of(n)) or needle in fold(n.get_name() or "")), None)

    @staticmethod
    def press(node):
        """The node's default action (a click for links and buttons)."""
        action = node.get_action_iface()
        if action is None or action.get_n_actions() == 0:
            raise AssertionError(f"{node.get_role_name()} {node.get_name()!r} has no action")
        action.do_action(0)

    @staticmethod
    def show(node):
        """Scrolls the page until the node is in view (for screenshots)."""
        node.get_component_iface().scroll_to(Atspi.ScrollType.ANYWHERE)

    @staticmethod
    def focus(node):
        node.get_component_iface().grab_focus()
