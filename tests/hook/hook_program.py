"""marquee-hook as the frontends call it, with stand-ins for ledscroll and
marqueeview that record what they were given and stay until they are ended:
the frontends' escaped ROM paths, where the state is kept for root and for
a user, programs found through relative PATH entries, configurations and
gamelists that are no regular files (or too large), the log while the
programs run, and parallel starts.

  hook_program.py MARQUEE-HOOK HOOK-FILES [measure|sanitized]

With "sanitized" (a build with a sanitizer, whose allocator and shadow
memory are not the hook's) the hook's memory is not measured.

As root it runs in a mount namespace of its own with /run and /tmp its
own, and the user's cases as user nobody; otherwise the cases that need
those are skipped, each with its reason.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

hook, hooks = sys.argv[1], os.path.abspath(sys.argv[2])
MEASURE = (sys.argv[3:] or ["measure"])[0] == "measure"
if not os.path.isabs(hook) and os.sep in hook:
    hook = os.path.abspath(hook)
ROOT = os.geteuid() == 0
if ROOT and not os.environ.get("HOOK_PROGRAM_PRIVATE"):
    os.environ["HOOK_PROGRAM_PRIVATE"] = "1"
    os.execvp("unshare", ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                          "mount -t tmpfs -o mode=0755 run /run && mount -t tmpfs -o mode=1777 tmp /tmp && "
                          "exec \"$0\" \"$@\"", sys.executable, *sys.argv])

NOBODY = 65534
USER = NOBODY if ROOT else os.geteuid()
STAMP = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d ")
# In the current directory (the build tree's), which outlives the
# namespace's /tmp, so a failure's files can be looked at.
work = tempfile.mkdtemp(prefix="hook-program-", dir=os.getcwd())
os.chmod(work, 0o755)
failures = []
tags = []


def check(ok, what, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else "\n     " + str(detail)[-2000:]))
    if not ok:
        failures.append(what)


def skip(what, why):
    print(f"skip {what}: {why}")


def wait_for(cond, timeout=120):
    """Until cond() holds, or False after a generous deadline."""
    deadline = time.monotonic() + timeout
    while not cond():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def read(path, mode="r"):
    try:
        with open(path, mode, **({} if "b" in mode else {"encoding": "utf-8", "errors": "replace"})) as f:
            return f.read()
    except OSError:
        return b"" if "b" in mode else ""


def put(path, text=""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


STANDIN = r"""#!/usr/bin/python3
# A stand-in for the program, which never forks (so no process of its name
# but its own is ever seen): what it was given (NUL after each argument), a
# line of output, then what the case asks of it; it stays until SIGTERM,
# which it reports and dies of.
import os, signal, sys
name = os.path.basename(sys.argv[0])
where = os.path.join(os.environ["STANDIN_DIR"], name + ".args")
with open(where + ".new", "wb") as f:
    f.write(b"".join(os.fsencode(a) + b"\0" for a in sys.argv[1:]))
os.rename(where + ".new", where)


def ended(number, frame):
    print(name + " got TERM", flush=True)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    os.kill(os.getpid(), signal.SIGTERM)


signal.signal(signal.SIGTERM, ended)
print(f"{name} stand-in {os.getpid()} running", flush=True)
@MODE@
while True:
    signal.pause()
