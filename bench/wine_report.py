#!/usr/bin/env python3
"""Turns the runs bench/wine_compare.sh recorded into results.md beside them:
medians, quartiles and the ratio of each program to its bare counterpart.

    wine_report.py RESULTS_DIR MINGW_BUILD_DIR
"""
import glob
import json
import os
import random
import re
import statistics
import subprocess
import sys

# What the targets compare: each program with the bare one of its kind.
CLI_PAIR = ("quillmere-cli.exe", "bare_registry_list.exe")
WINDOW_PAIR = ("Quillmere.exe", "bare_win32_window.exe")
TARGET = 1.2
# A run this much slower than the median is counted apart: Wine now and then
# waits on something outside the program for seconds, which no median hides
# but which a reader should hear of.
STRAY_FACTOR = 3


def quartiles(values):
    if len(values) < 2:
        return values[0], values[0], values[0]
    q1, median, q3 = statistics.quantiles(values, n=4, method="inclusive")
    return q1, median, q3


def ratio_interval(numerator, denominator, rounds=2000):
    """The ratio of medians and a bootstrap 95 % interval for it: the runs
    are not paired, so each side is drawn again on its own."""
    draw = random.Random(1)
    ratios = sorted(
        statistics.median(draw.choices(numerator, k=len(numerator)))
        / statistics.median(draw.choices(denominator, k=len(denominator)))
        for _ in range(rounds))
    point = statistics.median(numerator) / statistics.median(denominator)
    return point, ratios[int(rounds * 0.025)], ratios[int(rounds * 0.975) - 1]


def cli_times(results, ports):
    times = {}
    for path in sorted(glob.glob(f"{results}/raw/cli-{ports}-round*.json")):
        with open(path) as file:
            for result in json.load(file)["results"]:
                times.setdefault(result["command"], []).extend(t * 1e3 for t in result["times"])
    return times


def window_times(results, ports):
    mapped, painted, failures, rss = {}, {}, {}, {}
    path = f"{results}/raw/window-{ports}.jsonl"
    if not os.path.exists(path):
        return mapped, painted, failures, rss
    with open(path) as file:
        for line in file:
            run = json.loads(line)
            if run["warmup"]:
                continue
            program, figures = run["program"], run["figures"]
            if "mapped_ms" not in figures:
                failures[program] = failures.get(program, 0) + 1
                continue
            mapped.setdefault(program, []).append(figures["mapped_ms"])
            painted.setdefault(program, []).append(figures["first_paint_ms"])
            rss.setdefault(program, []).append(figures["peak_rss_kb"])
    return mapped, painted, failures, rss


def row(name, values, extra=""):
    q1, median, q3 = quartiles(values)
    strays = sum(value > STRAY_FACTOR * median for value in values)
    return (f"| {name} | {len(values)} | {median:.1f} | {q1:.1f} – {q3:.1f} | "
            f"{min(values):.1f} | {max(values):.1f} | {strays} |{extra}")


def ratio_line(what, times, pair):
    if pair[0] not in times or pair[1] not in times:
        return f"- {what}: missing runs"
    point, low, high = ratio_interval(times[pair[0]], times[pair[1]])
    verdict = "meets" if high <= TARGET else ("misses" if low > TARGET else "undecided on")
    return (f"- {what}: {pair[0]} / {pair[1]} = **{point:.2f}** "
            f"(95 % bootstrap interval {low:.2f} – {high:.2f}); {verdict} the target ≤ {TARGET}")


def text_of(path):
    try:
        with open(path) as file:
            return file.read().strip()
    except OSError:
        return "(not recorded)"


def build_type(mingw_build):
    try:
        with open(f"{mingw_build}/CMakeCache.txt") as file:
            match = re.search(r"^CMAKE_BUILD_TYPE:\w+=(.*)$", file.read(), re.MULTILINE)
            return match.group(1) if match else "unknown"
    except OSError:
        return "unknown"


def main():
    results, mingw_build = sys.argv[1], sys.argv[2]
    wine = subprocess.run(["/usr/lib/wine/wine64", "--version"], capture_output=True,
                          text=True).stdout.strip()
    header = "| program | runs | median ms | quartiles ms | min | max | runs > 3× median |"
    rule = "|---|---|---|---|---|---|---|"
    lines = [
        "# Windows programs under Wine against bare Win32 programs",
        "",
        f"{wine}, x86_64, throwaway prefix, one persistent wineserver, Xvfb 1280×1024×24, "
        f"no window manager. Programs: mingw64 preset, build type {build_type(mingw_build)}; "
        "bare programs: same compiler and flags (-O3, static runtime, stripped).",
        "",
        f"Load before: `{text_of(results + '/raw/load-before.txt')}`  ",
        f"Load after: `{text_of(results + '/raw/load-after.txt')}`",
        "",
    ]
    summary = []
    for ports in (1, 16):
        times = cli_times(results, ports)
        lines += [f"## Listing, {ports} port(s) in the device map: process start to exit",
                  "", header, rule]
        lines += [row(name, values) for name, values in times.items()]
        lines += ["", ratio_line("listing", times, CLI_PAIR), ""]
        summary.append(f"{ports} port(s): " + ratio_line("listing", times, CLI_PAIR)[2:])

        mapped, painted, failures, rss = window_times(results, ports)
        for what, figures in (("window mapped", mapped), ("first settled picture", painted)):
            lines += [f"## Window, {ports} port(s): process start to {what}", "", header, rule]
            lines += [row(name, values) for name, values in figures.items()]
            lines += ["", ratio_line(what, figures, WINDOW_PAIR), ""]
            summary.append(f"{ports} port(s): " + ratio_line(what, figures, WINDOW_PAIR)[2:])
        if failures:
            lines += ["Runs that showed no window in 30 s: " +
                      ", ".join(f"{name} {count}" for name, count in failures.items()), ""]
        if rss:
            lines += ["Peak resident memory (median): " +
                      ", ".join(f"{name} {statistics.median(kb) / 1024:.1f} MiB"
                                for name, kb in rss.items()), ""]

    lines += ["## DLLs each program imports", "", "```",
              text_of(results + "/raw/imports.txt"), "```", ""]
    with open(f"{results}/results.md", "w") as file:
        file.write("\n".join(lines) + "\n")
    print("\n".join(summary))
    print(f"written to {results}/results.md")


if __name__ == "__main__":
    main()
