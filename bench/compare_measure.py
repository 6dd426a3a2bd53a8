"""The measurements of compare.py inside its namespace: whole-process times
in hyperfine rounds, the peers' and bench_survey's in-process figures, the
window's first paint and memory under Xvfb, and the machine's facts; and the
run that takes them all on each size of the fixture into results.json."""
import json
import os
import platform
import shutil
import subprocess
import sys
import tempfile
import time

import bench_stats
from compare_fixture import (PROCESS_COUNTS, SIZES, Fixture, UnrelatedProcesses,
                             expected_counts)

WINDOW_SIZES = (1, 255)
WINDOW_RUNS = 15
# Each command runs ROUNDS times RUNS_PER_ROUND times in each configuration.
ROUNDS = 6
RUNS_PER_ROUND = 15
# Debian's interpreter, which python3-serial is installed for.
PYTHON = "/usr/bin/python3"

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))


def loadavg():
    with open("/proc/loadavg") as file:
        return " ".join(file.read().split()[:3])


def hyperfine_round(name, command, path, runs, ignore_failure):
    """The wall times in seconds of `runs` whole runs of one command, by
    hyperfine without a shell in between, after two runs not kept."""
    arguments = ["hyperfine", "-N", "--style", "none", "--warmup", "2", "--runs", str(runs),
                 "--export-json", path, "-n", name]
    if ignore_failure:
        arguments.append("-i")
    arguments.append(" ".join(command))
    subprocess.run(arguments, check=True, stdout=subprocess.DEVNULL, timeout=900)
    with open(path) as file:
        return json.load(file)["results"][0]["times"]


def measure_commands(commands, out_dir, quick):
    """Every command's median over ROUNDS rounds of RUNS_PER_ROUND runs, the
    commands taking turns round by round, each round starting one further
    along: a machine that gets busier or quieter meanwhile then weighs on
    all of them alike, and not on whichever happened to run last."""
    rounds = 2 if quick else ROUNDS
    runs = 5 if quick else RUNS_PER_ROUND
    names = list(commands)
    times = {name: [] for name in names}
    for round_number in range(rounds):
        shift = round_number % len(names)
        for name in names[shift:] + names[:shift]:
            command, failing = commands[name]
            path = os.path.join(out_dir, f"{name.replace(' ', '_').replace('/', '')}-"
                                         f"{round_number}.json")
            times[name] += hyperfine_round(name, command, path, runs, failing)
    figures = {}
    for name in names:
        sample = bench_stats.describe(t * 1e3 for t in times[name])
        command = commands[name][0]
        figures[name] = {
            "command": " ".join(command[:6]) + (" …" if len(command) > 6 else ""),
            "median_ms": sample.median, "mean_ms": sample.mean, "min_ms": sample.min,
            "q1_ms": sample.q1, "q3_ms": sample.q3, "runs": sample.n}
    return figures


def output_of(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=120)
    return done.returncode, done.stdout


def check_listings(tools, fixture):
    """What each tool lists on the fixture as it stands, to show they agree."""
    code, text = output_of([tools["cli"]])
    # The header, then a line a port, then the count.
    ours = [line.split()[0] for line in text.splitlines()[1:-1]]
    caption = text.splitlines()[-1] if text else ""
    _, text = output_of([tools["sp_list_ports"]])
    libserialport = [line for line in text.splitlines() if line.startswith("/dev/")]
    _, text = output_of([PYTHON, "-m", "serial.tools.list_ports"])
    pyserial = [line.split()[0] for line in text.splitlines() if line.startswith("/dev/")]
    _, text = output_of([tools["cli"], "--find"])
    free = text.count("is free")
    fuser_code, fuser_out = output_of(["fuser"] + fixture.nodes())
    _, floor = output_of([tools["floor_scan"]] + fixture.nodes())
    return {"floor_scan": floor.strip(), "quillmere": len(ours), "quillmere_caption": caption, "quillmere_exit": code,
            "libserialport": len(libserialport), "pyserial": len(pyserial),
            "quillmere_free": free, "fuser_exit": fuser_code, "fuser_pids": fuser_out.split()}


