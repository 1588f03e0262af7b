#!/usr/bin/python3
"""Keys sent over one open X connection, for benchmarks that must not start a process per key.

usage: x_keys.py DISPLAY WINDOW [WATCH_DISPLAY]

Reads lines "key KEYCODE" from standard input and sends the key's press and release to WINDOW
on DISPLAY as xdotool's "key --window" does (a Xephyr window: the keys then arrive inside the
nested server from its own keyboard, as a person's would); answers "sent <epoch ms>" with the
moment just before the press went out. With WATCH_DISPLAY, also prints "mapped <window> <epoch
ms>" whenever a top-level window is mapped on that display.
"""
import ctypes
import sys
import threading
import time

xlib = ctypes.CDLL("libX11.so.6")
Window = ctypes.c_ulong


class XKeyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("root", Window),
                ("subwindow", Window), ("time", ctypes.c_ulong), ("x", ctypes.c_int),
                ("y", ctypes.c_int), ("x_root", ctypes.c_int), ("y_root", ctypes.c_int),
                ("state", ctypes.c_uint), ("keycode", ctypes.c_uint), ("same_screen", ctypes.c_int)]


class XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", Window), ("window", Window),
                ("override_redirect", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xkey", XKeyEvent), ("xmap", XMapEvent),
                ("pad", ctypes.c_long * 24)]


xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XDefaultRootWindow.restype = Window
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long,
                            ctypes.POINTER(XEvent)]
xlib.XFlush.argtypes = [ctypes.c_void_p]
xlib.XSelectInput.argtypes = [ctypes.c_void_p, Window, ctypes.c_long]
xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]

KEY_PRESS, KEY_RELEASE, MAP_NOTIFY = 2, 3, 19
KEY_PRESS_MASK, KEY_RELEASE_MASK, SUBSTRUCTURE_NOTIFY_MASK = 1 << 0, 1 << 1, 1 << 19
out = threading.Lock()


def say(line):
    with out:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def open_display(name):
    display = xlib.XOpenDisplay(name.encode())
    if not display:
        sys.exit(f"cannot open display {name}")
    return display


def watch_maps(name):
    # A connection of its own: Xlib without XInitThreads wants one thread per display.
    display = open_display(name)
    root = xlib.XDefaultRootWindow(display)
    xlib.XSelectInput(display, root, SUBSTRUCTURE_NOTIFY_MASK)
    xlib.XFlush(display)
    say("watching")
    event = XEvent()
    while True:
        xlib.XNextEvent(display, ctypes.byref(event))
        if event.type == MAP_NOTIFY and event.xmap.event == root:
            say(f"mapped {event.xmap.window} {time.time() * 1000:.3f}")


def main():
    display_name, window = sys.argv[1], int(sys.argv[2], 0)
    if len(sys.argv) > 3:
        threading.Thread(target=watch_maps, args=(sys.argv[3],), daemon=True).start()
    display = open_display(display_name)
    root = xlib.XDefaultRootWindow(display)
    say("ready")
    for line in sys.stdin:
        words = line.split()
        if len(words) != 2 or words[0] != "key":
            say(f"error: {line.strip()}")
            continue
        stamp = time.time() * 1000
        for kind, mask in ((KEY_PRESS, KEY_PRESS_MASK), (KEY_RELEASE, KEY_RELEASE_MASK)):
            event = XEvent()
            event.xkey = XKeyEvent(type=kind, window=window, root=root, x=1, y=1, x_root=1,
                                   y_root=1, keycode=int(words[1]), same_screen=1)
            xlib.XSendEvent(display, window, 1, mask, ctypes.byref(event))
        xlib.XFlush(display)
        say(f"sent {stamp:.3f}")


main()
