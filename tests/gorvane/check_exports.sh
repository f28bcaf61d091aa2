#!/bin/sh
# check_exports.sh NM ARCHIVE EXPORTS HEADER
#
# The board library's archive defines exactly the names of EXPORTS as
# external symbols, and those are the functions its public HEADER declares.
set -eu
nm=$1 archive=$2 exports=$3 header=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$nm" -g --defined-only "$archive" | awk 'NF == 3 { print $3 }' | sort >"$tmp/defined"
sort "$exports" >"$tmp/exports"
sed -n 's/^GVN_API [^(]*[ *]\([A-Za-z0-9_]*\)(.*/\1/p' "$header" | sort >"$tmp/declared"

status=0
if ! diff -u "$tmp/exports" "$tmp/defined"; then
    echo "the archive's external symbols (+) differ from $exports (-)"
    status=1
fi
if ! diff -u "$tmp/exports" "$tmp/declared"; then
    echo "the functions $header declares (+) differ from $exports (-)"
    status=1
fi
[ $status -eq 0 ] && echo "$(wc -l <"$tmp/defined") public names, nothing else"
exit $status
