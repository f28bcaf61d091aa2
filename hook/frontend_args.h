#pragma once

#include <string>
#include <vector>

// What a frontend's call asks for, from its own arguments.
enum class CallKind { Start, Stop, Nothing };

struct HookCall {
    CallKind kind = CallKind::Nothing;
    std::string system;
    std::string rom;
    std::string name;
    std::string why;        // for Nothing: the event that is not ours
    std::string stateFile;  // Recalbox's, read before a start
};

// The usage lines --help prints.
extern const char kHookUsage[];

// Each frontend's arguments, as it passes them, into a call; false with
// the usage error in *bad.
bool parseHookCall(const std::string& command, const std::vector<std::string>& args, HookCall* call,
                   std::string* bad);

// EmulationStation's escaped ROM paths: a backslash stands before each
// character a shell would take otherwise ("Bubble\ Foundry\ \(USA\).zip").
// Each backslash pair is one backslash, a backslash before anything else
// is dropped; a lone one at the end stays.
std::string unescapeBackslashes(const std::string& text);

// Recalbox's state file (key=value lines): its SystemId, Game and
// GamePath (where the call names no ROM), when the file is about this call:
// the next event may have written it before this call read it, so its
// Action must be rungame. False with the reason in *why where it is not.
bool applyRecalboxState(const std::string& text, HookCall* call, std::string* why);
