#!/usr/bin/env python3
"""Draws the benchmark's chart from one run's Google Benchmark JSON output.

For each of the three JSON documents, one panel; in it, for each operation,
one bar per peer system: vodov32's median time over that system's, on a
logarithmic scale around 1 (a bar pointing down is an operation where
vodov32 is faster, by that factor). The figures are the same ratios as the
summary's tables (bench/summary.cpp): medians of the run's repetitions, or
the single runs of a run without repetitions.

Usage: chart.py RUN.json OUT.svg (or OUT.png)

gnuplot draws the chart (Debian's gnuplot-nox). Without it the script says
so and exits 0 with nothing drawn, so that nothing else depends on it. The
chart is written beside OUT and moved over it only once complete: a failed
drawing leaves the previous chart as it was.
"""
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

DOCUMENTS = ["twitter", "citm_catalog", "canada"]
# (operation in the run, label on the chart)
OPERATIONS = [
    ("build by cursor", "build by\\ncursor"),
    ("build by path", "build by\\npath"),
    ("lookup", "lookup\\nby path"),
    ("stream write", "stream\\nwrite"),
    ("stream read", "stream read\\nand release"),
    ("text write w0", "text\\nwrite"),
    ("text read", "text read\\nfrom a file"),
    ("copy subtree", "copy a\\nsubtree"),
    ("release", "release"),
]
WIDTH = 0.16  # of a bar, where an operation's group is 1 wide
# (system in the run, label in the legend, colour)
SYSTEMS = [
    ("cJSON", "cJSON (referenced strings)", "#1f77b4"),
    ("cJSON copied", "cJSON (copied strings)", "#6baed6"),
    ("msgpack-c", "msgpack-c", "#2ca02c"),
    ("RapidJSON", "RapidJSON", "#d62728"),
    ("Boost.PT", "Boost.PropertyTree", "#9467bd"),
]
UNITS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load(path):
    """workload -> operation -> system -> nanoseconds, as the summary reads them."""
    with open(path, encoding="utf-8") as f:
        run = json.load(f)
    times, have_median = {}, set()
    for bench in run.get("benchmarks", []):
        name = bench.get("run_name") or bench.get("name", "")
        kind = bench.get("run_type")
        median = kind == "aggregate" and bench.get("aggregate_name") == "median"
        if kind == "aggregate" and not median:
            continue
        if not median and name in have_median:
            continue
        if bench.get("error_occurred"):
            continue
        parts = name.split("|")
        if len(parts) != 3:
            continue
        workload, operation, system = parts[0], parts[1], parts[2].split("/")[0]
        real = bench.get("real_time")
        if not isinstance(real, (int, float)) or not math.isfinite(real) or real <= 0:
            continue
        if median:
            have_median.add(name)
        times.setdefault(workload, {}).setdefault(operation, {})[system] = real * UNITS.get(
            bench.get("time_unit", "ns"), 1.0)
    return times


def bars(times):
    """(document, x, system index, ratio) for every pair measured: the bars of
    an operation side by side, centred on its place."""
    out = []
    for document in DOCUMENTS:
        for o, (operation, _) in enumerate(OPERATIONS):
            measured = times.get(document, {}).get(operation, {})
            ours = measured.get("vodov32")
            if ours is None:
                continue
            peers = [(s, measured[system]) for s, (system, _, _) in enumerate(SYSTEMS) if system in measured]
            for i, (s, theirs) in enumerate(peers):
                out.append((document, o + (i - (len(peers) - 1) / 2) * WIDTH, s, ours / theirs))
    return out


