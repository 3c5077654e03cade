#!/usr/bin/env python3
"""Draws the window's own memory (the PSS of the benchmark's process) after every page of
memory runs, one line a run, the runs of each tree in a colour of their own, so that two
trees are compared run by run.

Usage: plot_window_memory.py OUT.svg LABEL=RUN.jsonl[,RUN.jsonl...] [LABEL=...]
"""

import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402

# The same picture from the same figures, run after run.
matplotlib.rcParams["svg.hashsalt"] = "nuvra"
matplotlib.rcParams["svg.fonttype"] = "none"

from plot_memory import runs_of  # noqa: E402

COLOURS = ["tab:red", "tab:blue", "tab:green", "tab:purple"]


def main(target, groups):
    fig, axes = plt.subplots(figsize=(9, 4.5))
    pages, hosts = 0, 0
    for colour, group in zip(COLOURS, groups):
        label, _, paths = group.partition("=")
        runs = [run for path in paths.split(",") for run in runs_of(path, "pss_ui_kb_each")]
        if not runs:
            sys.exit(f"plot_window_memory.py: no run with the window's figures in {paths}")
        for i, run in enumerate(runs):
            each = run["pss_ui_kb_each"]
            axes.plot(range(1, len(each) + 1), [kb / 1024 for kb in each], color=colour,
                      linewidth=1.0, alpha=0.8, label=f"{label} ({len(runs)} runs)" if i == 0 else None)
            pages, hosts = max(pages, len(each)), run["hosts"]
    axes.set_xlabel("page")
    axes.set_ylabel("PSS of the window's process (MB)")
    axes.set_ylim(bottom=0)
    axes.set_xlim(1, pages)
    axes.grid(True, linewidth=0.3)
    axes.legend(loc="lower right")
    axes.set_title(f"The window's own memory over {pages} pages on {hosts} host names")
    fig.tight_layout()
    fig.savefig(target, metadata={"Date": None})


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2:])
