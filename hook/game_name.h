#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "config.h"

// The ROM's file name without its extension ("Super Mario Bros. (USA)").
std::string romStem(const std::string& rom);

// The name shown for a ROM without a gamelist entry: its stem with the
// bracketed tags, such as region and version, dropped ("Super Mario Bros.").
std::string cleanedRomName(const std::string& rom);

// The <name> of the gamelist.xml entry whose <path> is the ROM, from the
// gamelists given in turn (each with the directory its relative paths
// start from; empty: matched by their end). Empty when none names it. A
// gamelist is read only when it is a regular file of at most 64 MiB; each
// one passed over otherwise goes into *refused ("FILE: why").
const size_t kGamelistLimit = size_t(64) << 20;

struct GamelistPlace {
    std::string file;
    std::string base;
};
std::string gamelistName(const std::string& rom, const std::vector<GamelistPlace>& places,
                         const std::string& home, std::vector<std::string>* refused);

// The name in one gamelist's text, or empty.
std::string findInGamelist(const std::string& xml, const std::string& rom, const std::string& base,
                           const std::string& home);

// Where EmulationStation and its descendants keep gamelists for a system:
// beside the ROM and in the directories above it, then under the user's
// and the system's configuration.
std::vector<GamelistPlace> gamelistPlaces(const std::string& rom, const std::string& system,
                                          const std::string& home);

// Collapses "//", "/./" and "dir/.." without touching the file system.
std::string normalPath(const std::string& path);

// The text ledscroll is given: the name, the system or both, with control
// characters made blanks, each % doubled (ledscroll reads %d and %%) and
// cut to ledscroll's 255 bytes on a character boundary.
std::string scrollText(const std::string& name, const std::string& system, HookText kind);