def in_process(tools, quick):
    repeat = "20" if quick else "200"
    _, text = output_of([tools["sp_list_ports"], "--repeat", repeat])
    libserialport = json.loads(text)
    _, text = output_of([PYTHON, os.path.join(BENCH_DIR, "pyserial_comports.py"), "--repeat",
                         "10" if quick else "50"])
    pyserial = json.loads(text)
    return {"libserialport_us": libserialport["median_us"], "pyserial_us": pyserial["median_us"]}


def bench_survey(tools, quick):
    """The in-process figures of bench_survey, on this namespace's /proc."""
    done = subprocess.run(
        [tools["bench_survey"], "--benchmark_format=json",
         "--benchmark_min_time=" + ("0.05" if quick else "0.5"),
         "--benchmark_repetitions=" + ("1" if quick else "5"),
         "--benchmark_report_aggregates_only=" + ("false" if quick else "true")],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=600, check=True)
    figures = {}
    for entry in json.loads(done.stdout)["benchmarks"]:
        name = entry["run_name"]
        if quick or entry.get("aggregate_name") == "median":
            scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6}[entry["time_unit"]]
            figures[name] = entry["real_time"] * scale
    return figures


class Xvfb:
    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
             "1280x1024x24", "-noreset"], pass_fds=(write_end,), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)


def measure_windows(tools, display, runtime_dir, quick):
    """Alternating runs of the Quillmere window and a bare Qt window of the
    same size, each timed and sized from outside by first_paint."""
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb",
               XDG_RUNTIME_DIR=runtime_dir)

    def once(program):
        done = subprocess.run([tools["first_paint"], "20000", "1500", "1000"] + program,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                              env=env, timeout=60)
        return json.loads(done.stdout.strip().splitlines()[-1])

    probe = once([tools["quillmere"]])
    if "error" in probe:
        raise RuntimeError(f"the Quillmere window: {probe}")
    bare = [tools["bare_qt_window"], str(probe["width"]), str(probe["height"])]
    # The label in the face and size the form draws its texts in (its
    # "MS Sans Serif" at 11 pixels, which the Qt window draws in Liberation Sans).
    programs = {"quillmere": [tools["quillmere"]], "bare": bare,
                "bare with a label": bare + ["255 COM Ports", "Liberation Sans", "11"]}
    runs = 3 if quick else WINDOW_RUNS
    samples = {name: [] for name in programs}
    for _ in range(2):  # warm-up, not kept
        for program in programs.values():
            once(program)
    for _ in range(runs):
        for name, program in programs.items():
            samples[name].append(once(program))
    summary = {}
    for name, runs_of in samples.items():
        summary[name] = {
            key: bench_stats.median(run[key] for run in runs_of)
            for key in ("mapped_ms", "first_paint_ms", "peak_rss_kb")}
        summary[name]["runs"] = len(runs_of)
        summary[name]["size"] = f"{runs_of[0]['width']}x{runs_of[0]['height']}"
        summary[name]["changes"] = max(run["changes"] for run in runs_of)
    return summary


def machine():
    model = ""
    with open("/proc/cpuinfo") as file:
        for line in file:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break

    def version(package):
        done = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        return done.stdout or "?"

    return {"cpu": model, "cores": os.cpu_count(), "kernel": platform.release(),
            "versions": {p: version(p) for p in ("python3-serial", "libserialport0", "psmisc",
                                                 "hyperfine", "libqt6widgets6", "xvfb")}}


