# sysfs GPIO operations on line $1, one line each: what was done and "ok",
# what was read, or the error's text. Run by busybox sh on the real kernel
# (the kernel test's guest) and on vboard; the two transcripts must be equal.
g=$1
c=/sys/class/gpio
d=$c/gpio$g

# op WHAT COMMAND: runs the command (a write, as a shell redirection).
op() {
    what=$1
    shift
    if (eval "$*") 2>/tmp/op.err; then
        echo "$what: ok"
    else
        echo "$what: $(tail -n 1 /tmp/op.err | sed 's/^.*: //')"
    fi
}

# show WHAT FILE: reads the attribute.
show() {
    if v=$(cat "$2" 2>/tmp/op.err); then
        echo "$1: $v"
    else
        echo "$1: $(tail -n 1 /tmp/op.err | sed 's/^.*: //')"
    fi
}

echo "line $g"
op "unexport before export" "echo $g >$c/unexport"
show "direction before export" $d/direction
op "export" "echo $g >$c/export"
op "export again" "echo $g >$c/export"
show "direction" $d/direction
show "edge" $d/edge
op "value 1 on an input" "echo 1 >$d/value"
op "direction sideways" "echo sideways >$d/direction"
op "direction out" "echo out >$d/direction"
show "value after out" $d/value
op "value 1" "echo 1 >$d/value"
show "value" $d/value
op "value 7" "echo 7 >$d/value"
show "value" $d/value
show "active_low" $d/active_low
op "active_low 1" "echo 1 >$d/active_low"
show "value active low" $d/value
op "value 0 active low" "echo 0 >$d/value"
show "value active low" $d/value
op "active_low 7" "echo 7 >$d/active_low"
show "active_low" $d/active_low
op "active_low x" "echo x >$d/active_low"
op "active_low 0" "echo 0 >$d/active_low"
show "value" $d/value
op "value 0" "echo 0 >$d/value"
op "value x" "echo x >$d/value"
op "value empty" "echo >$d/value"
show "value" $d/value
op "edge both on an output" "echo both >$d/edge"
op "direction high" "echo high >$d/direction"
show "value after high" $d/value
op "direction low" "echo low >$d/direction"
show "value after low" $d/value
op "direction in" "echo in >$d/direction"
show "direction" $d/direction
op "edge rising" "echo rising >$d/edge"
show "edge" $d/edge
op "edge sideways" "echo sideways >$d/edge"
op "edge both" "echo both >$d/edge"
show "edge" $d/edge
op "direction out with an edge" "echo out >$d/direction"
op "edge none" "echo none >$d/edge"
op "direction out without" "echo out >$d/direction"
op "unexport" "echo $g >$c/unexport"
show "direction after unexport" $d/direction
op "unexport again" "echo $g >$c/unexport"
op "export no such line" "echo 99999 >$c/export"
op "export a word" "echo abc >$c/export"
op "export nothing" "echo >$c/export"
op "export negative" "echo -1 >$c/export"
op "export again after unexport" "echo $g >$c/export"
show "direction after export again" $d/direction
op "active_low 1 before unexport" "echo 1 >$d/active_low"
op "unexport active low" "echo $g >$c/unexport"
op "export once more" "echo $g >$c/export"
show "active_low after export" $d/active_low
op "unexport at the end" "echo $g >$c/unexport"
