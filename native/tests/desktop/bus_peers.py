#!/usr/bin/python3
"""The desktop's side of the session bus, for the desktop tests (Debian's python3 with python3-gi).

  bus_peers.py watcher                 a StatusNotifierWatcher that is also a host: prints
                                       "registered <service>" for each item that registers
  bus_peers.py portal ok|fail-session|bind-none
                                       the GlobalShortcuts portal, binding only in BindShortcuts:
                                       prints "create-session", "offer <id> trigger=<trigger>
                                       description=<text>" for each shortcut CreateSession gets
                                       and "bind <id> ..." for each BindShortcuts gets; with
                                       fail-session it answers CreateSession with response 2, with
                                       bind-none BindShortcuts binds nothing
  bus_peers.py press [activations]     has the portal send Activated that many times (default
                                       1), then Deactivated, for every bound shortcut
  bus_peers.py read <service> <png>    prints the item and its menu as JSON, with whether its
                                       image is the PNG's
  bus_peers.py activate <service>      the host's left click
  bus_peers.py menu-event <service> <id>  the host's choice of a menu item

Every peer runs on the bus of DBUS_SESSION_BUS_ADDRESS until it is ended.
"""
import json
import sys

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gio, GLib  # noqa: E402

WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface></node>"""

PORTAL_XML = """<node><interface name="org.freedesktop.portal.GlobalShortcuts">
  <method name="CreateSession">
    <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  <method name="BindShortcuts">
    <arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
    <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
    <arg type="o" direction="out"/></method>
  <property name="version" type="u" access="read"/>
</interface>
<interface name="net.wendrel.test.Portal">
  <method name="Press"><arg type="u" direction="in"/></method>
