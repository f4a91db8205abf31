#!/usr/bin/env python3
"""Draws the benchmark's chart from one run's Google Benchmark JSON output.

For each of the three JSON documents, one panel; in it, for each operation,
one bar per peer system: vodov32's median time over that system's, on a
logarithmic scale around 1 (a bar pointing down is an operation where
vodov32 is faster, by that factor). The figures are the same ratios as the
summary's tables (bench/summary.cpp): medians of the run's repetitions, or
the single runs of a run without repetitions.

Usage: chart.py RUN.json OUT.svg (or OUT.png) [PAGE.md]

With PAGE.md, the chart's bars are also written there as a table, between
the lines TABLE_BEGIN and TABLE_END below: per operation and peer, the
ratio for each document and the two medians it divides, a ratio above 1
(vodov32 slower) in bold, headed by the run's date and machine. The chart
and the table then come from the same run and the same figures.

gnuplot draws the chart (Debian's gnuplot-nox). Without it the script says
so and exits 0 with no chart drawn (the table is still written), so that
nothing else depends on it. Both files are written beside their final
names and moved over them only once complete: a failure leaves the
previous ones as they were.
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
TABLE_BEGIN = "<!-- the chart's figures, written by bench/chart.py: begin -->"
TABLE_END = "<!-- the chart's figures: end -->"


def load(path):
    """workload -> operation -> system -> nanoseconds, as the summary reads them."""
    return times_of(read_run(path))


def read_run(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def times_of(run):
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


def duration(ns):
    """A median as people read it: 3 significant figures and its unit."""
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("\u00b5s", 1e3)):
        if ns >= scale:
            return "%.3g %s" % (ns / scale, unit)
    return "%.3g ns" % ns


def table(run, times):
    """The chart's bars as a Markdown table, with the run that made them."""
    context = run.get("context", {})
    machine = []
    if context.get("num_cpus"):
        machine.append("%s CPUs" % context["num_cpus"])
    if context.get("mhz_per_cpu"):
        machine.append("%s MHz" % context["mhz_per_cpu"])
    lines = [
        "The run of %s (%s) that the chart shows: vodov32's median time over the peer's, "
        "then the two medians (vodov32's / the peer's); a ratio above 1, where vodov32 is "
        "slower, in bold." % (context.get("date", "an unknown date"), ", ".join(machine) or "machine unknown"),
        "",
        "| operation, against | %s |" % " | ".join(DOCUMENTS),
        "|---|%s" % ("---:|" * len(DOCUMENTS)),
    ]
    for operation, label in OPERATIONS:
        for system, legend, _ in SYSTEMS:
            cells = []
            for document in DOCUMENTS:
                measured = times.get(document, {}).get(operation, {})
                if "vodov32" not in measured or system not in measured:
                    cells.append("\u2013")
                    continue
                ratio = measured["vodov32"] / measured[system]
                figure = "%.2fx" % ratio
                if ratio > 1:
                    figure = "**%s**" % figure
                cells.append("%s (%s / %s)" % (figure, duration(measured["vodov32"]), duration(measured[system])))
            if any(c != "\u2013" for c in cells):
                lines.append("| %s, against %s | %s |" % (label.replace("\\n", " "), legend, " | ".join(cells)))
    return "\n".join(lines) + "\n"


def replace_file(path, text):
    """Writes text beside path and moves it over path, keeping path's mode."""
    folder = os.path.dirname(os.path.abspath(path))
    part = tempfile.NamedTemporaryFile("w", encoding="utf-8", dir=folder, prefix=".page-", delete=False)
    try:
        with part:
            part.write(text)
        os.chmod(part.name, os.stat(path).st_mode & 0o7777)
        os.replace(part.name, path)
    except OSError:
        os.unlink(part.name)
        raise


def write_table(page, run, times):
    with open(page, encoding="utf-8") as f:
        text = f.read()
    begin, end = text.find(TABLE_BEGIN), text.find(TABLE_END)
    if begin < 0 or end < begin:
        raise ValueError("%s has no lines %r and %r to write the table between" % (page, TABLE_BEGIN, TABLE_END))
    head = text[:begin + len(TABLE_BEGIN)] + "\n"
    replace_file(page, head + table(run, times) + text[end:])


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
    if len(sys.argv) not in (3, 4):
        print("usage: chart.py RUN.json OUT.svg|OUT.png [PAGE.md]", file=sys.stderr)
        return 2
    run, out = sys.argv[1], sys.argv[2]
    page = sys.argv[3] if len(sys.argv) == 4 else None
    try:
        measured = read_run(run)
        times = times_of(measured)
    except (OSError, ValueError) as e:
        print("chart: cannot read %s: %s" % (run, e), file=sys.stderr)
        return 1
    found = bars(times)
    if not found:
        print("chart: %s holds no document workload measured by vodov32 and a peer: no chart drawn" % run)
        return 0
    if page is not None:
        try:
            write_table(page, measured, times)
        except (OSError, ValueError) as e:
            print("chart: cannot write the table into %s: %s" % (page, e), file=sys.stderr)
            return 1
        print("chart: the table in %s" % page)
    gnuplot = shutil.which("gnuplot")
    if gnuplot is None:
        print("chart: gnuplot is not installed (Debian's gnuplot-nox; as root: "
              "bash scripts/deps.sh gnuplot-nox): no chart drawn")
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
