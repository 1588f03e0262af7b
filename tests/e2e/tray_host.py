#!/usr/bin/python3
"""A minimal StatusNotifier tray host on the session bus, and a client of the tray menu.

  tray_host.py serve <file>        own org.kde.StatusNotifierWatcher; write each registered
                                   item's bus name to <file>, one per line
  tray_host.py item <name>         print the item's properties as JSON
  tray_host.py menu <name>         print the item's menu as JSON: [{id, label, enabled, ...}]
  tray_host.py click <name> <id>   send a click to the menu entry
"""
import json
import sys

import dbus
import dbus.service

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


INTROSPECTION = """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg type="s" direction="out"/></method>
  </interface>
</node>"""


class Watcher(dbus.service.Object):
    def __init__(self, bus, out):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.items = []
        self.out = out

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        name = service if not service.startswith("/") else sender
        self.items.append(name)
        with open(self.out, "a") as f:
            f.write(name + "\n")
        self.StatusNotifierItemRegistered(name)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    # Qt reads the host's properties through introspection, so they are listed here.
    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, in_signature="", out_signature="s")
    def Introspect(self):
        return INTROSPECTION

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return self.GetAll(interface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }


def serve(out):
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(WATCHER, bus)
    Watcher(bus, out)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name


def plain(v):
    if isinstance(v, (dbus.String, dbus.ObjectPath)):
        return str(v)
    if isinstance(v, dbus.Boolean):
        return bool(v)
    if isinstance(v, (dbus.Int32, dbus.UInt32, dbus.Int64, dbus.Byte)):
        return int(v)
    if isinstance(v, dbus.Array):
        if v.signature == "y":
            return len(v)
        return [plain(x) for x in v]
    if isinstance(v, (dbus.Struct, tuple)):
        return [plain(x) for x in v]
    if isinstance(v, dbus.Dictionary):
        return {str(k): plain(x) for k, x in v.items()}
    return v


def main():
    cmd = sys.argv[1]
    if cmd == "serve":
        return serve(sys.argv[2])
    bus = dbus.SessionBus()
    name = sys.argv[2]
    item = bus.get_object(name, "/StatusNotifierItem")
    props = item.GetAll(ITEM, dbus_interface=dbus.PROPERTIES_IFACE)
    if cmd == "item":
        print(json.dumps(plain(props)))
        return
    menu = bus.get_object(name, str(props["Menu"]))
    if cmd == "menu":
        _, layout = menu.GetLayout(0, -1, [], dbus_interface=MENU)
        entries = []
        for child in layout[2]:
            cid, p, _ = child
            entries.append({"id": int(cid), **{str(k): plain(v) for k, v in p.items()}})
        print(json.dumps(entries, ensure_ascii=False))
    elif cmd == "click":
        menu.Event(dbus.Int32(int(sys.argv[3])), "clicked", dbus.Int32(0), dbus.UInt32(0), dbus_interface=MENU)


if __name__ == "__main__":
    main()
