#!/bin/sh
# ledscroll run with raised privileges takes nothing from its caller's
# environment: a set-group-ID copy and a copy with a file capability, run
# as user nobody, behave as the same copy run with no environment at all,
# even where LEDSCROLL_CONFIG names a file that only the raised group may
# read. The same copy without the privilege, for contrast, obeys each
# variable. Needs root (to make the copies and switch users); 77 skips.
#
#   raised_privileges.sh LEDSCROLL
set -u
program=$1
nobody=65534
# A group nobody is not in; setpriv clears the supplementary groups.
raised=64999

skip() {
    echo "skipped: $*"
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "not root: the copies need another owner and set-group-ID"
command -v setpriv >/dev/null || skip "no setpriv (util-linux)"
command -v setcap >/dev/null || skip "no setcap (libcap2-bin)"
grep -q '^NoNewPrivs:[[:space:]]*1' /proc/self/status && skip "no_new_privs is set: the kernel would not raise"

dir=$(mktemp -d "${TMPDIR:-/tmp}/ledscroll-raised.XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
findmnt -n -o OPTIONS -T "$dir" | tr , '\n' | grep -qx nosuid && skip "$dir is on a nosuid mount"
chmod 0755 "$dir"

# Line 1 is no key = value line, so an error about it would show it.
secret=$dir/secret.conf
echo "SECRET-f00d for the raised group only" >"$secret"
chown root:$raised "$secret"
chmod 0640 "$secret"
empty=$dir/empty.conf
: >"$empty"
chmod 0644 "$empty"

plain=$dir/plain
setgid=$dir/setgid
capability=$dir/capability
for copy in "$plain" "$setgid" "$capability"; do
    cp "$program" "$copy" || exit 1
    chmod 0755 "$copy"
done
chown root:$raised "$setgid"
chmod 2755 "$setgid"
setcap cap_dac_read_search+ep "$capability" 2>"$dir/setcap.err" ||
    skip "setcap refused on $dir: $(cat "$dir/setcap.err")"

failed=0
# show WHAT EXPECTED: reports a failure and both outputs.
show() {
    echo "FAIL: $1; expected"
    cat "$2"
    echo "got"
    cat "$dir/out"
    failed=1
}

# run GROUP COPY [VAR=VALUE...]: COPY HI 1 as nobody, in GROUP (none: no
# group beside nobody's) and exactly that environment; "$dir/out" holds
# both streams and, last, the status.
run() {
    group=$1 copy=$2
    shift 2
    if [ "$group" = none ]; then
        set -- --clear-groups env -i "$@" "$copy" HI 1
    else
        set -- --groups="$group" env -i "$@" "$copy" HI 1
    fi
    setpriv --reuid=$nobody --regid=$nobody "$@" >"$dir/out" 2>&1 </dev/null
    echo "status $?" >>"$dir/out"
}

# The premise: nobody cannot read the secret file.
if setpriv --reuid=$nobody --regid=$nobody --clear-groups cat "$secret" >/dev/null 2>&1; then
    echo "FAIL: nobody reads $secret: the test would prove nothing"
    exit 1
fi

# Each raised copy with no environment at all: it reads /etc/ledscroll.conf
# alone (there is none here: then it goes on to the board).
for copy in "$setgid" "$capability"; do
    run none "$copy"
    cp "$dir/out" "$dir/reference-${copy##*/}"
    grep -q -e '^Sending HI\.\.\.$' -e '^ledscroll: /etc/ledscroll.conf:' "$dir/out" ||
        show "${copy##*/} without environment did not run" /dev/null
done

# Each variable: what the plain copy, which may read the secret file through
# the group, says about it (status 2); the raised copies must do what they
# do without any environment, and show nothing of the secret file.
while IFS='|' read -r name assignments line; do
    # shellcheck disable=SC2086 # the assignments are separate words
    run $raised "$plain" $assignments
    printf '%s\nstatus 2\n' "$line" >"$dir/expected"
    if cmp -s "$dir/out" "$dir/expected"; then
        echo "ok: $name: without privilege: $line"
    else
        show "$name: without privilege" "$dir/expected"
    fi
    for copy in "$setgid" "$capability"; do
        # shellcheck disable=SC2086
        run none "$copy" $assignments
        if cmp -s "$dir/out" "$dir/reference-${copy##*/}" && ! grep -q SECRET "$dir/out"; then
            echo "ok: $name: ${copy##*/}: as without environment"
        else
            show "$name: ${copy##*/} took its environment" "$dir/reference-${copy##*/}"
        fi
    done
done <<EOF
config|LEDSCROLL_CONFIG=$secret|ledscroll: $secret:1: expected key = value
device|LEDSCROLL_CONFIG=$empty LEDSCROLL_SPI_DEVICE=spidev0.0|ledscroll: LEDSCROLL_SPI_DEVICE "spidev0.0" is not a device path under /dev/
pin|LEDSCROLL_CONFIG=$empty LEDSCROLL_CS_PIN=99|ledscroll: LEDSCROLL_CS_PIN "99" is not a header pin (1 to 43) or spi
step|LEDSCROLL_CONFIG=$empty LEDSCROLL_STEP_MS=0|ledscroll: LEDSCROLL_STEP_MS "0" is not a number of milliseconds from 1 to 1000
rotation|LEDSCROLL_CONFIG=$empty LEDSCROLL_MODULE_ROTATION=45|ledscroll: LEDSCROLL_MODULE_ROTATION "45" is not 0, 90, 180 or 270
EOF
exit $failed
