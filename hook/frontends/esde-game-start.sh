#!/bin/sh
exec marquee-hook esde-game-start "$@"
