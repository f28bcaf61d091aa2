"""Independent clients on vboard: Debian's python3-spidev and
python3-luma.led-matrix, which know nothing of the virtual board.

  python_clients.py VBOARD

python3-spidev's transfers (SPI_IOC_MESSAGE through xfer2, and through a
raw ioctl of two records; write() through writebytes; read() through
readbytes) show in the trace as they went; luma's max7219 device (4
cascaded modules, block_orientation=-90, rotate=2, LOAD on the SPI chip
select as luma wires it) draws a text, and the panel shows luma's own
canvas.
"""
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
import vboard_run  # noqa: E402
from vboard_run import PYTHON, VBOARD, gif_pictures, lines, panel_run  # noqa: E402

SPIDEV_SCRIPT = r"""
import array, ctypes, fcntl, spidev, struct
s = spidev.SpiDev()
s.open(1, 1)
s.max_speed_hz = 1000000
s.mode = 3
print(s.mode, s.max_speed_hz, s.bits_per_word, s.lsbfirst)
print(s.xfer2([0x0C, 0x01]))
s.writebytes([0x0F, 0x00])
print(s.readbytes(3))
# SPI_IOC_MESSAGE(2): two records of 32 bytes, their buffers in this process.
tx1 = ctypes.create_string_buffer(b"\x09\x00", 2)
tx2 = ctypes.create_string_buffer(b"\x0A\x07", 2)
rx2 = ctypes.create_string_buffer(2)
rx2.raw = b"\xff\xff"
def record(tx, rx, length, speed):
    return struct.pack("QQIIHBBBBBB", ctypes.addressof(tx), ctypes.addressof(rx) if rx else 0,
                       length, speed, 0, 8, 0, 0, 0, 0, 0)
records = bytearray(record(tx1, None, 2, 500000) + record(tx2, rx2, 2, 0))
SPI_IOC_MESSAGE_2 = (1 << 30) | (64 << 16) | (ord("k") << 8)
print(fcntl.ioctl(s.fileno(), SPI_IOC_MESSAGE_2, records), list(rx2.raw))
s.close()
"""

LUMA_SCRIPT = r"""
import sys
from PIL import Image, ImageDraw
from luma.core.interface.serial import spi, noop
from luma.core.legacy import text
from luma.core.legacy.font import proportional, CP437_FONT
from luma.led_matrix.device import max7219
device = max7219(spi(port=1, device=1, gpio=noop()), cascaded=4, block_orientation=-90, rotate=2)
device.persist = True  # the picture stays when the script ends
image = Image.new(device.mode, device.size)
draw = ImageDraw.Draw(image)
text(draw, (1, 0), sys.argv[2], fill="white", font=proportional(CP437_FONT))
draw.point((31, 7), fill="white")
device.display(image)
with open(sys.argv[1], "w") as out:
    for y in range(device.height):
        out.write("".join("#" if image.getpixel((x, y)) else "." for x in range(device.width)) + "\n")
"""


def vboard(*args, **kwargs):
    return subprocess.run([VBOARD, *args], capture_output=True, text=True, timeout=120, **kwargs)


class PythonClients(vboard_run.WorkTest):
    def test_spidev_transfers_are_traced_as_made(self):
        trace = self.path("trace")
        run = vboard("--no-view", "--trace", trace, "--", PYTHON, "-c", SPIDEV_SCRIPT)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.splitlines(),
                         ["3 1000000 8 False", "[0, 0]", "[0, 0, 0]", "4 [0, 0]"])
        calls = lines(trace)
        for line in [
            "open /dev/spidev1.1 rw",
            "ioctl /dev/spidev1.1 SPI_IOC_WR_MAX_SPEED_HZ 1000000",
            "ioctl /dev/spidev1.1 SPI_IOC_WR_MODE 3",
            "spi /dev/spidev1.1 tx=0C01 rx=0000 speed=1000000 bits=8",
            'write /dev/spidev1.1 "\\x0f\\x00"',
            'read /dev/spidev1.1 "\\x00\\x00\\x00"',
            "spi /dev/spidev1.1 tx=0900 rx=- speed=500000 bits=8",
            "spi /dev/spidev1.1 tx=0A07 rx=0000 speed=0 bits=8",
            "close /dev/spidev1.1",
        ]:
            self.assertIn(line, calls)
        # In the order made.
        self.assertLess(calls.index("spi /dev/spidev1.1 tx=0C01 rx=0000 speed=1000000 bits=8"),
                        calls.index('write /dev/spidev1.1 "\\x0f\\x00"'))
        self.assertEqual(calls[-1], "close /dev/spidev1.1")

    def test_luma_draws_its_canvas_on_the_panel(self):
        for words in ["Hi!", "42"]:
            with self.subTest(words=words):
                canvas = self.path("canvas")
                view = self.path("view")
                gif = self.path("panel.gif")
                drawn = panel_run(self, ["--cs-pin", "spi", "--gif", gif], [PYTHON, "-c", LUMA_SCRIPT, canvas, words],
                                  view)
                wanted = lines(canvas)
                self.assertIn("#", "".join(wanted))
                self.assertEqual(drawn, wanted)
                # The GIF: luma clears the panel, then sends its canvas; the
                # pictures between, half sent, are no frames.
                self.assertEqual(gif_pictures(gif), [["." * 32] * 8, wanted])


if __name__ == "__main__":
    vboard_run.main()
