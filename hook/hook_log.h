#pragma once

#include <sys/types.h>

#include <string>

// The hook's log: one event a line, each stamped with the local time.
// Before a line would take the file past kMaxLog it is moved to FILE.old
// (the one old log kept) and a new one begun, so the two together stay
// within twice that however much the programs print.
const off_t kMaxLog = off_t(1) << 20;
// A longer line (a program's output without a newline) is written in
// pieces of this size.
const size_t kMaxLogLine = 4096;
// Any line is cut there, with the count of bytes left out.
const size_t kMaxLogEntry = 16384;

// Opens (or keeps) the log at path; false with the reason in *why. Called
// again with the same path, it opens the file anew where the one open is
// no longer at that path (removed or moved aside by hand).
bool openLog(const std::string& path, std::string* why);
bool logIsOpen();
// One line, its control characters written out (log_text.h).
void writeLog(const std::string& line);
void closeLog();

// "2026-12-17 20:01:02 ": the stamp a line begins with.
std::string logStamp();
