// marquee-hook: what a frontend's game-start and game-end hooks call. It
// works out what the call asks for (the game's name, the programs to start
// with their arguments) and hands that to the state directory's supervisor,
// which ends what an earlier start began, starts ledscroll and marqueeview,
// and writes the log.
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "client.h"
#include "config.h"
#include "frontend_args.h"
#include "game_name.h"
#include "hook_log.h"
#include "log_text.h"
#include "regular_file.h"
#include "state_dir.h"
#include "wire.h"

extern char** environ;

namespace {

const char kVersion[] = "marquee-hook 1.0.0";

// What a call has gathered: the request for the supervisor, and what the
// frontend's standard error gets.
struct Call {
    SupervisorRequest request;
    std::vector<std::string> problems;
    int status = 0;
};

void note(Call* call, const std::string& line) { call->request.lines.push_back("marquee-hook: " + line); }

// A line the frontend's caller should see too (standard error).
void problem(Call* call, const std::string& line)
{
    note(call, line);
    call->problems.push_back("marquee-hook: " + line);
}

void printLine(const std::string& line) { fprintf(stderr, "%s\n", logSafe(line).c_str()); }

int usage(const std::string& line)
{
    if (!line.empty())
        printLine("marquee-hook: " + line);
    fputs(kHookUsage, stderr);
    return 2;
}

std::string parentName(const std::string& rom)
{
    const size_t slash = rom.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return {};
    const size_t before = rom.find_last_of('/', slash - 1);
    return rom.substr(before == std::string::npos ? 0 : before + 1,
                      slash - (before == std::string::npos ? 0 : before + 1));
}

std::string homeDirectory()
{
    const char* home = secure_getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    return {};
}

std::string currentDirectory()
{
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
}

std::string absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return normalPath(path);
    return normalPath(currentDirectory() + "/" + path);
}

bool isFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string blankIfEmpty(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : s;
}

