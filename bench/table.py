#!/usr/bin/env python3
"""Turns the benchmarks' JSON into one Markdown table per benchmark, each goal judged.

Usage: table.py FILE...  Each file is Google Benchmark's JSON (the extraction benchmark) or
one JSON object per line from the run, memory and start-up benchmarks. The goals are those
of goals.json beside this file.
"""

import json
import os
import statistics
import sys

MB = 1024 * 1024
SIZES = {"4KB": 4096, "16KB": 16384, "64KB": 65536, "1MB": MB, "2MB": 2 * MB,
         "16MB": 16 * MB, "20MB": 20 * MB}
CAP_SECONDS = 5.0

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "goals.json")) as _f:
    GOALS = json.load(_f)


def verdict(ok):
    return "met" if ok else "**not met**"


def goals_table(goals):
    """Rows of (goal, what was measured, whether it was met), as one table."""
    out = ["", "| goal | measured | |", "|---|---|---|"]
    return out + [f"| {name} | {shown} | {verdict(ok)} |" for name, shown, ok in goals]


def load(paths):
    google, own = [], {}
    for path in paths:
        with open(path) as f:
            text = f.read()
        try:
            data = json.loads(text)
        except json.JSONDecodeError:
            data = None
        if isinstance(data, dict) and "benchmarks" in data:
            google.append(data)
            continue
        for line in text.splitlines():
            line = line.strip()
            if line.startswith("{"):
                obj = json.loads(line)
                # The memory benchmark runs more than once, one spread of pages each time.
                if obj["kind"] == "memory":
                    own.setdefault("memory", []).append(obj)
                else:
                    own[obj["kind"]] = obj
    return google, own


def extraction(data):
    """(function, shape, size, impl) -> {"cpu_ms", "mbps"} or {"capped": True}."""
    runs = {}
    medians = {}
    for b in data["benchmarks"]:
        name = b.get("run_name", b["name"])
        parts = name.split("/")
        if len(parts) < 4:
            continue
        key = tuple(parts[:4])
        if b.get("error_occurred"):
            medians[key] = {"capped": True}
            continue
        unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        entry = {"cpu_ms": b["cpu_time"] * unit,
                 "mbps": b.get("bytes_per_second", 0) / MB}
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[key] = entry
        else:
            runs.setdefault(key, []).append(entry)
    for key, entries in runs.items():
        if key not in medians:
            medians[key] = {
                "cpu_ms": statistics.median(e["cpu_ms"] for e in entries),
                "mbps": statistics.median(e["mbps"] for e in entries),
            }
    return medians


def fmt_mbps(e):
    if e is None:
        return "-"
    if e.get("capped"):
        return f"capped (> {CAP_SECONDS:g} s)"
    return f"{e['mbps']:.1f}"


def fmt_ms(e):
    if e is None or e.get("capped"):
        return "-"
    ms = e["cpu_ms"]
    return f"{ms:.3f}" if ms < 1 else f"{ms:.1f}"


