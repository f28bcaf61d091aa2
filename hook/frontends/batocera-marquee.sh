#!/bin/sh
exec marquee-hook batocera "$@"
