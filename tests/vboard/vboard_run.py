"""What the Python tests beside this file share: the vboard they run (the
first argument, taken off sys.argv when this is imported so that unittest
sees only its own), the panel it draws read back from the terminal view and
from the GIF, and the skip where vboard cannot run.
"""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
VBOARD = sys.argv.pop(1) if len(sys.argv) > 1 else None
PYTHON = "/usr/bin/python3"  # Debian's, where the client libraries are


def lines(path):
    with open(path) as f:
        return f.read().splitlines()


def panel_run(test, options, command, view):
    """vboard --view OPTIONS -- COMMAND, its output in the file view: the last
    picture drawn there, '#' for a lit LED and '.' for a dark one. Fails test
    where the run fails or draws no panel."""
    with open(view, "w") as out:
        run = subprocess.run([VBOARD, "--view", *options, "--", *command], stdout=out, stderr=subprocess.PIPE,
                             text=True, timeout=120)
    test.assertEqual(run.returncode, 0, run.stderr)
    panel = subprocess.run([sys.executable, os.path.join(HERE, "panel_frames.py"), "last", view],
                           capture_output=True, text=True)
    test.assertEqual(panel.returncode, 0, "no panel drawn")
    return [row.replace(" ", "") for row in panel.stdout.splitlines()]


def gif_pictures(path):
    """Each frame of a --gif file, '#' for a lit LED and '.' for a dark one."""
    from PIL import Image
    dark = (0x2e, 0x16, 0x14)  # sim::PanelGif's dark LED; a dot's centre is 6 pixels in
    pictures = []
    with Image.open(path) as gif:
        for n in range(gif.n_frames):
            gif.seek(n)
            rgb = gif.convert("RGB")
            columns = (gif.width - 12) // 12
            pictures.append(["".join("." if rgb.getpixel((12 + 12 * x, 12 + 12 * y)) == dark else "#"
                                     for x in range(columns)) for y in range(8)])
    return pictures


def main():
    """unittest's main, or status 77 (skipped) where vboard cannot run."""
    if not os.access("/dev/fuse", os.R_OK | os.W_OK):
        print("SKIP: no /dev/fuse on this machine")
        sys.exit(77)
    if os.geteuid() != 0 and subprocess.run(["unshare", "-Ur", "true"], capture_output=True).returncode != 0:
        print("SKIP: not root, and no user namespaces")
        sys.exit(77)
    unittest.main()


class WorkTest(unittest.TestCase):
    """A test with a directory of its own, removed after it."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)

    def path(self, name):
        return os.path.join(self.work.name, name)