def extraction_tables(medians):
    out = []
    cases = sorted({k[:3] for k in medians if k[0] != "validUtf8"},
                   key=lambda k: (k[0] != "findAddress", k[1].endswith("-line"),
                                  not k[1].startswith("ordinary"), k[1], SIZES.get(k[2], 0)))
    out.append("### Extraction (CPU time, median of the repetitions)\n")
    out.append("| function | input | size | Nuvra MB/s | PCRE2 JIT MB/s | Nuvra / PCRE2 | "
               "Nuvra ms per call |")
    out.append("|---|---|---|---:|---:|---:|---:|")
    for case in cases:
        nuvra = medians.get(case + ("nuvra",))
        pcre2 = medians.get(case + ("pcre2",))
        ratio = "-"
        if nuvra and pcre2 and not nuvra.get("capped") and not pcre2.get("capped"):
            ratio = f"{nuvra['mbps'] / pcre2['mbps']:.2f}" if pcre2["mbps"] else "-"
        out.append(f"| {case[0]} | {case[1]} | {case[2]} | {fmt_mbps(nuvra)} | "
                   f"{fmt_mbps(pcre2)} | {ratio} | {fmt_ms(nuvra)} |")

    g = GOALS["extract"]
    least, growth = g["ordinary_markup_min_x_pcre2"], g["time_per_mb_max_x_at_64kb"]
    one_mb_ms, line_ms = g["one_mb_max_ms"], g["line_4096_max_ms"]
    goals = []
    # Throughput on ordinary markup against the plain search. On a small page, a cost paid
    # per call (the suffix list read for each page instead of once) would show.
    for size in ("16KB", "2MB", "20MB"):
        n = medians.get(("findAddress", "ordinary", size, "nuvra"))
        p = medians.get(("findAddress", "ordinary", size, "pcre2"))
        if n and p and not n.get("capped") and not p.get("capped"):
            r = n["mbps"] / p["mbps"]
            what = " (per call: the suffix list is read once)" if size == "16KB" else ""
            goals.append((f"findAddress on {size} of ordinary markup{what}: >= {least:g} x "
                          "PCRE2 JIT", f"{r:.2f} x", r >= least))
    # A page without an address is searched for written forms as well, after the plain
    # search: at most so much dearer than the same page with its address at the end.
    most = g["no_address_max_x_ordinary"]
    for size in ("16KB", "2MB", "20MB"):
        n = medians.get(("findAddress", "ordinary", size, "nuvra"))
        none = medians.get(("findAddress", "ordinary-none", size, "nuvra"))
        if n and none and not n.get("capped") and not none.get("capped"):
            r = none["cpu_ms"] / n["cpu_ms"]
            goals.append((f"findAddress on {size} of ordinary markup without an address: <= "
                          f"{most:g} x with its address at the end", f"{r:.2f} x", r <= most))
    # Linear on every slow shape. 1 MB is judged too: a search that is quadratic only up to
    # some distance looks linear between 64 KB and 16 MB and still is not.
    shapes = sorted({(k[0], k[1]) for k in medians if k[0] != "validUtf8"
                     and not k[1].startswith("ordinary") and not k[1].endswith("-line")})
    for function, shape in shapes:
        small = medians.get((function, shape, "64KB", "nuvra"))
        if not small or small.get("capped"):
            continue
        per_small = small["cpu_ms"] / (64 / 1024)
        shown, ok = [], True
        for size, mb in (("1MB", 1), ("16MB", 16)):
            e = medians.get((function, shape, size, "nuvra"))
            if not e:
                continue
            if e.get("capped"):
                bound = CAP_SECONDS * 1000 / mb / per_small
                shown.append(f"{size}: " + (f"> {bound:.1f} x (capped)" if bound > growth
                                              else "capped"))
                ok = False
                continue
            r = (e["cpu_ms"] / mb) / per_small
            shown.append(f"{size}: {r:.2f} x")
            ok = ok and r <= growth
        goals.append((f"{shape}: time per MB at 1 MB and 16 MB <= {growth:g} x at 64 KB",
                      ", ".join(shown), ok))
    # No 1 MB input over its bound.
    for function, shape in shapes:
        e = medians.get((function, shape, "1MB", "nuvra"))
        if not e:
            continue
        if e.get("capped"):
            goals.append((f"{shape} at 1 MB: <= {one_mb_ms:g} ms", f"> {CAP_SECONDS:g} s (capped)",
                          False))
        else:
            goals.append((f"{shape} at 1 MB: <= {one_mb_ms:g} ms", f"{e['cpu_ms']:.1f} ms",
                          e["cpu_ms"] <= one_mb_ms))
    # Any 4096-character line within its bound.
    lines = [(k[1], e) for k, e in medians.items()
             if k[0] == "extractUrl" and k[1].endswith("-line") and k[3] == "nuvra"]
    if lines:
        worst = max(lines, key=lambda x: float("inf") if x[1].get("capped") else x[1]["cpu_ms"])
        ms = float("inf") if worst[1].get("capped") else worst[1]["cpu_ms"]
        goals.append((f"extractUrl on any 4096-character line: <= {line_ms:g} ms",
                      f"{ms:.3f} ms (slowest: {worst[0]})", ms <= line_ms))
    return out + goals_table(goals) + utf8_table(medians)


