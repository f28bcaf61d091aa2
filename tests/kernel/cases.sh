# The kernel test's cases, read by the guest (guest/lib.sh runs them) and by
# the host (compare.sh checks them). "boot NAME [model=...]" starts the cases
# of a boot of their own (its device tree's model); a case line is
#   scroll NAME KEY=VALUE... -- ledscroll ARGS...  compared with ledscroll-sim
#                                                  on the guest's chips
#   check NAME KEY=VALUE... -- 'SCRIPT'             passes when SCRIPT ends with 0
#   transcript NAME KEY=VALUE... line=LABEL:OFFSET  sysfs-transcript.sh, equal
#                                                  to vboard's
# with the keys of parse() in guest/lib.sh. The chips are gpio-sim banks
# made through configfs at the bases this kernel gives them (dynamic,
# downward from 512 on arm64 and 2048 on armmp); "cover" sizes a bank to
# reach down to 0, covering the table's own numbers.

H3='1c20800.pinctrl:224 1f02c00.pinctrl:32'
RK3288='gpio0:24 gpio1:32 gpio2:32 gpio3:32 gpio4:32 gpio5:32 gpio6:32 gpio7:32 gpio8:32'

boot main

# Identified by /run/machine.id: the table's names and Armbian's.
scroll le-potato board="Le potato" id='Le potato\n' banks=meson-lines:cover -- ledscroll HI 1
scroll rpi4 board="Raspberry Pi" id='Raspberry Pi 4\n' banks=pinctrl-bcm2711:58 -- ledscroll HI 1
scroll rpi-no-newline board="Raspberry Pi" id='Raspberry Pi' banks=pinctrl-bcm2711:58 -- ledscroll 'Pi %d' 2
scroll orange-pi-zero board="Orange Pi Zero" id='Orange Pi Zero\n' banks="$H3" -- ledscroll HI 1
scroll orange-pi-zero2 board="Orange Pi Zero 2" id='Orange Pi Zero2\n' banks="300b000.pinctrl:288 7022000.pinctrl:32" -- ledscroll HI 1
scroll tinker-board board=Tinkerboard id='Tinker Board\n' banks="$RK3288" -- ledscroll HI 1
# The Duo's 32-pin header has no GPIO on pin 24: LOAD on pin 12 (GPIO 203).
scroll nanopi-duo-table board="NanoPi Duo" id='NanoPi Duo\n' banks=table-lines:cover env=LEDSCROLL_CS_PIN=12 -- ledscroll HI 1

# The configured device and pin, the chain's length, the font, no text.
scroll conf-device-pin board="Raspberry Pi" id='Raspberry Pi 4\n' banks=pinctrl-bcm2711:58 \
    conf='# the second chip select\nspi-device = /dev/spidev1.0\ncs-pin = 26\n' -- ledscroll HI 1
scroll env-device-pin board="Raspberry Pi" id='Raspberry Pi 4\n' banks=pinctrl-bcm2711:58 \
    env="LEDSCROLL_SPI_DEVICE=/dev/spidev1.0 LEDSCROLL_CS_PIN=26" -- ledscroll HI 1
scroll eight-modules board="Raspberry Pi" id='Raspberry Pi 4\n' banks=pinctrl-bcm2711:58 -- ledscroll 'WIDE!' 1 x
scroll large-font board="Raspberry Pi" id='Raspberry Pi 4\n' banks=pinctrl-bcm2711:58 -- ledscroll 'Big' 1 x y
scroll empty-text board="Raspberry Pi" id='Raspberry Pi 4\n' banks=pinctrl-bcm2711:58 -- ledscroll '' 1

# Ended by SIGTERM after 40 transfers.
scroll sigterm board="Raspberry Pi" id='Raspberry Pi 4\n' banks=pinctrl-bcm2711:58 term=40 -- ledscroll 'A LONG LONG TEXT' 50

# What the kernel refuses: an export left by an earlier run (EBUSY, the
# line's directory there: it goes on), a line a driver holds (a hog: EBUSY
# without the directory), a GPIO no controller covers (EINVAL), no spidev.
scroll left-exported board="Raspberry Pi" id='Raspberry Pi 4\n' banks=pinctrl-bcm2711:58 busy=pinctrl-bcm2711:8 -- ledscroll HI 1
scroll held-by-hog board="Raspberry Pi" id='Raspberry Pi 4\n' banks=pinctrl-bcm2711:58:8 expect=refused -- ledscroll HI 1
scroll no-controller board="Orange Pi Zero" id='Orange Pi Zero\n' expect=refused -- ledscroll HI 1
scroll no-spidev board="Raspberry Pi" id='Raspberry Pi 4\n' banks=pinctrl-bcm2711:58 nospi=1 -- ledscroll HI 1

