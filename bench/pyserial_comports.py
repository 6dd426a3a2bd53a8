"""The peer enumeration in the whole-process comparison (bench/compare.sh):
pyserial's serial.tools.list_ports.comports(), as a program that lists ports
calls it, printing each port's device. With "--repeat N" it lists N times
instead and prints the median time of one call in microseconds, the cost
without the interpreter's start."""
import json
import statistics
import sys
import time

from serial.tools import list_ports


def main(argv):
    if len(argv) == 1:
        ports = list_ports.comports()
        for port in sorted(ports):
            print(port.device)
        print(f"{len(ports)} ports")
        return 0
    if len(argv) != 3 or argv[1] != "--repeat" or not argv[2].isdigit():
        print("usage: pyserial_comports.py [--repeat N]", file=sys.stderr)
        return 64
    repeat = min(max(int(argv[2]), 1), 100000)
    times = []
    count = 0
    for _ in range(repeat):
        start = time.perf_counter()
        count = len(list_ports.comports())
        times.append((time.perf_counter() - start) * 1e6)
    print(json.dumps({"ports": count, "median_us": round(statistics.median(times), 1)}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