def utf8_table(medians):
    """The UTF-8 check alone: ours beside GLib's, which replaces it once it is as fast."""
    cases = sorted({k[1:3] for k in medians if k[0] == "validUtf8"},
                   key=lambda k: (k[0], SIZES.get(k[1], 0)))
    if not cases:
        return []
    out = ["", "#### The UTF-8 check alone (ours and GLib's g_utf8_validate_len)\n",
           "| input | size | ours MB/s | GLib MB/s | ours / GLib |", "|---|---|---:|---:|---:|"]
    for shape, size in cases:
        ours = medians.get(("validUtf8", shape, size, "nuvra"))
        glib = medians.get(("validUtf8", shape, size, "glib"))
        ratio = "-"
        if ours and glib and not ours.get("capped") and not glib.get("capped") and glib["mbps"]:
            ratio = f"{ours['mbps'] / glib['mbps']:.2f}"
        out.append(f"| {shape} | {size} | {fmt_mbps(ours)} | {fmt_mbps(glib)} | {ratio} |")
    return out


def run_table(r):
    g = GOALS["run"]
    most_overhead, most_share = g["overhead_per_line_max_ms"], g["own_share_of_core_max_percent"]
    lines = r["lines"]
    median_line = statistics.median(r["line_ms"])
    # The engine's own pauses, as the run printed them.
    pauses = r["fixed_pauses_ms"]
    overhead = median_line - pauses
    own_share = 100 * r["own_cpu_s"] / r["wall_s"]
    out = ["### The run (real engine, real browser, loopback pages)\n",
           f"{lines} pages, {r['results']} addresses found, {r['wall_s']:.1f} s in all.\n",
           "| figure | measured | goal | |", "|---|---:|---|---|",
           f"| median wall time per line | {median_line:.0f} ms | | |",
           f"| overhead per line (median - {pauses} ms of pauses) | {overhead:.0f} ms | "
           f"<= {most_overhead:g} ms | {verdict(overhead <= most_overhead)} |",
           f"| own process CPU per line | {1000 * r['own_cpu_s'] / lines:.1f} ms | | |",
           f"| own process share of one core | {own_share:.1f} % | <= {most_share:g} % | "
           f"{verdict(own_share <= most_share)} |",
           f"| web processes CPU per line | {1000 * r['web_cpu_s'] / lines:.1f} ms | | |",
           f"| network process CPU per line | {1000 * r['network_cpu_s'] / lines:.1f} ms | | |",
           f"| other helpers (sandbox) CPU per line | {1000 * r['other_cpu_s'] / lines:.1f} ms | "
           "| |"]
    phases = r.get("phase_ms")
    if phases:
        out.append("")
        out.append("Where a line's time goes (medians over the lines, ms): " +
                   ", ".join(f"{k} {v:.0f}" for k, v in phases.items()) + ".")
    return out


def ranking_table(data):
    """The ranking of a page's links, from the extraction benchmark's JSON."""
    most = GOALS["contact"]["largest_link_list_max_ms"]
    medians = {}
    for b in data["benchmarks"]:
        name = b.get("run_name", b["name"])
        if not name.startswith("rankContactLinks/") or b.get("error_occurred"):
            continue
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        medians.setdefault(name.split("/")[1], []).append(b["cpu_time"] * unit)
    if not medians:
        return []
    rows = {k: statistics.median(v) for k, v in medians.items()}
    largest = rows.get("links-2000")
    out = ["### Ranking a page's links for \"Contact pages\" (CPU time, median)\n",
           "| links | time |", "|---|---:|"]
    out += [f"| {k} | {v:.3f} ms |" for k, v in sorted(rows.items())]
    if largest is not None:
        out.append(f"\nThe largest list the browser hands over (2000 links, every text at its "
                   f"bound): {largest:.1f} ms (goal <= {most:g} ms): {verdict(largest <= most)}.")
    return out


def contact_table(c):
    g = GOALS["contact"]
    most_extra, most_hit = g["followed_page_max_extra_ms"], g["hit_line_max_extra_ms"]
    extra = c["followed_page_ms"] - c["followed_load_and_read_ms"]
    hit_extra = c["hit_line_ticked_ms"] - c["hit_line_unticked_ms"]
    return ["### \"Contact pages\" (real engine, real browser, loopback pages)\n",
            f"{c['lines']} lines each way; medians per line. {c['followed_hits']} of "
            f"{c['lines']} addresses found on the followed contact pages.\n",
            "| figure | measured | goal | |", "|---|---:|---|---|",
            f"| line with an address, box unticked | {c['hit_line_unticked_ms']:.0f} ms | | |",
            f"| the same, box ticked | {c['hit_line_ticked_ms']:.0f} ms ({hit_extra:+.0f}) | "
            f"<= {most_hit:g} ms more | {verdict(hit_extra <= most_hit)} |",
            f"| line without an address, unticked | {c['miss_line_unticked_ms']:.0f} ms | | |",
            f"| the same, ticked, one contact page followed | {c['followed_line_ms']:.0f} ms | | |",
            f"| the followed page (difference) | {c['followed_page_ms']:.0f} ms | | |",
            f"| its own load and read | {c['followed_load_and_read_ms']:.0f} ms | | |",
            f"| beyond its load and read | {extra:.0f} ms | <= {most_extra:g} ms | "
            f"{verdict(extra <= most_extra)} |"]


