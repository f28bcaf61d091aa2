# The character-device case that does not pass yet (see cases.sh for the
# format), run after the others with run.sh --cdev (make test-kernel
# KERNEL_CDEV=1): with the legacy sysfs hidden, the library finds no chip
# for Le potato, whose numbers are used as the table has them (its
# controllers have no label in the table).

scroll le-potato-no-sysfs board="Le potato" id='Le potato\n' banks=meson-lines:cover nosysfs=1 -- ledscroll HI 1