# gvn. Header pin 11 is BCM 17; pin 50 (IR) on the Orange Pi Zero is R_PIO 11.
check gvn-info board="Raspberry Pi" id='Raspberry Pi 4\n' banks=pinctrl-bcm2711:58 -- '
    b=$(base_of pinctrl-bcm2711)
    gvn info >/tmp/info || exit 1
    want board "$(head -n 1 /tmp/info)" "board: Raspberry Pi" &&
    want "pin 24" "$(awk "\$1 == 24 { print \$2 }" /tmp/info)" $((b + 8)) &&
    want "pin 11" "$(awk "\$1 == 11 { print \$2 }" /tmp/info)" $((b + 17))'
check gvn-get board="Raspberry Pi" id='Raspberry Pi 4\n' banks=pinctrl-bcm2711:58 -- '
    pull pinctrl-bcm2711 17 1 && want high "$(gvn get 11)" 11=1 &&
    pull pinctrl-bcm2711 17 0 && want low "$(gvn get 11)" 11=0 &&
    want "exported after" "$(ls /sys/class/gpio | grep -c "^gpio[0-9]")" 0'
check gvn-set board="Raspberry Pi" id='Raspberry Pi 4\n' banks=pinctrl-bcm2711:58 -- '
    v=$(sim_line pinctrl-bcm2711 17)/value
    gvn set 11=1 && want "after set 1" "$(cat $v)" 1 &&
    gvn set 11=0 && want "after set 0" "$(cat $v)" 0 &&
    gvn set --release 11=1 && want "after release" "$(ls /sys/class/gpio | grep -c "^gpio[0-9]")" 0'
check gvn-watch board="Raspberry Pi" id='Raspberry Pi 4\n' banks=pinctrl-bcm2711:58 -- '
    b=$(base_of pinctrl-bcm2711)
    pull pinctrl-bcm2711 17 0
    gvn watch 11 --edge both --count 4 --timeout 120 >/tmp/w &
    p=$!
    waitvalue /sys/class/gpio/gpio$((b + 17))/edge both $p
    k=0
    for v in 1 0 1 0; do
        pull pinctrl-bcm2711 17 $v
        k=$((k + 1))
        waitlines /tmp/w $k $p
    done
    wait $p || exit 1
    want edges "$(awk "{ printf \"%s:%s \", \$2, \$3 }" /tmp/w)" "11:1 11:0 11:1 11:0 "'
# IR: pulse trains on the IR line (R_PIO 11) through its gpio-sim pull,
# made by the guest's pulses program, captured by gvn ir on sysfs here and
# on the character device below (ir_case in guest/lib.sh).
check gvn-ir board="Orange Pi Zero" id='Orange Pi Zero\n' banks="$H3" -- 'ir_case sysfs'
check gvn-spi board="Raspberry Pi" id='Raspberry Pi 4\n' banks=pinctrl-bcm2711:58 -- '
    pull spi-lines 2 1
    trace_on
    want "MISO high" "$(gvn spi 1 0x12 0x34)" "0xff 0xff" || exit 1
    pull spi-lines 2 0
    want "MISO low" "$(gvn spi 1 0xa5)" "0x00" || exit 1
    trace_off
    want wire "$(wire | tr "\n" " ")" "tx 1234 tx A5 "'
check gvn-i2c board="Raspberry Pi" id='Raspberry Pi 4\n' banks=pinctrl-bcm2711:58 -- '
    n=$(i2c_bus i2c-regfile)
    gvn i2c set $n 0x50 0x10 0xab 0xcd 0x41 || exit 1
    want get "$(gvn i2c get $n 0x50 0x10 3)" "0xab 0xcd 0x41" &&
    want detect "$(gvn i2c detect $n | grep "^50:")" "50: 50 -- -- -- -- -- -- -- -- -- -- -- -- -- -- --" &&
    want dump "$(gvn i2c dump $n 0x50 | grep "^10:" | cut -c1-12)" "10: ab cd 41" &&
    want "nothing at 0x51" "$(gvn i2c get $n 0x51 0x00 2>/dev/null; echo $?)" 1'
check gvn-i2c-smbus board="Raspberry Pi" id='Raspberry Pi 4\n' banks=pinctrl-bcm2711:58 -- '
    n=$(i2c_bus "SMBus stub driver")
    gvn i2c --verbose set $n 0x48 0x05 0x7e 2>/tmp/v || { cat /tmp/v; exit 1; }
    want said "$(cat /tmp/v)" "gvn: i2c bus $n takes SMBus calls only: using them" &&
    want get "$(gvn i2c get $n 0x48 0x05)" 0x7e &&
    gvn i2c set $n 0x48 0x20 1 2 3 && want "block" "$(gvn i2c get $n 0x48 0x20 3)" "0x01 0x02 0x03" &&
    want detect "$(gvn i2c detect $n | grep "^40:")" "40: -- -- -- -- -- -- -- -- 48 -- -- -- -- -- -- --" &&
    want dump "$(gvn i2c dump $n 0x48 | grep "^00:" | cut -c1-21)" "00: 00 00 00 00 00 7e"'

