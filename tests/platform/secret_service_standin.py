#!/usr/bin/python3
# A Secret Service on the session bus that lists one item per argument and answers each item's
# GetSecret as the argument says, to show what a read makes of a service's faults:
#   secret:TEXT     the secret TEXT (plain session)
#   gone            UnknownMethod "Object does not exist at path …" in the language of the
#                   environment, as gnome-keyring answers for an item it still lists but no
#                   longer has (the text is GLib's)
#   no-interface    UnknownMethod for an object that is there without the item interface
#   unknown-object  UnknownObject
# It takes the name org.freedesktop.secrets and serves until it is ended.
import gettext
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BASE = "/org/freedesktop/secrets"
UNKNOWN_METHOD = "org.freedesktop.DBus.Error.UnknownMethod"


class Item(dbus.service.Object):
    def __init__(self, bus, path, answer):
        super().__init__(bus, path)
        self.path = path
        self.answer = answer

    @dbus.service.method("org.freedesktop.Secret.Item", in_signature="o", out_signature="(oayays)")
    def GetSecret(self, session):
        kind, _, text = self.answer.partition(":")
        if kind == "secret":
            return (session, dbus.ByteArray(b""), dbus.ByteArray(text.encode()), "text/plain")
        if kind == "gone":
            text = gettext.dgettext("glib20", "Object does not exist at path \u201c%s\u201d")
            raise dbus.exceptions.DBusException(text % self.path, name=UNKNOWN_METHOD)
        if kind == "no-interface":
            raise dbus.exceptions.DBusException(
                f"No such interface \u201corg.freedesktop.Secret.Item\u201d on object at path {self.path}",
                name=UNKNOWN_METHOD)
        raise dbus.exceptions.DBusException(
            f"No object at {self.path}", name="org.freedesktop.DBus.Error.UnknownObject")


class Service(dbus.service.Object):
    def __init__(self, bus, items):
        super().__init__(bus, BASE)
        self.items = items
        self.sessions = 0

    @dbus.service.method("org.freedesktop.Secret.Service", in_signature="sv", out_signature="vo")
    def OpenSession(self, algorithm, _input):
        if algorithm != "plain":
            raise dbus.exceptions.DBusException(
                "only plain", name="org.freedesktop.DBus.Error.NotSupported")
        self.sessions += 1
        return (dbus.String("", variant_level=1), dbus.ObjectPath(f"{BASE}/session/s{self.sessions}"))

    @dbus.service.method("org.freedesktop.Secret.Service", in_signature="a{ss}", out_signature="aoao")
    def SearchItems(self, _attributes):
        return ([dbus.ObjectPath(i.path) for i in self.items], dbus.Array([], signature="o"))

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, _interface, name):
        return self.GetAll(_interface)[name]

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="s", out_signature="a{sv}")
    def GetAll(self, _interface):
        return {"Collections": dbus.Array([], signature="o")}


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    items = [Item(bus, f"{BASE}/collection/login/{n + 1}", answer) for n, answer in enumerate(sys.argv[1:])]
    service = Service(bus, items)
    name = dbus.service.BusName("org.freedesktop.secrets", bus, do_not_queue=True)
    GLib.MainLoop().run()
    del name, service


if __name__ == "__main__":
    main()
