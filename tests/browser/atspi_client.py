"""Stands for a client that drives one process's window over AT-SPI, as desktop automation
and its tests do: it listens for the window's activation and, every second until it is
ended, walks the window's tree down to the web document and asks the document for its name
and its number of children. Writes "ready" to the file named second once it is connected and
has found the process."""

import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

MAX_DEPTH = 12


def find_app(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except GLib.Error:
            continue
    return None


def walk(node, depth):
    try:
        role = node.get_role_name()
        node.get_name()
        if role == "document web":
            node.get_child_count()
            return
        if depth >= MAX_DEPTH:
            return
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                walk(child, depth + 1)
    except GLib.Error:
        pass


def main():
    pid = int(sys.argv[1])
    ready_file = sys.argv[2]
    listener = Atspi.EventListener.new(lambda event: None)
    listener.register("window:activate")
    # The process registers with the accessibility bus once its main loop has run a while.
    app = None
    for _ in range(150):
        app = find_app(pid)
        if app is not None:
            break
        time.sleep(0.2)
    if app is None:
        return 3
    with open(ready_file, "w", encoding="ascii") as out:
        out.write("ready\n")

    def tick():
        walk(app, 0)
        return True

    GLib.timeout_add(1000, tick)
    Atspi.event_main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