"""
# What a stand-in does after its first line.
FLOOD = ("line = b'a line of a program that prints a lot\\n'\n"
         "for n in range(5000000 // len(line)):\n    sys.stdout.buffer.write(line)\n"
         "print('flooded', flush=True)")
EXIT_3 = "sys.exit(3)"


class Case:
    """A directory of the case's own: stand-ins on PATH, ROMs, a home, a
    runtime directory, a configuration; the environment that names them.
    The user's cases run as USER, root's as root."""

    def __init__(self, name, config="viewer = no\n", modes=None, as_root=False):
        self.name, self.as_root = name, as_root
        self.dir = os.path.join(work, name)
        self.bin, self.home, self.run = (os.path.join(self.dir, d) for d in ("bin", "home", "run"))
        for d in (self.bin, self.home, self.run):
            os.makedirs(d)
        for program in ("ledscroll", "marqueeview"):
            path = os.path.join(self.bin, program)
            put(path, STANDIN.replace("@MODE@", (modes or {}).get(program, "")))
            os.chmod(path, 0o755)
        self.conf = os.path.join(self.dir, "hook.conf")
        put(self.conf, config)
        self.tag = f"{name}-{os.getpid()}"
        tags.append(self.tag)
        self.env = {"PATH": self.bin + ":/usr/bin:/bin", "HOME": self.home, "XDG_RUNTIME_DIR": self.run,
                    "MARQUEE_HOOK_CONFIG": self.conf, "STANDIN_DIR": self.dir, "MARQUEE_TEST_TAG": self.tag,
                    "LANG": "C.UTF-8"}
        os.chmod(self.run, 0o700)
        if not as_root:
            for top, dirs, files in os.walk(self.dir):
                for p in [top] + [os.path.join(top, n) for n in dirs + files]:
                    os.lchown(p, USER, USER)

    @property
    def state(self):
        return "/run/marquee-hook" if self.as_root else os.path.join(self.run, "marquee-hook")

    def own(self, path):
        """A file or directory made by the test, handed to the case's user."""
        if not self.as_root:
            os.lchown(path, USER, USER)
        return path

    def rom(self, relative, gif=False):
        path = os.path.join(self.dir, "roms", relative)
        put(path)
        if gif:
            put(os.path.splitext(path)[0] + ".gif", "GIF89a")
        return path

    def command(self, argv):
        """argv run as the case's user."""
        if not self.as_root and ROOT:
            return ["setpriv", f"--reuid={USER}", f"--regid={USER}", "--clear-groups", "--"] + argv
        return argv

    def hook(self, *args, env=None, cwd=None, hook_file=None, bash=False, timeout=240, preexec=None):
        """Runs marquee-hook (or a hook file) as the case's user: status,
        standard error. A call that does not return in time (a hang: the
        time is that of a machine many times slower than any) is -1000."""
        argv = [os.path.join(hooks, hook_file)] if hook_file else [hook]
        if bash:
            argv = ["/bin/bash"] + argv
        argv = self.command(argv)
        call_env = dict(self.env if env is None else env)
        if hook_file:
            # The hook files call marquee-hook by name.
            os.makedirs(os.path.join(self.dir, "hookbin"), exist_ok=True)
            link = os.path.join(self.dir, "hookbin", "marquee-hook")
            if not os.path.lexists(link):
                os.symlink(hook, link)
            call_env["PATH"] = os.path.join(self.dir, "hookbin") + ":" + call_env.get("PATH", "")
        try:
            done = subprocess.run(argv + list(args), env=call_env, cwd=cwd or self.dir, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=timeout,
                                  preexec_fn=preexec)
        except subprocess.TimeoutExpired:
            return -1000, "did not return"
        return done.returncode, done.stderr.decode(errors="replace")

    def args(self, program):
        data = read(os.path.join(self.dir, program + ".args"), "rb")
        return [a.decode(errors="replace") for a in data.split(b"\0")[:-1]] if data else None

    def forget(self, program):
        try:
            os.remove(os.path.join(self.dir, program + ".args"))
        except FileNotFoundError:
            pass

    def running(self, program=None):
        """The stand-ins of this case that have not ended, by name."""
        return sorted(p for p in processes(self.tag) if program is None or p == program)

    def log(self, path=None):
        return read(path or os.path.join(self.state, "marquee-hook.log"))


