#!/usr/bin/env python3
"""Turns the runs bench/wine_compare.sh recorded into results.md beside them:
medians, quartiles and the ratio of each program to its bare counterpart.

    wine_report.py RESULTS_DIR MINGW_BUILD_DIR
"""
import glob
import json
import os
import re
import subprocess
import sys

# The report's sibling modules, imported from the source tree without
# leaving compiled copies in it.
sys.dont_write_bytecode = True
import bench_stats  # noqa: E402

# What the targets compare: each program with the bare one of its kind.
CLI_PAIR = ("quillmere-cli.exe", "bare_registry_list.exe")
WINDOW_PAIR = ("Quillmere.exe", "bare_win32_window.exe")
TARGET = 1.2
# A run this much slower than the median is counted apart: Wine now and then
# waits on something outside the program for seconds, which no median hides
# but which a reader should hear of.
STRAY_FACTOR = 3


def cli_times(results, ports):
    """Every run of each program, and each round's median of it: the programs
    of one round ran within seconds of each other."""
    times, rounds = {}, []
    for path in sorted(glob.glob(f"{results}/raw/cli-{ports}-round*.json")):
        with open(path) as file:
            medians = {}
            for result in json.load(file)["results"]:
                runs = [t * 1e3 for t in result["times"]]
                times.setdefault(result["command"], []).extend(runs)
                medians[result["command"]] = bench_stats.median(runs)
            rounds.append(medians)
    return times, rounds


def window_times(results, ports):
    """Each figure of every run of each program, and the runs by number: the
    programs of one number ran one right after the other."""
    figures_of, runs, failures, rss = {}, {}, {}, {}
    path = f"{results}/raw/window-{ports}.jsonl"
    if not os.path.exists(path):
        return figures_of, runs, failures, rss
    with open(path) as file:
        for line in file:
            run = json.loads(line)
            if run["warmup"]:
                continue
            program, figures = run["program"], run["figures"]
            if "mapped_ms" not in figures:
                failures[program] = failures.get(program, 0) + 1
                continue
            for key in ("mapped_ms", "first_paint_ms"):
                figures_of.setdefault(key, {}).setdefault(program, []).append(figures[key])
                runs.setdefault(key, {}).setdefault(run["run"], {})[program] = figures[key]
            rss.setdefault(program, []).append(figures["peak_rss_kb"])
    return figures_of, runs, failures, rss


def row(name, values):
    s = bench_stats.describe(values)
    strays = sum(value > STRAY_FACTOR * s.median for value in values)
    return (f"| {name} | {s.n} | {s.median:.1f} | {s.q1:.1f} – {s.q3:.1f} | "
            f"{s.min:.1f} | {s.max:.1f} | {strays} |")


def spread(values):
    q1, median, q3 = bench_stats.quartiles(values)
    return f"{median:.1f} ({q1:.1f} – {q3:.1f})"


def compare(what, ports, times, groups, pair, summary):
    """The ratio of the pooled medians, and the median of the ratios within
    each round or run, which other work on the machine sways less; the
    verdict goes by the latter's interval. Adds a row to the summary and
    returns the sentence for the section."""
    if pair[0] not in times or pair[1] not in times:
        return f"{what}: missing runs"
    pooled = bench_stats.ratio_of_medians(times[pair[0]], times[pair[1]])
    paired = bench_stats.paired_ratios(groups, *pair)
    q1, median, q3 = bench_stats.quartiles(paired)
    low, high = bench_stats.median_interval(paired)
    verdict = "meets" if high <= TARGET else ("misses" if low > TARGET else "undecided")
    summary.append(f"| {what} | {ports} | {spread(times[pair[0]])} | "
                   f"{spread(times[pair[1]])} | {median:.2f} ({low:.2f} – {high:.2f}) | "
                   f"{verdict} |")
    return (f"{what}: {pair[0]} / {pair[1]}: ratio of medians {pooled:.2f}; "
            f"paired ratio **{median:.2f}** (quartiles {q1:.2f} – {q3:.2f}, "
            f"95 % interval of its median {low:.2f} – {high:.2f}, {len(paired)} pairs): "
            f"{verdict} (target ≤ {TARGET})")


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
    summary = [
        "## Summary",
        "",
        "Medians in ms with quartiles; the paired ratio is the median of the ratios "
        "within each round (listing) or run (window), with a bootstrap 95 % interval; "
        f"the verdict is against ≤ {TARGET} over that interval. The targets are the "
        "listing's and the window's mapping; the first settled picture tells what the "
        "first paint adds.",
        "",
        "| measure | ports | Quillmere's program | bare program | paired ratio | verdict |",
        "|---|---|---|---|---|---|",
    ]
    for ports in (1, 16):
        times, rounds = cli_times(results, ports)
        lines += [f"## Listing, {ports} port(s) in the device map: process start to exit",
                  "", header, rule]
        lines += [row(name, values) for name, values in times.items()]
        verdict = compare("listing, start to exit", ports, times, rounds, CLI_PAIR, summary)
        lines += ["", "- " + verdict, ""]

        figures_of, runs, failures, rss = window_times(results, ports)
        for key, what in (("mapped_ms", "window mapped"),
                          ("first_paint_ms", "window's first settled picture")):
            figures = figures_of.get(key, {})
            lines += [f"## Window, {ports} port(s): process start to {what}", "", header, rule]
            lines += [row(name, values) for name, values in figures.items()]
            verdict = compare(f"start to {what}", ports, figures,
                              list(runs.get(key, {}).values()), WINDOW_PAIR, summary)
            lines += ["", "- " + verdict, ""]
        if failures:
            lines += ["Runs that showed no window in 30 s: " +
                      ", ".join(f"{name} {count}" for name, count in failures.items()), ""]
        if rss:
            lines += ["Peak resident memory (median): " +
                      ", ".join(f"{name} {bench_stats.median(kb) / 1024:.1f} MiB"
                                for name, kb in rss.items()), ""]

    lines += ["## DLLs each program imports", "", "```",
              text_of(results + "/raw/imports.txt"), "```", ""]
    # The summary goes first, after the conditions.
    lines[7:7] = summary + [""]
    with open(f"{results}/results.md", "w") as file:
        file.write("\n".join(lines) + "\n")
    print("\n".join(summary[6:]))
    print(f"written to {results}/results.md")


if __name__ == "__main__":
    main()
