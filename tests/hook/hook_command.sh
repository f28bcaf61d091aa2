#!/bin/sh
# marquee-hook as a frontend's shell meets it, without a board: usage and
# configuration refusals, what it logs, and a state whose processes have
# gone or whose IDs now belong to other processes.
#
#   hook_command.sh MARQUEE-HOOK
set -u
hook=$1
# Root keeps its state in /run/marquee-hook: a /run of the test's own.
if [ "$(id -u)" = 0 ] && [ -z "${HOOK_COMMAND_PRIVATE:-}" ]; then
    HOOK_COMMAND_PRIVATE=1 exec unshare --mount --propagation private \
        sh -c 'mount -t tmpfs -o mode=0755 run /run && exec sh "$0" "$@"' "$0" "$@"
fi
work=$(mktemp -d)
trap 'kill "$bystander" 2>/dev/null; rm -rf "$work"' EXIT
bystander=""
failed=0 passed=0
ok() { passed=$((passed + 1)); echo "ok   $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1"; }

export XDG_RUNTIME_DIR=$work/run HOME=$work/home
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" "$work/bin" "$work/roms/nes"
if [ "$(id -u)" = 0 ]; then state=/run/marquee-hook; else state=$XDG_RUNTIME_DIR/marquee-hook; fi
log=$state/marquee-hook.log
export PATH=$work/bin:/usr/bin:/bin
# A stand-in scroll that stays until it is ended, as ledscroll does with
# many passes; what it was given, one argument a line.
cat >"$work/bin/ledscroll" <<'STUB'
#!/bin/sh
trap 'echo ended >>"$XDG_RUNTIME_DIR/ledscroll-args"; exit 143' TERM
echo "stand-in scroll $$ running"
printf '%s\n' "$@" >"$XDG_RUNTIME_DIR/ledscroll-args.new"
mv "$XDG_RUNTIME_DIR/ledscroll-args.new" "$XDG_RUNTIME_DIR/ledscroll-args"
while :; do sleep 1; done
STUB
chmod +x "$work/bin/ledscroll"

# status WANT NAME COMMAND...: the status, the first line of standard error.
status() {
    want=$1 name=$2
    shift 2
    "$@" >"$work/out" 2>"$work/err" </dev/null
    got=$?
    if [ "$got" = "$want" ]; then ok "$name"; else fail "$name: status $got, want $want: $(head -n 3 "$work/err")"; fi
}
# A process that has not ended (a zombie nobody collected has).
alive() {
    s=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
    [ -n "$s" ] && [ "$s" != Z ]
}
said() {
    if grep -qF -- "$2" "$3"; then ok "$1"; else fail "$1: no line \"$2\" in $3:"; cat "$3"; fi
}
# A line the supervisor writes as the program prints it: waited for.
said_soon() {
    n=0
    while ! grep -qF -- "$2" "$3" && [ $n -lt 1200 ]; do sleep 0.05; n=$((n + 1)); done
    said "$@"
}

status 2 "no command: usage" "$hook"
said "usage names the commands" "usage: marquee-hook start --system SYSTEM --rom PATH [--name NAME]" "$work/err"
status 2 "unknown command" "$hook" play
said "unknown command named" 'marquee-hook: unknown command "play"' "$work/err"
status 2 "start without a ROM" "$hook" start --system nes
status 2 "RetroPie's onstart without its ROM" "$hook" retropie-onstart nes lr-fceumm
said "a call that makes no sense logged" 'marquee-hook: retropie-onstart needs SYSTEM EMULATOR ROM [COMMAND]' "$log"
status 0 "--help" "$hook" --help
status 0 "--version" "$hook" --version
grep -qx "marquee-hook 1.0.0" "$work/out" && ok "version line" || fail "version line: $(cat "$work/out")"
status 0 "Batocera's other events are not ours" "$hook" batocera gameEnd gba libretro mgba /r.gba
status 0 "Recalbox's other actions are not ours" "$hook" recalbox -action start -statefile /nonexistent -param ""
status 2 "Recalbox's rungame without a ROM" "$hook" recalbox -statefile /nonexistent -action rungame -param ""

# A refused configuration starts nothing and says which line is wrong.
printf 'viewer = no\npasses = lots\nscroll = perhaps\n' >"$work/bad.conf"
MARQUEE_HOOK_CONFIG=$work/bad.conf status 2 "bad values refused" \
    "$hook" start --system nes --rom "$work/roms/nes/Mario (USA).nes"
