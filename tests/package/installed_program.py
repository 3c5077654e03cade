#!/usr/bin/python3
"""Drives the installed nuvra from outside, as a user would.

  installed_program.py window        its window appears, titled Nuvra, with its icon
  installed_program.py keeps-nothing a demo run and a save leave nothing else in HOME

Each mode starts the program with a HOME and XDG folders of its own, inside a D-Bus session
of its own whose bus and services see that HOME too: a setting that a service such as dconf
writes for the program lands there and is found.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PROGRAM = "/usr/bin/nuvra"
TITLE = "Nuvra"
# The application id, which names the icon; the build sets it for the test.
ICON_NAME = os.environ["NUVRA_APP_ID"]
SAVED_NAME = "nuvra.csv"
SESSION_BOUND = 300
SKIPPED = 77

# Folders under HOME that may hold something after a session, each with the reason it does
# not count. Nothing else may be there, empty folders aside.
ALLOWED_FOLDERS = {
    ".cache/fontconfig": "fontconfig's cache of the machine's fonts, the same for any program",
    ".cache/mesa_shader_cache": "Mesa's software renderer keeps the shaders it compiled",
}
# Files that GTK writes whatever the program does, allowed while they hold nothing.
ALLOWED_EMPTY_FILES = {
    # Told to keep no recent files, GTK still writes its recent list, empty.
    ".local/share/recently-used.xbel": lambda content: b"<bookmark" not in content,
}


class Failed(Exception):
    pass


def deadline(seconds):
    end = time.monotonic() + seconds
    return lambda: time.monotonic() < end


def wait_for(what, seconds, probe, interval=0.2):
    """Calls probe until it gives something other than None; fails after seconds."""
    alive = deadline(seconds)
    while alive():
        found = probe()
        if found is not None:
            return found
        pause(interval)
    raise Failed(f"gave up after {seconds} s waiting for {what}")


def pause(seconds):
    """Sleeps while serving this process's main loop: the accessibility library learns of
    new windows only from signals that the loop delivers."""
    try:
        from gi.repository import GLib
    except ImportError:
        time.sleep(seconds)
        return
    context = GLib.MainContext.default()
    alive = deadline(seconds)
    while alive():
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


# ---------------------------------------------------------------------------------------
# Outside the session: the folders, the bus, the check of what is left.


def make_home(root):
    home = os.path.join(root, "home")
    env = dict(os.environ)
    env.update(
        HOME=home,
        XDG_CONFIG_HOME=os.path.join(home, ".config"),
        XDG_CACHE_HOME=os.path.join(home, ".cache"),
        XDG_DATA_HOME=os.path.join(home, ".local", "share"),
        XDG_STATE_HOME=os.path.join(home, ".local", "state"),
        XDG_RUNTIME_DIR=os.path.join(root, "runtime"),
        LC_ALL="C.UTF-8",
    )
    for key in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"):
        os.makedirs(env[key])
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    return home, env


def leftovers(home, keep):
    """Every file or link under home that holds something, except keep and the allowed."""
    found = []
    for folder, dirs, files in os.walk(home):
        rel_folder = os.path.relpath(folder, home)
        for name in dirs:
            # A link to a folder is not walked into, so it counts as content.
            if os.path.islink(os.path.join(folder, name)):
                found.append(os.path.normpath(os.path.join(rel_folder, name)))
        dirs[:] = [d for d in dirs
                   if os.path.normpath(os.path.join(rel_folder, d)) not in ALLOWED_FOLDERS
                   and not os.path.islink(os.path.join(folder, d))]
        for name in files:
            rel = os.path.normpath(os.path.join(rel_folder, name))
            if rel == keep:
                continue
            empty = ALLOWED_EMPTY_FILES.get(rel)
            if empty is not None and not os.path.islink(os.path.join(folder, name)):
                with open(os.path.join(folder, name), "rb") as f:
                    if empty(f.read()):
                        continue
            found.append(rel)
    return sorted(found)


def describe(path):
    """What a leftover holds, short enough for a test report."""
    if os.path.islink(path):
        return "a link to " + os.readlink(path)
    with open(path, "rb") as f:
        content = f.read()
    try:
        text = content.decode("utf-8")
    except UnicodeDecodeError:
        text = "\0"
    return f"{len(content)} bytes of binary data" if "\0" in text else text[:300]


def run_session(mode, root, env, log):
    command = ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__),
               "--inside", mode, root, log]
    # A group of its own, so that a session that overruns goes with everything it started.
    session = subprocess.Popen(command, env=env, start_new_session=True)
    try:
        return session.wait(SESSION_BOUND)
    except subprocess.TimeoutExpired:
        print(f"the session did not end within {SESSION_BOUND} s", file=sys.stderr)
        os.killpg(session.pid, signal.SIGKILL)
        session.wait()
        return 1


def outside(mode):
    # The package these tests run is installed by a step that needs root; without it there
    # is nothing to run.
    if os.geteuid() != 0:
        print("skipped: the installed package needs root to install", file=sys.stderr)
        return SKIPPED
    if not os.access(PROGRAM, os.X_OK):
        print(f"{PROGRAM} is not installed", file=sys.stderr)
        return 1
    root = tempfile.mkdtemp(prefix="nuvra-installed-")
    try:
        home, env = make_home(root)
        log = os.path.join(root, "program.log")
        status = run_session(mode, root, env, log)
        if status != 0:
            if os.path.exists(log):
                with open(log, errors="replace") as f:
                    sys.stderr.write("--- program output ---\n" + f.read()[-4000:])
            return status
        if mode == "keeps-nothing":
            left = leftovers(home, SAVED_NAME)
            if left:
                print("the session left these under HOME:", file=sys.stderr)
                for rel in left:
                    print(f"  {rel}: {describe(os.path.join(home, rel))}", file=sys.stderr)
                return 1
            print("nothing left under HOME but", SAVED_NAME)
        return 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


# ---------------------------------------------------------------------------------------
# Inside the session: the program and its window.


def start_program(home, log):
    with open(log, "wb") as out:
        return subprocess.Popen([PROGRAM], cwd=home, stdout=out, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL)


def stop_program(program):
    if program.poll() is None:
        program.terminate()
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait(10)


def x_windows(pid):
    """The X windows titled TITLE that belong to pid."""
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"],
                            capture_output=True, text=True, timeout=10)
    mine = []
    for wid in result.stdout.split():
        owner = subprocess.run(["xdotool", "getwindowpid", wid], capture_output=True,
                               text=True, timeout=10)
        if owner.stdout.strip() == str(pid):
            mine.append(wid)
    return mine or None


def has_icon(wid):
    # xprop draws the icon in block characters after this line: read bytes, not text.
    result = subprocess.run(["xprop", "-id", wid, "_NET_WM_ICON"], capture_output=True,
                            timeout=10)
    return b"_NET_WM_ICON(CARDINAL) =" in result.stdout


def window_mode(home, log):
    program = start_program(home, log)
    try:
        windows = wait_for("the window titled Nuvra", 60, lambda: x_windows(program.pid))
        if os.path.realpath(f"/proc/{program.pid}/exe") != PROGRAM:
            raise Failed(f"the window belongs to {os.readlink(f'/proc/{program.pid}/exe')}")
        # The desktop shows this icon for the window: the installed theme must have it.
        wait_for(f"the window icon {ICON_NAME}", 10,
                 lambda: True if any(has_icon(w) for w in windows) else None)
        print("window", ", ".join(windows), "is titled", TITLE, "and has its icon")
    finally:
        stop_program(program)


class Desktop:
    """The program's accessibility tree, read over AT-SPI."""

    def __init__(self, pid):
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib
        self.Atspi = Atspi
        self.GLib = GLib
        # The program blocks its main loop for up to a second between pages; a call must
        # outlast that.
        Atspi.set_timeout(3000, 30000)
        self.pid = pid

    def app(self):
        desktop = self.Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == self.pid:
                    return app
            except self.GLib.Error:
                continue
        return None

    def find_all(self, match):
        """Every accessible of the program for which match(accessible) holds."""
        app = self.app()
        return [] if app is None else self.find_under(app, match)

    @staticmethod
    def role(node):
        return node.get_role_name()

    def button(self, name, within=None):
        """The push button captioned name. GTK names a button with a mnemonic "_OK OK"; its
        label child carries the caption alone."""
        def match(node):
            if self.role(node) != "push button":
                return False
            if node.get_name() == name:
                return True
            children = [node.get_child_at_index(i) for i in range(node.get_child_count())]
            return any(c is not None and self.role(c) == "label" and c.get_name() == name
                       for c in children)
        nodes = self.find_all(match) if within is None else self.find_under(within, match)
        return nodes[0] if nodes else None

    def find_under(self, top, match):
        found = []

        def walk(node, depth):
            if depth > 40:
                return
            try:
                if match(node):
                    found.append(node)
                children = [node.get_child_at_index(i) for i in range(node.get_child_count())]
            except self.GLib.Error:
                return
            for child in children:
                if child is not None:
                    walk(child, depth + 1)

        walk(top, 0)
        return found

    def press(self, node):
        """Presses a button. The reply comes only when the program's handler returns, which
        for a run or a dialog is long after; a timed-out reply is no failure."""
        try:
            self.Atspi.Action.do_action(node, 0)
        except self.GLib.Error as error:
            if "timeout" not in str(error).lower() and "timed out" not in str(error).lower():
                raise

    def texts(self, top):
        """The names of the labels under top, joined: the text of a message box."""
        labels = self.find_under(top, lambda n: self.role(n) == "label")
        return "\n".join(n.get_name() for n in labels)

    def dialogs(self):
        """The program's open windows other than the main one, as (window, its text)."""
        app = self.app()
        if app is None:
            return []
        result = []
        try:
            windows = [app.get_child_at_index(i) for i in range(app.get_child_count())]
        except self.GLib.Error:
            return []
        for window in windows:
            try:
                if window is None or self.role(window) == "frame":
                    continue
                states = window.get_state_set()
                if not states.contains(self.Atspi.StateType.VISIBLE):
                    continue
                result.append((window, self.texts(window)))
            except self.GLib.Error:
                continue
        return result