def panes_table(p):
    most = GOALS["panes"]["per_line_max_x_at_smallest"]
    out = ["### The panes' share of a run (no browser)\n",
           "The engine's calls on the URL list and the result list, on two real panes: each "
           f"line of {p['line_chars']} characters read, checked against the result list and "
           f"appended to it (median of {p['repetitions']} runs); \"edited\": a U+2029 typed "
           "into the first line first, so that GTK's lines and the line rules' differ.\n",
           "| list | lines | pane work | per line |", "|---|---:|---:|---:|"]
    verdicts = []
    for name, key in (("as set", "sizes"), ("edited", "edited_sizes")):
        sizes = p.get(key)
        if not sizes:
            continue
        for size in sizes:
            out.append(f"| {name} | {size['lines']} | {size['median_ms']:.0f} ms | "
                       f"{size['median_ms'] / size['lines']:.2f} ms |")
        first, last = sizes[0], sizes[-1]
        ratio = (last["median_ms"] / last["lines"]) / (first["median_ms"] / first["lines"])
        verdicts.append(f"{name}: per line at {last['lines']} lines against at "
                        f"{first['lines']}: {ratio:.2f} (goal <= {most:g}, linear): "
                        f"{verdict(ratio <= most)}.")
    out.append("")
    out.extend(verdicts)
    return out


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def sites_table(r):
    cases = {c["name"]: c for c in r["cases"]}
    out = ["### New sites: every line on a site of its own\n",
           f"{r['pages']} lines on one host (`www.shop1.test`), then the same {r['pages']} lines "
           "each on a site of its own (`www.shopN.test`), both through the page server's SOCKS "
           "side, each case on a fresh browser. A line is timed as in the run above. Web "
           "processes are counted after every line; \"seen\" counts the different ones.\n",
           "| case | lines | found | median line | 90th percentile | web processes seen | "
           "most after a line |",
           "|---|---:|---:|---:|---:|---:|---:|"]
    for c in r["cases"]:
        out.append(f"| {c['name']} | {c['lines']} | {c['results']} | "
                   f"{statistics.median(c['line_ms']):.0f} ms | "
                   f"{percentile(c['line_ms'], 0.9):.0f} ms | {c['web_processes_seen']} | "
                   f"{c['most_web_processes']} |")
    g = GOALS["sites"]
    most_extra, peer_share = g["new_sites_line_max_extra_ms"], g["load_max_x_peer"]
    goals = []
    one, new = cases.get("one host"), cases.get("new sites")
    if one and new:
        extra = statistics.median(new["line_ms"]) - statistics.median(one["line_ms"])
        goals.append((f"median line on new sites: at most {most_extra:g} ms more than on one "
                      "host", f"{extra:+.0f} ms", extra <= most_extra))
        for c in (one, new):
            goals.append((f"{c['name']}: every address found",
                          f"{c['results']} of {c['lines']}", c["results"] == c["lines"]))
    nuvra, peer = r.get("nuvra_loads"), r.get("peer")
    out += ["", f"The same {r['pages']} new sites loaded one after another, each timed from the "
            "navigation until the document is complete: Nuvra's browser through its own "
            "interface, and headless Chromium in one tab driven over its DevTools protocol "
            "(until the page's load event; `bench/chromium_loads.py`).\n",
            "| browser | loads | failed | median load | 90th percentile |",
            "|---|---:|---:|---:|---:|"]
    for name, loads in (("Nuvra (WebKitGTK, sandbox on)", nuvra), ("Chromium", peer)):
        if not loads:
            out.append(f"| {name} | - | - | not run | |")
            continue
        if loads is peer:
            name = f"{loads['browser']} headless" + (
                ", run as root with `--no-sandbox`, which favours it"
                if loads.get("no_sandbox") else "")
        ms = loads["loads_ms"]
        out.append(f"| {name} | {len(ms)} | {loads['failed']} | "
                   f"{statistics.median(ms):.0f} ms | {percentile(ms, 0.9):.0f} ms |"
                   if ms else f"| {name} | 0 | {loads['failed']} | - | - |")
    if nuvra and peer and nuvra["loads_ms"] and peer["loads_ms"]:
        a, b = statistics.median(nuvra["loads_ms"]), statistics.median(peer["loads_ms"])
        share = "" if peer_share == 1 else f"{peer_share:g} x "
        goals.append((f"median load on new sites: Nuvra at most {share}Chromium's",
                      f"{a:.0f} ms against {b:.0f} ms", a <= peer_share * b))
    return out + goals_table(goals)


