#!/bin/sh
# The options a program's --help names and the entries under OPTIONS in its
# man page, built from the scdoc source as debian/rules builds it, are the
# same: none undocumented, none documented that the program lacks.
#
#   check_options.sh PAGE.1.scd PROGRAM
set -u
source=$1
program=$2
command -v scdoc >/dev/null || {
    echo "skipped: no scdoc"
    exit 77
}
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

scdoc <"$source" >"$work/page" || {
    echo "scdoc refused $source"
    exit 1
}
"$program" --help >"$work/help" || {
    echo "$program --help: status $?"
    exit 1
}
grep -o -- '--[a-z][a-z0-9-]*' "$work/help" | sort -u >"$work/helped"
# An entry's heading is the line before its indented paragraph (.RS 4).
sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$work/page" |
    awk '$0 == ".RS 4" { print previous } { previous = $0 }' |
    grep -o -- '\\fB--[a-z][a-z0-9-]*\\fR' | sed 's/^\\fB//; s/\\fR$//' | sort -u >"$work/documented"
[ -s "$work/helped" ] || {
    echo "no options in $program --help"
    exit 1
}
echo "options: $(tr '\n' ' ' <"$work/helped")"
status=0
if comm -23 "$work/helped" "$work/documented" | grep .; then
    echo "^ in --help, not under OPTIONS in $source"
    status=1
fi
if comm -13 "$work/helped" "$work/documented" | grep .; then
    echo "^ under OPTIONS in $source, not in --help"
    status=1
fi
exit $status
