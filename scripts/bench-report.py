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

PEER = re.compile(r"MdbExport|MdbReader|RowByRow|Peer", re.I)
# (name pattern, goal text, check(seconds, row) -> bool)
GOALS = [
    (r"StoreReadTable", ">= 5x the rows/s of mdb-export", lambda s, r: r.get("ratio", 0) >= 5),
    (r"Startup", "full index of 500,000 terms shown < 0.5 s", lambda s, r: s < 0.5),
    (r"FilterOnAll", "< 0.5 s", lambda s, r: s < 0.5),
    (r"BlankBoxRefill", "< 0.2 s", lambda s, r: s < 0.2),
    (r"PrefixSearch", "< 0.2 s", lambda s, r: s < 0.2),
    (r"WildcardSearch", "< 0.2 s", lambda s, r: s < 0.2),
    (r"DisplayLastTerm", "< 0.1 s", lambda s, r: s < 0.1),
    (r"ImportHashed_Full", "100,000 update rows < 2 s", lambda s, r: s < 2.0),
    (r"Append.*100000|AppendBatch", "100,000 rows < 1 s", lambda s, r: s < 1.0),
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


def short(name):
    name = re.sub(r"^BM_", "", name)
    return re.sub(r"/(min_time|iterations|real_time|repeats)[^/]*", "", name)


def main():
    results, docs = sys.argv[1], sys.argv[2]
    rows, context = [], {}
    for fname in sorted(os.listdir(results)):
        if not fname.endswith(".json"):
            continue
        context, meds = medians(os.path.join(results, fname))
        peers = {n: m for n, m in meds.items() if PEER.search(n)}
        peer_name, peer = (next(iter(peers.items())) if peers else (None, None))
        for name, m in meds.items():
            if name in peers:
                continue
            row = {"group": fname[:-5], "name": short(name), "seconds": m["seconds"],
                   "peer": short(peer_name) if peer_name else "", "counters": m["counters"]}
            if peer:
                row["peer_seconds"] = peer["seconds"]
                # Compare per-item throughput when both sides count items.
                ours_rate = m["counters"].get("items_per_second") or m["counters"].get("rows_per_second")
                peer_rate = peer["counters"].get("items_per_second") or peer["counters"].get("rows_per_second")
                if ours_rate and peer_rate:
                    row["ratio"] = ours_rate / peer_rate
                elif m["seconds"] > 0:
                    row["ratio"] = peer["seconds"] / m["seconds"]
            for pattern, goal, check in GOALS:
                if re.search(pattern, name):
                    row["goal"] = goal
                    row["met"] = check(m["seconds"], row)
                    break
            rows.append(row)

    cores = context.get("num_cpus", os.cpu_count())
    lines = ["# Performance", "",
             "Measured by `scripts/bench`: a release build, every benchmark of `bench/` run beside its peer in",
             "the same run, medians over several repetitions. Generated; do not edit by hand.", "",
             f"Machine: {cores} cores, {context.get('mhz_per_cpu', '?')} MHz; "
             f"date {context.get('date', '?')}.", "",
             "| benchmark | ours (median) | peer | peer (median) | peer/ours | goal | met |",
             "|---|---:|---|---:|---:|---|---|"]
    for r in rows:
        ratio = f"{r['ratio']:.1f}x" if "ratio" in r else ""
        peer_s = f"{r['peer_seconds'] * 1000:.1f} ms" if "peer_seconds" in r else ""
        met = ("yes" if r["met"] else "**no**") if "met" in r else ""
        lines.append(f"| {r['group']}: {r['name']} | {r['seconds'] * 1000:.1f} ms | {r['peer']} | {peer_s} | "
                     f"{ratio} | {r.get('goal', '')} | {met} |")
    missed = [r for r in rows if r.get("met") is False]
    lines += ["", "Goals missed: " + (", ".join(f"{r['group']}: {r['name']}" for r in missed) if missed else
                                       "none."), "",
              "![benchmark medians](performance.png)", ""]
    with open(os.path.join(docs, "performance.md"), "w") as f:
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