def tagged(tag):
    """(pid, name) of the processes of this tag that have not ended."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if f"MARQUEE_TEST_TAG={tag}".encode() not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
                stat = f.read()
        except OSError:
            continue
        if stat[stat.rindex(")") + 2] not in "ZXx":
            found.append((int(pid), stat[stat.index("(") + 1:stat.rindex(")")]))
    return found


def processes(tag):
    return [name for _, name in tagged(tag) if name in ("ledscroll", "marqueeview")]


def es_escaped(path):
    """A path as EmulationStation passes it to its game-start scripts."""
    return "".join("\\" + c if c in " '\"!$^&*(){}[]?;<>\\," else c for c in path)


# The frontends' ROM paths: escaped by EmulationStation's game-start (and
# ES-DE's game-end), as they are everywhere else. The viewer gets the GIF
# beside the ROM, the scroll the name.
def frontend_forms():
    forms = [
        # hook file (bash?), start arguments, end hook and its arguments, ROM, scroll text
        ("esde", "esde-game-start.sh", lambda r: [es_escaped(r), "Bubble Foundry", "arcade", "Arcade"],
         "esde-game-end.sh", lambda r: [es_escaped(r), "Bubble Foundry", "arcade", "Arcade"],
         "arcade/Bubble Foundry (USA).zip", "Bubble Foundry"),
        ("esde-awkward", "esde-game-start.sh", lambda r: [es_escaped(r), "It's Q", "arcade", "Arcade"],
         "esde-game-end.sh", lambda r: [es_escaped(r), "It's Q", "arcade", "Arcade"],
         "arcade/It's \"Q\" & [b] {x} $HOME! ^*?;<>, (Rev 1).zip", "It's Q"),
        ("retropie-es", "es-game-start.sh", lambda r: [es_escaped(r), "Bubble Foundry (USA)", "Bubble Foundry"],
         "es-game-end.sh", lambda r: [], "nes/Bubble Foundry (USA).nes", "Bubble Foundry"),
        ("batocera-es", "es-game-start.sh",
         lambda r: [es_escaped(r), "Space Twins (Europe) [!]", "Space Twins"],
         "es-game-end.sh", lambda r: [], "gba/Space Twins (Europe) [!].gba", "Space Twins"),
        # Passed as they are: a backslash in the name is the name's.
        ("runcommand-raw", "runcommand-onstart.sh", lambda r: ["nes", "lr-fceumm", r, "retroarch %ROM%"],
         "runcommand-onend.sh", lambda r: ["nes", "lr-fceumm", r, "retroarch %ROM%"],
         "nes/Weird\\Name (USA).nes", "Weird\\Name"),
        ("batocera-raw", "batocera-marquee.sh", lambda r: ["gameStart", "gba", "libretro", "mgba", r],
         "batocera-marquee.sh", lambda r: ["gameStop", "gba", "libretro", "mgba", r],
         "gba/Back\\slash (World).gba", "Back\\slash"),
    ]
    for name, start_file, start_args, end_file, end_args, rom_name, text in forms:
        c = Case("form-" + name, config="")
        rom = c.rom(rom_name, gif=True)
        gif = os.path.splitext(rom)[0] + ".gif"
        bash = start_file.startswith("runcommand-")
        status, err = c.hook(*start_args(rom), hook_file=start_file, bash=bash)
        check(status == 0, f"{name}: the start hook's status", f"{status} {err}")
        wait_for(lambda: c.args("ledscroll") and c.args("marqueeview"))
        viewer = c.args("marqueeview")
        check(viewer is not None and viewer[-1] == gif, f"{name}: marqueeview shows the GIF beside the ROM",
              f"{viewer} / {gif}; log: {c.log()}")
        scroll = c.args("ledscroll")
        check(scroll is not None and scroll[0] == text, f"{name}: ledscroll scrolls \"{text}\"", scroll)
        status, err = c.hook(*end_args(rom), hook_file=end_file, bash=bash)
        check(status == 0 and c.running() == [], f"{name}: the end hook leaves nothing running",
              f"{status} {err} {c.running()}")


# Where the state is kept: one rule for root whatever the environment, the
# user's own directories before /tmp; each directory passed over is named
# in the log that is written.
def state_directories():
    # root: the start has XDG_RUNTIME_DIR, the stop, as another caller, not.
    if not ROOT:
        skip("root's state directory", "not root: no /run of the test's own")
    else:
        c = Case("state-root", as_root=True)
        c.rom("nes/A.nes")
        status, err = c.hook("start", "--system", "nes", "--rom", os.path.join(c.dir, "roms/nes/A.nes"))
        check(status == 0 and wait_for(lambda: c.running() == ["ledscroll"]), "root: start", f"{status} {err}")
        check(not os.path.exists(os.path.join(c.run, "marquee-hook")) and os.path.exists("/run/marquee-hook/running"),
              "root: the state is in /run/marquee-hook, not in XDG_RUNTIME_DIR", os.listdir(c.run))
        env = dict(c.env)
        del env["XDG_RUNTIME_DIR"]
        status, err = c.hook("stop", env=env)
        check(status == 0 and c.running() == [], "root: a stop without XDG_RUNTIME_DIR ends the scroll",
              f"{status} {err} {c.running()}")
        status, err = c.hook("stop", env=env)
        check(status == 0 and "marquee-hook: stop: nothing was running" in c.log(),
              "root: a stop that finds nothing running says so", c.log())
        shutil.rmtree("/run/marquee-hook", ignore_errors=True)

    def user_case(name, unset, expected, extra=None, prepare=None, passed_over=None):
        """The state of a user's start and stop: unset and extra (of the
        case) the environment's changes, expected (of the case) where."""
        c = Case("state-" + name)
        env = dict(c.env, **(extra(c) if extra else {}))
        for var in unset:
            env.pop(var, None)
        if prepare:
            prepare(c)
        rom = c.rom("nes/A.nes")
        want = expected(c)
        status, err = c.hook("start", "--system", "nes", "--rom", rom, env=env)
        check(status == 0 and wait_for(lambda: c.running() == ["ledscroll"]), f"{name}: start", f"{status} {err}")
        entries = read(os.path.join(want, "running")).splitlines()
        check(len(entries) == 1 and entries[0].startswith("ledscroll "), f"{name}: the state is in {want}",
              f"{entries}; {err}")
        st = os.lstat(want) if os.path.exists(want) else None
        check(st is not None and st.st_uid == USER and st.st_mode & 0o777 == 0o700,
              f"{name}: {want} is the user's, 0700", st)
        log = os.path.join(want, "marquee-hook.log")
        if passed_over:
            check(passed_over in read(log) and passed_over in err, f"{name}: the directory passed over is said",
                  f"{read(log)}\n{err}")
        status, err = c.hook("stop", env=env)
        check(status == 0 and c.running() == [] and "marquee-hook: stopped" in read(log), f"{name}: stop",
              f"{status} {err} {c.running()}")

    user_case("runtime-dir", [], lambda c: os.path.join(c.run, "marquee-hook"),
              extra=lambda c: {"XDG_STATE_HOME": os.path.join(c.home, "st")})
    user_case("state-home", ["XDG_RUNTIME_DIR"], lambda c: os.path.join(c.home, "st", "marquee-hook"),
              extra=lambda c: {"XDG_STATE_HOME": os.path.join(c.home, "st")})
    user_case("home", ["XDG_RUNTIME_DIR", "XDG_STATE_HOME"],
              lambda c: os.path.join(c.home, ".local", "state", "marquee-hook"))
    user_case("relative-variables", [], lambda c: os.path.join(c.home, ".local", "state", "marquee-hook"),
              extra=lambda c: {"XDG_RUNTIME_DIR": "run", "XDG_STATE_HOME": "home/st"})
    # Another user's directory where XDG_STATE_HOME points: passed over for
    # the home's, and said.
    if ROOT:
        def taken_state(c):
            os.makedirs(os.path.join(c.home, "taken", "marquee-hook"))
            c.own(os.path.join(c.home, "taken"))
        user_case("state-home-taken", ["XDG_RUNTIME_DIR"],
                  lambda c: os.path.join(c.home, ".local", "state", "marquee-hook"),
                  extra=lambda c: {"XDG_STATE_HOME": os.path.join(c.home, "taken")}, prepare=taken_state,
                  passed_over=f"state directory passed over: {work}/state-state-home-taken/home/taken/marquee-hook "
                              "belongs to user 0, not to this one")
    if not ROOT:
        skip("the /tmp fallbacks", "not root: no /tmp of the test's own, no other user")
        return
    user_case("tmp", ["XDG_RUNTIME_DIR", "XDG_STATE_HOME", "HOME"], lambda c: f"/tmp/marquee-hook-{USER}")
    shutil.rmtree(f"/tmp/marquee-hook-{USER}", ignore_errors=True)

    # Nothing but /tmp, and another user took /tmp/marquee-hook-UID first:
    # refused, the reason on standard error and in the configured log.
    for kind in ("directory", "link"):
        taken = f"/tmp/marquee-hook-{USER}"
        if kind == "directory":
            os.mkdir(taken, 0o777)
        else:
            os.symlink(os.path.join(work, "elsewhere"), taken)
        c = Case("tmp-taken-" + kind, config=f"viewer = no\nlog = {work}/tmp-taken-{kind}.log\n")
        open(os.path.join(work, f"tmp-taken-{kind}.log"), "w").close()
        os.chown(os.path.join(work, f"tmp-taken-{kind}.log"), USER, USER)
        env = {k: v for k, v in c.env.items() if k not in ("XDG_RUNTIME_DIR", "HOME")}
        status, err = c.hook("start", "--rom", c.rom("nes/A.nes"), env=env)
        log = read(os.path.join(work, f"tmp-taken-{kind}.log"))
        check(status == 1 and "marquee-hook: no state directory: " + taken in err and c.running() == [],
              f"/tmp/marquee-hook-UID taken ({kind}): refused, said", f"{status} {err}")
        check("no state directory: " + taken in log and STAMP.match(log),
              f"/tmp/marquee-hook-UID taken ({kind}): the reason in the configured log", log)
        os.remove(taken) if kind == "link" else os.rmdir(taken)


