"""A watcher of its own on a sysfs value file, as a program writes one:
export, direction in, edge both, then poll(POLLPRI) and read from offset 0
after each wake-up. Prints the level read at each edge. On standard error
it says when it was ready and when it read each level ("ready MS", "read N
MS", milliseconds after VBOARD_START_NS), so that a run the machine's load
made late can be told from a missed edge.

  poll_watcher.py GPIO COUNT
"""
import os
import select
import sys
import time

gpio, count = sys.argv[1], int(sys.argv[2])
start_ns = int(os.environ.get("VBOARD_START_NS", time.monotonic_ns()))


def since_start():
    return (time.monotonic_ns() - start_ns) // 1000000

base = "/sys/class/gpio/gpio" + gpio


def write(path, text):
    fd = os.open(path, os.O_WRONLY)
    try:
        os.write(fd, text.encode())
    finally:
        os.close(fd)


write("/sys/class/gpio/export", gpio)
write(base + "/direction", "in")
write(base + "/edge", "both")
value = os.open(base + "/value", os.O_RDONLY)
os.read(value, 8)  # acknowledges the state a new descriptor starts in
poller = select.poll()
poller.register(value, select.POLLPRI)
print("watching", flush=True)
print("ready", since_start(), file=sys.stderr, flush=True)
levels = []
for n in range(count):
    events = poller.poll(30000)
    if not events or not events[0][1] & select.POLLPRI:
        print("no edge", n + 1, file=sys.stderr)
        sys.exit(1)
    os.lseek(value, 0, os.SEEK_SET)
    levels.append(os.read(value, 8).decode().strip())
    print("read", n + 1, since_start(), file=sys.stderr, flush=True)
print(" ".join(levels))
