# The character-device cases (see cases.sh for the format): run after the
# main boot's own cases with run.sh --cdev (make test-kernel KERNEL_CDEV=1).
# The library's character-device way still fails on this kernel ("Failed to
# set up the chip-select line" where /dev/gpiochip2 carries the line), so
# they are not in the default run yet.

# The character device: asked for by the configuration or the environment,
# and taken by itself where the legacy export is absent.
scroll rpi4-cdev board="Raspberry Pi" id='Raspberry Pi 4\n' banks=pinctrl-bcm2711:58 conf='gpio = cdev\n' -- ledscroll HI 1
scroll orange-pi-zero-cdev board="Orange Pi Zero" id='Orange Pi Zero\n' banks="$H3" env=LEDSCROLL_GPIO=cdev -- ledscroll HI 1
scroll le-potato-no-sysfs board="Le potato" id='Le potato\n' banks=meson-lines:cover nosysfs=1 -- ledscroll HI 1
scroll held-by-hog-cdev board="Raspberry Pi" id='Raspberry Pi 4\n' banks=pinctrl-bcm2711:58:8 conf='gpio = cdev\n' expect=refused -- ledscroll HI 1
scroll no-controller-cdev board="Orange Pi Zero" id='Orange Pi Zero\n' env=LEDSCROLL_GPIO=cdev expect=refused -- ledscroll HI 1
check gvn-cdev-get-set board="Raspberry Pi" id='Raspberry Pi 4\n' banks=pinctrl-bcm2711:58 -- '
    pull pinctrl-bcm2711 17 1 && want high "$(gvn --gpio cdev get 11)" 11=1 &&
    pull pinctrl-bcm2711 17 0 && want low "$(gvn --gpio cdev get 11)" 11=0 || exit 1
    trace_on
    gvn --gpio cdev set 11=1 && gvn --gpio cdev set 11=0 || exit 1
    trace_off
    want "driven" "$(wire | uniq | tr "\n" " ")" "cs 1 cs 0 " &&
    want "exported" "$(ls /sys/class/gpio | grep -c "^gpio[0-9]")" 0'
check gvn-cdev-watch board="Raspberry Pi" id='Raspberry Pi 4\n' banks=pinctrl-bcm2711:58 -- '
    g=$(($(base_of pinctrl-bcm2711) + 17))
    pull pinctrl-bcm2711 17 0
    gvn --gpio cdev watch 11 --edge both --count 4 --timeout 120 >/tmp/w &
    p=$!
    waitrequest $g $p
    k=0
    for v in 1 0 1 0; do
        pull pinctrl-bcm2711 17 $v
        k=$((k + 1))
        waitlines /tmp/w $k $p
    done
    wait $p || exit 1
    want edges "$(awk "{ printf \"%s:%s \", \$2, \$3 }" /tmp/w)" "11:1 11:0 11:1 11:0 "'

