#pragma once

#include <stddef.h>

#include <string>
#include <vector>

// What a hook call hands the supervisor, and its answer, over the state
// directory's socket. Every string goes as its length in decimal, a colon
// and its bytes, so any bytes pass; a message ends with an empty string.

// A program to start: its name in the log and state, the absolute path,
// and its arguments after the path.
struct ProgramToStart {
    std::string name;
    std::string path;
    std::vector<std::string> args;
};

struct SupervisorRequest {
    enum Kind { Note, Stop, Start };
    Kind kind = Note;
    std::string logPath;
    std::vector<std::string> lines;        // the call's own lines, logged first
    std::vector<std::string> environment;  // the caller's, for the programs
    std::vector<ProgramToStart> programs;  // Start: after what runs has ended
};

struct SupervisorReply {
    int status = 0;                     // 0, or 1 when something could not be done
    std::vector<std::string> problems;  // for the caller's standard error
};

// A message may not be larger: an environment and a few paths fit many
// times over.
const size_t kMaxMessage = size_t(4) << 20;

std::string encodeRequest(const SupervisorRequest& request);
std::string encodeReply(const SupervisorReply& reply);

enum class Decoded { Complete, Incomplete, Bad };
// From the bytes received so far.
Decoded decodeRequest(const std::string& bytes, SupervisorRequest* request);
Decoded decodeReply(const std::string& bytes, SupervisorReply* reply);
