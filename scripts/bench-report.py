#!/usr/bin/env python3
"""Turns Google Benchmark JSON files into docs/performance.md and a plot.

usage: bench-report.py RESULTS_DIR DOCS_DIR

In each file, a benchmark whose name names a peer (mdb-export, mdb-reader, the
row-by-row walk) is the peer of that file; every other benchmark is ours and is
shown beside the peer, with the ratio peer time / our time. Goals are matched
by name.
"""
import json
import os
import re
import subprocess
import sys

PEER = re.compile(r"MdbExport|MdbReader|Oracle|RowByRow|Peer|FirstRead", re.I)
# A benchmark compared with a peer of another name than the file's first one.
PEER_OF = {"GlossaryReopenUnchanged": "GlossaryFirstRead"}
# (name pattern, goal text, check(seconds, row) -> bool)
GOALS = [
    (r"SparseInfoCommand|SparseDumpCommand", "< 1 s and <= 64 MiB",
     lambda s, r: s < 1.0 and r["counters"].get("peak_rss_mib", 1e9) <= 64),
    (r"DumpCommand", ">= 10x the rows/s of mdb-export, peak <= 32 MiB",
     lambda s, r: r.get("ratio", 0) >= 10 and r["counters"].get("peak_rss_mib", 1e9) <= 32),
    (r"GlossaryReopenUnchanged", "<= 1/20 of the first read", lambda s, r: r.get("ratio", 0) >= 20),
    (r"StoreReadTable", ">= 5x the rows/s of mdb-export", lambda s, r: r.get("ratio", 0) >= 5),
    (r"Startup", "full index of 500,000 terms shown < 0.5 s", lambda s, r: s < 0.5),
    (r"FilterOnAll", "< 0.5 s", lambda s, r: s < 0.5),
    (r"BlankBoxRefill", "< 0.2 s", lambda s, r: s < 0.2),
    (r"PrefixSearch", "< 0.2 s", lambda s, r: s < 0.2),
    (r"WildcardSearch", "< 0.2 s", lambda s, r: s < 0.2),
    (r"DisplayLastTerm", "< 0.1 s", lambda s, r: s < 0.1),
    (r"ImportHashed_Full", "100,000 update rows < 2 s", lambda s, r: s < 2.0),
    (r"BatchAppend", "100,000 rows appended to 100,000 < 1 s", lambda s, r: s < 1.0),
    (r"^BM_AppendOnto3M", "<= 1.5x onto an empty glossary, peak <= 96 MiB",
     lambda s, r: s <= 1.5 * r.get("peer_seconds", 0) and r["counters"].get("peak_MiB", 1e9) <= 96),
    (r"AppendTwoIndexes", "<= 2x the time without indexes", lambda s, r: r.get("ratio", 0) >= 0.5),
]
UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def medians(path):
    with open(path) as f:
        data = json.load(f)
    out = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        secs = b["real_time"] * UNIT[b.get("time_unit", "ns")]
        counters = {k: v for k, v in b.items()
                    if k not in ("name", "run_name", "run_type", "repetitions", "repetition_index",
                                 "threads", "iterations", "real_time", "cpu_time", "time_unit",
                                 "aggregate_name", "aggregate_unit", "family_index",
                                 "per_family_instance_index", "label", "error_occurred", "error_message")
                    and isinstance(v, (int, float))}
        out[name] = {"seconds": secs, "counters": counters}
    return data.get("context", {}), out


def fmt(seconds):
    return f"{seconds:.1f} s" if seconds >= 10 else f"{seconds * 1000:.1f} ms"


def short(name):
    name = re.sub(r"^BM_", "", name)
    return re.sub(r"/(min_time|iterations|real_time|repeats)[^/]*", "", name)


LOOKUP_OPS = ["PrefixSearch", "WildcardSearch", "DisplayLastTerm", "BlankBoxRefill", "FilterOnAll", "FilterOnOne"]


KEPT_MARKER = "<!-- Sections below this line are written by hand; scripts/bench keeps them. -->"


