#!/usr/bin/python3
"""Installs the build into a temporary prefix and checks that the desktop finds the program
there: the desktop entry and the metainfo validate, and every name in them leads to an
installed file.

  check_install.py CMAKE BUILD_DIR VERSION APP_ID
"""

import configparser
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def run(*command):
    result = subprocess.run(command, capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed:\n{result.stdout}{result.stderr}")
    return result.stdout


def check(prefix, version, app_id):
    problems = []

    def expect(condition, message):
        if not condition:
            problems.append(message)

    program = os.path.join(prefix, "bin", "nuvra")
    desktop = os.path.join(prefix, "share", "applications", app_id + ".desktop")
    icon = os.path.join(prefix, "share", "icons", "hicolor", "scalable", "apps", app_id + ".svg")
    metainfo = os.path.join(prefix, "share", "metainfo", app_id + ".metainfo.xml")
    for path in (program, desktop, icon, metainfo):
        expect(os.path.isfile(path), f"not installed: {os.path.relpath(path, prefix)}")
    if problems:
        return problems
    expect(os.access(program, os.X_OK), "bin/nuvra is not executable")

    run("desktop-file-validate", desktop)
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(desktop, encoding="utf-8")
    group = entry["Desktop Entry"]
    expect(group.get("Name") == "Nuvra", f"Name is {group.get('Name')!r}")
    comment = group.get("Comment", "")
    expect(comment and "\n" not in comment, f"Comment is {comment!r}")
    expect(group.get("Categories") == "Network;Utility;",
           f"Categories is {group.get('Categories')!r}")
    # The menu starts the program by this name from PATH, and shows the icon by this name
    # from the theme.
    expect(group.get("Exec", "").split()[:1] == ["nuvra"], f"Exec is {group.get('Exec')!r}")
    expect(group.get("Icon") == app_id, f"Icon is {group.get('Icon')!r}")

    svg = ET.parse(icon).getroot()
    expect(svg.tag == "{http://www.w3.org/2000/svg}svg", f"the icon is a {svg.tag}, not SVG")
    box = svg.get("viewBox", "").split()
    expect(len(box) == 4 and box[2] == box[3], f"the icon is not square: {box}")

    run("appstreamcli", "validate", "--no-net", metainfo)
    component = ET.parse(metainfo).getroot()
    expect(component.findtext("id") == app_id, f"metainfo id is {component.findtext('id')!r}")
    launchable = component.find("launchable[@type='desktop-id']")
    expect(launchable is not None and launchable.text == app_id + ".desktop",
           "the metainfo does not launch the installed desktop entry")
    expect(component.find("description/p") is not None, "the metainfo has no description")
    expect(component.find("screenshots/screenshot/image") is not None,
           "the metainfo has no screenshot")
    # Software centres show the newest release as the version that is installed.
    release = component.find("releases/release")
    expect(release is not None and release.get("version") == version,
           f"the metainfo's newest release is not {version}")
    return problems


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    cmake, build, version, app_id = argv[1:]
    with tempfile.TemporaryDirectory(prefix="nuvra-install-") as prefix:
        try:
            run(cmake, "--install", build, "--prefix", prefix)
            problems = check(prefix, version, app_id)
        except AssertionError as failure:
            problems = [str(failure)]
    for problem in problems:
        print("FAILED:", problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