</interface></node>"""

PORTAL_PATH = "/org/freedesktop/portal/desktop"


def say(text):
    print(text, flush=True)


def bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def serve(connection, name, path, xml, on_call, on_property):
    node = Gio.DBusNodeInfo.new_for_xml(xml)
    for interface in node.interfaces:
        connection.register_object(path, interface, on_call, on_property, None)
    Gio.bus_own_name_on_connection(connection, name, Gio.BusNameOwnerFlags.NONE, None, None)
    GLib.MainLoop().run()


def watcher():
    connection = bus()
    items = []

    def on_call(conn, sender, path, interface, method, args, invocation):
        if method == "RegisterStatusNotifierItem":
            service = args.unpack()[0]
            items.append(service)
            say(f"registered {service}")
            invocation.return_value(None)
            conn.emit_signal(None, path, interface, "StatusNotifierItemRegistered",
                             GLib.Variant("(s)", (service,)))
        else:
            invocation.return_value(None)

    def on_property(conn, sender, path, interface, name):
        return {
            "RegisteredStatusNotifierItems": GLib.Variant("as", items),
            "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
            "ProtocolVersion": GLib.Variant("i", 0),
        }[name]

    serve(connection, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", WATCHER_XML,
          on_call, on_property)


def shortcut_line(verb, shortcut_id, properties):
    return (f"{verb} {shortcut_id} trigger={properties.get('preferred_trigger')} "
            f"description={properties.get('description')}")


def portal(mode):
    connection = bus()
    sessions = {}  # session path -> ids of its bound shortcuts
    tokens = [0]

    def request_path(sender, options):
        tokens[0] += 1
        token = options.get("handle_token", f"t{tokens[0]}")
        return f"{PORTAL_PATH}/request/{sender[1:].replace('.', '_')}/{token}"

    def respond(conn, sender, path, code, results):
        conn.emit_signal(sender, path, "org.freedesktop.portal.Request", "Response",
                         GLib.Variant("(ua{sv})", (code, results)))

    def on_call(conn, sender, path, interface, method, args, invocation):
        if method == "CreateSession":
            options = args.unpack()[0]
            request = request_path(sender, options)
            say("create-session")
            for shortcut_id, properties in options.get("shortcuts", []):
                say(shortcut_line("offer", shortcut_id, properties))
            invocation.return_value(GLib.Variant("(o)", (request,)))
            if mode == "fail-session":
                respond(conn, sender, request, 2, {})
                return
            session = (f"{PORTAL_PATH}/session/{sender[1:].replace('.', '_')}/"
                       f"{options.get('session_handle_token', 's')}")
            sessions[session] = (sender, [])
            respond(conn, sender, request, 0, {"session_handle": GLib.Variant("s", session)})
        elif method == "BindShortcuts":
            session, shortcuts, _parent, options = args.unpack()
            request = request_path(sender, options)
            invocation.return_value(GLib.Variant("(o)", (request,)))
            bound = []
            for shortcut_id, properties in shortcuts:
                say(shortcut_line("bind", shortcut_id, properties))
                if mode == "bind-none":
                    continue
                bound.append((shortcut_id, {
                    "description": GLib.Variant("s", properties.get("description", "")),
                    "trigger_description": GLib.Variant("s", "Ctrl+Alt+S"),
                }))
            if session in sessions:
                sessions[session][1].extend(shortcut_id for shortcut_id, _ in bound)
            respond(conn, sender, request, 0,
                    {"shortcuts": GLib.Variant("a(sa{sv})", bound)})
        elif method == "Press":
            activations = args.unpack()[0]
            invocation.return_value(None)
            for session, (client, ids) in sessions.items():
                for shortcut_id in ids:
                    for signal in ["Activated"] * activations + ["Deactivated"]:
                        conn.emit_signal(client, PORTAL_PATH,
                                         "org.freedesktop.portal.GlobalShortcuts", signal,
                                         GLib.Variant("(osta{sv})",
                                                      (session, shortcut_id, 0, {})))
        else:
            invocation.return_value(None)

    def on_property(conn, sender, path, interface, name):
        return GLib.Variant("u", 1)

    serve(connection, "org.freedesktop.portal.Desktop", PORTAL_PATH, PORTAL_XML, on_call,
          on_property)


def call(connection, service, path, interface, method, args, reply_type=None):
    return connection.call_sync(service, path, interface, method, args,
                                GLib.VariantType(reply_type) if reply_type else None,
                                Gio.DBusCallFlags.NONE, 10000, None)


def item_property(connection, service, name):
    reply = call(connection, service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                 "Get", GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)), "(v)")
    return reply.unpack()[0]


def argb_of(png_path):
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(png_path)
    if not pixbuf.get_has_alpha():
        pixbuf = pixbuf.add_alpha(False, 0, 0, 0)
    width, height, stride = pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride()
    pixels = pixbuf.get_pixels()
    argb = bytearray()
    for y in range(height):
        for x in range(width):
            r, g, b, a = pixels[y * stride + x * 4: y * stride + x * 4 + 4]
            argb += bytes((a, r, g, b))
    return width, height, bytes(argb)


def read(service, png_path):
    connection = bus()
    tooltip = item_property(connection, service, "ToolTip")
    pixmaps = item_property(connection, service, "IconPixmap")
    menu_path = item_property(connection, service, "Menu")
    _revision, layout = call(connection, service, menu_path, "com.canonical.dbusmenu",
                             "GetLayout", GLib.Variant("(iias)", (0, -1, [])),
                             "(u(ia{sv}av))").unpack()
    width, height, argb = argb_of(png_path)
    print(json.dumps({
        "id": item_property(connection, service, "Id"),
        "title": item_property(connection, service, "Title"),
        "status": item_property(connection, service, "Status"),
        "tooltip": tooltip[2],
        "itemIsMenu": item_property(connection, service, "ItemIsMenu"),
        "icons": [f"{w}x{h}" for w, h, _ in pixmaps],
        "iconIsTheProgramIcon": any((w, h, bytes(data)) == (width, height, argb)
                                    for w, h, data in pixmaps),
        "menu": [{"id": child[0], "label": child[1].get("label"),
                  "enabled": child[1].get("enabled", True), "children": len(child[2])}
                 for child in layout[2]],
    }, ensure_ascii=False), flush=True)


def main():
    command = sys.argv[1]
    if command == "watcher":
        watcher()
    elif command == "portal":
        portal(sys.argv[2])
    elif command == "press":
        activations = int(sys.argv[2]) if len(sys.argv) > 2 else 1
        call(bus(), "org.freedesktop.portal.Desktop", PORTAL_PATH, "net.wendrel.test.Portal",
             "Press", GLib.Variant("(u)", (activations,)))
    elif command == "read":
        read(sys.argv[2], sys.argv[3])
    elif command == "activate":
        call(bus(), sys.argv[2], "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
             GLib.Variant("(ii)", (0, 0)))
    elif command == "menu-event":
        call(bus(), sys.argv[2], "/MenuBar", "com.canonical.dbusmenu", "Event",
             GLib.Variant("(isvu)", (int(sys.argv[3]), "clicked", GLib.Variant("i", 0), 0)))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
