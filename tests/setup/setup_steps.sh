#!/bin/sh
# tools/setup.sh as a newcomer meets it, on stand-ins for apt-get,
# dpkg-query and id (nothing is installed, no root or network needed): one
# line per step, the install's progress counted below it (lines in a log,
# one line rewritten in place on a terminal), and, when a later run fails,
# that run's lines of build/setup.log and none of an earlier run's.
#
#   setup_steps.sh TOOLS-DIR
set -u
tools=$1
. "$(dirname "$0")/../vboard/checks.sh"

# The stand-ins. apt-get installs each package it is given with one
# dependency (PKG-data), writing what apt writes to its output and, when
# asked for APT::Status-Fd=3, apt's status lines to descriptor 3; a package
# named in $work/unknown it cannot locate, as apt cannot a bogus name.
mkdir -p "$work/bin"
cat >"$work/bin/id" <<'STANDIN'
#!/bin/sh
[ "$1" = -u ] && echo 0
STANDIN
cat >"$work/bin/dpkg-query" <<'STANDIN'
#!/bin/sh
for pkg; do :; done
grep -qx "$pkg" "$FAKE/installed" 2>/dev/null || { echo "dpkg-query: no packages found matching $pkg" >&2; exit 1; }
printf 'install ok installed'
STANDIN
cat >"$work/bin/apt-get" <<'STANDIN'
#!/bin/sh
command=$1
shift
if [ "$command" = update ]; then
    echo "Get:1 http://mirror.example/debian bookworm InRelease [151 kB]"
    echo "Reading package lists..."
    exit 0
fi
status=false packages=""
while [ $# -gt 0 ]; do
    case $1 in
        -o) [ "$2" = APT::Status-Fd=3 ] && status=true; shift ;;
        -*) ;;
        *) packages="$packages $1 $1-data" ;;
    esac
    shift
done
echo "Reading package lists..."
echo "Building dependency tree..."
for pkg in $packages; do
    if grep -qx "$pkg" "$FAKE/unknown" 2>/dev/null; then
        echo "E: Unable to locate package $pkg" >&2
        exit 100
    fi
done
set -- $packages
echo "0 upgraded, $# newly installed, 0 to remove and 0 not upgraded."
i=0
for pkg; do
    i=$((i + 1))
    echo "Get:$i http://mirror.example/debian bookworm/main amd64 $pkg amd64 1.0 [10 kB]"
    $status && echo "dlstatus:$i:$((100 * (i - 1) / $#)).0000:Retrieving file $i of $#" >&3
done
for pkg; do
    echo "Unpacking $pkg (1.0) ..."
    $status && printf 'pmstatus:%s:0.0:Preparing %s (amd64)\npmstatus:%s:1.0:Unpacking %s (amd64)\n' \
        "$pkg" "$pkg" "$pkg" "$pkg" >&3
done
for pkg; do
    echo "Setting up $pkg (1.0) ..."
    $status && printf 'pmstatus:%s:50.0:Configuring %s (amd64)\npmstatus:%s:60.0:Installed %s (amd64)\n' \
        "$pkg" "$pkg" "$pkg" "$pkg" >&3
    echo "$pkg" >>"$FAKE/installed"
done
STANDIN
chmod +x "$work/bin/"*
PATH=$work/bin:$PATH
export FAKE="$work" PATH

# tree NAME: a tree of its own with the set-up and its package lists.
tree() {
    mkdir -p "$work/$1/tools"
    cp "$tools/setup.sh" "$tools"/debian-packages*.txt "$work/$1/tools/"
}
steps='setup: updating the package lists (log: build/setup.log)
setup: installing g++ make cmake ninja-build libgif-dev (log: build/setup.log)'

# In a log: the two step lines, then the phases in order, each ending on
# its whole count (a count within a phase may come between, every 30 s).
tree log
sh "$work/log/tools/setup.sh" --demo >"$work/out" 2>"$work/err"
status=$?
ok=1
[ $status -eq 0 ] && [ ! -s "$work/err" ] && [ "$(head -n 2 "$work/out")" = "$steps" ] &&
    sed 1,2d "$work/out" | awk '
        !/^  (downloading|unpacking|setting up): [0-9]+ of 10 packages$/ { bad = 1 }
        { phase = $1; sub(/:$/, "", phase); if (phase == "setting") phase = "setting up"
          if (phase != last) { if (last != "" && lastline !~ / 10 of 10 /) bad = 1; order = order phase ","; last = phase }
          lastline = $0 }
        END { exit bad || order != "downloading,unpacking,setting up," || lastline !~ / 10 of 10 / }' && ok=0
result "progress counted in a log, a line a phase" $ok "status $status: $(cat "$work/out" "$work/err")"

log=$work/log/build/setup.log
ok=1
grep -qx 'setup: .* UTC, setup.sh --demo' "$log" && grep -qx 'Setting up libgif-dev-data (1.0) ...' "$log" &&
    ! grep -q 'status:' "$log" && ok=0
result "apt's output in the log, its status lines not" $ok "$(cat "$log")"

# A later run of the same tree with a package apt cannot locate: the
# failure shows that step's lines, and none of the earlier run's.
echo bogus-package >>"$work/log/tools/debian-packages-demo.txt"
echo bogus-package >"$work/unknown"
sh "$work/log/tools/setup.sh" --demo >"$work/out" 2>"$work/err"
status=$?
ok=1
[ $status -eq 1 ] &&
    printf '%s\n' "setup: updating the package lists (log: build/setup.log)" \
        "setup: installing bogus-package (log: build/setup.log)" | cmp -s - "$work/out" &&
    printf '%s\n' "setup: failed; its lines in build/setup.log:" "Reading package lists..." \
        "Building dependency tree..." "E: Unable to locate package bogus-package" | cmp -s - "$work/err" && ok=0
result "a failed step shows this run's lines alone" $ok "status $status: $(cat "$work/out" "$work/err")"

# On a terminal: one progress line, rewritten in place, ended by a newline.
tree terminal
: >"$work/installed"
SHELL=/bin/sh script -qefc "sh '$work/terminal/tools/setup.sh' --demo" /dev/null </dev/null >"$work/tty" 2>&1
status=$?
tr -d '\r' <"$work/tty" | sed 's/ *$//' >"$work/tty-lines"
ok=1
[ $status -eq 0 ] && [ "$(wc -l <"$work/tty-lines")" -eq 3 ] && [ "$(head -n 2 "$work/tty-lines")" = "$steps" ] &&
    grep -q "$(printf '\r')  unpacking: 4 of 10 packages" "$work/tty" &&
    tail -n 1 "$work/tty" | tr '\r' '\n' | sed 's/ *$//' | tail -n 2 | grep -qx '  setting up: 10 of 10 packages' && ok=0
result "progress on a terminal, one line rewritten in place" $ok "status $status: $(cat -A "$work/tty")"

finish
