#!/usr/bin/env python3
"""Draws the line and load times of the net benchmark, each case's times sorted, so that
the share of pages done within a given time reads off the picture.

Usage: plot_net.py NET.jsonl OUT.svg
"""

import json
import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402

# The same picture from the same figures, run after run.
matplotlib.rcParams["svg.hashsalt"] = "nuvra"
matplotlib.rcParams["svg.fonttype"] = "none"


def series(run):
    """(name, times in s, line style) for every case that ran; a failed load at the bound."""
    bound = run["bound_ms"]
    what = {"markup-only": "images, media, fonts blocked", "all": "everything fetched",
            "markup-only-without-styles": "stylesheets blocked too"}
    out = []
    for case in run["cases"]:
        ms = case.get("line_ms") or case.get("loads_ms")
        style = "-" if case["measure"] == "line" else "--"
        name = f"Nuvra {case['measure']}s, {what.get(case['subresources'], case['subresources'])}"
        out.append((name, [v / 1000 for v in ms], style))
    for peer in run.get("peer") or []:
        if not peer:
            continue
        ms = [bound if v is None else v for v in peer.get("each_ms", [])]
        images = "images on" if peer.get("images", True) else "images off"
        out.append((f"Chromium loads, {images}", [v / 1000 for v in ms], ":"))
    return out


def main(source, target):
    run = None
    with open(source) as f:
        for line in f:
            line = line.strip()
            if line.startswith("{") and json.loads(line).get("kind") == "net":
                run = json.loads(line)
    if run is None:
        sys.exit("plot_net.py: no net run")
    fig, axes = plt.subplots(figsize=(9, 4.5))
    for name, seconds, style in series(run):
        ordered = sorted(seconds)
        share = [100 * (i + 1) / len(ordered) for i in range(len(ordered))]
        axes.step(ordered, share, where="post", linestyle=style, linewidth=1.3, label=name)
    axes.set_xscale("log")
    axes.set_xlabel("time of a line (solid) or a load (dashed, dotted), s")
    axes.set_ylabel("pages done within that time (%)")
    axes.set_ylim(0, 100)
    axes.grid(True, linewidth=0.3, which="both")
    axes.legend(fontsize=7, loc="lower right")
    axes.set_title(f"{run['pages']} pages with many outside hosts over an internet-like network")
    fig.tight_layout()
    fig.savefig(target, metadata={"Date": None})


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
