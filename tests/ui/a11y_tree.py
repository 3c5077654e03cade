"""Prints the accessibility tree of one process as the desktop's assistive technologies see
it over AT-SPI: one line per node, its role and its name separated by a tab."""

import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# Web content has a tree of its own below the browser; the window's widgets are above it.
MAX_DEPTH = 12


def walk(node, depth):
    try:
        role, name = node.get_role_name(), node.get_name() or ""
    except gi.repository.GLib.Error:
        return
    print(f"{role}\t{name}")
    if depth >= MAX_DEPTH or role == "document web":
        return
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            walk(child, depth + 1)


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    found = False
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except gi.repository.GLib.Error:
            continue
        found = True
        walk(app, 0)
    return 0 if found else 3


if __name__ == "__main__":
    sys.exit(main())
