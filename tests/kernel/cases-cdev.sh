# The character-device cases that do not pass yet (see cases.sh for the
# format), run after the others with run.sh --cdev (make test-kernel
# KERNEL_CDEV=1). On this kernel the library's character-device way finds
# no chip for the Raspberry Pi's pinctrl-bcm2711 bank (the Allwinner banks
# work, see cases.sh), nor for a board whose numbers are used as the table
# has them once the legacy sysfs is gone.

scroll rpi4-cdev board="Raspberry Pi" id='Raspberry Pi 4\n' banks=pinctrl-bcm2711:58 conf='gpio = cdev\n' -- ledscroll HI 1
scroll le-potato-no-sysfs board="Le potato" id='Le potato\n' banks=meson-lines:cover nosysfs=1 -- ledscroll HI 1
check rpi4-cdev-gvn board="Raspberry Pi" id='Raspberry Pi 4\n' banks=pinctrl-bcm2711:58 -- '
    pull pinctrl-bcm2711 17 1 && want high "$(gvn --gpio cdev get 11)" 11=1'
