#!/usr/bin/env python3
"""Build max7219/max7219_font.cpp from the ASCII-art fonts in tools/fonts/.

Usage: python3 tools/fontgen.py [--check] [-o FILE]
       python3 tools/fontgen.py --preview TEXT [--font small|large]

Without options both fonts are validated and the C++ file is written.
--check only validates and compares with the file on disk (exit 1 if stale).
--preview prints TEXT as '#'/'.' rows, rendered from the encoded tables.

Art format: a "code N label" line, then 8 rows, '#' lit and '.' dark;
label is the character in quotes for 32-126, a name otherwise. Lines
starting with // are comments. Encoding: one byte per column, left column
first, bit 0 = top row.
"""

import argparse
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GLYPHS = 128
ROWS = 8

# Glyphs allowed (and required) to reach row 7: descenders and the
# up-down arrow on a base.
ROW7 = {ord(c) for c in ",;_gjpqy"} | {23}
# Large glyphs allowed to use column 7.
COL7 = {ord("*"), ord("_")}

# Vertical extent (top row, bottom row) every glyph of a group must have.
METRICS = [
    ("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 0, 6),
    ("bdfhiklt", 0, 6),
    ("acemnorsuvwxz", 2, 6),
    ("gpqy", 2, 7),
    ("j", 0, 7),
]

# Glyphs that must come out exactly: code -> (small bytes, large bytes).
SAMPLES = {
    33: ("00 00 06 5F 06 00", "00 00 06 5F 5F 06 00 00"),
    48: ("00 3E 51 49 45 3E", "3E 7F 59 4D 47 7F 3E 00"),
    65: ("00 7E 11 11 11 7E", "7C 7E 13 13 7E 7C 00 00"),
    97: ("00 20 54 54 54 78", "20 74 54 54 3C 78 40 00"),
}
# Large 'A' as row bytes, leftmost column in the MSB.
LARGE_A_ROWS = [0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00]

HEADER = re.compile(r"code (\d+) (.+)")


class FontError(Exception):
    pass


class Glyph:
    def __init__(self, code, label, rows, where):
        self.code = code
        self.label = label
        self.rows = rows  # ROWS strings of '#'/'.'
        self.where = where  # "file:line" of the header

    def lit(self, r, c):
        return self.rows[r][c] == "#"

    def name(self):
        return "%d %s" % (self.code, self.label)


class Font:
    def __init__(self, key, art, table, width, bold):
        self.key = key  # "small" or "large"
        self.art = art
        self.table = table
        self.width = width
        self.bold = bold
        self.glyphs = []

    def encode(self):
        """Column bytes of all glyphs, in code order."""
        out = []
        for g in self.glyphs:
            for c in range(self.width):
                out.append(sum(1 << r for r in range(ROWS) if g.lit(r, c)))
        return out


def expected_label(code):
    if 32 <= code <= 126:
        return "'%s'" % chr(code)
    return None


def parse(font):
    path = font.art
    rel = os.path.relpath(path, ROOT)
    try:
        with open(path, encoding="ascii") as f:
            lines = f.read().splitlines()
    except (OSError, UnicodeDecodeError) as e:
        raise FontError("%s: %s" % (rel, e))
    errors = []
    i = 0
    while i < len(lines):
        line = lines[i].rstrip()
        i += 1
        if not line or line.startswith("//"):
            continue
        where = "%s:%d" % (rel, i)
        m = HEADER.fullmatch(line)
        if not m:
            errors.append("%s: expected 'code N label', got %r" % (where, line))
            continue
        code, label = int(m.group(1)), m.group(2)
        want = len(font.glyphs)
        if code != want:
            errors.append("%s: code %d out of order, expected %d" % (where, code, want))
        exp = expected_label(code)
        if exp is not None and label != exp:
            errors.append("%s: label for code %d must be %s" % (where, code, exp))
        if exp is None and not re.fullmatch(r"[a-z][a-z-]*", label):
            errors.append("%s: label for code %d must be a lower-case name" % (where, code))
        rows = [l.rstrip() for l in lines[i:i + ROWS]]
        i += ROWS
        for r, row in enumerate(rows):
            if len(row) != font.width or set(row) - set("#."):
                errors.append("%s: row %d of code %d must be %d of '#'/'.', got %r"
                              % (where, r, code, font.width, row))
        if len(rows) != ROWS:
            errors.append("%s: code %d has %d rows, expected %d" % (where, code, len(rows), ROWS))
        font.glyphs.append(Glyph(code, label, rows, where))
    if not errors and len(font.glyphs) != GLYPHS:
        errors.append("%s: %d glyphs, expected %d" % (rel, len(font.glyphs), GLYPHS))
    if errors:
        raise FontError("\n".join(errors))


def extent(g):
    rows = [r for r in range(ROWS) if "#" in g.rows[r]]
    return (rows[0], rows[-1]) if rows else None


def run_lengths(row):
    """Length of the horizontal run each column belongs to (0 if dark)."""
    out = [0] * len(row)
    c = 0
    while c < len(row):
        if row[c] != "#":
            c += 1
            continue
        end = c
        while end < len(row) and row[end] == "#":
            end += 1
        for k in range(c, end):
            out[k] = end - c
        c = end
    return out


def check_strokes(g):
    """Bold strokes: no one-pixel-wide runs, except the point of a V
    (a lone pixel ending a run of three or more above or below it)."""
    runs = [run_lengths(row) for row in g.rows]

    def run(r, c):
        return runs[r][c] if 0 <= r < ROWS else 0

    bad = []
    for r in range(ROWS):
        for c in range(len(g.rows[r])):
            if runs[r][c] != 1:
                continue
            up, down = run(r - 1, c), run(r + 1, c)
            if not ((up >= 3 and not down) or (down >= 3 and not up)):
                bad.append("(%d,%d)" % (r, c))
    return bad


def validate(font):
    errors = []
    for g in font.glyphs:
        def err(msg):
            errors.append("%s: %s glyph %s: %s" % (g.where, font.key, g.name(), msg))

        ext = extent(g)
        if g.code in (0, 32):
            if ext:
                err("must be blank")
            continue
        if not ext:
            err("is blank")
            continue
        if font.key == "small" and any(g.lit(r, 0) for r in range(ROWS)):
            err("column 0 must stay blank")
        if font.key == "large" and g.code not in COL7 and any(g.lit(r, 7) for r in range(ROWS)):
            err("column 7 must stay blank")
        if g.code in ROW7 and ext[1] != 7:
            err("descender must reach row 7")
        if g.code not in ROW7 and ext[1] == 7:
            err("only descenders may use row 7")
        for chars, top, bottom in METRICS:
            if chr(g.code) in chars and ext != (top, bottom):
                err("spans rows %d-%d, must span %d-%d" % (ext + (top, bottom)))
        if font.bold and 33 <= g.code <= 126:
            bad = check_strokes(g)
            if bad:
                err("one-pixel strokes at (row,col) " + " ".join(bad))
    if errors:
        raise FontError("\n".join(errors))


def check_samples(small, large):
    errors = []
    for code, pair in SAMPLES.items():
        for key, data, width, want in zip(("small", "large"), (small, large), (6, 8), pair):
            got = " ".join("%02X" % b for b in data[code * width:(code + 1) * width])
            if got != want:
                errors.append("sample %d %r in %s: got %s, want %s"
                              % (code, chr(code), key, got, want))
    cols = large[65 * 8:66 * 8]
    rows = [sum(((cols[c] >> r) & 1) << (7 - c) for c in range(8)) for r in range(ROWS)]
    if rows != LARGE_A_ROWS:
        errors.append("large 'A' rows: got %s" % " ".join("%02X" % b for b in rows))
    if errors:
        raise FontError("\n".join(errors))


def comment(g):
    return "// %d %s" % (g.code, g.label)


def render_cpp(fonts):
    out = [
        "// Generated by tools/fontgen.py from tools/fonts/*.txt; do not edit.",
        "// One byte per column, left column first; bit 0 is the top row.",
        "#include \"max7219.h\"",
    ]
    notes = {
        "small": "// 5x7 glyphs in 6 columns; column 0 is the gap between characters.",
        "large": "// Bold 8x8 glyphs, normally in columns 0-6.",
    }
    for font in fonts:
        data = font.encode()
        out += ["", notes[font.key],
                "const unsigned char %s[%d] = {" % (font.table, len(data))]
        for g in font.glyphs:
            chunk = data[g.code * font.width:(g.code + 1) * font.width]
            out.append("    " + ", ".join("0x%02X" % b for b in chunk) + ",  " + comment(g))
        out.append("};")
    return "\n".join(out) + "\n"


def preview(font, data, text):
    lines = [""] * ROWS
    for ch in text:
        code = ord(ch)
        if code >= GLYPHS:
            raise FontError("preview: %r is outside 0-127" % ch)
        cols = data[code * font.width:(code + 1) * font.width]
        for r in range(ROWS):
            lines[r] += "".join("#" if (b >> r) & 1 else "." for b in cols)
    return "\n".join(lines)


def load():
    small = Font("small", os.path.join(ROOT, "tools/fonts/small.txt"), "ucSmallFont", 6, False)
    large = Font("large", os.path.join(ROOT, "tools/fonts/large.txt"), "ucFont", 8, True)
    errors = []
    for font in (small, large):
        try:
            parse(font)
            validate(font)
        except FontError as e:
            errors.append(str(e))
    if errors:
        raise FontError("\n".join(errors))
    check_samples(small.encode(), large.encode())
    return small, large


def main(argv):
    ap = argparse.ArgumentParser(description="Generate the ledscroll font tables.")
    ap.add_argument("-o", "--output", default=os.path.join(ROOT, "max7219/max7219_font.cpp"))
    ap.add_argument("--check", action="store_true", help="fail if OUTPUT is stale")
    ap.add_argument("--preview", metavar="TEXT", help="print TEXT instead of writing")
    ap.add_argument("--font", choices=("small", "large"), help="font to preview (default both)")
    args = ap.parse_args(argv)
    try:
        small, large = load()
        if args.preview is not None:
            shown = [f for f in (small, large) if args.font in (None, f.key)]
            print("\n\n".join(preview(f, f.encode(), args.preview) for f in shown))
            return 0
        text = render_cpp((small, large))
        if args.check:
            try:
                with open(args.output) as f:
                    current = f.read()
            except OSError:
                current = None
            if current != text:
                raise FontError("%s is out of date; run tools/fontgen.py" % args.output)
            return 0
        with open(args.output, "w") as f:
            f.write(text)
        return 0
    except FontError as e:
        for line in str(e).splitlines():
            print("fontgen: error: " + line, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
