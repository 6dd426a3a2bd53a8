#!/usr/bin/env python3
"""Whole-process comparison of Quillmere with the tools users would otherwise
run: pyserial's and libserialport's port listings, psmisc's fuser, and a bare
Qt window; and of its Find pass with the least such a pass can do (the floor
scan, bench/floor_scan.c). Started by bench/compare.sh, which installs the packages, builds
the programs and runs this inside a private mount and PID namespace:

    compare.py inside BUILD_DIR RESULTS_DIR [--quick]

Inside, /sys and /dev are fresh tmpfs mounts holding only a fixture: a
/sys/class/tty of 1, 16, 64 and 255 ports with the device tree, USB
attributes and subsystem and driver links the three listings read, and for
each port a /dev node onto which a pseudo-terminal of a private devpts
instance is bound. No real serial port is reachable from in there: the
machine's /dev is hidden, and no ttyS entry exists. The unrelated processes
are `sleep`s in the same PID namespace, each holding a few descriptors.

    compare.py report RESULTS_DIR PLOT_PNG

writes RESULTS_DIR/summary.md from RESULTS_DIR/results.json and draws the
time against port count with gnuplot.
"""
import json
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SIZES = (1, 16, 64, 255)
PROCESS_COUNTS = (0, 500)
WINDOW_SIZES = (1, 255)
WINDOW_RUNS = 15
# Each command runs ROUNDS times RUNS_PER_ROUND times in each configuration.
ROUNDS = 6
RUNS_PER_ROUND = 15
# Debian's interpreter, which python3-serial is installed for.
PYTHON = "/usr/bin/python3"
SLEEP_SECONDS = "3600"  # the unrelated processes; all are killed long before

# The targets, as ratios measured side by side in one run.
LISTING_TARGETS = {1: 0.9, 16: 0.9, 255: 0.6}  # ours / libserialport, at most
PYSERIAL_TARGET = 12  # pyserial / ours, at least, at every size
PASS_TARGET = 1.1  # --find / the floor scan at 255 ports, at most
WINDOW_TARGET = 1.1  # first paint and peak RSS / the bare window with a label, at most

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(BENCH_DIR)

USB_FAMILIES = {
    # name: (bus, vid, pid, manufacturer, product, interface driver)
    "ttyUSB": (1, "0403", "6001", "FTDI", "FT232R USB UART", "ftdi_sio"),
    "ttyACM": (2, "2341", "0043", "Arduino (www.arduino.cc)", "Arduino Uno", "cdc_acm"),
    "ttyXRUSB": (3, "04e2", "1410", "Exar Corp.", "XR21V1410 USB UART", "xr_usb_serial_common"),
}


def port_plan():
    """The 255 ports in the order they are added: every size is a prefix.
    The numbered families first (no ttyS: the fixture has none), then ports
    past the numbering's 32 per family, which Quillmere counts but does not
    list."""
    plan = [("ttyUSB", i) for i in range(32)]
    plan += [("ttyACM", i) for i in range(32)]
    for family in ("ttyAMA", "rfcomm", "ttyXRUSB", "ttyGS"):
        plan += [(family, i) for i in range(32)]
    plan += [("ttyUSB", i) for i in range(32, 95)]
    assert len(plan) == 255
    return [f"{family}{index}" for family, index in plan]


def split_name(name):
    family = name.rstrip("0123456789")
    return family, int(name[len(family):])


SPARE_NUMBERS = 31


def expected_counts(names):
    """What each tool should list on the fixture: Quillmere the numbered
    families up to index 31 and as many of the rest as its 31 spare numbers
    (COM225 to COM255) reach, libserialport every entry that is not virtual,
    pyserial the nodes its globs match (ttyGS is not among them)."""
    pyserial_families = ("ttyS", "ttyUSB", "ttyXRUSB", "ttyACM", "ttyAMA", "rfcomm", "ttyAP")
    numbered = ("ttyS", "ttyUSB", "ttyACM", "ttyAMA", "rfcomm", "ttyXRUSB", "ttyGS")
    in_blocks = sum(1 for n in names if split_name(n)[0] in numbered and split_name(n)[1] < 32)
    ours = in_blocks + min(SPARE_NUMBERS, len(names) - in_blocks)
    pyserial = sum(1 for n in names if split_name(n)[0] in pyserial_families)
    return {"quillmere": ours, "entries": len(names), "libserialport": len(names),
            "pyserial": pyserial}


# ---------------------------------------------------------------------------
# The fixture


def run(*command, **kwargs):
    return subprocess.run(list(command), check=True, **kwargs)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as file:
        file.write(text)


