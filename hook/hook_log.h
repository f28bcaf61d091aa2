#pragma once

#include <string>

// The log the hook and the programs it starts write to: marquee-hook.log
// in the state directory unless the configuration names another. Its lines
// carry the time; the programs' own output goes in as they write it.
bool openHookLog(const std::string& path, std::string* why);
// The log's descriptor for a program's output, or -1 where none is open.
int hookLogDescriptor();
// One line of the hook's own; where no log is open, on standard error.
void logLine(const std::string& line);
// A line that the frontend's caller should see too (standard error).
void logProblem(const std::string& line);
