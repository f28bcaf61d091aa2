# The host's side of the case table (sourced by run.sh): each case's report
# from the guest's console, compared with ledscroll-sim's run of the same
# case or with what the table expects.

# split_console DIR: DIR/cases/NAME/{out,err,status,wire,exported,chips}.
split_console() {
    rm -rf "$1/cases"
    awk -v root="$1/cases" '
        /^@@case / { name = $2; d = root "/" name; system("mkdir -p " d);
                     for (f in files) delete files[f]
                     split("out err status wire exported chips", k, " ");
                     for (i in k) printf "" > (d "/" k[i]); next }
        name == "" { next }
        /^@@end / { name = ""; next }
        /^@@(out|err|status|wire|exported|chip)( |$)/ {
            key = substr($1, 3); if (key == "chip") key = "chips";
            line = $0; sub(/^@@[a-z]+ ?/, "", line);
            print line >> (d "/" key); close(d "/" key) }' "$1/console.log"
}

pass() { echo "ok   $arch $1"; passed=$((passed + 1)); }
fail() {
    echo "FAIL $arch $1: $2"
    [ -n "${3:-}" ] && sed 's/^/    /' "$3" | head -n 40
    failed=$((failed + 1))
}

# The chip-select changes of a wire: its cs lines with repeats dropped.
cs_changes() { grep '^cs ' "$1" | uniq; }

