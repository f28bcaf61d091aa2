#!/bin/sh
marquee-hook retropie-onend "$@"
