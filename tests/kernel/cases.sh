# The kernel test's cases, read by the guest (guest/lib.sh runs them) and by
# the host (compare.sh checks them). "boot NAME [model=...]" starts a boot's
# cases; a case line is
#   scroll NAME KEY=VALUE... -- ledscroll ARGS...   (compared with ledscroll-sim)
#   check NAME KEY=VALUE... -- 'SCRIPT'              (passes when SCRIPT ends with 0)
# with the keys of parse() in guest/lib.sh. The guest's chips at the bases
# this kernel gave them go to ledscroll-sim as its --gpiochip options.

boot main

scroll le-potato board="Le potato" id='Le potato\n' banks="meson-cover:cover" -- ledscroll HI 1
scroll rpi4-machine-id board="Raspberry Pi" id='Raspberry Pi 4\n' banks="pinctrl-bcm2711:58" -- ledscroll HI 1
