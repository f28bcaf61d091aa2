#pragma once

#include <stddef.h>

#include <string>

// The files the hook reads are the user's: a configuration, Recalbox's state
// file, the gamelists. Each is read only when it is a regular file of at
// most a stated size, opened so that nothing else (a FIFO, a device, a
// terminal) can block or take the read over.
const size_t kConfigFileLimit = size_t(64) << 10;
const size_t kGamelistLimit = size_t(64) << 20;

enum class FileRead {
    Read,     // *text holds the whole file
    Missing,  // no such file (or a path component is not a directory)
    Refused,  // *why says why: not a regular file, too large, or an error
};

FileRead readRegularFile(const std::string& path, size_t limit, std::string* text, std::string* why);

// "64 KiB", "64 MiB": a limit as the messages name it.
std::string sizeName(size_t bytes);
