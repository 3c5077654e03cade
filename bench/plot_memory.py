#!/usr/bin/env python3
"""Draws the memory of the longest run the memory benchmark made: total PSS and the number
of web processes after every page.

Usage: plot_memory.py MEMORY.jsonl OUT.svg
"""

import json
import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402

# The same picture from the same figures, run after run.
matplotlib.rcParams["svg.hashsalt"] = "nuvra"
matplotlib.rcParams["svg.fonttype"] = "none"


def runs_of(path, figures="pss_kb_each"):
    """The memory runs in a benchmark's output that hold these figures after every page."""
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line.startswith("{"):
                obj = json.loads(line)
                if obj.get("kind") == "memory" and obj.get(figures):
                    yield obj


def main(source, target):
    runs = list(runs_of(source))
    if not runs:
        sys.exit("plot_memory.py: no memory run with figures after every page")
    run = max(runs, key=lambda r: (r["pages"], r["hosts"]))
    pages = range(1, len(run["pss_kb_each"]) + 1)

    fig, left = plt.subplots(figsize=(9, 4.5))
    left.plot(pages, [kb / 1024 for kb in run["pss_kb_each"]], color="tab:blue", linewidth=1.2)
    left.set_xlabel("page")
    left.set_ylabel("PSS of the whole process tree (MB)", color="tab:blue")
    left.set_ylim(bottom=0)
    left.set_xlim(1, len(pages))
    left.grid(True, linewidth=0.3)
    right = left.twinx()
    right.step(pages, run["web_processes_each"], where="post", color="tab:orange",
               linewidth=1.0)
    right.set_ylabel("web processes", color="tab:orange")
    right.set_ylim(0, max(4, max(run["web_processes_each"]) + 1))
    right.yaxis.get_major_locator().set_params(integer=True)
    left.set_title(f"Memory over {run['pages']} pages on {run['hosts']} host names")
    fig.tight_layout()
    fig.savefig(target, metadata={"Date": None})


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
