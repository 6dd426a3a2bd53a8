"""compare.py's fixture in its private namespace, as compare.py's own
docstring tells: the /sys and /dev mounts with the ports, grown size by size,
and the unrelated processes."""
import os
import subprocess
import time

# The fixture's sizes, each a prefix of the next, and how many unrelated
# processes each is measured with.
SIZES = (1, 16, 64, 255)
PROCESS_COUNTS = (0, 500)
SLEEP_SECONDS = "3600"  # the unrelated processes; all are killed long before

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