// The program's absolute path from PATH's directories, or empty. A
// relative directory (an empty one is ".") counts from the current
// directory, as a shell has it: the supervisor starts programs in /.
std::string findOnPath(const std::string& name)
{
    const char* value = secure_getenv("PATH");
    const std::string path = value != nullptr ? value : "/usr/local/bin:/usr/bin:/bin";
    for (size_t at = 0; at <= path.size();) {
        size_t colon = path.find(':', at);
        if (colon == std::string::npos)
            colon = path.size();
        const std::string dir = path.substr(at, colon - at);
        at = colon + 1;
        const std::string candidate = absolute((dir.empty() ? "." : dir) + "/" + name);
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

void addProgram(const std::string& name, const std::vector<std::string>& args, Call* call)
{
    const std::string path = findOnPath(name);
    if (path.empty()) {
        const char* dirs = secure_getenv("PATH");
        problem(call, name + " not found on PATH (" + (dirs != nullptr ? dirs : "") + "): not started");
        call->status = 1;
        return;
    }
    call->request.programs.push_back({name, path, args});
}

// The game's name, the scroll's text and the GIF, into the programs to start.
void planStart(const HookCall& request, const HookConfig& config, Call* call)
{
    const std::string rom = absolute(request.rom);
    std::string system = request.system.empty() ? parentName(rom) : request.system;
    const std::string home = homeDirectory();
    std::string name = blankIfEmpty(request.name);
    std::string from = "given by the frontend";
    if (name.empty()) {
        std::vector<std::string> refused;
        name = gamelistName(rom, gamelistPlaces(rom, system, home), home, &refused);
        for (const std::string& r : refused)
            problem(call, r + ": not read");
        from = "from gamelist.xml";
    }
    if (name.empty()) {
        name = cleanedRomName(rom);
        from = "from the file name";
    }
    note(call, "game " + logQuoted(name) + " (" + from + "), system " + logQuoted(system) + ", ROM " +
                   logQuoted(rom));

    if (config.scroll) {
        const std::string text = scrollText(name, system, config.text);
        if (text.empty()) {
            note(call, "nothing to scroll");
        } else {
            std::vector<std::string> args = {text, std::to_string(config.passes)};
            // ledscroll counts its arguments: a third means 8 modules, a
            // fourth the large font.
            if (config.modules == 8)
                args.push_back("8");
            else if (config.largeFont)
                args.insert(args.end(), {"large", "font"});
            addProgram("ledscroll", args, call);
        }
    }
    if (config.viewer) {
        const std::string stem = romStem(rom);
        const std::string gif = config.gifDir.empty()
                                    ? rom.substr(0, rom.find_last_of('/') + 1) + stem + ".gif"
                                    : config.gifDir + "/" + system + "/" + stem + ".gif";
        if (!isFile(gif)) {
            note(call, "no GIF at " + logQuoted(gif) + ": marqueeview not started");
        } else {
            std::vector<std::string> args = config.viewerOptions;
            args.push_back(gif);
            addProgram("marqueeview", args, call);
        }
    }
}

// Recalbox's state file, read as a configuration is: false where it is
// refused.
bool readRecalboxState(HookCall* request, Call* call)
{
    std::string text, why;
    switch (readRegularFile(request->stateFile, kConfigFileLimit, &text, &why)) {
    case FileRead::Missing:
        note(call, "the state file " + request->stateFile + " is missing: " + why);
        return true;
    case FileRead::Unreadable:
    case FileRead::Refused: problem(call, request->stateFile + ": " + why); return false;
    case FileRead::Read: break;
    }
    if (!applyRecalboxState(text, request, &why))
        note(call, "the state file " + request->stateFile + " is not this game's (" + why + "): not used");
    return true;
}

// Where no state directory can be had, the reason goes to the configured
// log where there is one, and to standard error.
int withoutStateDirectory(const std::vector<std::string>& passed, const HookConfig& config, bool understood,
                          const std::string& bad)
{
    std::string reasons;
    for (const std::string& p : passed)
        reasons += (reasons.empty() ? "" : "; ") + p;
    const std::string line = "marquee-hook: no state directory: " + reasons;
    printLine(line);
    std::string why;
    if (!config.log.empty() && openLog(config.log, &why))
        writeLog(line);
    return understood ? 1 : usage(bad);
}

}  // namespace

int main(int argc, char** argv)
{
    // A frontend may call us with standard descriptors closed: fill them,
    // so that no socket or file of ours gets one of their numbers.
    for (int fd = 0; fd < 3; fd++)
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) < 0)
            break;
    if (argc < 2)
        return usage("");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        fputs(kHookUsage, stdout);
        return 0;
    }
    if (command == "--version") {
        puts(kVersion);
        return 0;
    }
    const std::vector<std::string> args(argv + 2, argv + argc);
    HookCall request;
    std::string bad;
    bool understood = parseHookCall(command, args, &request, &bad);

    // Every file the user controls is read here, before the supervisor is
    // called: nothing waits on them.
    Call call;
    std::string called = command;
    for (const std::string& a : args)
        called += " " + logQuoted(a);
    note(&call, called);
    HookConfig config;
    std::vector<std::string> errors;
    const bool configured = readHookConfig(&config, &errors);
    bool stateRefused = false;
    if (understood && request.kind == CallKind::Start && !request.stateFile.empty())
        stateRefused = !readRecalboxState(&request, &call);
    if (understood && request.kind == CallKind::Start && request.rom.empty() && !stateRefused) {
        understood = false;
        bad = "recalbox rungame without a ROM (-param)";
    }

    std::vector<std::string> passed;
    const std::string dir = stateDirectory(&passed);
    if (dir.empty())
        return withoutStateDirectory(passed, config, understood, bad);
    for (const std::string& p : passed)
        problem(&call, "state directory passed over: " + p);
    call.request.logPath = config.log.empty() ? dir + "/marquee-hook.log" : config.log;
    for (char** e = environ; *e != nullptr; e++)
        call.request.environment.push_back(*e);

    if (!understood) {
        note(&call, bad);
        call.status = 2;
    } else {
        for (const std::string& e : errors) {
            call.request.lines.push_back(e);
            call.problems.push_back(e);
        }
        if (!configured)
            call.status = 2;
        if (request.kind == CallKind::Nothing) {
            note(&call, request.why + ": nothing to do");
        } else if (request.kind == CallKind::Stop) {
            call.request.kind = SupervisorRequest::Stop;
        } else {
            // A start ends what an earlier one began, whatever comes after.
            call.request.kind = SupervisorRequest::Start;
            if (!configured) {
                note(&call, "the configuration is refused: nothing started");
            } else if (stateRefused) {
                note(&call, "the state file is refused: nothing started");
                call.status = 2;
            } else {
                planStart(request, config, &call);
            }
        }
    }

    SupervisorReply reply;
    std::string why;
    if (chdir(dir.c_str()) != 0 || !callSupervisor(call.request, &reply, &why)) {
        // Without a supervisor nothing is started: the log gets the call.
        if (why.empty())
            why = dir + ": " + strerror(errno);
        problem(&call, "no supervisor in " + dir + ": " + why);
        std::string unwritable;
        if (openLog(call.request.logPath, &unwritable))
            for (const std::string& line : call.request.lines)
                writeLog(line);
        reply.status = 1;
    }
    for (const std::string& p : call.problems)
        printLine(p);
    for (const std::string& p : reply.problems)
        printLine(p);
    if (!understood)
        return usage(bad);
    if (call.status == 2)
        return 2;
    return call.status != 0 || reply.status != 0 ? 1 : 0;
}
