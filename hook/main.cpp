// marquee-hook: what a frontend's game-start and game-end hooks call. It
// starts ledscroll with the game's name and marqueeview with its GIF,
// detached, and ends them again.
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "config.h"
#include "game_name.h"
#include "hook_log.h"
#include "processes.h"

namespace {

const char kVersion[] = "marquee-hook 1.0.0";
// ledscroll stops at its next 30 ms step and marqueeview at once; this is
// for one that hangs.
const int kGraceMs = 10000;

const char kUsage[] =
    "usage: marquee-hook start --system SYSTEM --rom PATH [--name NAME]\n"
    "       marquee-hook stop\n"
    "       marquee-hook retropie-onstart SYSTEM EMULATOR ROM COMMAND\n"
    "       marquee-hook retropie-onend [ARGS...]\n"
    "       marquee-hook batocera gameStart|gameStop SYSTEM EMULATOR CORE ROM\n"
    "       marquee-hook recalbox -action rungame|endgame -statefile FILE -param ROM\n"
    "       marquee-hook esde-game-start ROM [NAME [SYSTEM ...]]\n"
    "       marquee-hook esde-game-end [ARGS...]\n"
    "\n"
    "  --system SYSTEM  the game's system, as the frontend names it (nes, mame, ...)\n"
    "  --rom PATH       the ROM's path\n"
    "  --name NAME      the game's name (default: from gamelist.xml, else the ROM's file name)\n"
    "  --help           print this and exit\n"
    "  --version        print the version and exit\n"
    "\n"
    "Configuration: /etc/marquee-hook.conf (MARQUEE_HOOK_CONFIG names another).\n";

enum class Kind { Start, Stop, Nothing };

struct Request {
    Kind kind = Kind::Nothing;
    std::string system;
    std::string rom;
    std::string name;
    std::string why;  // for Nothing: the event that is not ours
};

int usage(const std::string& line)
{
    if (!line.empty())
        fprintf(stderr, "marquee-hook: %s\n", line.c_str());
    fputs(kUsage, stderr);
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

// Recalbox's state file: key=value lines, among them SystemId and Game.
void readRecalboxState(const std::string& path, Request* request)
{
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "SystemId" && !value.empty())
            request->system = value;
        else if (key == "Game" && !value.empty())
            request->name = value;
        else if (key == "GamePath" && !value.empty() && request->rom.empty())
            request->rom = value;
    }
}