def net_table(r):
    bound = r["bound_ms"]
    out = ["### An internet-like network: pages with many outside hosts\n",
           f"{r['pages']} pages as news, shop and blog sites make them, each on a site of its own "
           "and drawing on some thirty outside requests (pictures from CDNs, scripts, styles, web "
           "fonts, an ad in a frame, every fourth a video), all through the page server's SOCKS "
           f"side with {r['per_connection_ms']} ms a connection, {r['per_name_ms']} ms more the "
           f"first time a name is asked, {r['bytes_per_second'] / 1024 / 1024:g} MB/s for all "
           "bodies together; half the pages draw on a host that refuses, every third on names "
           f"that fail after {r['slow_failure_ms'] / 1000:g} s, every eighth on a host that "
           "never answers. Each case on a network of its own. A line is timed as in the run "
           "above (with the engine's 1250 ms of pauses); a load from the navigation until the "
           f"document is complete (Chromium: its load event). A load that does not end within "
           f"{bound / 1000:g} s counts at that bound.\n",
           "| case | pages | addresses found | mean | median | over 5 s | at the bound |",
           "|---|---:|---:|---:|---:|---:|---:|"]
    expected = r["expected"]
    what = {"markup-only": "images, media and fonts blocked",
            "all": "everything fetched (as before)",
            "markup-only-without-styles": "stylesheets blocked too"}
    rows = []
    for c in r["cases"]:
        ms = c.get("line_ms") or c.get("loads_ms")
        found = c.get("found")
        shown = f"{sum(1 for a, b in zip(found, expected) if a == b)}" if found else "-"
        name = f"Nuvra {c['measure']}s, {what.get(c['subresources'], c['subresources'])}"
        rows.append((name, ms, shown, c))
    for peer in r.get("peer") or []:
        if not peer:
            continue
        ms = [bound if v is None else v for v in peer["each_ms"]]
        name = (f"{peer['browser']} headless loads, images "
                f"{'on' if peer['images'] else 'off'}" +
                (" (as root with `--no-sandbox`)" if peer.get("no_sandbox") else ""))
        rows.append((name, ms, "-", peer))
    for name, ms, shown, _ in rows:
        if not ms:
            out.append(f"| {name} | 0 | {shown} | - | - | - | - |")
            continue
        out.append(f"| {name} | {len(ms)} | {shown} | {statistics.mean(ms) / 1000:.2f} s | "
                   f"{statistics.median(ms) / 1000:.2f} s | {sum(1 for v in ms if v > 5000)} | "
                   f"{sum(1 for v in ms if v >= bound)} |")

    def case(measure, kind):
        for c in r["cases"]:
            if c["measure"] == measure and c["subresources"] == kind:
                return c
        return None

    g = GOALS["net"]
    goals = []
    blocked, everything = case("line", "markup-only"), case("line", "all")
    no_styles = case("line", "markup-only-without-styles")
    if blocked and everything and blocked["line_ms"] and everything["line_ms"]:
        a, b = statistics.mean(blocked["line_ms"]), statistics.mean(everything["line_ms"])
        most = g["mean_line_max_x_everything"]
        goals.append((f"mean line: at most {most:g} x the one with everything fetched",
                      f"{a / 1000:.2f} s against {b / 1000:.2f} s ({a / b:.2f} x)",
                      a <= most * b))
        changed = sum(1 for x, y in zip(blocked["found"], everything["found"]) if x != y)
        goals.append(("results: none changed by blocking", f"{changed} changed", changed == 0))
        missing = sum(1 for x, y in zip(blocked["found"], expected) if x != y)
        goals.append(("results: every address found", f"{len(expected) - missing} of "
                      f"{len(expected)}", missing == 0))
    if blocked and no_styles and blocked["line_ms"] and no_styles["line_ms"]:
        a, b = statistics.mean(blocked["line_ms"]), statistics.mean(no_styles["line_ms"])
        saving = 100 * (a - b) / a
        changed = sum(1 for x, y in zip(blocked["found"], no_styles["found"]) if x != y)
        least = g["styles_blocked_if_saving_min_percent"]
        goals.append((f"stylesheets stay unless blocking them too saves {least:g} % of the "
                      "mean line and changes no result",
                      f"saves {saving:.1f} %, {changed} results changed",
                      saving < least or changed > 0))
    ours = case("load", "markup-only")
    peers = [p for p in (r.get("peer") or []) if p and not p["images"]]
    if ours and peers and ours["loads_ms"] and peers[0]["each_ms"]:
        a = statistics.mean(ours["loads_ms"])
        b = statistics.mean([bound if v is None else v for v in peers[0]["each_ms"]])
        goals.append(("mean load: Nuvra at most Chromium's with images off",
                      f"{a / 1000:.2f} s against {b / 1000:.2f} s", a <= b))
    return out + goals_table(goals)


