"""Each frontend's hook file, called with that frontend's own arguments, on
the virtual board: the real ledscroll it starts scrolls the game's name on
vboard's panel, the hook returns while the scroll runs on, and the game's
end leaves the panel dark (the shutdown transfer last) with nothing left
running. The panel's pictures are those the chain latched (vboard's GIF),
compared with ledscroll-sim's: a busy machine draws them all the same.

  frontends_on_vboard.py VBOARD LEDSCROLL LEDSCROLL-SIM MARQUEE-HOOK HOOKS NEEDS-FUSE
"""
import json
import os
import subprocess
import sys
import tempfile

vboard, ledscroll, sim, hook, hooks, needs_fuse = map(os.path.abspath, sys.argv[1:7])
here = os.path.dirname(os.path.abspath(__file__))
skip = subprocess.run(["sh", needs_fuse], capture_output=True, text=True)
if skip.returncode == 77:
    print(skip.stdout.strip())
    sys.exit(77)

SHUTDOWN = "tx=0C000C000C000C00 "
work = tempfile.mkdtemp(prefix="hook-vboard-")
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def put(path, text=""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def gif_pictures(path):
    """The distinct pictures of a --gif file in turn, '#' for a lit LED and
    '.' for a dark one."""
    from PIL import Image
    dark = (0x2e, 0x16, 0x14)  # the GIF's dark LED; a dot's centre is 12 pixels in, 12 apart
    pictures = []
    with Image.open(path) as gif:
        for n in range(gif.n_frames):
            gif.seek(n)
            rgb = gif.convert("RGB")
            picture = "\n".join("".join("." if rgb.getpixel((12 + 12 * x, 12 + 12 * y)) == dark else "#"
                                         for x in range((gif.width - 12) // 12)) for y in range(8))
            if not pictures or pictures[-1] != picture:
                pictures.append(picture)
    return pictures


def shown_in_order(want, got):
    """'' when every picture of want is among got's, in order; else which not."""
    at = 0
    for n, picture in enumerate(want):
        while at < len(got) and got[at] != picture:
            at += 1
        if at == len(got):
            return f"picture {n} of {len(want)} not shown in order:\n{picture}"
    return ""


def sim_run(text, out_dir, n):
    """ledscroll-sim's pictures of one pass of text, and its SPI transfers."""
    gif, trace = os.path.join(out_dir, f"sim-{n}.gif"), os.path.join(out_dir, f"sim-{n}-trace")
    subprocess.run([sim, "--fast", "--no-view", "--gif", gif, "--trace", trace, "--", text, "1"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, check=True)
    with open(trace, encoding="utf-8") as f:
        return gif_pictures(gif), sum(1 for line in f if line.startswith("spi "))


def log_quoted(text):
    """A value as the hook's log quotes it."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def gamelist(*games):
    entries = "".join(f"\t<game>\n\t\t<path>{p}</path>\n\t\t<name>{n}</name>\n\t</game>\n" for p, n in games)
    return f'<?xml version="1.0"?>\n<gameList>\n{entries}</gameList>\n'


def run_case(name, texts, steps, files=None):
    """texts: the scroll's text for each start step, in order."""
    d = os.path.join(work, name)
    home, run, bin_dir = os.path.join(d, "home"), os.path.join(d, "run"), os.path.join(d, "bin")
    for p in (home, run, bin_dir):
        os.makedirs(p)
    os.symlink(ledscroll, os.path.join(bin_dir, "ledscroll"))
    os.symlink(hook, os.path.join(bin_dir, "marquee-hook"))
    # The scroll alone, running until it is ended; the log beside the case
    # (root's state is in the session's own /run).
    put(os.path.join(d, "marquee-hook.conf"), f"viewer = no\npasses = 100000\nlog = {d}/marquee-hook.log\n")
    for path, text in (files or {}).items():
        put(path.format(d=d, home=home), text.replace("{d}", d).replace("{home}", home))
    sims = [sim_run(t, d, n) for n, t in enumerate(texts)]
    session_steps, starts = [], 0
    for argv, starts_scroll in steps:
        wait = None
        if starts_scroll:
            wait = sims[starts][1]
            starts += 1
        session_steps.append({"argv": [a.format(d=d, home=home, hooks=hooks) for a in argv], "wait_spi": wait})
    put(os.path.join(d, "steps.json"), json.dumps(session_steps))
    env = dict(os.environ, PATH=bin_dir + ":/usr/bin:/bin", HOME=home, XDG_RUNTIME_DIR=run,
               MARQUEE_HOOK_CONFIG=os.path.join(d, "marquee-hook.conf"), MARQUEE_TEST_TAG=name + str(os.getpid()))
    trace, gif, results = os.path.join(d, "trace"), os.path.join(d, "panel.gif"), os.path.join(d, "results.json")
    done = subprocess.run([vboard, "--no-view", "--gif", gif, "--trace", trace, "--", "/usr/bin/python3",
                           os.path.join(here, "hook_session.py"), trace, os.path.join(d, "steps.json"), results],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, env=env, text=True)
    check(done.returncode == 0, f"{name}: vboard ran the session (status {done.returncode}) {done.stderr[-300:]}")
    if done.returncode != 0:
        return
    got = json.load(open(results, encoding="utf-8"))
    log = open(os.path.join(d, "marquee-hook.log"), encoding="utf-8").read() \
        if os.path.exists(os.path.join(d, "marquee-hook.log")) else ""
    starts = 0
    for (argv, starts_scroll), r in zip(steps, got):
        call = os.path.basename(argv[0]) + " " + " ".join(argv[1:2])
        check(r["status"] == 0, f"{name}: {call}: status {r['status']} {r['stderr']}")
        if starts_scroll:
            pass_spi = sims[starts][1]
            # The scroll runs until it is ended: a call that returned with it
            # running does not wait for the program.
            check(r["running"] == ["ledscroll"],
                  f"{name}: {call}: returned in {r['ms']} ms with its scroll running: {r['running']}")
            check(r["spi_reached"] >= r["spi_at_return"] + pass_spi and r["running_after_wait"] == ["ledscroll"],
                  f"{name}: {call}: the scroll ran on ({r['spi_reached']} transfers, {r['running_after_wait']})")
            check("game " + log_quoted(texts[starts]) in log, f"{name}: the log names the game \"{texts[starts]}\"")
            starts += 1
        else:
            check(r["running"] == [], f"{name}: {call}: nothing left running: {r['running']}")
    lines = [line for line in open(trace, encoding="utf-8", errors="replace") if line.startswith("spi ")]
    if texts:
        shown = gif_pictures(gif)
        for i, (want, _) in enumerate(sims):
            wrong = shown_in_order(want, shown) if len(want) > 1 else "no pictures from ledscroll-sim"
            check(wrong == "", f"{name}: the panel showed \"{texts[i]}\" {wrong}")
        check(bool(shown) and "#" not in shown[-1], f"{name}: the panel is dark at the end")
        check(bool(lines) and SHUTDOWN in lines[-1], f"{name}: the shutdown transfer came last")
        # Every scroll that was started was ended by its shutdown transfer.
        check(sum(SHUTDOWN in line for line in lines) == len(texts),
              f"{name}: one shutdown transfer per scroll ({sum(SHUTDOWN in line for line in lines)})")
    else:
        check(not lines, f"{name}: nothing was sent to the panel")


nes_rom = "{d}/RetroPie/roms/nes/Super Mario Bros. (USA).nes"
awkward_rom = "{d}/RetroPie/roms/arcade/It's \"Q\" & [b] Ünï (Europe) (Rev 1).zip"
gba_rom = "{d}/userdata/roms/gba/SpaceTwins.gba"
snes_rom = "{d}/recalbox/share/roms/snes/Pilotwings (USA).sfc"
md_rom = "{d}/ES-DE/ROMs/genesis/Sonic & Knuckles (World).md"
retroarch = "/opt/retropie/emulators/retroarch/bin/retroarch -L /opt/retropie/libretrocores/lr-fceumm/" \
    "fceumm_libretro.so --config /opt/retropie/configs/nes/retroarch.cfg \"%ROM%\""

cases = [
    # RetroPie: the name from the user's gamelist wins over the file name.
    ("retropie", ["Mario & Co"], [
        (["{hooks}/runcommand-onstart.sh", "nes", "lr-fceumm", nes_rom, retroarch], True),
        (["{hooks}/runcommand-onend.sh", "nes", "lr-fceumm", nes_rom, retroarch], False),
    ], {"{home}/.emulationstation/gamelists/nes/gamelist.xml": gamelist(
        ("./Duck Hunt (World).nes", "Duck Hunt"), ("./Super Mario Bros. (USA).nes", "Mario &amp; Co"))}),
    # No gamelist: the file name without its bracketed tags; quotes,
    # ampersand, brackets and non-ASCII letters as they are.
    ("retropie-file-name", ["It's \"Q\" & Ünï"], [
        (["{hooks}/runcommand-onstart.sh", "arcade", "lr-mame2003", awkward_rom, "mame \"%ROM%\""], True),
        (["{hooks}/runcommand-onend.sh", "arcade", "lr-mame2003", awkward_rom, "mame \"%ROM%\""], False),
    ], {awkward_rom: ""}),
    # Batocera, with the gamelist beside the ROMs.
    ("batocera", ["Space Twins"], [
        (["{hooks}/batocera-marquee.sh", "gameStart", "gba", "libretro", "mgba", gba_rom], True),
        (["{hooks}/batocera-marquee.sh", "gameStop", "gba", "libretro", "mgba", gba_rom], False),
    ], {"{d}/userdata/roms/gba/gamelist.xml": gamelist(("./SpaceTwins.gba", "Space Twins"))}),
    # Recalbox: the game's name from its state file.
    ("recalbox", ["Pilot Wings"], [
        (["{hooks}/recalbox-marquee[rungame,endgame](sync).sh", "-action", "rungame", "-statefile",
          "{d}/es_state.inf", "-param", snes_rom], True),
        (["{hooks}/recalbox-marquee[rungame,endgame](sync).sh", "-action", "endgame", "-statefile",
          "{d}/es_state.inf", "-param", snes_rom], False),
    ], {"{d}/es_state.inf": "Version=2.0\nAction=rungame\nSystem=Super Nintendo\nSystemId=snes\n"
                            "Game=Pilot Wings\nGamePath=" + snes_rom + "\nIsFolder=0\n"}),
    # ES-DE: ROM, name, system and more; the extra ones ignored.
    ("esde", ["Sonic & Knuckles"], [
        (["{hooks}/esde-game-start.sh", md_rom, "Sonic & Knuckles", "genesis", "Sega Genesis"], True),
        (["{hooks}/esde-game-end.sh", md_rom, "Sonic & Knuckles", "genesis", "Sega Genesis"], False),
    ]),
    # A second start ends the first scroll; the stop leaves nothing.
    ("start-start-stop", ["AB", "CD"], [
        (["{hooks}/batocera-marquee.sh", "gameStart", "nes", "libretro", "fceumm", "{d}/roms/nes/AB.nes"], True),
        (["{hooks}/batocera-marquee.sh", "gameStart", "nes", "libretro", "fceumm", "{d}/roms/nes/CD.nes"], True),
        (["{hooks}/batocera-marquee.sh", "gameStop", "nes", "libretro", "fceumm", "{d}/roms/nes/CD.nes"], False),
    ]),
    # RetroPie's launch menu left without playing: an end without a start.
    ("stop-without-start", [], [
        (["{hooks}/runcommand-onend.sh", "nes", "lr-fceumm", nes_rom, retroarch], False),
    ]),
]

for case in cases:
    run_case(*case)
print(f"{len(failures)} failed; files in {work}" if failures else "all passed")
if not failures:
    subprocess.run(["rm", "-rf", work])
sys.exit(1 if failures else 0)
