# The guest's side of the case table: each case function sets up gpio-sim
# banks, runs the shipped program with the kernel's SPI and GPIO tracepoints
# on and prints what the host compares, as "@@" lines.
T=/sys/kernel/tracing
G=/sys/kernel/config/gpio-sim
nbank=0

# waitfor PATH: until it exists (the modules probe in the background), for
# at most a minute of polling as a hang guard.
waitfor() {
    n=0
    while [ ! -e "$1" ] && [ $n -lt 600 ]; do
        sleep 0.1
        n=$((n + 1))
    done
}

# The lowest base of the chips there are: a new dynamic chip goes below it.
lowest_base() {
    low=100000
    for c in /sys/class/gpio/gpiochip*; do
        b=$(cat "$c/base")
        [ "$b" -lt "$low" ] && low=$b
    done
    echo "$low"
}

# mkbank LABEL NGPIO [HOG_OFFSET]: a gpio-sim chip made through configfs;
# NGPIO "cover" sizes it to reach down to 0, so that it covers the table's
# own numbers. A hog takes the line at HOG_OFFSET for a driver.
mkbank() {
    d=$G/b$nbank
    nbank=$((nbank + 1))
    n=$2
    [ "$n" = cover ] && n=$(lowest_base)
    mkdir "$d" "$d/bank0"
    echo "$n" >"$d/bank0/num_lines"
    echo "$1" >"$d/bank0/label"
    if [ -n "${3:-}" ]; then
        mkdir "$d/bank0/line$3" "$d/bank0/line$3/hog"
        echo held-by-test >"$d/bank0/line$3/hog/name"
        echo output-low >"$d/bank0/line$3/hog/direction"
    fi
    echo 1 >"$d/live"
}

# The base of the chip labelled LABEL.
base_of() {
    for c in /sys/class/gpio/gpiochip*; do
        [ "$(cat "$c/label")" = "$1" ] && cat "$c/base" && return 0
    done
    return 1
}

# The sim_gpioN/ directory of offset N on the chip labelled LABEL: gpio-sim
# puts it on the GPIO device beside the sysfs class's chip, under the
# platform device of its one bank.
sim_line() {
    for c in /sys/class/gpio/gpiochip*; do
        if [ "$(cat "$c/label")" = "$1" ]; then
            d=$(readlink -f "$c")
            for x in "${d%/gpio/*}"/gpiochip[0-9]*; do
                [ -d "$x/sim_gpio$2" ] && echo "$x/sim_gpio$2" && return 0
            done
        fi
    done
    return 1
}

rmbanks() {
    for e in /sys/class/gpio/gpio[0-9]*; do
        [ -e "$e" ] && echo "${e##*gpio}" >/sys/class/gpio/unexport 2>/dev/null
    done
    for d in $G/b*; do
        [ -d "$d" ] || continue
        echo 0 >"$d/live"
        for h in "$d"/bank0/line*/hog; do [ -d "$h" ] && rmdir "$h"; done
        for l in "$d"/bank0/line*; do [ -d "$l" ] && rmdir "$l"; done
        rmdir "$d/bank0" "$d"
    done
}

chips() {
    for c in /sys/class/gpio/gpiochip*; do
        echo "@@chip $(cat "$c/label"):$(cat "$c/base"):$(cat "$c/ngpio")"
    done
}

# The SPI bank's numbers stay out of the GPIO trace: spi-gpio clocks every bit.
trace_on() {
    s=$(base_of spi-lines)
    echo 0 >$T/tracing_on
    echo >$T/trace
    echo 8192 >$T/buffer_size_kb
    echo "get == 0 && (gpio < $s || gpio >= $((s + 8)))" >$T/events/gpio/gpio_value/filter
    echo 1 >$T/events/gpio/gpio_value/enable
    echo 1 >$T/events/spi/spi_transfer_start/enable
    echo 1 >$T/tracing_on
}

trace_off() {
    echo 0 >$T/tracing_on
    echo 0 >$T/events/gpio/gpio_value/enable
    echo 0 >$T/events/spi/spi_transfer_start/enable
}

# The wire as kernel_chain_frames reads it: "tx HEX" and "cs 0|1".
wire() {
    awk '/spi_transfer_start:/ { t = $0; sub(/.*tx=\[/, "", t); sub(/\].*/, "", t); gsub(/[^0-9a-fA-F]/, "", t);
                                 print "tx " toupper(t) }
         / gpio_value: / { for (i = 1; i <= NF; i++) if ($i == "gpio_value:") print "cs " $(i + 3) }' $T/trace
}

# report NAME STATUS: the run's output, wire and exported lines.
report() {
    sed 's/^/@@out /' /tmp/out
    sed 's/^/@@err /' /tmp/err
    echo "@@status $2"
    wire | sed 's/^/@@wire /'
    for e in /sys/class/gpio/gpio[0-9]*; do [ -e "$e" ] && echo "@@exported ${e##*/}"; done
    echo "@@end $1"
}