def link(path, target):
    """A relative symlink, as sysfs makes them."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if not os.path.lexists(path):
        os.symlink(os.path.relpath(target, os.path.dirname(path)), path)


class Fixture:
    """/sys and /dev of the namespace. Everything it mounts goes away with the
    namespace; the pseudo-terminal masters are closed by close()."""

    @staticmethod
    def _controller(bus):
        """One USB host controller per bus, as PCI names it."""
        return f"0000:00:{0x10 + bus:02x}.0"

    def __init__(self):
        self.names = []
        self.masters = []
        # /sys: only the fixture. Nothing in the namespace needs the real one.
        run("mount", "-t", "tmpfs", "-o", "mode=0755,nosuid,noexec", "quillmere-sys", "/sys")
        for directory in ("/sys/class/tty", "/sys/devices/virtual/tty", "/sys/bus/usb/drivers/usb",
                          "/sys/bus/usb-serial/drivers/ftdi_sio", "/sys/bus/amba/drivers/uart-pl011",
                          "/sys/class/bluetooth", "/sys/bus/gadget", "/sys/devices/platform/soc"):
            os.makedirs(directory, exist_ok=True)
        for driver in ("cdc_acm", "xr_usb_serial_common", "btusb", "ftdi_sio"):
            os.makedirs(f"/sys/bus/usb/drivers/{driver}", exist_ok=True)
        virtual = ["tty", "console", "ptmx"] + [f"tty{i}" for i in range(64)]
        for minor, name in enumerate(virtual):
            self._tty_class_device(f"/sys/devices/virtual/tty/{name}", name, 4, minor, None)

        # /dev: a few harmless nodes, a private devpts instance and the ports.
        run("mount", "-t", "tmpfs", "-o", "mode=0755,nosuid", "quillmere-dev", "/dev")
        for name, minor in (("null", 3), ("zero", 5), ("full", 7), ("random", 8), ("urandom", 9)):
            os.mknod(f"/dev/{name}", 0o20666, os.makedev(1, minor))
            os.chmod(f"/dev/{name}", 0o666)
        os.makedirs("/dev/pts")
        run("mount", "-t", "devpts", "-o", "newinstance,ptmxmode=0666,mode=0620", "devpts",
            "/dev/pts")
        os.symlink("pts/ptmx", "/dev/ptmx")
        os.makedirs("/dev/shm")
        run("mount", "-t", "tmpfs", "-o", "mode=1777,nosuid,nodev", "quillmere-shm", "/dev/shm")
        os.symlink("/proc/self/fd", "/dev/fd")
        for number, stream in enumerate(("stdin", "stdout", "stderr")):
            os.symlink(f"/proc/self/fd/{number}", f"/dev/{stream}")
        os.makedirs("/dev/serial/by-id")
        os.makedirs("/dev/serial/by-path")

    def _tty_class_device(self, path, name, major, minor, device):
        write(f"{path}/dev", f"{major}:{minor}\n")
        write(f"{path}/uevent", f"MAJOR={major}\nMINOR={minor}\nDEVNAME={name}\n")
        link(f"{path}/subsystem", "/sys/class/tty")
        if device is not None:
            link(f"{path}/device", device)
        link(f"/sys/class/tty/{name}", path)

    def _usb_device(self, bus, port, vid, pid, manufacturer, product, serial, interfaces):
        device = f"/sys/devices/pci0000:00/{self._controller(bus)}/usb{bus}/{bus}-{port}"
        if not os.path.exists(device):
            attributes = {"idVendor": vid, "idProduct": pid, "busnum": str(bus),
                          "devnum": str(port + 1), "manufacturer": manufacturer,
                          "product": product, "serial": serial,
                          "bNumInterfaces": f"{interfaces:2d}", "bDeviceClass": "00",
                          "uevent": f"DEVTYPE=usb_device\nPRODUCT={vid}/{pid}/100\n"}
            for key, value in attributes.items():
                write(f"{device}/{key}", value + "\n")
            link(f"{device}/subsystem", "/sys/bus/usb")
            link(f"{device}/driver", "/sys/bus/usb/drivers/usb")
        return device

    def _usb_interface(self, device, bus, port, number, driver, description=None):
        interface = f"{device}/{bus}-{port}:1.{number}"
        write(f"{interface}/bInterfaceNumber", f"{number:02x}\n")
        write(f"{interface}/uevent", "DEVTYPE=usb_interface\n")
        if description:
            write(f"{interface}/interface", description + "\n")
        link(f"{interface}/subsystem", "/sys/bus/usb")
        link(f"{interface}/driver", f"/sys/bus/usb/drivers/{driver}")
        return interface

    def _sysfs_port(self, name, node_device):
        """The port's sysfs entry. Its `dev` is the device number of the node
        the port gets, a pseudo-terminal's, as a real port's entry and node
        agree: Quillmere takes a node of any other number for something else
        in the port's place."""
        family, index = split_name(name)
        major, minor = os.major(node_device), os.minor(node_device)
        if family in USB_FAMILIES:
            bus, vid, pid, manufacturer, product, driver = USB_FAMILIES[family]
            port = index + 1
            serial = f"Q{bus}{port:06d}"
            acm = family != "ttyUSB"
            device = self._usb_device(bus, port, vid, pid, manufacturer, product, serial,
                                      2 if acm else 1)
            interface = self._usb_interface(
                device, bus, port, 0, driver,
                "CDC Abstract Control Model (ACM)" if acm else None)
            if acm:
                parent = interface
            else:
                parent = f"{interface}/{name}"
                write(f"{parent}/port_number", "0\n")
                write(f"{parent}/uevent", "DRIVER=ftdi_sio\n")
                link(f"{parent}/subsystem", "/sys/bus/usb-serial")
                link(f"{parent}/driver", "/sys/bus/usb-serial/drivers/ftdi_sio")
            self._tty_class_device(f"{parent}/tty/{name}", name, major, minor, parent)
            suffix = "-if00" if acm else "-if00-port0"
            by_id = f"usb-{manufacturer}_{product}_{serial}{suffix}".replace(" ", "_")
            by_path = (f"pci-{self._controller(bus)}-usb-0:{port}:1.0" +
                       ("" if acm else "-port0"))
            os.symlink(f"../../{name}", f"/dev/serial/by-id/{by_id}")
            os.symlink(f"../../{name}", f"/dev/serial/by-path/{by_path}")
        elif family == "ttyAMA":
            parent = f"/sys/devices/platform/soc/{0xfe201000 + index * 0x1000:x}.serial"
            write(f"{parent}/uevent", "OF_NAME=serial\nOF_COMPATIBLE_0=arm,pl011\n")
            link(f"{parent}/subsystem", "/sys/bus/amba")
            link(f"{parent}/driver", "/sys/bus/amba/drivers/uart-pl011")
            self._tty_class_device(f"{parent}/tty/{name}", name, major, minor, parent)
        elif family == "rfcomm":
            device = self._usb_device(4, 1, "8087", "0026", "Intel Corp.", "AX201 Bluetooth",
                                      "", 2)
            interface = self._usb_interface(device, 4, 1, 0, "btusb")
            hci = f"{interface}/bluetooth/hci0"
            if not os.path.exists(hci):
                write(f"{hci}/address", "00:1a:7d:da:71:13\n")
                write(f"{hci}/uevent", "DEVTYPE=host\n")
                link(f"{hci}/subsystem", "/sys/class/bluetooth")
            # A class device below another: no "tty" directory between.
            self._tty_class_device(f"{hci}/{name}", name, major, minor, hci)
        elif family == "ttyGS":
            gadget = "/sys/devices/platform/soc/fe980000.usb/gadget.0"
            if not os.path.exists(gadget):
                write(f"{gadget}/uevent", "DRIVER=configfs-gadget\n")
                link(f"{gadget}/subsystem", "/sys/bus/gadget")
            self._tty_class_device(f"{gadget}/tty/{name}", name, major, minor, gadget)
        else:
            raise ValueError(name)

    def _dev_node(self, name):
        master, slave = os.openpty()
        self.masters.append(master)
        slave_name = os.ttyname(slave)
        node = f"/dev/{name}"
        with open(node, "w"):
            pass
        run("mount", "--bind", slave_name, node)
        device = os.fstat(slave).st_rdev
        os.close(slave)
        return device

    def grow_to(self, count):
        for name in port_plan()[len(self.names):count]:
            self._sysfs_port(name, self._dev_node(name))
            self.names.append(name)

    def nodes(self):
        return [f"/dev/{name}" for name in self.names]

    def close(self):
        for master in self.masters:
            os.close(master)
        self.masters = []


