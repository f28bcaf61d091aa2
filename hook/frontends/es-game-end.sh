#!/bin/sh
exec marquee-hook es-game-end "$@"
