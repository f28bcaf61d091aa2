#!/bin/sh
exec marquee-hook es-game-start "$@"