class UnrelatedProcesses:
    """`count` sleeps, each holding stdin, stdout and stderr on /dev/null,
    /dev/zero and one end of a pipe: what a machine's other processes look
    like to a scan of /proc. All killed by stop(), bounded in time."""

    def __init__(self, count):
        self.processes = []
        if count == 0:
            return
        read_end, write_end = os.pipe()
        zero = os.open("/dev/zero", os.O_RDONLY)
        try:
            for _ in range(count):
                self.processes.append(subprocess.Popen(
                    ["sleep", SLEEP_SECONDS], stdin=subprocess.DEVNULL,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                    pass_fds=(read_end, zero)))
        finally:
            os.close(read_end)
            os.close(write_end)
            os.close(zero)

    def stop(self):
        for process in self.processes:
            process.kill()
        deadline = time.monotonic() + 30
        for process in self.processes:
            process.wait(timeout=max(0.1, deadline - time.monotonic()))
        self.processes = []


# ---------------------------------------------------------------------------
# Measuring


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
        sample = sorted(t * 1e3 for t in times[name])
        command = commands[name][0]
        figures[name] = {
            "command": " ".join(command[:6]) + (" …" if len(command) > 6 else ""),
            "median_ms": statistics.median(sample), "mean_ms": statistics.fmean(sample),
            "min_ms": sample[0], "q1_ms": sample[len(sample) // 4],
            "q3_ms": sample[(3 * len(sample)) // 4], "runs": len(sample)}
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
            key: statistics.median(run[key] for run in runs_of)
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


# ---------------------------------------------------------------------------
# Reporting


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


def main(argv):
    if len(argv) >= 4 and argv[1] == "inside":
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
        inside(os.path.abspath(argv[2]), os.path.abspath(argv[3]), "--quick" in argv[4:])
        return 0
    if len(argv) == 4 and argv[1] == "report":
        report(argv[2], argv[3])
        return 0
    print(__doc__, file=sys.stderr)
    return 64


if __name__ == "__main__":
    sys.exit(main(sys.argv))