# The character device: asked for by the configuration or the environment,
# and taken by itself where the legacy export is absent. Requesting a line as
# an output drives it low before the value asked for is set.
scroll rpi4-cdev board="Raspberry Pi" id='Raspberry Pi 4\n' banks=pinctrl-bcm2711:58 conf='gpio = cdev\n' -- ledscroll HI 1
scroll orange-pi-zero-cdev board="Orange Pi Zero" id='Orange Pi Zero\n' banks="$H3" env=LEDSCROLL_GPIO=cdev -- ledscroll HI 1
scroll orange-pi-zero-no-sysfs board="Orange Pi Zero" id='Orange Pi Zero\n' banks="$H3" nosysfs=1 -- ledscroll HI 1
# Le potato's numbers are the table's own on sysfs; on the character device
# its lines are found by the controllers' labels.
scroll le-potato-no-sysfs board="Le potato" id='Le potato\n' banks="aobus-banks:11 periphs-banks:100" nosysfs=1 -- ledscroll HI 1
scroll held-by-hog-cdev board="Orange Pi Zero" id='Orange Pi Zero\n' banks="1c20800.pinctrl:224:13 1f02c00.pinctrl:32" conf='gpio = cdev\n' expect=refused -- ledscroll HI 1
scroll no-controller-cdev board="Orange Pi Zero" id='Orange Pi Zero\n' env=LEDSCROLL_GPIO=cdev expect=refused -- ledscroll HI 1
check rpi4-cdev-gvn board="Raspberry Pi" id='Raspberry Pi 4\n' banks=pinctrl-bcm2711:58 -- '
    pull pinctrl-bcm2711 17 1 && want high "$(gvn --gpio cdev get 11)" 11=1'
# gvn set requests the line with the level it is asked for: the line never
# shows the other one first.
check gvn-cdev-get-set board="Orange Pi Zero" id='Orange Pi Zero\n' banks="$H3" -- '
    pull 1c20800.pinctrl 1 1 && want high "$(gvn --gpio cdev get 11)" 11=1 &&
    pull 1c20800.pinctrl 1 0 && want low "$(gvn --gpio cdev get 11)" 11=0 || exit 1
    trace_on
    gvn --gpio cdev set 11=1 && gvn --gpio cdev set 11=0 || exit 1
    trace_off
    want "driven" "$(wire | uniq | tr "\n" " ")" "cs 1 cs 0 " &&
    want "exported" "$(ls /sys/class/gpio | grep -c "^gpio[0-9]")" 0'
check gvn-cdev-watch board="Orange Pi Zero" id='Orange Pi Zero\n' banks="$H3" -- '
    g=$(($(base_of 1c20800.pinctrl) + 1))
    pull 1c20800.pinctrl 1 0
    gvn --gpio cdev watch 11 --edge both --count 4 --timeout 120 >/tmp/w &
    p=$!
    waitrequest $g $p
    k=0
    for v in 1 0 1 0; do
        pull 1c20800.pinctrl 1 $v
        k=$((k + 1))
        waitlines /tmp/w $k $p
    done
    wait $p || exit 1
    want edges "$(awk "{ printf \"%s:%s \", \$2, \$3 }" /tmp/w)" "11:1 11:0 11:1 11:0 "'
check gvn-cdev-ir board="Orange Pi Zero" id='Orange Pi Zero\n' banks="$H3" -- 'ir_case cdev'

# The same sysfs operations on the kernel and on vboard.
transcript sysfs-transcript board="Raspberry Pi" banks=pinctrl-bcm2711:58 line=pinctrl-bcm2711:17

boot model-rpi model="Raspberry Pi 4 Model B Rev 1.4"

scroll dt-model-rpi board="Raspberry Pi" model="Raspberry Pi 4 Model B Rev 1.4" banks=pinctrl-bcm2711:58 boot=model-rpi -- ledscroll HI 1

boot model-allwinner model="Xunlong Orange Pi Zero"

scroll dt-model-orange-pi-zero board="Orange Pi Zero" model="Xunlong Orange Pi Zero" banks="$H3" boot=model-allwinner -- ledscroll HI 1

boot dt-hog dts=dt-hog.dtsi

scroll held-by-dt-hog board="Raspberry Pi" id='Raspberry Pi 4\n' boot=dt-hog expect=refused -- ledscroll HI 1
check dt-hog-holds board="Raspberry Pi" boot=dt-hog -- '
    b=$(base_of pinctrl-bcm2711) || exit 1
    want "export of BCM 8" "$( (echo $((b + 8)) >/sys/class/gpio/export) 2>&1 | sed "s/.*: //")" \
        "Device or resource busy"'