def lookup_section(path):
    """The lookups at scale (bench_lookup): one column per size, each beside
    mdb-export reading the same ten files in the same run."""
    _, meds = medians(path)
    by = {}
    for name, m in meds.items():
        parts = short(name).split("/")
        # Sizes are TERMSxFILES; this table holds the ten-file sets.
        size, _, files = parts[1].partition("x") if len(parts) >= 2 else ("", "", "")
        if size.isdigit() and files in ("", "10"):
            by.setdefault(int(size), {})[parts[0]] = m
    sizes = sorted(n for n in by if n > 0)
    if not sizes or 0 not in by:
        return []
    empty = by[0]
    out = ["", "## Lookups at scale (bench_lookup)", "",
           "Ten glossaries of 25,000, 50,000 and 100,000 terms, and the same ten glossaries empty. In process: from",
           "the call of the handler to the painted list (start-up: from creating the main window over files not read",
           "before to the painted full list). Whole process: this benchmark program started again in a start-up-only",
           "mode (a new process: Qt, the main window, the full list shown, exit), timed as a command. Memory: heap in",
           "use after start-up above the empty start (glibc `mallinfo2`), and the whole process's peak resident size.",
           "Goals at 1,000,000 terms: each lookup at most 30 ms and at most 1/100 of mdb-export's read; start-up at",
           "most 0.35 s more than with empty glossaries; at most 100 bytes per term above the empty start.", "",
           "| | " + " | ".join(f"{n:,} terms" for n in sizes) + " | goal (1,000,000) | met |",
           "|---|" + "---:|" * len(sizes) + "---|---|"]
    big = sizes[-1]

    def fmt(seconds):
        return f"{seconds * 1000:.2f} ms" if seconds < 0.01 else globals()["fmt"](seconds)

    def cell(n, op):
        m = by[n].get(op)
        peer = by[n].get("MdbExport")
        if not m:
            return ""
        ratio = f" (1/{peer['seconds'] / m['seconds']:,.0f})" if peer and m["seconds"] > 0 else ""
        return fmt(m["seconds"]) + ratio

    peer_row = "| mdb-export, the ten files | " + " | ".join(fmt(by[n]["MdbExport"]["seconds"]) if "MdbExport" in by[n] else "" for n in sizes) + " | (the peer) | |"
    out.append(peer_row)
    for op in LOOKUP_OPS:
        m = by[big].get(op)
        peer = by[big].get("MdbExport")
        met = bool(m and peer and m["seconds"] <= 0.030 and m["seconds"] <= peer["seconds"] / 100)
        out.append(f"| {op} (of mdb-export) | " + " | ".join(cell(n, op) for n in sizes) +
                   f" | <= 30 ms, <= 1/100 | {'yes' if met else '**no**'} |")
    for op, label in (("Startup", "start-up, in process"), ("WholeProcessStartup", "start-up, whole process")):
        base = empty.get(op, {}).get("seconds", 0)
        cells = [f"{fmt(by[n][op]['seconds'])} (+{fmt(by[n][op]['seconds'] - base)})" for n in sizes if op in by[n]]
        extra = by[big][op]["seconds"] - base if op in by[big] else 1e9
        out.append(f"| {label} (more than empty: {fmt(base)}) | " + " | ".join(cells) +
                   f" | <= +0.35 s | {'yes' if extra <= 0.35 else '**no**'} |")
        if op == "Startup":
            cells = [fmt(by[n]["IndexRead"]["seconds"]) for n in sizes if "IndexRead" in by[n]]
            if cells:
                out.append("| of which reading the ten files into the index (IndexRead) | " + " | ".join(cells) + " | | |")
    base_heap = empty.get("Startup", {}).get("counters", {}).get("heap_bytes", 0)
    cells, per_big = [], 1e9
    for n in sizes:
        heap = by[n].get("Startup", {}).get("counters", {}).get("heap_bytes", 0)
        per = (heap - base_heap) / n
        cells.append(f"{(heap - base_heap) / 1e6:.1f} MB ({per:.0f} B/term)")
        if n == big:
            per_big = per
    out.append("| heap above the empty start | " + " | ".join(cells) +
               f" | <= 100 B/term | {'yes' if per_big <= 100 else '**no**'} |")
    base_rss = empty.get("WholeProcessStartup", {}).get("counters", {}).get("peak_rss_bytes", 0)
    cells = []
    for n in sizes:
        rss = by[n].get("WholeProcessStartup", {}).get("counters", {}).get("peak_rss_bytes", 0)
        cells.append(f"{rss / 1e6:.0f} MB ({(rss - base_rss) / n:.0f} B/term)")
    out.append(f"| peak resident size, whole process (empty: {base_rss / 1e6:.0f} MB) | " + " | ".join(cells) + " | | |")
    cells = []
    for n in sizes:
        idx = by[n].get("Startup", {}).get("counters", {}).get("index_bytes", 0)
        cells.append(f"{idx / 1e6:.1f} MB ({idx / n:.0f} B/term)")
    out.append("| of which the term index | " + " | ".join(cells) + " | | |")
    return out


