#pragma once

#include <stddef.h>

#include <string>

// The files the programs read on a user's word (a configuration, Recalbox's
// state file, the gamelists) are read only when they are regular files of
// at most a stated size, opened so that nothing else (a FIFO, a device, a
// terminal) can block or take the read over.
const size_t kConfigFileLimit = size_t(64) << 10;

enum class FileRead {
    Read,        // *text holds the whole file
    Missing,     // no such file (or a path component is not a directory)
    Unreadable,  // *why is the system's reason (permission, I/O error, ...)
    Refused,     // *why says why: not a regular file, or too large
};

FileRead readRegularFile(const std::string& path, size_t limit, std::string* text, std::string* why);

// "64 KiB", "64 MiB": a limit as the messages name it.
std::string sizeName(size_t bytes);
