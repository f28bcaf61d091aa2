"""Each frontend's hook file, called with that frontend's own arguments, on
the virtual board: the real ledscroll it starts scrolls the game's name on
vboard's panel, the hook returns while the scroll runs on, and the game's
end leaves the panel dark (the shutdown transfer last) with nothing left
running.

  frontends_on_vboard.py VBOARD LEDSCROLL LEDSCROLL-SIM MARQUEE-HOOK HOOKS PANEL-FRAMES NEEDS-FUSE
"""
import json
import os
import subprocess
import sys
import tempfile

vboard, ledscroll, sim, hook, hooks, panel_frames, needs_fuse = map(os.path.abspath, sys.argv[1:8])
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


def sim_run(text, out_dir):
    """ledscroll-sim's pictures of one pass of text, and its SPI transfers."""
    view, trace = os.path.join(out_dir, "sim-view"), os.path.join(out_dir, "sim-trace")
    with open(view, "w") as out:
        subprocess.run([sim, "--fast", "--view", "--trace", trace, "--", text, "1"], stdout=out,
                       stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, check=True)
    with open(trace, encoding="utf-8") as f:
        return view, sum(1 for line in f if line.startswith("spi "))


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
    put(os.path.join(d, "marquee-hook.conf"), "# the scroll alone, long enough to be stopped\nviewer = no\npasses = 3\n")
    for path, text in (files or {}).items():
        put(path.format(d=d, home=home), text)
    sims = [sim_run(t, d) for t in texts]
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
    trace, view, results = os.path.join(d, "trace"), os.path.join(d, "view"), os.path.join(d, "results.json")
    with open(view, "w") as out:
        done = subprocess.run([vboard, "--view", "--trace", trace, "--", "/usr/bin/python3",
                               os.path.join(here, "hook_session.py"), trace, os.path.join(d, "steps.json"), results],
                              stdout=out, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, env=env, text=True)
    check(done.returncode == 0, f"{name}: vboard ran the session (status {done.returncode}) {done.stderr[-300:]}")
    if done.returncode != 0:
        return
    got = json.load(open(results, encoding="utf-8"))
    log = open(os.path.join(run, "marquee-hook", "marquee-hook.log"), encoding="utf-8").read() \
        if os.path.exists(os.path.join(run, "marquee-hook", "marquee-hook.log")) else ""
    starts = 0
    for (argv, starts_scroll), r in zip(steps, got):
        call = os.path.basename(argv[0]) + " " + " ".join(argv[1:2])
        check(r["status"] == 0, f"{name}: {call}: status {r['status']} {r['stderr']}")
        if starts_scroll:
            pass_spi = sims[starts][1]
            check(r["running"] == ["ledscroll"], f"{name}: {call}: returned with one ledscroll running: {r['running']}")
            # Returned before the scroll has shown its text once: the hook
            # does not wait for the program.
            check(r["spi_at_return"] - r["spi_before"] < pass_spi,
                  f"{name}: {call}: returned in {r['ms']} ms, before the first pass had been sent "
                  f"({r['spi_at_return'] - r['spi_before']} of {pass_spi} transfers)")
            check(r["spi_reached"] >= r["spi_before"] + pass_spi and r["running_after_wait"] == ["ledscroll"],
                  f"{name}: {call}: the scroll ran on ({r['spi_reached']} transfers, {r['running_after_wait']})")
            check(f'game "{texts[starts]}"' in log, f"{name}: the log names the game \"{texts[starts]}\"")
            starts += 1
        else:
            check(r["running"] == [], f"{name}: {call}: nothing left running: {r['running']}")
    lines = [line for line in open(trace, encoding="utf-8", errors="replace") if line.startswith("spi ")]
    if texts:
        for i, (sim_view, _) in enumerate(sims):
            shown = subprocess.run([sys.executable, panel_frames, "subsequence", sim_view, view], capture_output=True,
                                   text=True)
            check(shown.returncode == 0, f"{name}: the panel showed \"{texts[i]}\" {shown.stderr.strip()}")
        last = subprocess.run([sys.executable, panel_frames, "last", view], capture_output=True, text=True)
        check(last.returncode == 0 and "#" not in last.stdout, f"{name}: the panel is dark at the end")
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
