#!/usr/bin/python3
"""A small GTK window that offers one file as a drag source (text/uri-list), for the window's drop test.

Usage: drag_source.py FILE X Y  -- the window (120x120) is placed at X,Y; it prints
"DRAG_SOURCE_READY" once shown, "DRAG_SOURCE_SENT <uri>" when the drop asks for the data and
"DRAG_SOURCE_END" when the drag ends, then quits.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402

path, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
uri = GLib.filename_to_uri(path, None)

window = Gtk.Window(title="drag source")
window.set_default_size(120, 120)
window.move(x, y)
box = Gtk.EventBox()
box.add(Gtk.Label(label="drag me"))
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)


def on_get(_widget, _context, selection, _info, _time):
    selection.set_uris([uri])
    print("DRAG_SOURCE_SENT " + uri, flush=True)


def on_end(_widget, _context):
    print("DRAG_SOURCE_END", flush=True)
    GLib.timeout_add(200, Gtk.main_quit)


box.connect("drag-data-get", on_get)
box.connect("drag-end", on_end)
window.connect("destroy", Gtk.main_quit)
window.connect("map-event", lambda *_: print("DRAG_SOURCE_READY", flush=True))
window.show_all()
Gtk.main()
