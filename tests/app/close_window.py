"""Presses the close button in the title bar of the window of one process, over AT-SPI, as a
screen reader or a person would."""

import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find_close(node, depth=0):
    if node is None or depth > 8:
        return None
    if node.get_role_name() == "push button" and node.get_name() == "Close":
        return node
    for i in range(node.get_child_count()):
        found = find_close(node.get_child_at_index(i), depth + 1)
        if found is not None:
            return found
    return None


def press_close(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_process_id() != pid:
            continue
        button = find_close(app)
        if button is not None:
            return 0 if Atspi.Action.do_action(button, 0) else 4
    return 3


def main():
    pid = int(sys.argv[1])
    # The window can be on screen before the program has joined the accessibility bus.
    deadline = time.monotonic() + 15
    while True:
        result = press_close(pid)
        if result != 3 or time.monotonic() > deadline:
            return result
        time.sleep(0.2)


if __name__ == "__main__":
    sys.exit(main())
