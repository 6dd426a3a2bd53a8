"""compare.py's report: RESULTS_DIR/summary.md from RESULTS_DIR/results.json,
each figure beside its target, and the plot of time against port count,
drawn with gnuplot."""
import json
import os
import subprocess

from compare_fixture import PROCESS_COUNTS, expected_counts, port_plan

# The targets, as ratios measured side by side in one run.
LISTING_TARGETS = {1: 0.9, 16: 0.9, 255: 0.6}  # ours / libserialport, at most
PYSERIAL_TARGET = 12  # pyserial / ours, at least, at every size
PASS_TARGET = 1.1  # --find / the floor scan at 255 ports, at most
WINDOW_TARGET = 1.1  # first paint and peak RSS / the bare window with a label, at most


def verdict(ok):
    return "met" if ok else "**missed**"


def report(results_dir, plot_png):
    with open(os.path.join(results_dir, "results.json")) as file:
        results = json.load(file)
    lines = []
    add = lines.append
    m = results["machine"]
    add(f"Machine: {m['cpu']}, {m['cores']} cores, Linux {m['kernel']}; load average "
        f"{results['loadavg_start']} at the start, {results['loadavg_end']} at the end.")
    add("Versions: " + ", ".join(f"{k} {v}" for k, v in m["versions"].items()) + ".")
    add("")
    add("Listed on the fixture (Quillmere listed / entries counted, libserialport, pyserial):")
    add("")
    add("| ports | Quillmere | libserialport | pyserial | Quillmere --find: free | fuser "
        "| floor scan | as expected |")
    add("|---:|---|---:|---:|---:|---|---|---|")
    for size, entry in results["sizes"].items():
        listed = entry["listed"]
        # From the plan, not from the run: the run's own record predates any
        # change to the numbering's rule here.
        expected = expected_counts(port_plan()[:int(size)])
        agree = (listed["quillmere"] == expected["quillmere"] == listed["quillmere_free"]
                 and listed["quillmere_caption"] == f"{expected['entries']} COM Ports"
                 and listed["libserialport"] == expected["libserialport"]
                 and listed["pyserial"] == expected["pyserial"] and not listed["fuser_pids"]
                 and listed["floor_scan"] == f"0 descriptors on the ports, {size} of {size} "
                                            "ports opened")
        add(f"| {size} | {listed['quillmere']} ({listed['quillmere_caption']}) | "
            f"{listed['libserialport']} | {listed['pyserial']} | {listed['quillmere_free']} | "
            f"exit {listed['fuser_exit']}, {len(listed['fuser_pids'])} holders | "
            f"{listed['floor_scan']} | {'yes' if agree else '**no**'} |")
    add("")
    add("Enumeration, whole process, median ms (ratios: Quillmere / libserialport, target "
        f"≤ {LISTING_TARGETS[1]} at 1 and 16 ports and ≤ {LISTING_TARGETS[255]} at 255; "
        f"pyserial / Quillmere, target ≥ {PYSERIAL_TARGET}):")
    add("")
    add("| ports | other processes | Quillmere | Quillmere --long | libserialport | pyserial "
        "| /bin/true | python3 -c pass | ours / libserialport | pyserial / ours |")
    add("|---:|---:|---:|---:|---:|---:|---:|---:|---|---|")
    for size, entry in results["sizes"].items():
        for count, f in entry["processes"].items():
            ours = f["quillmere-cli"]["median_ms"]
            lsp = f["libserialport"]["median_ms"]
            pys = f["pyserial"]["median_ms"]
            target = LISTING_TARGETS.get(int(size))
            listing = "" if target is None else " " + verdict(ours <= target * lsp)
            add(f"| {size} | {count} | {ours:.2f} | {f['quillmere-cli --long']['median_ms']:.2f} "
                f"| {lsp:.2f} | {pys:.1f} | {f['true']['median_ms']:.2f} | "
                f"{f['python3 -c pass']['median_ms']:.1f} | {ours / lsp:.2f}{listing} "
                f"| {pys / ours:.1f} {verdict(pys >= PYSERIAL_TARGET * ours)} |")
    add("")
    add("Enumeration in process, median µs of one call (no process start): libserialport's "
        "sp_list_ports, pyserial's comports():")
    add("")
    add("| ports | libserialport | pyserial |")
    add("|---:|---:|---:|")
    for size, entry in results["sizes"].items():
        add(f"| {size} | {entry['in_process']['libserialport_us']:.0f} | "
            f"{entry['in_process']['pyserial_us']:.0f} |")
    add("")
    add("The pass, whole process, median ms (ratios: Quillmere --find / the floor scan, target "
        f"≤ {PASS_TARGET} at 255 ports; and / fuser over the same nodes):")
    add("")
    add("| ports | other processes | quillmere-cli --find | --find --passive | floor scan "
        "| fuser (all nodes) | fuser (one node) | --find / floor | --find / fuser "
        "| --passive / floor |")
    add("|---:|---:|---:|---:|---:|---:|---:|---|---|---|")
    for size, entry in results["sizes"].items():
        for count, f in entry["processes"].items():
            find = f["quillmere-cli --find"]["median_ms"]
            passive = f["quillmere-cli --find --passive"]["median_ms"]
            floor = f["floor scan"]["median_ms"]
            fuser = f["fuser"]["median_ms"]
            target = "" if int(size) != 255 else " " + verdict(find <= PASS_TARGET * floor)
            add(f"| {size} | {count} | {find:.2f} | {passive:.2f} | {floor:.2f} | {fuser:.2f} | "
                f"{f['fuser, one node']['median_ms']:.2f} | {find / floor:.2f}{target} | "
                f"{find / fuser:.2f} | {passive / floor:.2f} |")
    if results["bench_survey"]:
        add("")
        add("In process (bench_survey in the same namespace, median ms): the pass over 224 "
            "pseudo-terminals and the one /proc scan in it:")
        add("")
        add("| other processes | BM_FindPass | BM_ProcScan | BM_ListPorts | BM_ReadDetails |")
        add("|---:|---:|---:|---:|---:|")
        for count, b in results["bench_survey"].items():
            add(f"| {count} | {b.get('BM_FindPass', 0):.3f} | {b.get('BM_ProcScan', 0):.3f} | "
                f"{b.get('BM_ListPorts', 0):.3f} | {b.get('BM_ReadDetails', 0):.3f} |")
    add("")
    add("The window, median of alternating runs (ratios against the bare Qt window that shows "
        f"one label, targets ≤ {WINDOW_TARGET}; against the empty one for reference):")
    add("")
    add("| ports | program | size | mapped ms | first paint ms | peak RSS MiB | runs | "
        "paint / label | memory / label | paint / empty | memory / empty |")
    add("|---:|---|---|---:|---:|---:|---:|---|---|---|---|")
    for size, w in results["windows"].items():
        for name in ("bare", "bare with a label", "quillmere"):
            if name not in w:
                continue
            r = w[name]
            label = w["bare with a label"]
            paint = r["first_paint_ms"] / label["first_paint_ms"]
            memory = r["peak_rss_kb"] / label["peak_rss_kb"]
            empty = (f"{r['first_paint_ms'] / w['bare']['first_paint_ms']:.2f} | "
                     f"{r['peak_rss_kb'] / w['bare']['peak_rss_kb']:.2f} |")
            if name == "quillmere":
                ratio = (f"| {paint:.2f} {verdict(paint <= WINDOW_TARGET)} | {memory:.2f} "
                         f"{verdict(memory <= WINDOW_TARGET)} | {empty}")
            else:
                ratio = f"| {paint:.2f} | {memory:.2f} | {empty}"
            add(f"| {size} | {name if name != 'bare' else 'bare Qt window'} | {r['size']} | "
                f"{r['mapped_ms']:.1f} | {r['first_paint_ms']:.1f} | "
                f"{r['peak_rss_kb'] / 1024:.1f} | {r['runs']} {ratio}")
    text = "\n".join(lines) + "\n"
    with open(os.path.join(results_dir, "summary.md"), "w") as file:
        file.write(text)
    print(text)
    plot(results, results_dir, plot_png)


