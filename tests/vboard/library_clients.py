"""Independent GPIO, SPI and I2C libraries on vboard: Debian's
python3-periphery (sysfs GPIO, which sets active_low on every line it opens;
spidev; i2c-dev), python3-smbus2's SMBus process call, and plain os.read()
and os.write() on the spidev device at and past its buffer.

  library_clients.py VBOARD
"""
import json
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
import vboard_run  # noqa: E402
from vboard_run import PYTHON, VBOARD, lines  # noqa: E402

# The Raspberry Pi: header pin 24 is GPIO 8, pin 22 GPIO 25, pin 18 GPIO 24.
PERIPHERY_GPIO = r"""
import json, sys
from periphery import GPIO
seen = {}
out = GPIO(8, "out")
out.write(True)
seen["out"] = [out.read(), out.inverted]
out.inverted = True
seen["inverted"] = [out.read(), out.inverted, open("/sys/class/gpio/gpio8/active_low").read()]
out.write(True)
seen["inverted-written"] = [out.read(), open("/sys/class/gpio/gpio8/value").read()]
out.close()
button = GPIO(25, "in")
button.edge = "rising"
seen["edge"] = button.edge
button.read()  # acknowledges what the open notified
# --input toggles the line on and on: the poll waits for a rising edge,
# however late this script got here.
seen["poll"] = button.poll(120)
button.close()
quiet = GPIO(24, "in")
seen["quiet"] = [quiet.read(), quiet.inverted]
quiet.inverted = True
seen["quiet-inverted"] = [quiet.read(), open("/sys/class/gpio/gpio24/value").read()]
quiet.close()
print(json.dumps(seen))
"""

PERIPHERY_BUSES = r"""
import json
from periphery import I2C, SPI
seen = {}
spi = SPI("/dev/spidev1.1", 0, 1000000)
seen["spi"] = spi.transfer([0x0C, 0x01, 0x0C, 0x01])
spi.close()
i2c = I2C("/dev/i2c-1")
messages = [I2C.Message([0x01]), I2C.Message([0, 0], read=True)]
i2c.transfer(0x48, messages)
seen["i2c"] = list(messages[1].data)
i2c.close()
print(json.dumps(seen))
"""

SPIDEV_LIMIT = r"""
import errno, json, os
fd = os.open("/dev/spidev1.1", os.O_RDWR)
seen = {}
for size in (4096, 4097, 65536):
    for name, call in (("read", lambda: len(os.read(fd, size))), ("write", lambda: os.write(fd, bytes(size)))):
        try:
            seen[f"{name} {size}"] = call()
        except OSError as e:
            seen[f"{name} {size}"] = errno.errorcode[e.errno]
print(json.dumps(seen))
"""

SMBUS_PROCESS_CALL = r"""
from smbus2 import SMBus
bus = SMBus(1)
print(hex(bus.process_call(0x48, 0x01, 0x1234)))
print(bus.read_i2c_block_data(0x48, 0x00, 4))
"""


def vboard(*args):
    return subprocess.run([VBOARD, "--no-view", *args], capture_output=True, text=True, timeout=120)


class LibraryClients(vboard_run.WorkTest):
    def trace(self):
        return self.path("trace")

    def traced(self):
        return lines(self.trace())

    def run_json(self, script, *options):
        r = vboard("--trace", self.trace(), *options, "--", PYTHON, "-c", script)
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)

    def test_periphery_gpio_with_active_low(self):
        toggles = ",".join(f"{n % 2}@{200 + 100 * n}" for n in range(1, 1000))
        seen = self.run_json(PERIPHERY_GPIO, "--input", "22:" + toggles)
        self.assertEqual(seen["out"], [True, False])
        self.assertEqual(seen["inverted"], [False, True, "1\n"])
        self.assertEqual(seen["inverted-written"], [True, "1\n"])
        self.assertEqual(seen["edge"], "rising")
        self.assertTrue(seen["poll"])
        self.assertEqual(seen["quiet"], [False, False])
        self.assertEqual(seen["quiet-inverted"], [True, "1\n"])
        traced = self.traced()
        self.assertIn('write /sys/class/gpio/gpio8/active_low "0\\n"', traced)
        self.assertIn('write /sys/class/gpio/gpio8/active_low "1\\n"', traced)
        # The line's own level after "1" was written inverted: low.
        self.assertEqual([t for t in traced if t.startswith("write /sys/class/gpio/gpio8/value")][-1],
                         'write /sys/class/gpio/gpio8/value "1\\n"')

    def test_periphery_spi_and_i2c(self):
        seen = self.run_json(PERIPHERY_BUSES, "--i2c-device", "1:0x48:0A0B0C")
        self.assertEqual(seen["spi"], [0, 0, 0, 0])
        self.assertEqual(seen["i2c"], [0x0B, 0x0C])
        self.assertIn("spi /dev/spidev1.1 tx=0C010C01 rx=00000000 speed=0 bits=0", self.traced())
        self.assertIn("ioctl /dev/i2c-1 I2C_RDWR w@0x48=01 r@0x48=0B0C", self.traced())

    def test_spidev_read_and_write_past_its_buffer_fail(self):
        seen = self.run_json(SPIDEV_LIMIT)
        self.assertEqual(seen, {"read 4096": 4096, "write 4096": 4096,
                                "read 4097": "EMSGSIZE", "write 4097": "EMSGSIZE",
                                "read 65536": "EMSGSIZE", "write 65536": "EMSGSIZE"})

    def test_smbus_process_call_answers_with_the_device_word(self):
        r = vboard("--trace", self.trace(), "--i2c-device", "1:0x48:0A0B0C0D", "--", PYTHON, "-c", SMBUS_PROCESS_CALL)
        self.assertEqual(r.returncode, 0, r.stderr)
        # The word goes to registers 1 and 2; the answer is read from 3 on.
        self.assertEqual(r.stdout.splitlines(), ["0xd", "[10, 52, 18, 13]"])
        self.assertIn("ioctl /dev/i2c-1 I2C_SMBUS write proc-call 0x01 0D00", self.traced())


if __name__ == "__main__":
    vboard_run.main()
