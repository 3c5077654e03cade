#!/usr/bin/env python3
"""The peer of the new-site benchmark: loads pages one after another in one tab of headless
Chromium, driven over its DevTools protocol as harvesting tools drive it, and times each load
from the navigation until the document is complete (the page's load event).

Usage: chromium_loads.py --proxy socks5://127.0.0.1:PORT [--no-images] URL...

Prints one JSON object: {"browser", "no_sandbox", "images", "loads_ms", "failed", "each_ms"};
"each_ms" has one entry for every URL, null for a load that failed or did not end within its
bound. Every wait has a
bound, and Chromium is ended on every way out. Needs Debian's chromium and python3-websocket.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

import websocket

START_BOUND_S = 30
LOAD_BOUND_S = 30


def start_chromium(profile, proxy, images):
    args = [
        shutil.which("chromium") or "/usr/bin/chromium",
        "--headless",
        f"--user-data-dir={profile}",
        "--remote-debugging-port=0",
        f"--proxy-server={proxy}",
        # Names go to the proxy; nothing else may reach past the loopback.
        "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
        "--no-default-browser-check",
        "about:blank",
    ]
    if not images:
        # Chromium's own switch, as scrapers built on it turn pictures off.
        args.insert(-1, "--blink-settings=imagesEnabled=false")
    # As root, Chromium refuses to start with its sandbox; without it, it has less to do for
    # every new renderer, which favours it.
    no_sandbox = os.geteuid() == 0
    if no_sandbox:
        args.insert(2, "--no-sandbox")
    process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    return process, no_sandbox


def devtools_port(profile, process):
    path = os.path.join(profile, "DevToolsActivePort")
    deadline = time.monotonic() + START_BOUND_S
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError(f"chromium ended at start with {process.returncode}")
        try:
            with open(path) as f:
                first = f.readline().strip()
            if first:
                return int(first)
        except FileNotFoundError:
            pass
        time.sleep(0.05)
    raise RuntimeError("chromium did not open its DevTools port")


def get_json(port, path):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=START_BOUND_S) as r:
        return json.load(r)


class Tab:
    def __init__(self, url):
        self.ws = websocket.create_connection(url, timeout=LOAD_BOUND_S,
                                              suppress_origin=True)
        self.next_id = 0

    def send(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        return self.next_id

    def receive(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError
        self.ws.settimeout(left)
        return json.loads(self.ws.recv())

    def call(self, method, **params):
        sent = self.send(method, **params)
        deadline = time.monotonic() + LOAD_BOUND_S
        while True:
            message = self.receive(deadline)
            if message.get("id") == sent:
                return message

    def load(self, url):
        """Milliseconds from the navigation until the new document's load event, or None."""
        start = time.monotonic()
        deadline = start + LOAD_BOUND_S
        sent = self.send("Page.navigate", url=url)
        loader = None
        loaded = set()  # documents (by loader) whose load event came
        while True:
            try:
                message = self.receive(deadline)
            except (TimeoutError, websocket.WebSocketTimeoutException):
                return None
            now = time.monotonic()
            if message.get("id") == sent:
                result = message.get("result", {})
                if "error" in message or result.get("errorText"):
                    return None
                loader = result.get("loaderId")
                if loader in loaded:
                    return (now - start) * 1000
            elif message.get("method") == "Page.lifecycleEvent":
                params = message["params"]
                if params.get("name") == "load":
                    if loader is None:
                        loaded.add(params.get("loaderId"))
                    elif params.get("loaderId") == loader:
                        return (now - start) * 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--proxy", required=True)
    parser.add_argument("--no-images", action="store_true")
    parser.add_argument("urls", nargs="+")
    options = parser.parse_args()

    profile = tempfile.mkdtemp(prefix="nuvra-chromium-")
    process = None
    try:
        process, no_sandbox = start_chromium(profile, options.proxy,
                                             not options.no_images)
        port = devtools_port(profile, process)
        version = get_json(port, "/json/version").get("Browser", "Chromium")
        pages = [t for t in get_json(port, "/json/list") if t.get("type") == "page"]
        if not pages:
            raise RuntimeError("chromium has no tab")
        tab = Tab(pages[0]["webSocketDebuggerUrl"])
        tab.call("Page.enable")
        tab.call("Page.setLifecycleEventsEnabled", enabled=True)
        loads, failed, each = [], 0, []
        for url in options.urls:
            ms = tab.load(url)
            each.append(None if ms is None else round(ms, 3))
            if ms is None:
                failed += 1
            else:
                loads.append(round(ms, 3))
        print(json.dumps({"browser": version, "no_sandbox": no_sandbox,
                          "images": not options.no_images, "loads_ms": loads,
                          "failed": failed, "each_ms": each}))
        return 0
    except Exception as e:  # the benchmark shows the peer as missing, with the reason
        print(f"chromium_loads.py: {e}", file=sys.stderr)
        return 1
    finally:
        if process is not None:
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(timeout=10)
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
