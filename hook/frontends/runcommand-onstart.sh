#!/bin/sh
marquee-hook retropie-onstart "$@"
