#!/bin/sh
# Runs abi_probe (under the emulator) and compares what it prints, line for
# line, with the column of Debian architecture ARCH in TABLE (abi.txt).
#
#   check_abi.sh TABLE ARCH PROBE-COMMAND...
set -u
table=$1 arch=$2; shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The header row names the columns; comment and blank lines do not count.
if ! awk -v arch="$arch" '
    /^#/ || NF == 0 { next }
    !column { for (i = 2; i <= NF; i++) if ($i == arch) column = i; if (!column) exit 1; next }
    { print $1, $column }' "$table" >"$work/want"; then
    echo "no column $arch in $table"
    exit 2
fi
"$@" >"$work/got" || { echo "FAIL: the probe exited $?"; exit 1; }
cat "$work/got"
if ! diff "$work/want" "$work/got" >"$work/diff"; then
    echo "FAIL: differs from the $arch column of $table (< table, > probe):"
    cat "$work/diff"
    exit 1
fi