# How many modules the command drives: 8 with three arguments after TEXT's.
modules_of() { [ $# -eq 4 ] && echo 8 || echo 4; }

# scroll NAME KEYS... -- COMMAND...
scroll() {
    local name=$1
    shift
    parse "$@"
    mine || return 0
    while [ "$1" != -- ]; do shift; done
    shift
    shift # the program's name
    local d=$dir/cases/$name
    [ -d "$d" ] || { fail "$name" "no report from the guest"; return; }
    local mods=${modules:-$(modules_of "$@")}
    "$frames" "$mods" <"$d/wire" >"$d/frames" 2>"$d/frames.err" || { fail "$name" "the wire could not be read" "$d/frames.err"; return; }

    if [ -n "$term" ]; then
        # Ended mid-scroll: the signal's status, the shutdown transfer last
        # on the wire, the line released.
        local last expect_last
        last=$(grep '^tx ' "$d/wire" | tail -n 1)
        expect_last="tx $(printf '0C00%.0s' $(seq "$mods"))"
        if [ "$(cat "$d/status")" != 143 ]; then fail "$name" "status $(cat "$d/status"), not 143" "$d/err"
        elif [ "$last" != "$expect_last" ]; then fail "$name" "last on the wire: $last"
        elif [ -s "$d/exported" ]; then fail "$name" "left exported: $(tr '\n' ' ' <"$d/exported")"
        elif [ "$(grep -c '^tx ' "$d/wire")" -lt "$term" ]; then fail "$name" "ended before $term transfers"
        else pass "$name"; fi
        return
    fi

    if [ "$expect" = refused ]; then
        # The line cannot be had (no controller covers it, a driver holds
        # it): the set-up fails before anything goes on the bus.
        if [ "$(cat "$d/status")" != 1 ]; then fail "$name" "status $(cat "$d/status"), not 1" "$d/out"
        elif [ "$(tail -n 1 "$d/out")" != "Problem initializing max7219" ]; then
            fail "$name" "no \"Problem initializing max7219\" last" "$d/out"
        elif grep -q '^tx ' "$d/wire"; then fail "$name" "$(grep -c '^tx ' "$d/wire") transfers on the bus"
        elif [ -s "$d/exported" ]; then fail "$name" "left exported: $(tr '\n' ' ' <"$d/exported")"
        else pass "$name"; fi
        return
    fi

    # A case that should scroll must have scrolled, whatever ledscroll-sim
    # says: the two failing alike is no pass.
    if [ -z "$nospi" ] && { [ "$(cat "$d/status")" != 0 ] || grep -q ' 0 latches$' "$d/frames"; }; then
        cat "$d/out" "$d/err" >"$d/shown"
        fail "$name" "it did not scroll: status $(cat "$d/status"), $(tail -n 1 "$d/frames")" "$d/shown"
        return
    fi

    # ledscroll-sim, on the chips the guest had, is the expectation.
    local e=$d/expected opts=() c
    mkdir -p "$e"
    opts+=(--fast --no-view --board "$board" --trace "$e/trace")
    if [ "$id" = none ]; then opts+=(--no-machine-id); else opts+=(--machine-id "$id"); fi
    [ -n "$model" ] && opts+=(--dt-model "$model")
    while read -r c; do opts+=(--gpiochip "$c"); done <"$d/chips"
    [ -n "$nospi" ] && opts+=(--no-spi)
    [ -n "$modules" ] && opts+=(--modules "$modules")
    # The configuration file's keys reach ledscroll-sim as the environment's:
    # it reads this machine's /etc.
    local simenv=() k v
    for kv in $env $(printf "$conf" | sed -n 's/^ *\([a-z-]*\) *= *\(.*\)$/\1=\2/p'); do
        k=${kv%%=*} v=${kv#*=}
        case $k in
        spi-device | LEDSCROLL_SPI_DEVICE) simenv+=(LEDSCROLL_SPI_DEVICE="$v"); opts+=(--spi-device "$v") ;;
        cs-pin | LEDSCROLL_CS_PIN) simenv+=(LEDSCROLL_CS_PIN="$v"); opts+=(--cs-pin "$v") ;;
        gpio | LEDSCROLL_GPIO) simenv+=(LEDSCROLL_GPIO="$v") ;;
        esac
    done
    [ -n "$nosysfs" ] && opts+=(--no-sysfs-gpio)
    env -u LEDSCROLL_SPI_DEVICE -u LEDSCROLL_CS_PIN -u LEDSCROLL_GPIO "${simenv[@]}" "$sim" "${opts[@]}" -- "$@" \
        >"$e/out" 2>"$e/err"
    echo $? >"$e/status"
    # Setting the direction "out" (or "low") drives the line low, "high" high.
    awk '/^write \/sys\/class\/gpio\/gpio[0-9]+\/value / { v = $3; gsub(/"/, "", v); print "cs " v }
         /^write \/sys\/class\/gpio\/gpio[0-9]+\/direction "(out|low|high)/ { print "cs " ($3 ~ /high/ ? 1 : 0) }
         / GPIO_V2_GET_LINE_IOCTL .*flags=OUTPUT/ { print "cs 0" }
         / GPIO_V2_LINE_SET_VALUES_IOCTL bits=[01] / { v = $4; sub(/bits=/, "", v); print "cs " v }
         /^spi / { for (i = 1; i <= NF; i++) if ($i ~ /^tx=/) { t = substr($i, 4); if (t != "-") print "tx " t } }' \
        "$e/trace" >"$e/wire"
    "$frames" "$mods" <"$e/wire" >"$e/frames"

    local what
    for what in out err status; do
        if ! cmp -s "$d/$what" "$e/$what"; then
            diff -u "$e/$what" "$d/$what" >"$d/diff" 2>&1
            fail "$name" "$what differs from ledscroll-sim's (- sim, + kernel)" "$d/diff"
            return
        fi
    done
    if ! diff -u <(cs_changes "$e/wire") <(cs_changes "$d/wire") >"$d/diff"; then
        fail "$name" "chip-select changes differ from ledscroll-sim's" "$d/diff"
        return
    fi
    if ! diff -u "$e/frames" "$d/frames" >"$d/diff"; then
        fail "$name" "the panel differs from ledscroll-sim's" "$d/diff"
        return
    fi
    # The lines left exported: those ledscroll-sim exported and did not
    # unexport (the button's, on boards with one).
    awk '/^write \/sys\/class\/gpio\/export "[0-9]+"$/ { g = $3; gsub(/"/, "", g); e[g] = 1 }
         /^write \/sys\/class\/gpio\/unexport "[0-9]+"$/ { g = $3; gsub(/"/, "", g); delete e[g] }
         END { for (g in e) print "gpio" g }' "$e/trace" | sort >"$e/exported"
    if ! diff -u "$e/exported" <(sort "$d/exported") >"$d/diff"; then
        fail "$name" "the lines left exported differ from ledscroll-sim's" "$d/diff"
        return
    fi
    pass "$name ($(tail -n 1 "$d/frames"))"
}

# check NAME KEYS... -- SCRIPT: passed when the guest's script ended with 0.
check() {
    local name=$1
    shift
    parse "$@"
    mine || return 0
    local d=$dir/cases/$name
    [ -d "$d" ] || { fail "$name" "no report from the guest"; return; }
    if [ "$(cat "$d/status")" != 0 ]; then
        cat "$d/out" "$d/err" >"$d/shown"
        fail "$name" "status $(cat "$d/status")" "$d/shown"
    else
        pass "$name"
    fi
}

# transcript NAME KEYS... line=LABEL:OFFSET: the guest's transcript equal
# to vboard's, on the same chips at the same bases.
transcript() {
    local name=$1 a line= c base
    shift
    parse "$@"
    mine || return 0
    local d=$dir/cases/$name
    [ -d "$d" ] || { fail "$name" "no report from the guest"; return; }
    for a; do case $a in line=*) line=${a#line=} ;; esac; done
    local opts=(--board "$board" --no-machine-id)
    while read -r c; do
        opts+=(--gpiochip "$c")
        [ "${c%%:*}" = "${line%%:*}" ] && base=$(echo "$c" | cut -d: -f2)
    done <"$d/chips"
    mkdir -p "$d/expected"
    (cd "$d/expected" && "$build/bin/vboard" "${opts[@]}" -- busybox sh "$here/sysfs-transcript.sh" \
        $((base + ${line#*:})) >out 2>err)
    if ! diff -u "$d/expected/out" "$d/out" >"$d/diff"; then
        fail "$name" "the kernel's transcript differs from vboard's (- vboard, + kernel)" "$d/diff"
    else
        pass "$name ($(wc -l <"$d/out") operations)"
    fi
}

# The guest's keys, read the same way on this side.
parse() {
    board= id=none model= banks= conf= env= busy= nospi= term= arch_key= boot=main modules= expect= nosysfs=
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        k=${1%%=*} v=${1#*=}
        case $k in
        board) board=$v ;; id) id=$v ;; model) model=$v ;; banks) banks=$v ;; conf) conf=$v ;;
        env) env=$v ;; busy) busy=$v ;; nospi) nospi=$v ;; term) term=$v ;; arch) arch_key=$v ;;
        boot) boot=$v ;; modules) modules=$v ;; expect) expect=$v ;; nosysfs) nosysfs=$v ;;
        esac
        shift
    done
}

mine() {
    # shellcheck disable=SC2254
    case $name in $only) ;; *) return 1 ;; esac
    [ "$boot" = "$BOOT" ] && { [ -z "$arch_key" ] || [ "$arch_key" = "$arch" ]; }
}

boot() { :; }

compare_boot() {
    local arch=$1 BOOT=$2 dir=$3
    split_console "$dir"
    # shellcheck disable=SC1091
    . "$table"
}