said "bad passes named by line" "marquee-hook: $work/bad.conf:2: passes is not a number of passes (1 to 100000)" "$work/err"
said "bad scroll named by line" "marquee-hook: $work/bad.conf:3: scroll is neither yes nor no" "$work/err"
said "the refusal logged" "the configuration is refused: nothing started" "$log"
[ ! -e "$XDG_RUNTIME_DIR/ledscroll-args" ] && ok "nothing started" || fail "started with a bad configuration"
MARQUEE_HOOK_CONFIG=$work/missing.conf status 2 "a named configuration that is missing" \
    "$hook" start --system nes --rom "$work/roms/nes/Mario (USA).nes"

# Started and configured: the arguments ledscroll counts, the text as given,
# a missing GIF logged; a stop from another process ends it.
printf 'passes = 4\nmodules = 8\n' >"$work/hook.conf"
export MARQUEE_HOOK_CONFIG=$work/hook.conf
# Started with the frontend's standard descriptors closed.
status 0 "start" sh -c '"$0" start --system nes --rom "$1" --name "$2" <&- >&- 2>&-' "$hook" \
    "$work/roms/nes/Mario (USA).nes" '100% $(rm -rf ~) `x`'
printf '%s\n' '100%% $(rm -rf ~) `x`' 4 8 >"$work/want"
# The hook has returned; the stand-in writes its arguments (its trap set)
# when it gets to it.
n=0
while [ ! -e "$XDG_RUNTIME_DIR/ledscroll-args" ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n + 1)); done
if cmp -s "$work/want" "$XDG_RUNTIME_DIR/ledscroll-args"; then ok "ledscroll's arguments, the name unevaluated"; else
    fail "ledscroll's arguments:"; cat "$XDG_RUNTIME_DIR/ledscroll-args"; fi
pid=$(cut -d' ' -f2 "$state/running")
said_soon "the program's output in the log, as its own" "ledscroll[$pid]: stand-in scroll $pid running" "$log"
said "the missing GIF logged" "no GIF at \"$work/roms/nes/Mario (USA).gif\": marqueeview not started" "$log"
said "the missing viewer not looked for without its GIF" 'game "100% $(rm -rf ~) `x`" (given by the frontend)' "$log"
# The stop from another process, its standard descriptors closed.
status 0 "stop" sh -c '"$0" stop <&- >&- 2>&-' "$hook"
said "the stop waited for the scroll to end" "ended" "$XDG_RUNTIME_DIR/ledscroll-args"
[ ! -s "$state/running" ] && ok "the state is empty after stop" || fail "state after stop: $(cat "$state/running")"

# Stale entries: a process that has gone, and a living process of another
# program whose ID the state names with another start time. Neither is
# signalled.
sleep 600 &
bystander=$!
start=$(sed 's/.*) //' "/proc/$bystander/stat" | cut -d' ' -f20)
boot=$(cat /proc/sys/kernel/random/boot_id)
printf 'ledscroll %s %s %s\nmarqueeview 999999999 1 %s\n' "$bystander" "$((start + 1))" "$boot" "$boot" >"$state/running"
status 0 "stop over stale entries" "$hook" stop
alive "$bystander" && ok "a reused process ID is not signalled" || fail "the bystander was ended"
# Its own start time, but recorded in another boot (a state directory
# that outlives a reboot): not the process meant either.
printf 'ledscroll %s %s 00000000-0000-0000-0000-000000000000\n' "$bystander" "$start" >"$state/running"
status 0 "stop over an entry of another boot" "$hook" stop
alive "$bystander" && ok "a process of another boot's ID is not signalled" || fail "the bystander was ended"
# The same process with its own start time is the one the state means.
printf 'ledscroll %s %s %s\n' "$bystander" "$start" "$boot" >"$state/running"
status 0 "stop over a live entry" "$hook" stop
wait "$bystander" 2>/dev/null
code=$?
[ "$code" = 143 ] && ok "the recorded process ended by SIGTERM" || fail "the recorded process: status $code"
bystander=""

# Start twice, then stop: one scroll at a time, none after.
status 0 "first start" "$hook" start --system nes --rom "$work/roms/nes/A.nes"
first=$(cut -d' ' -f2 "$state/running")
status 0 "second start" "$hook" start --system nes --rom "$work/roms/nes/B.nes"
second=$(cut -d' ' -f2 "$state/running")
! alive "$first" && alive "$second" && [ "$(wc -l <"$state/running")" = 1 ] &&
    ok "the second start ended the first scroll" || fail "after two starts: $(cat "$state/running")"
status 0 "stop" "$hook" stop
! alive "$second" && ok "stop ended the second" || fail "the second still runs"

# Without ledscroll on PATH the log says so.
rm "$work/bin/ledscroll"
PATH=$work/bin status 1 "start without ledscroll" "$hook" start --system nes --rom "$work/roms/nes/A.nes"
said "the missing program named" "marquee-hook: ledscroll not found on PATH ($work/bin): not started" "$log"
said "on standard error too" "ledscroll not found on PATH" "$work/err"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
