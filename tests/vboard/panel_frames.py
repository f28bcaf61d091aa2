"""The panel pictures a --view run drew, read back from its output.

  panel_frames.py subsequence SIM-OUTPUT VBOARD-OUTPUT
      every picture of the first, in order, is among those of the second
  panel_frames.py last OUTPUT
      prints the last picture, '#' for a lit LED and '.' for a dark one
"""
import re
import sys

ROW = re.compile(r"^  ((?:\x1b\[[0-9;]*m[\u25cf\u00b7]\x1b\[0m)+ )+$")


def frames(path):
    text = open(path, encoding="utf-8").read().replace("\x1b[8F", "\n")
    rows = []
    for line in text.split("\n"):
        if ROW.match(line):
            rows.append("".join("#" if c == "\u25cf" else "." if c == "\u00b7" else " " if c == " " else ""
                                for c in re.sub(r"\x1b\[[0-9;]*m", "", line)).strip())
    pictures = ["\n".join(rows[i:i + 8]) for i in range(0, len(rows) - len(rows) % 8, 8)]
    # The distinct pictures, as a viewer saw them change.
    return [p for i, p in enumerate(pictures) if i == 0 or p != pictures[i - 1]]


def main():
    if sys.argv[1] == "subsequence":
        want, got = frames(sys.argv[2]), frames(sys.argv[3])
        if len(want) < 2:
            print("no pictures drawn by the simulator", file=sys.stderr)
            return 1
        at = 0
        for n, picture in enumerate(want):
            while at < len(got) and got[at] != picture:
                at += 1
            if at == len(got):
                print(f"picture {n} of {len(want)} not drawn in order:\n{picture}", file=sys.stderr)
                return 1
        return 0
    pictures = frames(sys.argv[2])
    if not pictures:
        return 1
    print(pictures[-1])
    return 0


sys.exit(main())