// Each frontend's own arguments, as it passes them, into a request.
bool parseRequest(const std::string& command, const std::vector<std::string>& args, Request* r,
                  std::string* bad)
{
    if (command == "start") {
        for (size_t i = 0; i < args.size(); i++) {
            std::string option = args[i], value;
            const size_t equals = option.find('=');
            bool inline_ = option.compare(0, 2, "--") == 0 && equals != std::string::npos;
            if (inline_) {
                value = option.substr(equals + 1);
                option.erase(equals);
            }
            if (option != "--system" && option != "--rom" && option != "--name") {
                *bad = "start: unknown argument \"" + args[i] + "\"";
                return false;
            }
            if (!inline_) {
                if (i + 1 >= args.size()) {
                    *bad = option + " needs a value";
                    return false;
                }
                value = args[++i];
            }
            (option == "--system" ? r->system : option == "--rom" ? r->rom : r->name) = value;
        }
        if (r->rom.empty()) {
            *bad = "start needs --rom PATH";
            return false;
        }
        r->kind = Kind::Start;
        return true;
    }
    if (command == "stop" || command == "retropie-onend" || command == "esde-game-end") {
        if (command == "stop" && !args.empty()) {
            *bad = "stop takes no arguments";
            return false;
        }
        r->kind = Kind::Stop;
        return true;
    }
    if (command == "retropie-onstart") {
        // SYSTEM EMULATOR ROM COMMAND
        if (args.size() < 3) {
            *bad = "retropie-onstart needs SYSTEM EMULATOR ROM [COMMAND]";
            return false;
        }
        r->kind = Kind::Start;
        r->system = args[0];
        r->rom = args[2];
        return true;
    }
    if (command == "batocera") {
        // gameStart|gameStop SYSTEM EMULATOR CORE ROM; other events are not ours.
        if (args.empty()) {
            *bad = "batocera needs gameStart|gameStop SYSTEM EMULATOR CORE ROM";
            return false;
        }
        if (args[0] == "gameStop") {
            r->kind = Kind::Stop;
        } else if (args[0] == "gameStart") {
            if (args.size() < 5) {
                *bad = "batocera gameStart needs SYSTEM EMULATOR CORE ROM";
                return false;
            }
            r->kind = Kind::Start;
            r->system = args[1];
            r->rom = args[4];
        } else {
            r->why = "batocera event " + args[0];
        }
        return true;
    }
    if (command == "recalbox") {
        std::string action, stateFile, param;
        for (size_t i = 0; i + 1 < args.size(); i++) {
            std::string* value = args[i] == "-action"      ? &action
                                 : args[i] == "-statefile" ? &stateFile
                                 : args[i] == "-param"     ? &param
                                                           : nullptr;
            if (value != nullptr)
                *value = args[++i];
        }
        if (action == "endgame") {
            r->kind = Kind::Stop;
        } else if (action == "rungame") {
            r->rom = param;
            if (!stateFile.empty())
                readRecalboxState(stateFile, r);
            if (r->rom.empty()) {
                *bad = "recalbox rungame without a ROM (-param)";
                return false;
            }
            r->kind = Kind::Start;
        } else {
            r->why = "recalbox action " + (action.empty() ? std::string("(none)") : action);
        }
        return true;
    }
    if (command == "esde-game-start") {
        // ROM, the game's name, the system's short name, its full name, ...
        if (args.empty() || args[0].empty()) {
            *bad = "esde-game-start needs ROM [NAME [SYSTEM ...]]";
            return false;
        }
        r->kind = Kind::Start;
        r->rom = args[0];
        if (args.size() > 1)
            r->name = args[1];
        if (args.size() > 2)
            r->system = args[2];
        return true;
    }
    *bad = "unknown command \"" + command + "\"";
    return false;
}

std::string homeDirectory()
{
    const char* home = secure_getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    return {};
}

std::string absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return normalPath(path);
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr)
        return normalPath("/" + path);
    return normalPath(std::string(cwd) + "/" + path);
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

// Starts one program; false after logging why not.
bool startProgram(const std::string& name, std::vector<std::string> argv,
                  std::vector<StartedProgram>* started)
{
    const std::string path = findOnPath(name);
    if (path.empty()) {
        const char* dirs = secure_getenv("PATH");
        logProblem("marquee-hook: " + name + " not found on PATH (" + (dirs != nullptr ? dirs : "") +
                   "): not started");
        return false;
    }
    argv.insert(argv.begin(), path);
    std::string line = "marquee-hook: starting " + path;
    for (size_t i = 1; i < argv.size(); i++)
        line += " \"" + argv[i] + "\"";
    logLine(line);
    StartedProgram program;
    program.program = name;
    std::string why;
    if (!startDetached(path, argv, hookLogDescriptor(), &program, &why)) {
        logProblem("marquee-hook: " + path + " could not be started: " + why);
        return false;
    }
    logLine("marquee-hook: " + name + " runs as pid " + std::to_string(program.pid));
    started->push_back(program);
    return true;
}