def answer_message(desk, expected, seconds):
    """Waits for the message box whose text holds expected, and presses its OK. Any other
    message box on the way is a failure: it would name a fault."""

    def probe():
        for window, text in desk.dialogs():
            if desk.button("OK", window) is None:
                continue
            if expected not in text:
                raise Failed(f"unexpected message: {text!r}")
            return window, text
        return None

    window, text = wait_for(f"the message {expected!r}", seconds, probe, interval=0.5)
    desk.press(desk.button("OK", window))
    wait_for("the message box to close", 20,
             lambda: None if any(w == window for w, _ in desk.dialogs()) else True)
    return text


def keeps_nothing_mode(home, log):
    program = start_program(home, log)
    try:
        desk = Desktop(program.pid)
        wait_for("the program in the accessibility tree", 60,
                 lambda: desk.button("Process URLs"))
        # The 17 lines at start: the demo pages answer them offline.
        desk.press(desk.button("Process URLs"))
        done = answer_message(desk, "Process complete: ", 150)
        if " 0 emails found" in done:
            raise Failed(f"the demo run found nothing: {done!r}")

        desk.press(desk.button("Save em@ils"))

        def chooser():
            for window, _ in desk.dialogs():
                save = desk.button("Save", window)
                if save is not None:
                    return save
            return None

        # The chooser opens in the program's folder, HOME, and proposes nuvra.csv.
        desk.press(wait_for("the save dialog", 30, chooser))
        saved = os.path.join(home, SAVED_NAME)
        answer_message(desk, "Data saved under " + saved, 30)
        with open(saved, "rb") as f:
            csv = f.read()
        header = b'\xef\xbb\xbf"Emails found","Source URLs for email addresses"\r\n'
        if not csv.startswith(header) or b"nuvra.example" not in csv:
            raise Failed(f"unexpected file content: {csv[:200]!r}")

        # The close button of the title bar: with no run going, the program ends.
        desk.press(wait_for("the close button", 10, lambda: desk.button("Close")))
        try:
            status = program.wait(30)
        except subprocess.TimeoutExpired:
            raise Failed("the program did not end within 30 s of the close")
        if status != 0:
            raise Failed(f"the program ended with status {status}")
        print("demo run, save and close done;", len(csv), "bytes saved")
    finally:
        stop_program(program)


def inside(mode, root, log):
    home = os.path.join(root, "home")
    try:
        if mode == "window":
            window_mode(home, log)
        else:
            keeps_nothing_mode(home, log)
    except Failed as failure:
        print("FAILED:", failure, file=sys.stderr)
        return 1
    return 0


def main(argv):
    if len(argv) == 5 and argv[1] == "--inside":
        return inside(argv[2], argv[3], argv[4])
    if len(argv) == 2 and argv[1] in ("window", "keeps-nothing"):
        return outside(argv[1])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