# pull LABEL OFFSET 0|1: what drives the simulated input line.
pull() {
    if [ "$3" = 1 ]; then echo pull-up; else echo pull-down; fi >"$(sim_line "$1" "$2")/pull"
}

# The number of the /dev/i2c-N whose adapter is named NAME.
i2c_bus() {
    for d in /sys/class/i2c-dev/i2c-*; do
        [ "$(cat "$d/name")" = "$1" ] && echo "${d##*-}" && return 0
    done
    return 1
}

# waitvalue FILE TEXT [PID]: until FILE reads TEXT (a watcher set its edge
# up), or PID ended.
waitvalue() {
    n=0
    while [ "$(cat "$1" 2>/dev/null)" != "$2" ] && [ $n -lt 1200 ] && { [ -z "${3:-}" ] || kill -0 "$3" 2>/dev/null; }; do
        sleep 0.05
        n=$((n + 1))
    done
}

# waitrequest GPIO PID: until gvn holds the line (a line request on the
# character device sets its edge detection up before it returns), or PID
# ended. gpio-sim's interrupts do not mark the line "IRQ" there.
waitrequest() {
    n=0
    while ! grep -q "gpio-$1 (.*|gvn " /sys/kernel/debug/gpio && [ $n -lt 1200 ] && kill -0 "$2" 2>/dev/null; do
        sleep 0.05
        n=$((n + 1))
    done
}

# waitlines FILE N [PID]: until FILE has N lines (the program printed
# them), or PID ended.
waitlines() {
    n=0
    while [ "$(wc -l <"$1")" -lt "$2" ] && [ $n -lt 1200 ] && { [ -z "${3:-}" ] || kill -0 "$3" 2>/dev/null; }; do
        sleep 0.05
        n=$((n + 1))
    done
}

# nec_train ADDRESS COMMAND: an NEC frame's intervals in microseconds, as
# pulses takes them: the 9 ms mark, the 4.5 ms space, 32 bits least
# significant first (address, its complement, command, its complement:
# each a 562 us mark and a 562 or 1687 us space), the final mark.
nec_train() {
    printf "9000 4500"
    for byte in $(($1)) $((255 - $1)) $(($2)) $((255 - $2)); do
        for k in 0 1 2 3 4 5 6 7; do
            if [ $(((byte >> k) & 1)) = 1 ]; then printf " 562 1687"; else printf " 562 562"; fi
        done
    done
    echo " 562"
}

# same_intervals CODE TIMES: the intervals of gvn ir's --raw line CODE,
# after its first (the time before the code), are the differences of the
# times pulses printed in the file TIMES, each within 100 us. Says which
# differ.
same_intervals() {
    echo "${1##* intervals=}" | tr , "\n" | sed 1d >/tmp/got
    awk "NR > 1 { print \$1 - last } { last = \$1 }" "$2" >/tmp/made
    if [ "$(wc -l </tmp/got)" != "$(wc -l </tmp/made)" ]; then
        echo "$1: $(wc -l </tmp/got) intervals captured, $(wc -l </tmp/made) made"
        return 1
    fi
    paste /tmp/got /tmp/made | awk "{ d = \$1 - \$2 } d > 100 || d < -100 {
        print \"interval \" NR \": \" \$1 \" us captured, \" \$2 \" us made\"; bad = 1 } END { exit bad }"
}

# ir_case sysfs|cdev: gvn ir on the Orange Pi Zero's IR line (R_PIO 11),
# idling high as a receiver's output does, while pulses makes a train of
# chosen intervals, an NEC frame and an NEC repeat code, each 0.1 s after
# the last: the three codes come as what they are, each interval the
# train's, and the line is released.
ir_case() {
    g=$(($(base_of 1f02c00.pinctrl) + 11))
    f=$(sim_line 1f02c00.pinctrl 11)/pull
    pull 1f02c00.pinctrl 11 1
    gvn --gpio "$1" ir --raw --count 3 --timeout 60 >/tmp/ir &
    p=$!
    if [ "$1" = cdev ]; then
        waitrequest $g $p
        grep -q "gpio-$g (.*|gvn " /sys/kernel/debug/gpio || { echo "gvn holds no request of R_PIO 11"; exit 1; }
    else
        waitvalue /sys/class/gpio/gpio$g/edge both $p
        want "edge of R_PIO 11" "$(cat /sys/class/gpio/gpio$g/edge)" both || exit 1
    fi
    # shellcheck disable=SC2046 # the frame's intervals are words of their own
    pulses "$f" 0 1000 2000 500 5000 3000 >/tmp/t1 && sleep 0.1 &&
        pulses "$f" 0 $(nec_train 0x04 0x08) >/tmp/t2 && sleep 0.1 &&
        pulses "$f" 0 9000 2250 562 >/tmp/t3 || exit 1
    wait $p || { cat /tmp/ir; exit 1; }
    cat /tmp/ir
    grep " intervals=" /tmp/ir >/tmp/codes
    want codes "$(sed "s/ intervals=.*//" /tmp/codes | tr "\n" /)" "unknown/NEC address=0x04 command=0x08/NEC repeat/" ||
        exit 1
    for k in 1 2 3; do
        same_intervals "$(sed -n ${k}p /tmp/codes)" /tmp/t$k || exit 1
    done
    want "exported after" "$(ls /sys/class/gpio | grep -c "^gpio[0-9]")" 0
}

