#!/usr/bin/env python3
"""A stand-in desktop settings portal on the session bus (org.freedesktop.portal.Settings) that
answers org.freedesktop.appearance color-scheme with the value given as its argument, and emits
SettingChanged with a new value when the test calls its Set method
(org.kestrane.test.SettingsPortal)."""
import sys

from gi.repository import Gio, GLib

INTERFACES = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll"><arg type="as" direction="in"/><arg type="a{sa{sv}}" direction="out"/></method>
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.kestrane.test.SettingsPortal">
    <method name="Set"><arg type="u" name="scheme" direction="in"/></method>
  </interface>
</node>"""

PATH = "/org/freedesktop/portal/desktop"
scheme = [int(sys.argv[1]) if len(sys.argv) > 1 else 0]


def on_call(connection, sender, path, interface, method, params, invocation):
    if method in ("Read", "ReadOne"):
        space, key = params.unpack()
        if (space, key) != ("org.freedesktop.appearance", "color-scheme"):
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such setting")
            return
        value = GLib.Variant("u", scheme[0])
        # Read wraps the value in one more variant, as the portal does.
        invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", value) if method == "Read" else value,)))
    elif method == "ReadAll":
        invocation.return_value(GLib.Variant("(a{sa{sv}})", ({"org.freedesktop.appearance": {"color-scheme": GLib.Variant("u", scheme[0])}},)))
    elif method == "Set":
        scheme[0] = params.unpack()[0]
        connection.emit_signal(None, PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                               GLib.Variant("(ssv)", ("org.freedesktop.appearance", "color-scheme",
                                                      GLib.Variant("u", scheme[0]))))
        invocation.return_value(None)


def on_property(connection, sender, path, interface, name):
    return GLib.Variant("u", 2)


def main():
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACES)
    loop = GLib.MainLoop()

    def on_bus(connection, name):
        for interface in info.interfaces:
            connection.register_object(PATH, interface, on_call, on_property, None)

    def on_name(connection, name):
        print("settings portal ready", flush=True)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                     on_bus, on_name, lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    sys.exit(main())