def script(data, output, low, high):
    half = WIDTH * 0.45
    tics = ", ".join('"%s" %d' % (label, o) for o, (_, label) in enumerate(OPERATIONS))
    lines = [
        ('set terminal pngcairo size 1000,1250 font "sans,10" background "white"' if output.endswith(".png")
         else 'set terminal svg size 1000,1250 font "sans,12" background "white"'),
        'set output "%s"' % output,
        "set multiplot layout %d,1 title \"vodov32's time over each peer's, per operation (below 1: vodov32 is faster)\"" % len(DOCUMENTS),
        "set logscale y",
        "set yrange [%g:%g]" % (low, high),
        'set format y "%gx"',
        "set ytics (%s)" % ", ".join('"%gx" %g' % (t, t) for t in (0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50)
                                     if low <= t <= high),
        "set grid ytics",
        "set xrange [-0.6:%g]" % (len(OPERATIONS) - 0.4),
        "set termoption noenhanced",
        "set xtics (%s) scale 0 font \",11\"" % tics,
        "set style fill solid 0.9 noborder",
        "set key outside right top vertical Left reverse noautotitle",
        "set lmargin 10",
        "set bmargin 4",
        "set rmargin 30",
    ]
    for d, document in enumerate(DOCUMENTS):
        lines.append('set title "%s.json"' % document)
        plots = []
        for s, (system, label, colour) in enumerate(SYSTEMS):
            plots.append(
                "'%s' index %d using 1:(1):($1-%g):($1+%g):(1<$2?1:$2):(1<$2?$2:1) "
                "with boxxyerror lc rgb '%s' title '%s'" % (
                    data, d * len(SYSTEMS) + s, half, half, colour, label if d == 0 else ""))
        plots.append("1 with lines lc rgb 'black' lw 1.5 notitle")
        lines.append("plot " + ", \\\n     ".join(plots))
    lines.append("unset multiplot")
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 3:
        print("usage: chart.py RUN.json OUT.svg|OUT.png", file=sys.stderr)
        return 2
    run, out = sys.argv[1], sys.argv[2]
    gnuplot = shutil.which("gnuplot")
    if gnuplot is None:
        print("chart: gnuplot is not installed (Debian's gnuplot-nox; as root: "
              "bash scripts/deps.sh gnuplot-nox): no chart drawn")
        return 0
    try:
        found = bars(load(run))
    except (OSError, ValueError) as e:
        print("chart: cannot read %s: %s" % (run, e), file=sys.stderr)
        return 1
    if not found:
        print("chart: %s holds no document workload measured by vodov32 and a peer: no chart drawn" % run)
        return 0
    ratios = [r for _, _, _, r in found]
    low = min(0.05, min(ratios) / 1.5)
    high = max(10.0, max(ratios) * 1.5)
    folder = os.path.dirname(os.path.abspath(out))
    with tempfile.TemporaryDirectory() as work:
        data = os.path.join(work, "bars.dat")
        with open(data, "w", encoding="utf-8") as f:
            for document in DOCUMENTS:
                for s in range(len(SYSTEMS)):
                    rows = [(x, r) for d, x, si, r in found if d == document and si == s]
                    # gnuplot needs every block: an empty one gets a bar of
                    # height 0 out of sight.
                    for x, r in rows or [(-10, 1.0)]:
                        f.write("%.4f %.6g\n" % (x, r))
                    f.write("\n\n")
        part = tempfile.NamedTemporaryFile(dir=folder, prefix=".chart-", suffix=os.path.splitext(out)[1], delete=False)
        part.close()
        try:
            with open(os.path.join(work, "chart.gp"), "w", encoding="utf-8") as f:
                f.write(script(data, part.name, low, high))
            subprocess.run([gnuplot, os.path.join(work, "chart.gp")], check=True)
            # The chart keeps the mode of the one it replaces (a new one: 0644).
            os.chmod(part.name, os.stat(out).st_mode & 0o7777 if os.path.exists(out) else 0o644)
            os.replace(part.name, out)
        except (OSError, subprocess.CalledProcessError) as e:
            os.unlink(part.name)
            print("chart: gnuplot failed: %s" % e, file=sys.stderr)
            return 1
    print("chart: %s (%d bars from %s)" % (out, len(found), run))
    return 0


if __name__ == "__main__":
    sys.exit(main())