int start(const Request& request, const HookConfig& config, std::vector<StartedProgram>* started)
{
    const std::string rom = absolute(request.rom);
    std::string system = request.system.empty() ? parentName(rom) : request.system;
    const std::string home = homeDirectory();
    std::string name = blankIfEmpty(request.name);
    std::string from = "given by the frontend";
    if (name.empty()) {
        name = gamelistName(rom, gamelistPlaces(rom, system, home), home);
        from = "from gamelist.xml";
    }
    if (name.empty()) {
        name = cleanedRomName(rom);
        from = "from the file name";
    }
    logLine("marquee-hook: game \"" + name + "\" (" + from + "), system \"" + system + "\", ROM \"" + rom +
            "\"");

    int status = 0;
    if (config.scroll) {
        const std::string text = scrollText(name, system, config.text);
        if (text.empty()) {
            logLine("marquee-hook: nothing to scroll");
        } else {
            std::vector<std::string> argv = {text, std::to_string(config.passes)};
            // ledscroll counts its arguments: a third means 8 modules, a
            // fourth the large font.
            if (config.modules == 8)
                argv.push_back("8");
            else if (config.largeFont)
                argv.insert(argv.end(), {"large", "font"});
            if (!startProgram("ledscroll", argv, started))
                status = 1;
        }
    }
    if (config.viewer) {
        const std::string stem = romStem(rom);
        const std::string gif = config.gifDir.empty()
                                    ? rom.substr(0, rom.find_last_of('/') + 1) + stem + ".gif"
                                    : config.gifDir + "/" + system + "/" + stem + ".gif";
        if (!isFile(gif)) {
            logLine("marquee-hook: no GIF at \"" + gif + "\": marqueeview not started");
        } else {
            std::vector<std::string> argv = config.viewerOptions;
            argv.push_back(gif);
            if (!startProgram("marqueeview", argv, started))
                status = 1;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    // A frontend may call us with standard descriptors closed: fill them,
    // so that the log never gets one of their numbers.
    for (int fd = 0; fd < 3; fd++)
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) < 0)
            break;
    if (argc < 2)
        return usage("");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        fputs(kUsage, stdout);
        return 0;
    }
    if (command == "--version") {
        puts(kVersion);
        return 0;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    Request request;
    std::string bad;
    const bool understood = parseRequest(command, args, &request, &bad);

    HookConfig config;
    std::vector<std::string> errors;
    const bool configured = readHookConfig(&config, &errors);

    std::string why;
    const std::string dir = stateDirectory(&why);
    if (dir.empty()) {
        fprintf(stderr, "marquee-hook: no state directory: %s\n", why.c_str());
        return understood ? 1 : usage(bad);
    }
    const std::string logPath = config.log.empty() ? dir + "/marquee-hook.log" : config.log;
    if (!openHookLog(logPath, &why))
        fprintf(stderr, "marquee-hook: cannot write the log %s: %s\n", logPath.c_str(), why.c_str());

    // Every call in the log, a frontend's that makes no sense too.
    std::string called = command;
    for (const std::string& a : args)
        called += " \"" + a + "\"";
    logLine("marquee-hook: " + called);
    if (!understood) {
        logLine("marquee-hook: " + bad);
        return usage(bad);
    }
    for (const std::string& e : errors)
        logProblem(e);
    if (request.kind == Kind::Nothing) {
        logLine("marquee-hook: " + request.why + ": nothing to do");
        return 0;
    }
    if (request.kind == Kind::Start && !configured) {
        logProblem("marquee-hook: the configuration is refused: nothing started");
        return 2;
    }

    // One hook at a time: a stop from another process waits for a start
    // under way, and finds what it began.
    const int lock = lockState(dir);
    if (lock < 0) {
        logProblem("marquee-hook: cannot lock " + dir + "/lock");
        return 1;
    }
    // What an earlier start began first goes dark; entries of processes
    // that have ended (or whose ID another process now has) are dropped.
    endPrograms(readState(dir), kGraceMs);
    std::vector<StartedProgram> started;
    int status = 0;
    if (request.kind == Kind::Start)
        status = start(request, config, &started);
    else
        logLine("marquee-hook: stopped");
    if (!writeState(dir, started)) {
        logProblem("marquee-hook: cannot write " + dir + "/running");
        status = 1;
    }
    close(lock);
    return status;
}