def plot(results, results_dir, plot_png):
    """Two panels, listing and pass, of the median whole-process times; solid
    lines without other processes, dashed with 500."""
    data = os.path.join(results_dir, "plot.dat")
    columns = ["quillmere-cli", "libserialport", "pyserial", "quillmere-cli --find",
               "quillmere-cli --find --passive", "fuser", "floor scan"]
    with open(data, "w") as file:
        for count in map(str, PROCESS_COUNTS):
            file.write(f"# {count} other processes: ports, then median q1 q3 of "
                       + " | ".join(columns) + "\n")
            for size, entry in results["sizes"].items():
                f = entry["processes"][count]
                file.write(size + " " + " ".join(
                    f"{f[c]['median_ms']:.4f} {f[c]['q1_ms']:.4f} {f[c]['q3_ms']:.4f}"
                    for c in columns) + "\n")
            file.write("\n\n")

    def series(panel):
        lines = []
        for column, title, colour in panel:
            for block, dash in ((0, 1), (1, 2)):
                first = 2 + 3 * column
                lines.append(f"'{data}' index {block} using 1:{first}:{first + 1}:{first + 2} "
                             f"with yerrorlines dt {dash} lw 2 pt 7 ps 0.7 lc rgb '{colour}' title "
                             + (f"'{title}'" if block == 0 else "''"))
        lines.append("NaN with lines dt 1 lc rgb 'black' title '0 other processes'")
        lines.append("NaN with lines dt 2 lc rgb 'black' title '500 other processes'")
        return ", \\\n  ".join(lines)

    listing = [(0, "quillmere-cli", "#1b7837"), (1, "libserialport sp\\_list\\_ports", "#2166ac"),
               (2, "pyserial list\\_ports", "#b2182b")]
    passes = [(3, "quillmere-cli --find", "#1b7837"), (4, "quillmere-cli --find --passive",
                                                        "#7fbf7b"),
              (5, "fuser over the same nodes", "#e08214"),
              (6, "floor scan", "#542788")]
    script = "\n".join([
        "set terminal pngcairo size 1000,440 font 'DejaVu Sans,10'",
        f"set output '{plot_png}'",
        "set multiplot layout 1,2 title 'Whole-process time against port count: median, bars "
        "from the first to the third quartile'",
        "set logscale xy",
        "set xrange [0.8:320]",
        "set yrange [1:1000]",
        "set xlabel 'ports in the fixture'",
        "set ylabel 'milliseconds'",
        "set xtics (1, 16, 64, 255)",
        "set grid",
        "set key top left font ',9' spacing 1.1",
        "set title 'Listing the ports'",
        "plot " + series(listing),
        "set title 'Telling which are in use'",
        "plot " + series(passes),
        "unset multiplot",
    ]) + "\n"
    script_path = os.path.join(results_dir, "plot.gp")
    with open(script_path, "w") as file:
        file.write(script)
    subprocess.run(["gnuplot", script_path], check=True, timeout=60)
    print(f"plot: {plot_png}")
