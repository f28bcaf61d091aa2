#!/bin/sh
# RetroPie's hooks as runcommand calls them, run as root on vboard's board
# with the packaged marquee-hook and ledscroll first on PATH: the start
# returns while the scroll runs on (the log shows the name it scrolls), the
# end returns once it has ended, its line released. The state is root's, in
# /run/marquee-hook/: the caller gives the run a /run of its own.
#
#   hooks_scroll.sh HOOKS WORK
#
# HOOKS is the directory of the hook files, WORK a directory for the ROM.
set -u
hooks=$1 work=$2
rom="$work/roms/nes/Super Mario Bros. (USA) [!].nes"
mkdir -p "$work/roms/nes" && : >"$rom" || exit 125
unset XDG_RUNTIME_DIR
log=/run/marquee-hook/marquee-hook.log
bash "$hooks/runcommand-onstart.sh" nes lr-fceumm "$rom" "fceumm %ROM%" || exit 1
# Until the scroll has begun (a hang guard only: the hook returned at once).
tries=0
until grep -q '^.* ledscroll\[[0-9]*\]: Sending Super Mario Bros\.\.\.\.$' "$log" 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -lt 3000 ] || { echo "the scroll never began"; cat "$log"; exit 1; }
    sleep 0.1
done
bash "$hooks/runcommand-onend.sh" nes lr-fceumm "$rom" "fceumm %ROM%" || exit 1
cat "$log"
[ ! -e /sys/class/gpio/gpio8 ] || { echo "the chip-select line is still exported"; exit 1; }
grep -q ' marquee-hook: ledscroll\[[0-9]*\] ended by SIGTERM$' "$log" &&
    grep -q ' marquee-hook: stopped$' "$log" || exit 1
# vboard's PID namespace holds only this run's processes.
for comm in /proc/[0-9]*/comm; do
    [ "$(cat "$comm" 2>/dev/null)" != ledscroll ] || { echo "ledscroll still runs"; exit 1; }
done
