#!/usr/bin/env python3
"""A stand-in notification server on the session bus (org.freedesktop.Notifications): prints
each notification it is given as one JSON line ("notify {...}"), and emits ActionInvoked when
the test calls its Invoke method (org.kestrane.test.NotificationServer)."""
import json
import sys

from gi.repository import Gio, GLib

INTERFACES = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
  <interface name="org.kestrane.test.NotificationServer">
    <method name="Invoke"><arg type="u" name="id" direction="in"/><arg type="s" name="action" direction="in"/></method>
  </interface>
</node>"""

PATH = "/org/freedesktop/Notifications"
next_id = [0]


def on_call(connection, sender, path, interface, method, params, invocation):
    if method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body", "body-markup", "actions"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "kestrane-tests", "1", "1.2")))
    elif method == "Notify":
        app_name, replaces_id, app_icon, summary, body, actions, hints, timeout = params.unpack()
        notify_id = replaces_id or next_id[0] + 1
        next_id[0] = max(next_id[0], notify_id)
        record = {"id": notify_id, "app_name": app_name, "app_icon": app_icon, "summary": summary,
                  "body": body, "actions": actions,
                  "hints": {k: v for k, v in hints.items() if isinstance(v, (str, int))}}
        print("notify " + json.dumps(record), flush=True)
        invocation.return_value(GLib.Variant("(u)", (notify_id,)))
    elif method == "CloseNotification":
        invocation.return_value(None)
    elif method == "Invoke":
        notify_id, action = params.unpack()
        connection.emit_signal(None, PATH, "org.freedesktop.Notifications", "ActionInvoked",
                               GLib.Variant("(us)", (notify_id, action)))
        invocation.return_value(None)


def main():
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACES)
    loop = GLib.MainLoop()

    def on_bus(connection, name):
        for interface in info.interfaces:
            connection.register_object(PATH, interface, on_call, None, None)

    def on_name(connection, name):
        print("notification server ready", flush=True)

    def on_lost(connection, name):
        print("notification server lost its name", flush=True)
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                     on_bus, on_name, on_lost)
    loop.run()


if __name__ == "__main__":
    sys.exit(main())