def memory_runs_table(runs):
    out = ["### Memory over a long run\n",
           "PSS of this process and every process it started, measured after every page; in "
           "full after the page where each host name has been visited once (page 100 when "
           "there are more hosts) and after the last page.\n",
           "| pages | hosts | found | after page | processes | web processes | PSS all | "
           "median of the 10 pages to it | UI | web | network | other | RSS sum |",
           "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    g = GOALS["memory"]
    most_mb, growth, most_web = (g["pss_after_last_max_mb"], g["pss_last_max_x_first"],
                                 g["web_processes_max"])
    goals = []
    for m in runs:
        marks = {k["after"]: k for k in m["marks"]}
        first, last = min(marks), max(marks)
        each_pss = m.get("pss_kb_each") or []
        for after in sorted(marks):
            k = marks[after]
            window = each_pss[max(0, after - 10):after]
            median = f"{statistics.median(window) / 1024:.0f} MB" if window else "-"
            out.append(f"| {m['pages']} | {m['hosts']} | {m['results']} | {after} | "
                       f"{k['processes']} | {k.get('web_processes', '-')} | "
                       f"{k['pss_kb'] / 1024:.0f} MB | {median} | "
                       f"{k.get('pss_ui_kb', 0) / 1024:.0f} MB | "
                       f"{k.get('pss_web_kb', 0) / 1024:.0f} MB | "
                       f"{k.get('pss_network_kb', 0) / 1024:.0f} MB | "
                       f"{k.get('pss_other_kb', 0) / 1024:.0f} MB | {k['rss_kb'] / 1024:.0f} MB |")
        a, b = marks[first]["pss_kb"], marks[last]["pss_kb"]
        ratio = b / a
        each = m.get("web_processes_each") or [k.get("web_processes", 0) for k in m["marks"]]
        most = max(each) if each else 0
        spread = f"{m['pages']} pages over {m['hosts']} hosts"
        goals.append((f"{spread}: PSS after page {last} <= {most_mb:g} MB", f"{b / 1024:.0f} MB",
                      b <= most_mb * 1024))
        shown = f"{ratio:.2f} x ({a / 1024:.0f} MB, {b / 1024:.0f} MB)"
        before, after = each_pss[max(0, first - 10):first], each_pss[max(0, last - 10):last]
        if before and after:
            shown += (f"; medians of the 10 pages to each: "
                      f"{statistics.median(after) / statistics.median(before):.2f} x")
        goals.append((f"{spread}: PSS after page {last} <= {growth:g} x after page {first}", shown,
                      ratio <= growth))
        goals.append((f"{spread}: at most {most_web:g} web processes after every page",
                      f"at most {most}", most <= most_web))
        goals.append((f"{spread}: every address found", f"{m['results']} of {m['pages']}",
                      m["results"] == m["pages"]))
    return out + goals_table(goals)


def hog_table(h):
    cap, tree_cap = h["cap_mb"], h["tree_cap_mb"]
    g = GOALS["hog"]
    web_most = cap + g["web_process_rss_max_mb_above_cap"]
    tree_most = cap + g["tree_rss_max_mb_above_cap"]
    next_most = g["next_line_max_x_ordinary"]
    described = {"steps": "in steps of 64 MB, each after a pause of 20 ms",
                 "one-loop": "a megabyte at a time in one loop that never yields"}
    out = ["### A page that takes memory without end\n",
           f"Each page takes {h['allocates_mb']} MB, on a fresh browser, and is followed by three "
           f"ordinary pages; the cap of one web process is {cap} MB. The whole process tree is "
           "sampled every 10 ms on a thread of its own (the page server left out). The next "
           "line is the one right after the hungry page; an ordinary line is the median of the "
           "two after it.\n",
           "| page | peak RSS of one web process | peak RSS, summed over the tree | "
           "peak PSS, summed | next line | ordinary line | messages |",
           "|---|---:|---:|---:|---:|---:|---|"]
    goals = []
    for c in h["cases"]:
        web, rss, pss = (c["peak_web_rss_kb"] / 1024, c["peak_rss_kb"] / 1024,
                         c["peak_pss_kb"] / 1024)
        lines = c["line_ms"]
        nxt = lines[1] if len(lines) > 1 else float("nan")
        ordinary = statistics.median(lines[2:]) if len(lines) > 2 else float("nan")
        shown = "; ".join(m.replace("\n", " / ") for m in c["messages"]
                          if not m.startswith("Process complete"))
        out.append(f"| {c['name']} | {web:.0f} MB | {rss:.0f} MB | {pss:.0f} MB | "
                   f"{nxt:.0f} ms | {ordinary:.0f} ms | {shown} |")
        name = f"{c['name']} ({described.get(c['name'], '')})"
        ended = any("ran out of memory" in m for m in c["messages"])
        goals += [
            (f"{name}: peak RSS of one web process <= {web_most:g} MB", f"{web:.0f} MB",
             web <= web_most),
            (f"{name}: peak RSS of the tree <= {tree_most:g} MB", f"{rss:.0f} MB",
             rss <= tree_most),
            (f"{name}: its line ends with \"The web process ran out of memory\"",
             "yes" if ended else "no", ended),
            (f"{name}: the pages after it are harvested",
             f"{c['results']} of {c['lines'] - 1}", c["results"] == c["lines"] - 1),
            (f"{name}: the next line <= {next_most:g} x an ordinary line",
             f"{nxt / ordinary:.2f} x ({nxt:.0f} ms, {ordinary:.0f} ms)",
             nxt <= next_most * ordinary),
        ]
    out.append("")
    return out + goals_table(goals)


def heavy_table(h):
    g = GOALS["heavy"]
    beyond_s, above_mb = g["beyond_load_max_s"], g["text_peak_max_mb_above_ordinary"]
    pages = {p["name"]: p for p in h["pages"]}
    base = pages.get("ordinary")
    out = ["### Heavy pages\n",
           "One page a line, each on a fresh browser: an ordinary page, bodies of 17 and 64 MB "
           "of markup (rows of a hidden table), one of a 64 MB run of text, 250,000 visible "
           "rows of a <div> with a link and a short text each (18 MB) and 250,000 rows of a "
           "visible table of three cells (18 MB), the address last. Beyond the load: the "
           "line's time after its document is complete (the body read, the address read, the "
           "wait for idle). Peak: the sum of each process's peak resident size (VmHWM) over "
           "this process and every process below it; web process: the largest one's.\n",
           "| page | hit | line | page's own load | body read | beyond the load | peak | "
           "web process |",
           "|---|---|---:|---:|---:|---:|---:|---:|"]
    for p in h["pages"]:
        hit = "yes" if p["hit"] else ("memory cap" if p.get("memory_message") else "no")
        out.append(f"| {p['name']} | {hit} | {p['line_ms']:.0f} ms | "
                   f"{p['load_ms']:.0f} ms | {p['body_read_ms']:.0f} ms | "
                   f"{p['beyond_load_ms']:.0f} ms | {p['peak_kb'] / 1024:.0f} MB | "
                   f"{p.get('web_peak_kb', 0) / 1024:.0f} MB |")
    out.append("")
    out.append("| goal | measured | |")
    out.append("|---|---|---|")
    for name in ("rows-17MB", "rows-64MB", "text-64MB"):
        # Text given up with the size message is judged by its own row below.
        if name in pages and not (name == "text-64MB" and pages[name].get("size_message")):
            p = pages[name]
            out.append(f"| {name}: hit, and at most {beyond_s:g} s beyond the load | "
                       f"{'hit' if p['hit'] else 'no hit'}, {p['beyond_load_ms'] / 1000:.2f} s | "
                       f"{verdict(p['hit'] and p['beyond_load_ms'] <= beyond_s * 1000)} |")
    if "div-rows-250000" in pages:
        p = pages["div-rows-250000"]
        # Its layout is what costs it: the load is the page's own, limited by the page bound.
        out.append(f"| div-rows-250000: read and hit, within the 30 s bound | "
                   f"{'hit' if p['hit'] else 'no hit'}, line {p['line_ms'] / 1000:.1f} s "
                   f"(load {p['load_ms'] / 1000:.1f} s, read {p['body_read_ms'] / 1000:.1f} s), "
                   f"web process {p.get('web_peak_kb', 0) / 1024:.0f} MB, tree "
                   f"{p['peak_kb'] / 1024:.0f} MB | "
                   f"{verdict(p['hit'] and p['line_ms'] <= 30000)} |")
    if "table-rows-250000" in pages:
        p = pages["table-rows-250000"]
        out.append(f"| table-rows-250000: ended at the memory cap with its message | "
                   f"{'the message' if p.get('memory_message') else 'no message'} after "
                   f"{p['line_ms'] / 1000:.1f} s, tree {p['peak_kb'] / 1024:.0f} MB | "
                   f"{verdict(p.get('memory_message', False) and not p['hit'])} |")
    if base and "text-64MB" in pages:
        p = pages["text-64MB"]
        extra = (p["peak_kb"] - base["peak_kb"]) / 1024
        # A body that was never read says nothing about the read's memory; one given up must
        # be given up within the read's bound, with the size message.
        sized = p.get("size_message", False) and not p["hit"]
        given_up_s = p.get("body_to_next_ms", 0) / 1000
        out.append(f"| text-64MB: read, with a peak at most {above_mb / 1024:g} GB above the "
                   f"ordinary page's, or the size message within the read's bound | "
                   f"{'read' if p['hit'] else 'size message after ' + f'{given_up_s:.1f} s' if sized else 'not read'}"
                   f", +{extra:.0f} MB | "
                   f"{verdict((p['hit'] and extra <= above_mb) or (sized and given_up_s <= 10))} |")
    return out


def startup_table(s):
    median = statistics.median(s["runs_ms"])
    out = ["### Start-up\n",
           "From just before the process is forked until the window's first frame is painted "
           "and the browser reports the home page idle with its document complete "
           f"(median of {len(s['runs_ms'])} runs after one warm-up).\n",
           "| figure | measured | goal | |", "|---|---:|---|---|"]
    if "main_ms" in s:
        out.append(f"| until main() runs | {statistics.median(s['main_ms']):.0f} ms | | |")
    if "built_ms" in s:
        out.append(f"| until the window is built | {statistics.median(s['built_ms']):.0f} ms | | |")
    out.append(f"| until the window is shown | {statistics.median(s['shown_ms']):.0f} ms | | |")
    out.append(f"| until the home page is complete | {statistics.median(s['complete_ms']):.0f} ms "
               "| | |")
    most = GOALS["startup"]["max_ms"]
    out.append(f"| start-up (both) | {median:.0f} ms | <= {most:g} ms | {verdict(median <= most)} |")
    out.append("")
    out.append("Runs (ms): " + ", ".join(f"{v:.0f}" for v in s["runs_ms"]) +
               f"; warm-up {s['warmup_ms']:.0f}.")
    return out


def main(paths):
    google, own = load(paths)
    out = []
    for data in google:
        out += extraction_tables(extraction(data))
        out.append("")
        ranking = ranking_table(data)
        if ranking:
            out += ranking + [""]
    for kind, render in (("run", run_table), ("contact", contact_table), ("panes", panes_table), ("sites", sites_table),
                         ("net", net_table),
                         ("memory", memory_runs_table),
                         ("hog", hog_table), ("heavy", heavy_table), ("startup", startup_table)):
        if kind in own:
            out += render(own[kind])
            out.append("")
    print("\n".join(out).rstrip())


if __name__ == "__main__":
    main(sys.argv[1:])