# A relative PATH entry counts from the hook's current directory, as a
# shell has it; the program starts in / by its absolute path.
def path_forms():
    forms = [  # PATH, the directory the hook runs in (relative to the case)
        (".:/usr/bin:/bin", "bin"),
        ("bin:/usr/bin:/bin", "."),
        (":/usr/bin:/bin", "bin"),
        ("/usr/bin:/bin:", "bin"),
        ("./bin/../bin:/usr/bin:/bin", "."),
        ("ABS:/usr/bin:/bin", "roms"),
    ]
    for n, (path, cwd) in enumerate(forms):
        c = Case(f"path-{n}")
        rom = c.rom("nes/Mario (USA).nes")
        env = dict(c.env, PATH=path.replace("ABS", c.bin))
        status, err = c.hook("start", "--rom", rom, env=env, cwd=os.path.join(c.dir, cwd))
        check(status == 0 and wait_for(lambda: c.args("ledscroll") is not None),
              f"PATH={path} from {cwd}/: ledscroll started", f"{status} {err} {c.log()}")
        check(f'marquee-hook: starting {c.bin}/ledscroll "Mario" "2"' in c.log(),
              f"PATH={path} from {cwd}/: started by its absolute path", c.log())
        c.hook("stop", env=env)


# A configuration is read only when it is a regular file of at most 64
# KiB: anything else is one line naming it and why, status 2, for a start
# (which still ends the earlier start's programs) and a stop alike.
def configuration_kinds():
    def fifo(path):
        os.mkfifo(path)

    def zero(path):
        os.symlink("/dev/zero", path)

    def directory(path):
        os.mkdir(path)

    def large(path):
        put(path, "# " + "x" * (64 * 1024) + "\n")

    def terminal(path):
        os.symlink("/dev/tty", path)

    def bad_line(path):
        put(path, "viewer = no\npasses = lots\n")

    refused = [  # what, how it is made, the line that says why ({} the file)
        ("a FIFO", fifo, "{}: not a regular file (a FIFO)"),
        ("a link to /dev/zero", zero, "{}: not a regular file (a character device)"),
        ("a directory", directory, "{}: not a regular file (a directory)"),
        ("larger than 64 KiB", large, "{}: larger than 64 KiB (65539 bytes)"),
        ("with a bad line", bad_line, "{}:2: passes is not a number of passes (1 to 100000)"),
    ]
    for what, make, reason in refused:
        c = Case("config-" + what.replace(" ", "-").replace("/", ""))
        rom = c.rom("nes/Mario.nes")
        status, err = c.hook("start", "--rom", rom)
        check(status == 0 and wait_for(lambda: c.running() == ["ledscroll"]), f"config {what}: an earlier start",
              f"{status} {err}")
        bad = os.path.join(c.dir, "bad.conf")
        make(bad)
        env = dict(c.env, MARQUEE_HOOK_CONFIG=bad)
        for command in (["start", "--rom", rom], ["stop"]):
            status, err = c.hook(*command, env=env)
            check(status == 2 and err.splitlines() == ["marquee-hook: " + reason.format(bad)],
                  f"config {what}: {command[0]} refuses it in one line, status 2", f"{status} {err!r}")
        check(c.running() == [] and read(os.path.join(c.state, "running")) == "",
              f"config {what}: the refused start ended the earlier start's scroll", c.running())
        check("marquee-hook: the configuration is refused: nothing started" in c.log(),
              f"config {what}: the refusal logged", c.log())

    accepted = [
        ("with a byte-order mark", "\ufeffviewer = no\npasses = 0003\nmodules = 08\n", ["Mario", "3", "8"]),
        ("of exactly 64 KiB", "viewer = no\n" + ("#" * 1023 + "\n") * 63 + "#" * 1011 + "\n", ["Mario", "2"]),
    ]
    for what, text, want in accepted:
        c = Case("config-" + what.replace(" ", "-"), config=text)
        check(len(text.encode()) <= 64 * 1024, f"config {what}: its size", len(text.encode()))
        status, err = c.hook("start", "--rom", c.rom("nes/Mario.nes"))
        check(status == 0 and wait_for(lambda: c.args("ledscroll") == want), f"config {what}: accepted",
              f"{status} {err} {c.args('ledscroll')}")
        c.hook("stop")