def main():
    results, docs = sys.argv[1], sys.argv[2]
    rows, context = [], {}
    for fname in sorted(os.listdir(results)):
        if not fname.endswith(".json") or fname == "bench_lookup.json":
            continue
        context, meds = medians(os.path.join(results, fname))
        peers = {n: m for n, m in meds.items() if PEER.search(n)}
        peer_name, peer = (next(iter(peers.items())) if peers else (None, None))
        # A walk too slow to run whole is measured on two slices of n and 2n
        # rows; the whole file's time is extrapolated from the slope.
        slices = sorted((int(re.search(r"Slice/(\d+)", n).group(1)), m["seconds"])
                        for n, m in peers.items() if re.search(r"RowByRow_Slice/\d+", n))
        if len(slices) >= 2:
            (n1, t1), (n2, t2) = slices[0], slices[-1]
            per_row = (t2 - t1) / (n2 - n1)
            peer_name = f"row-by-row walk, extrapolated ({per_row * 1000:.1f} ms/row)"
            peer = {"seconds": t1 + per_row * (100000 - n1), "counters": {}}
        for name, m in meds.items():
            if name in peers or re.search(r"Hashed_Slice", name):
                continue
            # Benchmarks with arguments meet the peer run with the same ones
            # (and none when there is no such run).
            own_peer_name, own_peer = peer_name, peer
            args = short(name).split("/", 1)[1] if "/" in short(name) else None
            if args is not None and not slices:
                own_peer_name, own_peer = next(((n, p) for n, p in peers.items()
                                                if "/" in short(n) and short(n).split("/", 1)[1] == args),
                                               (None, None))
            for ours, theirs in PEER_OF.items():
                if ours in name:
                    own_peer_name, own_peer = next(((n, p) for n, p in peers.items() if theirs in n), (None, None))
            peer_name_used, peer_used = own_peer_name, own_peer
            row = {"group": fname[:-5], "name": short(name), "seconds": m["seconds"],
                   "peer": short(peer_name_used) if peer_name_used else "", "counters": m["counters"]}
            if "StoreWalk" in name or "OpenAndQueryOnly" in name:
                row["goal"] = "(the store's share of the handlers above)"
            if "DumpInProcess" in name:
                row["goal"] = "(the command above without its process and pipe)"
            if peer_used:
                row["peer_seconds"] = peer_used["seconds"]
                row["peer_counters"] = peer_used["counters"]
                # Compare per-item throughput when both sides count items.
                ours_rate = m["counters"].get("items_per_second") or m["counters"].get("rows_per_second")
                peer_rate = peer_used["counters"].get("items_per_second") or peer_used["counters"].get("rows_per_second")
                if ours_rate and peer_rate:
                    row["ratio"] = ours_rate / peer_rate
                elif m["seconds"] > 0:
                    row["ratio"] = peer_used["seconds"] / m["seconds"]
            for pattern, goal, check in GOALS:
                if re.search(pattern, name):
                    row["goal"] = goal
                    row["met"] = check(m["seconds"], row)
                    break
            rows.append(row)

    cores = context.get("num_cpus", os.cpu_count())
    lines = ["# Performance", "",
             "Measured by `scripts/bench`: a release build, every benchmark of `bench/` run beside its peer in",
             "the same run, medians over several repetitions. The table is generated; the sections after it are",
             "written by hand and kept by `scripts/bench`.", "",
             f"Machine: {cores} cores, {context.get('mhz_per_cpu', '?')} MHz; "
             f"date {context.get('date', '?')}.", "",
             "| benchmark | ours (median) | peer | peer (median) | peer/ours | peak MiB (ours / peer) | goal | met |",
             "|---|---:|---|---:|---:|---:|---|---|"]
    for r in rows:
        ratio = f"{r['ratio']:.1f}x" if "ratio" in r else ""
        peer_s = fmt(r["peer_seconds"]) if "peer_seconds" in r else ""
        met = ("yes" if r["met"] else "**no**") if "met" in r else ""
        ours_peak = r["counters"].get("peak_rss_mib")
        peer_peak = r.get("peer_counters", {}).get("peak_rss_mib")
        peak = "" if ours_peak is None else f"{ours_peak:.1f}" + ("" if peer_peak is None else f" / {peer_peak:.1f}")
        lines.append(f"| {r['group']}: {r['name']} | {fmt(r['seconds'])} | {r['peer']} | {peer_s} | "
                     f"{ratio} | {peak} | {r.get('goal', '')} | {met} |")
    lines += ["", "What each peer does, in the same run and on the same files:", "",
              "- bench_append_scale: 100,000 rows appended (one atomic write) onto a glossary of 3,000,000 rows, beside",
              "  the same append onto an empty glossary; each in a child process whose peak memory is counted; the",
              "  ToolAppend rows are the same through `quorlin-glossary append` (whole command, CSV on standard input).",
              "- bench_reader: `mdb-export` prints the same 200,000-row, two-text-column table; the ratio compares rows per second.",
              "- bench_append: 100,000 rows appended to a 100,000-row glossary in one write batch (open, append, atomic",
              "  commit); the peers only read the result back (`mdb-export`, and mdb-reader under Node.js). The ratio",
              "  compares rows per second: appending runs at about the speed at which mdb-export can read.",
              "- bench_index_append: 100,000 rows appended in one write batch to a table with two indexes (a text primary",
              "  key, and an index over a text and an integer column; a copy of TableIgnoreNulls2_temp of the fixture",
              "  testIndexPropertiesV2000.mdb); the peer appends the same rows to a new file's table without indexes.",
              "  A ratio of 0.5x means the indexes double the time.",
              "- bench_search, bench_shell: `mdb-export` reads the same ten glossaries of 50,000 terms each (500,000 terms)",
              "  that the handler reads; our times run from the click (or the window's creation) to the filled, painted list.",
              "- bench_dump: `quorlin-glossary dump` and `mdb-export` as whole commands, each writing the CSV of the same",
              "  (names, Key, Link) glossary into a pipe that the benchmark reads, at 200,000 and 1,000,000 rows in Jet 4",
              "  and Jet 3 files; the peak is each program's own resident high-water mark. DumpInProcess is the same dump",
              "  run inside the benchmark into a stream that keeps nothing. The sparse file is a 2,000-row glossary followed",
              "  by a hole to 1 GiB (rc4:1 with its pages RC4-encoded). GlossaryReopenUnchanged opens a connection and a",
              "  recordset over an unchanged 100,000-row glossary again; its peer is the first read of the same file.",
              "- bench_update_import: the import walked the literal way (catalogue and target glossary reread for every",
              "  update row), measured on slices of 100 and 200 rows and extrapolated to the 100,000-row file."]
    missed = [r for r in rows if r.get("met") is False]
    lines += ["", "Goals missed: " + (", ".join(f"{r['group']}: {r['name']}" for r in missed) if missed else
                                       "none."), "",
              "![benchmark medians](performance.png)", ""]
    # The sections written by hand below the marker (runs on their own, where
    # the time goes, figures at other loads) are kept as they are.
    target = os.path.join(docs, "performance.md")
    kept = ""
    if os.path.exists(target):
        with open(target) as f:
            previous = f.read()
        if KEPT_MARKER in previous:
            kept = previous[previous.index(KEPT_MARKER):]
    lookup_json = os.path.join(results, "bench_lookup.json")
    if os.path.exists(lookup_json) and "## Lookups at scale" not in kept:
        lines += lookup_section(lookup_json) + [""]
    lines.append(kept or KEPT_MARKER + "\n")
    with open(target, "w") as f:
        f.write("\n".join(lines))

    data_path = os.path.join(results, "plot.dat")
    with open(data_path, "w") as f:
        for i, r in enumerate(rows):
            label = f"{r['group'].replace('bench_', '')}: {r['name']}".replace('"', "'").replace("_", " ")
            f.write(f"{i} \"{label}\" {r['seconds'] * 1000:.3f} {r.get('peer_seconds', 0) * 1000:.3f}\n")
    script = f"""
set terminal pngcairo size 1200,{max(400, 40 * len(rows) + 120)} font 'DejaVu Sans,10'
set output '{os.path.join(docs, 'performance.png')}'
set title 'Quorlin benchmarks: median time, ours beside the peer (log scale)'
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set logscale y
set ylabel 'milliseconds'
set xtics rotate by -35 scale 0
set key top left
plot '{data_path}' using 3:xtic(2) title 'Quorlin' lc rgb '#5b3fc4', '' using 4 title 'peer' lc rgb '#c9a227'
"""
    subprocess.run(["gnuplot"], input=script.encode(), check=True)


if __name__ == "__main__":
    main()
