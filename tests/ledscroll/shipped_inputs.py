"""The shipped ledscroll meeting what is not what it expects.

  shipped_inputs.py configurations LEDSCROLL
      LEDSCROLL_CONFIG naming a FIFO, a device, a directory, a file too
      large: one line and status 2, at once (no open or read waits); a
      byte-order mark and numbers with leading zeros taken (a later bad line
      shows that the lines before it were). Runs the program on the machine
      itself: nothing here gets past the configuration.

  shipped_inputs.py devices LEDSCROLL VBOARD
      On vboard: LEDSCROLL_SPI_DEVICE naming something that is no spidev
      device (/dev/null, /dev/zero, a terminal, a FIFO, a plain file): the
      set-up fails with status 1 and nothing reaches the board, no transfer
      and no chip-select write. And the NanoPi Duo's default LOAD pin, which
      has no GPIO there: the run goes on as with cs-pin = spi, says so, and
      lights the panel wired to the SPI device's chip select. Status 77
      where vboard cannot run.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

MODE = sys.argv.pop(1) if len(sys.argv) > 1 else None
LEDSCROLL = sys.argv.pop(1) if len(sys.argv) > 1 else None
VBOARD = sys.argv.pop(1) if MODE == "devices" and len(sys.argv) > 1 else None
KEYS = ("spi-device, cs-pin, module-type, module-rotation, module-mirror, chain-input, panel-rotation, "
        "intensity, step-ms and gpio")
# Long enough for a loaded machine, short against a run that waits for ever.
TIMEOUT = 120


def run(command, config, **variables):
    """command with an environment of PATH, LEDSCROLL_CONFIG=config and
    variables; the finished process. A run that outlives TIMEOUT fails."""
    env = {"PATH": "/usr/bin:/bin", "LEDSCROLL_CONFIG": config, **variables}
    return subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=TIMEOUT)


class Work(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ledscroll-inputs.")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, name, content=None):
        path = os.path.join(self.dir, name)
        if content is not None:
            with open(path, "wb") as f:
                f.write(content)
        return path


class Configurations(Work):
    def test_refused_unread(self):
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        sparse = self.path("sparse", b"")
        os.truncate(sparse, 1 << 30)
        os.symlink("/dev/zero", self.path("zero-link"))
        too_large = self.path("large", b"intensity = 9\n# " + b"c" * (65536 - 16) + b"\n")
        for path, why in [(fifo, "not a regular file (a FIFO)"),
                          ("/dev/zero", "not a regular file (a character device)"),
                          (self.path("zero-link"), "not a regular file (a character device)"),
                          (self.dir, "not a regular file (a directory)"),
                          (too_large, "larger than 64 KiB (65537 bytes)"),
                          (sparse, "larger than 64 KiB (1073741824 bytes)")]:
            with self.subTest(path=path):
                r = run([LEDSCROLL, "HI", "1"], path)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (2, "", "ledscroll: %s: %s\n" % (path, why)))

    def test_lines_taken(self):
        # Line 1 taken (a byte-order mark before it, or its zeros), line 2
        # refused: the report names line 2.
        cases = [(b"\xef\xbb\xbfintensity = 4\nintensity = 99\n", "intensity is not a number from 0 to 15"),
                 (b"step-ms = 0000000001\nstep-ms = 0\n", "step-ms is not a number of milliseconds from 1 to 1000"),
                 (b"cs-pin = 0000000000000000000024\ncs-pin = 044\n", "cs-pin is not a header pin (1 to 43) or spi"),
                 (b"\xef\xbb\xbf\n\xef\xbb\xbfintensity = 4\n", "unknown key (the keys are %s)" % KEYS)]
        for n, (content, why) in enumerate(cases):
            path = self.path("conf%d" % n, content)
            with self.subTest(content=content):
                r = run([LEDSCROLL, "HI", "1"], path)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (2, "", "ledscroll: %s:2: %s\n" % (path, why)))


class Devices(Work):
    def board_run(self, name, options, config, **variables):
        """ledscroll HI 1 on vboard with options: the process and the trace."""
        trace = self.path(name + ".trace")
        r = run([VBOARD, "--no-view", "--trace", trace, *options, "--", LEDSCROLL, "HI", "1"], config, **variables)
        with open(trace) as f:
            return r, f.read().splitlines()

    def test_no_spidev_device(self):
        config = self.path("empty.conf", b"")
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        shm = tempfile.mkdtemp(prefix="ledscroll-inputs.", dir="/dev/shm")
        self.addCleanup(shutil.rmtree, shm)
        fifo = os.path.join(shm, "fifo")
        os.mkfifo(fifo)
        plain = os.path.join(shm, "plain")
        open(plain, "w").close()
        for device in ["/dev/null", "/dev/zero", os.ttyname(slave), fifo, plain]:
            with self.subTest(device=device):
                r, trace = self.board_run("device", [], config, LEDSCROLL_SPI_DEVICE=device)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stdout, "Loops: 1\nSending HI...\nProblem initializing max7219\n")
                self.assertEqual(r.stderr, "Error setting SPI mode\nError setting SPI speed\n"
                                 "Failed to open the SPI bus\nFailed to open the SPI bus\n"
                                 "ledscroll: %s: not an SPI device (Inappropriate ioctl for device)\n" % device)
                # The board was asked (the board file), and given nothing.
                self.assertIn("read /run/machine.id \"Raspberry Pi\"", trace)
                self.assertEqual([line for line in trace if line.startswith("spi ") or "/sys/class/gpio/gpio8/" in line
                                  or line.startswith("write /sys/class/gpio/export")], [])

    def test_load_pin_without_gpio(self):
        config = self.path("empty.conf", b"")
        gif = self.path("panel.gif")
        options = ["--board", "NanoPi Duo", "--cs-pin", "spi"]
        as_spi, spi_trace = self.board_run("spi", options, config, LEDSCROLL_CS_PIN="spi")
        self.assertEqual(as_spi.returncode, 0, as_spi.stderr)
        r, trace = self.board_run("default", options + ["--gif", gif], config)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "Loops: 1\nSending HI...\n")
        self.assertEqual(r.stderr, "ledscroll: header pin 24 has no GPIO on NanoPi Duo: only the SPI device's own "
                         "chip select frames the transfers (as with cs-pin = spi)\n")
        self.assertEqual(trace, spi_trace)
        self.assertTrue(any(line.startswith("spi /dev/spidev1.1 tx=01") for line in trace))
        # vboard writes the GIF only when the panel latched something.
        self.assertTrue(os.path.getsize(gif) > 0)


def main():
    if MODE == "devices":
        if not os.access("/dev/fuse", os.R_OK | os.W_OK):
            print("SKIP: no /dev/fuse on this machine")
            sys.exit(77)
        if os.geteuid() != 0 and subprocess.run(["unshare", "-Ur", "true"], capture_output=True).returncode != 0:
            print("SKIP: not root, and no user namespaces")
            sys.exit(77)
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(Devices)
    else:
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(Configurations)
    sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)


if __name__ == "__main__":
    main()