def inside(build_dir, results_dir, quick):
    if os.getpid() != 1:
        sys.exit("compare.py inside: run me as the first process of a new PID namespace "
                 "(bench/compare.sh does)")
    tools = {"cli": f"{build_dir}/cli/quillmere-cli", "quillmere": f"{build_dir}/app/quillmere",
             "bench_survey": f"{build_dir}/bench/bench_survey",
             "bare_qt_window": f"{build_dir}/bench/bench_bare_qt_window",
             "sp_list_ports": f"{build_dir}/compare-helpers/sp_list_ports",
             "first_paint": f"{build_dir}/compare-helpers/first_paint",
             "floor_scan": f"{build_dir}/compare-helpers/floor_scan"}
    os.makedirs(results_dir, exist_ok=True)
    raw_dir = os.path.join(results_dir, "hyperfine")
    os.makedirs(raw_dir, exist_ok=True)
    results = {"machine": machine(), "quick": quick, "loadavg_start": loadavg(), "sizes": {},
               "windows": {}, "bench_survey": {}}
    print(f"machine: {results['machine']['cpu']}, {results['machine']['cores']} cores, "
          f"load average {results['loadavg_start']}", flush=True)

    fixture = Fixture()
    xvfb = None
    runtime_dir = tempfile.mkdtemp(prefix="quillmere-compare-xdg-")
    try:
        for size in SIZES:
            fixture.grow_to(size)
            nodes = fixture.nodes()
            entry = {"expected": expected_counts(fixture.names),
                     "listed": check_listings(tools, fixture),
                     "in_process": in_process(tools, quick), "processes": {}}
            results["sizes"][str(size)] = entry
            print(f"{size} ports: listed {entry['listed']}", flush=True)
            for count in PROCESS_COUNTS:
                others = UnrelatedProcesses(count)
                try:
                    figures = {"loadavg": loadavg()}
                    out = os.path.join(raw_dir, f"{size}-ports-{count}-processes")
                    os.makedirs(out, exist_ok=True)
                    commands = {
                        "true": (["/bin/true"], False),
                        "quillmere-cli": ([tools["cli"]], False),
                        "quillmere-cli --long": ([tools["cli"], "--long"], False),
                        "libserialport": ([tools["sp_list_ports"]], False),
                        "pyserial": ([PYTHON, "-m", "serial.tools.list_ports"], False),
                        "python3 -c pass": ([PYTHON, "-c", "pass"], False),
                        "quillmere-cli --find": ([tools["cli"], "--find"], False),
                        "quillmere-cli --find --passive":
                            ([tools["cli"], "--find", "--passive"], False),
                        "fuser": (["fuser"] + nodes, True),
                        "fuser, one node": (["fuser", nodes[0]], True),
                        "floor scan": ([tools["floor_scan"]] + nodes, False),
                    }
                    figures.update(measure_commands(commands, out, quick))
                    if size == SIZES[-1]:
                        results["bench_survey"][str(count)] = bench_survey(tools, quick)
                    figures["loadavg_after"] = loadavg()
                    entry["processes"][str(count)] = figures
                    print(f"  {count} other processes: ours {figures['quillmere-cli']['median_ms']:.2f} "
                          f"ms, libserialport {figures['libserialport']['median_ms']:.2f} ms, "
                          f"pyserial {figures['pyserial']['median_ms']:.1f} ms; find "
                          f"{figures['quillmere-cli --find']['median_ms']:.2f} ms, floor "
                          f"{figures['floor scan']['median_ms']:.2f} ms, fuser "
                          f"{figures['fuser']['median_ms']:.2f} ms (load {figures['loadavg']})",
                          flush=True)
                finally:
                    others.stop()
            if size in WINDOW_SIZES:
                if xvfb is None:
                    xvfb = Xvfb()
                results["windows"][str(size)] = measure_windows(tools, xvfb.display,
                                                                runtime_dir, quick)
                print(f"  window: {results['windows'][str(size)]}", flush=True)
    finally:
        if xvfb is not None:
            xvfb.stop()
        fixture.close()
        shutil.rmtree(runtime_dir, ignore_errors=True)
    results["loadavg_end"] = loadavg()
    with open(os.path.join(results_dir, "results.json"), "w") as file:
        json.dump(results, file, indent=1)
