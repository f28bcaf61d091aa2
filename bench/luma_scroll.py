"""luma.led_matrix's max7219 scrolling a text as ledscroll does: the text's
columns rotated one to the left per step, 8 columns a character, PASSES
times round, a 30 ms pause after each step, on 4 modules latched by the
SPI device's own chip select (luma's wiring).

  luma_scroll.py TEXT PASSES

Prints the CPU time the steps took, in seconds (user + system, then user
alone), and the steps drawn: the set-up (imports, the device's opening) is
left out.
"""
import resource
import sys
import time

from luma.core.interface.serial import noop, spi
from luma.core.legacy import text
from luma.core.legacy.font import CP437_FONT
from luma.led_matrix.device import max7219
from PIL import Image, ImageDraw


def cpu():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime, usage.ru_utime


def main():
    words, passes = sys.argv[1], int(sys.argv[2])
    device = max7219(spi(port=1, device=1, gpio=noop()), cascaded=4, block_orientation=-90, rotate=2)
    width = max(8 * len(words), device.width)
    # The text twice over, so that any window of the panel's width is one crop.
    strip = Image.new(device.mode, (2 * width, device.height))
    draw = ImageDraw.Draw(strip)
    for at in (0, width):
        text(draw, (at, 0), words, fill="white", font=CP437_FONT)
    start = cpu()
    steps = 0
    for _ in range(passes):
        for step in range(8 * len(words)):
            device.display(strip.crop((step, 0, step + device.width, device.height)))
            steps += 1
            time.sleep(0.03)
    end = cpu()
    print(f"{end[0] - start[0]:.6f} {end[1] - start[1]:.6f} {steps}")


main()
