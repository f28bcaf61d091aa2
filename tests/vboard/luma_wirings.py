"""luma.led_matrix's max7219 (Debian's python3-luma.led-matrix) with each of
its block_orientation, rotate and blocks_arranged_in_reverse_order settings,
on the virtual panel wired as that setting is for.

  luma_wirings.py VBOARD

luma's block_orientation and blocks_arranged_in_reverse_order say how the
modules are wired, rotate how the panel is mounted. Each setting draws the
same kind of picture on luma's canvas; on the panel of the wiring it is for
(vboard's --module-rotation, --chain-input, --panel-rotation), the panel
shows the canvas as drawn, in the terminal view and in the GIF. rotate 1
and 3 are for a panel mounted as a column: the row of modules wired as
rotate 0 is for shows the canvas turned a quarter turn, and reads upright
once mounted so. On the
default panel the same setting shows something else, but for the settings
that are for the default wiring.
"""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
VBOARD = sys.argv.pop(1) if len(sys.argv) > 1 else None
PYTHON = "/usr/bin/python3"  # Debian's, where luma is

LUMA_SCRIPT = r"""
import sys
from PIL import Image, ImageDraw
from luma.core.interface.serial import spi, noop
from luma.core.legacy import text
from luma.core.legacy.font import proportional, CP437_FONT
from luma.led_matrix.device import max7219
out, orientation, rotate, reverse = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == "1"
device = max7219(spi(port=1, device=1, gpio=noop()), cascaded=4, block_orientation=orientation,
                 rotate=rotate, blocks_arranged_in_reverse_order=reverse)
device.persist = True  # the picture stays when the script ends
image = Image.new(device.mode, device.size)
draw = ImageDraw.Draw(image)
# Letters no turn or mirror maps onto themselves, one to a module.
for i, letter in enumerate("F7Jq"):
    text(draw, (1 + 8 * i, 0) if device.width > device.height else (1, 8 * i), letter, fill="white",
         font=proportional(CP437_FONT))
draw.point((device.width - 1, device.height - 1), fill="white")
device.display(image)
with open(out, "w") as f:
    for y in range(device.height):
        f.write("".join("#" if image.getpixel((x, y)) else "." for x in range(device.width)) + "\n")
"""

# block_orientation and blocks_arranged_in_reverse_order: the modules'
# --module-rotation and --chain-input. rotate 2 adds --panel-rotation 180.
# luma has no setting for mirrored modules.
WIRING = {
    (0, False): ("270", "left"),
    (0, True): ("270", "right"),
    (90, False): ("0", "left"),
    (90, True): ("0", "right"),
    (-90, False): ("180", "left"),
    (-90, True): ("180", "right"),
    (180, False): ("90", "left"),
    (180, True): ("90", "right"),
}
# The default wiring: chain input right, modules as they are.
DEFAULT = ("0", "right", "0")


def panel_keys(orientation, rotate, reverse):
    """module-rotation, chain-input, panel-rotation of the panel the setting draws upright on."""
    # luma 1.7.0 draws block_orientation=0 with rotate=0 as if the blocks
    # were in order whatever blocks_arranged_in_reverse_order says.
    if orientation == 0 and rotate == 0:
        reverse = False
    rotation, chain = WIRING[(orientation, reverse)]
    return rotation, chain, "180" if rotate == 2 else "0"


def turned(picture, quarters):
    """The picture (rows of characters) turned quarters times a quarter turn clockwise."""
    for _ in range(quarters % 4):
        picture = ["".join(picture[len(picture) - 1 - r][c] for r in range(len(picture)))
                   for c in range(len(picture[0]))]
    return picture


def lines(path):
    with open(path) as f:
        return f.read().splitlines()


def last_gif_picture(path):
    from PIL import Image
    dark = (0x2e, 0x16, 0x14)  # sim::PanelGif's dark LED; a dot's centre is 6 pixels in
    with Image.open(path) as gif:
        gif.seek(gif.n_frames - 1)
        rgb = gif.convert("RGB")
        columns = (gif.width - 12) // 12
        return ["".join("." if rgb.getpixel((12 + 12 * x, 12 + 12 * y)) == dark else "#" for x in range(columns))
                for y in range(8)]


class LumaWirings(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)

    def path(self, name):
        return os.path.join(self.work.name, name)

    def draw(self, keys, orientation, rotate, reverse):
        """What luma drew on its canvas, and the panel wired by keys in the view and the GIF."""
        rotation, chain, mounting = keys
        canvas, view, gif = self.path("canvas"), self.path("view"), self.path("panel.gif")
        with open(view, "w") as out:
            run = subprocess.run([VBOARD, "--view", "--cs-pin", "spi", "--gif", gif, "--module-rotation", rotation,
                                  "--chain-input", chain, "--panel-rotation", mounting, "--", PYTHON, "-c",
                                  LUMA_SCRIPT, canvas, str(orientation), str(rotate), "1" if reverse else "0"],
                                 stdout=out, stderr=subprocess.PIPE, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        panel = subprocess.run([sys.executable, os.path.join(HERE, "panel_frames.py"), "last", view],
                               capture_output=True, text=True)
        self.assertEqual(panel.returncode, 0, "no panel drawn")
        return lines(canvas), [row.replace(" ", "") for row in panel.stdout.splitlines()], last_gif_picture(gif)

    def test_each_setting_reads_upright_on_its_panel(self):
        for orientation in (0, 90, -90, 180):
            for rotate in range(4):
                for reverse in (False, True):
                    with self.subTest(block_orientation=orientation, rotate=rotate, reverse=reverse):
                        keys = panel_keys(orientation, rotate, reverse)
                        canvas, view, gif = self.draw(keys, orientation, rotate, reverse)
                        self.assertEqual(len(canvas), 8 if rotate % 2 == 0 else 32)
                        # A column: the row of modules shows it turned as
                        # luma turns it (rotate 1 a quarter clockwise, 3 three).
                        quarters = rotate if rotate % 2 else 0
                        self.assertEqual(view, turned(canvas, quarters), f"panel {keys}")
                        self.assertEqual(gif, turned(canvas, quarters), f"panel {keys}")

                        canvas, view, gif = self.draw(DEFAULT, orientation, rotate, reverse)
                        if keys in (DEFAULT, ("180", "left", "180")):
                            self.assertEqual(view, turned(canvas, quarters))
                        else:
                            self.assertNotEqual(view, turned(canvas, quarters))
    def test_other_words_are_refused_before_the_command_runs(self):
        marker = self.path("ran")
        for option, word, why in [("--module-rotation", "45", "needs 0, 90, 180 or 270"),
                                  ("--module-mirror", "true", "needs no or yes"),
                                  ("--chain-input", "top", "needs right or left"),
                                  ("--panel-rotation", "90", "needs 0 or 180")]:
            with self.subTest(option=option, word=word):
                run = subprocess.run([VBOARD, option, word, "--", "touch", marker], capture_output=True, text=True,
                                     timeout=120)
                self.assertEqual(run.returncode, 2)
                self.assertTrue(run.stderr.startswith(f"vboard: {option} {why}\n"), run.stderr)
                self.assertIn("usage: vboard", run.stderr)
                self.assertFalse(os.path.exists(marker))


if __name__ == "__main__":
    if not os.access("/dev/fuse", os.R_OK | os.W_OK):
        print("SKIP: no /dev/fuse on this machine")
        sys.exit(77)
    if os.geteuid() != 0 and subprocess.run(["unshare", "-Ur", "true"], capture_output=True).returncode != 0:
        print("SKIP: not root, and no user namespaces")
        sys.exit(77)
    unittest.main()