# want WHAT GOT EXPECTED: says what differs, and fails, when they do.
want() {
    [ "$2" = "$3" ] && return 0
    echo "$1: got \"$2\", expected \"$3\""
    return 1
}

# The keys a case line gives before "--": board= id= (machine.id, C escapes;
# "none" for no file) model= banks="LABEL:NGPIO[:HOG] ..." conf= (escapes)
# env="K=V ..." busy="LABEL:OFFSET" (exported before the run) nospi=1
# term=N (SIGTERM after N transfers) modules=N expect=refused nosysfs=1
# (the legacy /sys/class/gpio hidden while the command runs) arch= boot=.
# The rest is the command.
parse() {
    board= id=none model= banks= conf= env= busy= nospi= term= arch= boot=main modules= expect= nosysfs=
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        k=${1%%=*} v=${1#*=}
        case $k in
        board) board=$v ;; id) id=$v ;; model) model=$v ;; banks) banks=$v ;; conf) conf=$v ;;
        env) env=$v ;; busy) busy=$v ;; nospi) nospi=$v ;; term) term=$v ;; arch) arch=$v ;;
        boot) boot=$v ;; modules) modules=$v ;; expect) expect=$v ;; nosysfs) nosysfs=$v ;;
        esac
        shift
    done
}

mine() {
    # shellcheck disable=SC2254
    case $name in $(cat /only)) ;; *) return 1 ;; esac
    [ "$boot" = "$BOOT" ] && { [ -z "$arch" ] || [ "$arch" = "$(cat /arch-name)" ]; }
}

setup() {
    for b in $banks; do
        IFS=: read -r l n h <<EOT
$b
EOT
        mkbank "$l" "$n" "$h"
    done
    rm -f /run/machine.id /etc/ledscroll.conf
    [ "$id" != none ] && printf "$id" >/run/machine.id
    [ -n "$conf" ] && printf "$conf" >/etc/ledscroll.conf
    if [ -n "$busy" ]; then
        b=$(base_of "${busy%%:*}")
        echo $((b + ${busy#*:})) >/sys/class/gpio/export
    fi
    if [ -n "$nospi" ]; then
        echo spi1.1 >/sys/bus/spi/drivers/spidev/unbind
    fi
}

teardown() {
    [ -n "$nospi" ] && echo spi1.1 >/sys/bus/spi/drivers/spidev/bind && waitfor /dev/spidev1.1
    rmbanks
}

# begin NAME KEYS...: a case's name and keys; false when the case is not
# this boot's to run, else its "@@case" line said.
begin() {
    name=$1
    shift
    parse "$@"
    mine || return 1
    echo "@@case $name"
}

# scroll KEYS... -- COMMAND...: the shipped program on the kernel; the host
# compares the report with ledscroll-sim's for the same keys.
scroll() {
    begin "$@" || return 0
    while [ "$1" != -- ]; do shift; done
    shift
    setup
    chips
    trace_on
    [ -n "$nosysfs" ] && mount -t tmpfs -o mode=0755 nosysfs /sys/class/gpio
    if [ -n "$term" ]; then
        env $env "$@" >/tmp/out 2>/tmp/err &
        pid=$!
        n=0
        while [ "$(grep -c spi_transfer_start $T/trace)" -lt "$term" ] && [ $n -lt 6000 ]; do
            sleep 0.05
            n=$((n + 1))
        done
        kill -TERM $pid
        wait $pid
        status=$?
    else
        env $env "$@" >/tmp/out 2>/tmp/err
        status=$?
    fi
    [ -n "$nosysfs" ] && umount /sys/class/gpio
    trace_off
    report "$name" $status
    teardown
}

# check NAME KEYS... -- SCRIPT: a case whose script checks the kernel
# itself (the host reads its status; its output shows on failure).
check() {
    begin "$@" || return 0
    while [ "$1" != -- ]; do shift; done
    shift
    setup
    (eval "$1") >/tmp/out 2>/tmp/err
    status=$?
    trace_off
    report "$name" $status
    teardown
}
boot() { :; }

# transcript NAME KEYS... line=LABEL:OFFSET: the sysfs script on that line;
# the host runs it on vboard and compares.
transcript() {
    begin "$@" || return 0
    setup
    chips
    for a; do case $a in line=*) line=${a#line=} ;; esac; done
    b=$(base_of "${line%%:*}")
    sh /sysfs-transcript.sh $((b + ${line#*:})) >/tmp/out 2>/tmp/err
    report "$name" $?
    teardown
}