# A gamelist is read only when it is a regular file of at most 64 MiB:
# anything else is passed over with a line naming it, and the name comes
# from the next gamelist or the file name; the call never waits on it.
def gamelist_kinds():
    def fifo(path):
        os.mkfifo(path)

    def zero(path):
        os.symlink("/dev/zero", path)

    def directory(path):
        os.mkdir(path)

    def large(path):
        with open(path, "wb") as f:
            f.truncate(64 * 1024 * 1024 + 1)

    kinds = [
        ("a FIFO", fifo, "not a regular file (a FIFO)"),
        ("a link to /dev/zero", zero, "not a regular file (a character device)"),
        ("a directory", directory, "not a regular file (a directory)"),
        ("larger than 64 MiB", large, "larger than 64 MiB (67108865 bytes)"),
    ]
    for what, make, reason in kinds:
        for elsewhere in (False, True):
            c = Case("gamelist-" + what.replace(" ", "-").replace("/", "") + ("-next" if elsewhere else ""))
            rom = c.rom("nes/Super Mario Bros. (USA).nes")
            gamelist = os.path.join(c.dir, "roms", "nes", "gamelist.xml")
            make(gamelist)
            if elsewhere:
                put(os.path.join(c.home, ".emulationstation", "gamelists", "nes", "gamelist.xml"),
                    "<gameList><game><path>./Super Mario Bros. (USA).nes</path><name>Mario from the next</name>"
                    "</game></gameList>")
            name = "Mario from the next" if elsewhere else "Super Mario Bros."
            status, err = c.hook("start", "--system", "nes", "--rom", rom)
            line = f"marquee-hook: {gamelist}: {reason}: not read"
            check(status == 0 and line in err.splitlines() and line in c.log(),
                  f"gamelist {what}: passed over, said", f"{status} {err!r}")
            check(wait_for(lambda: (c.args("ledscroll") or [""])[0] == name),
                  f"gamelist {what}: the name {'from the next gamelist' if elsewhere else 'from the file name'}",
                  c.args("ledscroll"))
            status, err = c.hook("stop")
            check(status == 0 and c.running() == [], f"gamelist {what}: stop", f"{status} {err}")

    # A large gamelist is read holding about one copy of it.
    c = Case("gamelist-large-regular")
    rom = c.rom("nes/Last.nes")
    size = 48 * 1024 * 1024
    entry = "<game><path>./Other.nes</path><name>Other</name></game>\n"
    last = "<game><path>./Last.nes</path><name>The last one</name></game>\n</gameList>\n"
    with open(os.path.join(c.dir, "roms", "nes", "gamelist.xml"), "w") as f:
        f.write("<gameList>\n" + entry * ((size - len(last)) // len(entry)) + last)
    pid = os.fork()
    if pid == 0:
        os._exit(c.hook("start", "--system", "nes", "--rom", rom)[0])
    _, status, usage = os.wait4(pid, 0)
    check(os.waitstatus_to_exitcode(status) == 0 and wait_for(lambda: c.args("ledscroll") == ["The last one", "2"]),
          "a 48 MiB gamelist: the name of its last entry", c.args("ledscroll"))
    # The largest of this fork, the hook and the programs between: the hook.
    peak = usage.ru_maxrss * 1024
    if not MEASURE:
        skip("a 48 MiB gamelist's memory", f"a sanitizer's allocator in the hook ({peak >> 20} MiB at most)")
    else:
        check(peak < size + (32 << 20), f"a 48 MiB gamelist: read holding one copy ({peak >> 20} MiB at most)",
              f"{peak} bytes")
    c.hook("stop")


def started_pid(log):
    """The process ID of the last ledscroll the log says was started."""
    found = re.findall(r"marquee-hook: ledscroll runs as pid (\d+)$", log, re.M)
    return found[-1] if found else "?"


# The log stays bounded while the programs run; one event a line, each
# stamped; a program's output after its start, and its end with its status
# once it has ended.
def the_log():
    c = Case("log", modes={"ledscroll": FLOOD})
    forged = "Bad\n2026-01-01 00:00:00 marquee-hook: forged line"
    rom = c.rom(f"nes/{forged}.nes")
    status, err = c.hook("start", "--system", "nes", "--rom", rom)
    log = os.path.join(c.state, "marquee-hook.log")
    check(status == 0 and wait_for(lambda: "ledscroll" in read(os.path.join(c.state, "running")) and
                                   ": flooded" in read(log)),
          "log: the program printed 5 MB", f"{status} {err}")
    sizes = [os.path.getsize(log), os.path.getsize(log + ".old") if os.path.exists(log + ".old") else 0]
    check(c.running() == ["ledscroll"] and max(sizes) <= 1 << 20 and sizes[1] > 0,
          f"log: within 1 MB and one old log while the program runs ({sizes})", c.running())
    lines = (read(log + ".old") + read(log)).splitlines()
    check(lines and all(STAMP.match(line) for line in lines), "log: every line stamped",
          [line for line in lines if not STAMP.match(line)][:3])
    check(not any(line.startswith("2026-01-01 00:00:00 marquee-hook: forged") or
                  line[20:].startswith("2026-01-01") for line in lines),
          "log: a newline in a ROM name does not start a line", lines[:8])
    c.hook("stop")

    # A frontend may call with SIGCHLD ignored, which its children inherit.
    for caller, preexec in (("", None), (", SIGCHLD ignored by the caller",
                                         lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN))):
        c = Case("log-ends" + ("-sigchld" if preexec else ""), modes={"ledscroll": EXIT_3})
        rom = c.rom("nes/Mario.nes")
        status, err = c.hook("start", "--rom", rom, preexec=preexec)
        pid = started_pid(c.log())
        check(status == 0 and wait_for(lambda: f"marquee-hook: ledscroll[{pid}] ended with status 3" in c.log()),
              f"log: a program's own end and its status{caller}", c.log())
        lines = c.log().splitlines()
        order = [next((i for i, line in enumerate(lines) if want in line), -1)
                 for want in (f"ledscroll runs as pid {pid}", f"ledscroll[{pid}]: ledscroll stand-in {pid} running",
                              f"ledscroll[{pid}] ended with status 3")]
        check(-1 not in order and order == sorted(order), f"log: started, its output, its end, in that order{caller}",
              lines)

    c = Case("log-signal")
    status, err = c.hook("start", "--rom", c.rom("nes/Mario.nes"))
    pid = started_pid(c.log())
    wait_for(lambda: f"ledscroll[{pid}]: ledscroll stand-in" in c.log())
    status, err = c.hook("stop")
    lines = c.log().splitlines()
    order = [next((i for i, line in enumerate(lines) if line.endswith(want)), -1)
             for want in (f"marquee-hook: ending ledscroll[{pid}] with SIGTERM", f"ledscroll[{pid}]: ledscroll got TERM",
                          f"marquee-hook: ledscroll[{pid}] ended by SIGTERM", "marquee-hook: stopped")]
    check(status == 0 and -1 not in order and order == sorted(order),
          "log: ended by SIGTERM once it has ended, before the stop returns", lines)


# A supervisor killed leaves its programs running: the next call's
# supervisor ends them from the state file.
def killed_supervisor():
    c = Case("killed-supervisor")
    status, err = c.hook("start", "--rom", c.rom("nes/Mario.nes"))
    pid = started_pid(c.log())
    # Once its output has been read: a program that writes to a supervisor
    # that has gone ends by it.
    check(status == 0 and wait_for(lambda: f"ledscroll[{pid}]: ledscroll stand-in" in c.log()),
          "killed supervisor: start", err)
    supervisors = [p for p in tagged(c.tag) if p[1] not in ("ledscroll", "marqueeview")]
    check(len(supervisors) == 1, "killed supervisor: one supervisor runs", supervisors)
    for p, _ in supervisors:
        os.kill(p, signal.SIGKILL)
    check(wait_for(lambda: not [p for p in tagged(c.tag) if p[1] not in ("ledscroll", "marqueeview")]),
          "killed supervisor: it has gone", tagged(c.tag))
    status, err = c.hook("stop")
    check(status == 0 and c.running() == [] and
          f"marquee-hook: ending ledscroll[{pid}], left running by an earlier call, with SIGTERM" in c.log() and
          f"marquee-hook: ledscroll[{pid}], left running by an earlier call, has ended" in c.log(),
          "killed supervisor: the next stop ends what it left", f"{status} {err} {c.running()}\n{c.log()}")


# Frontends that call at once: exactly one scroll and one viewer after.
def parallel_starts():
    c = Case("parallel", config="")
    roms = [c.rom(f"nes/Game {n}.nes", gif=True) for n in range(20)]
    calls = [subprocess.Popen(c.command([hook, "start", "--system", "nes", "--rom", r]), env=c.env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
             for r in roms]
    statuses = [p.wait(timeout=300) for p in calls]
    for p in calls:
        p.stderr.close()
    check(statuses == [0] * 20, "20 parallel starts: each status 0", statuses)
    check(wait_for(lambda: c.running() == ["ledscroll", "marqueeview"]) and
          len(read(os.path.join(c.state, "running")).splitlines()) == 2,
          "20 parallel starts: one scroll and one viewer", c.running())
    c.hook("stop")
    check(c.running() == [], "20 parallel starts: a stop ends both", c.running())


def main():
    try:
        for part in (frontend_forms, state_directories, path_forms, configuration_kinds, gamelist_kinds, the_log,
                     killed_supervisor, parallel_starts):
            part()
    finally:
        # Whatever a failed case left running.
        for tag in tags:
            for pid in os.listdir("/proc"):
                try:
                    if pid.isdigit() and f"MARQUEE_TEST_TAG={tag}".encode() in read(f"/proc/{pid}/environ", "rb").split(b"\0"):
                        os.kill(int(pid), 9)
                except OSError:
                    pass
    print(f"{len(failures)} failed; files in {work}" if failures else "all passed")
    if not failures:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if failures else 0)


main()
