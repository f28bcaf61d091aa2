#!/bin/sh
exec marquee-hook recalbox "$@"
