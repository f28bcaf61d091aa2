/*
 * Turns each frontend's own calling convention into one HookCall: a Start with system, ROM and
 * name, a Stop, or Nothing with the unhandled event in why. parseHookCall dispatches on the
 * command word; start and recalbox have parsers of their own, and the rest read fixed positions.
 * EmulationStation's backslash-escaped ROM paths go through unescapeBackslashes. A Recalbox start
 * may carry only a state file, which applyRecalboxState later reads for system, name and ROM, and
 * only while its Action is still rungame.
 */
#include "frontend_args.h"

const char kHookUsage[] =
    "usage: marquee-hook start --system SYSTEM --rom PATH [--name NAME]\n"
    "       marquee-hook stop\n"
    "       marquee-hook retropie-onstart SYSTEM EMULATOR ROM COMMAND\n"
    "       marquee-hook retropie-onend [ARGS...]\n"
    "       marquee-hook batocera gameStart|gameStop SYSTEM EMULATOR CORE ROM\n"
    "       marquee-hook recalbox -action rungame|endgame -statefile FILE -param ROM\n"
    "       marquee-hook esde-game-start ROM [NAME [SYSTEM ...]]\n"
    "       marquee-hook esde-game-end [ARGS...]\n"
    "       marquee-hook es-game-start ROM [ROM-NAME [NAME]]\n"
    "       marquee-hook es-game-end [ARGS...]\n"
    "\n"
    "  --system SYSTEM  the game's system, as the frontend names it (nes, mame, ...)\n"
    "  --rom PATH       the ROM's path\n"
    "  --name NAME      the game's name (default: from gamelist.xml, else the ROM's file name)\n"
    "  --help           print this and exit\n"
    "  --version        print the version and exit\n"
    "\n"
    "Configuration: /etc/marquee-hook.conf (MARQUEE_HOOK_CONFIG names another).\n";

namespace {

bool parseStart(const std::vector<std::string>& args, HookCall* r, std::string* bad)
{
    for (size_t i = 0; i < args.size(); i++) {
        std::string option = args[i], value;
        const size_t equals = option.find('=');
        // Only --key=value is split, at its first =: --rom=a=b.zip gives a=b.zip. A bare --rom
        // takes the next argument, even one that starts with --.
        const bool inline_ = option.compare(0, 2, "--") == 0 && equals != std::string::npos;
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
    r->kind = CallKind::Start;
    return true;
}

bool parseRecalbox(const std::vector<std::string>& args, HookCall* r, std::string* bad)
{
    std::string action, param;
    // Stops one short of the end, so a flag in last place with no value is ignored. Other
    // arguments are skipped, and a flag's value is taken even if it looks like another flag.
    for (size_t i = 0; i + 1 < args.size(); i++) {
        std::string* value = args[i] == "-action"      ? &action
                             : args[i] == "-statefile" ? &r->stateFile
                             : args[i] == "-param"     ? &param
                                                       : nullptr;
        if (value != nullptr)
            *value = args[++i];
    }
    if (action == "endgame") {
        r->kind = CallKind::Stop;
    } else if (action == "rungame") {
        r->rom = param;
        // Either one is enough: a rungame with only -statefile gets its ROM from the file's
        // GamePath through applyRecalboxState.
        if (r->rom.empty() && r->stateFile.empty()) {
            *bad = "recalbox rungame without a ROM (-param)";
            return false;
        }
        r->kind = CallKind::Start;
    } else {
        // Any other action, or none, is no error: the call does nothing, and why names the action.
        r->why = "recalbox action " + (action.empty() ? std::string("(none)") : action);
    }
    return true;
}

}  // namespace

std::string unescapeBackslashes(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\\' && i + 1 < text.size())
            i++;
        out += text[i];
    }
    return out;
}

bool parseHookCall(const std::string& command, const std::vector<std::string>& args, HookCall* r,
                   std::string* bad)
{
    if (command == "start")
        return parseStart(args, r, bad);
    if (command == "stop" || command == "retropie-onend" || command == "esde-game-end" ||
        command == "es-game-end") {
        // Only stop insists on no arguments; the frontends' end events pass theirs, which are
        // ignored.
        if (command == "stop" && !args.empty()) {
            *bad = "stop takes no arguments";
            return false;
        }
        r->kind = CallKind::Stop;
        return true;
    }
    if (command == "retropie-onstart") {
        // SYSTEM EMULATOR ROM COMMAND
        if (args.size() < 3) {
            *bad = "retropie-onstart needs SYSTEM EMULATOR ROM [COMMAND]";
            return false;
        }
        r->kind = CallKind::Start;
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
            r->kind = CallKind::Stop;
        } else if (args[0] == "gameStart") {
            // gameStop needs nothing after it, but gameStart needs all four: SYSTEM at index 1 and
            // ROM at 4, with EMULATOR and CORE left unread.
            if (args.size() < 5) {
                *bad = "batocera gameStart needs SYSTEM EMULATOR CORE ROM";
                return false;
            }
            r->kind = CallKind::Start;
            r->system = args[1];
            r->rom = args[4];
        } else {
            r->why = "batocera event " + args[0];
        }
        return true;
    }
    if (command == "recalbox")
        return parseRecalbox(args, r, bad);
    if (command == "esde-game-start") {
        // The escaped ROM, the game's name, the system's short name, its
        // full name, ...
        if (args.empty() || args[0].empty()) {
            *bad = "esde-game-start needs ROM [NAME [SYSTEM ...]]";
            return false;
        }
        r->kind = CallKind::Start;
        r->rom = unescapeBackslashes(args[0]);
        if (args.size() > 1)
            r->name = args[1];
        if (args.size() > 2)
            r->system = args[2];
        return true;
    }
    if (command == "es-game-start") {
        // RetroPie's and Batocera's EmulationStation: the escaped ROM, the
        // ROM's name, the game's name. The system is the ROM's directory.
        if (args.empty() || args[0].empty()) {
            *bad = "es-game-start needs ROM [ROM-NAME [NAME]]";
            return false;
        }
        r->kind = CallKind::Start;
        r->rom = unescapeBackslashes(args[0]);
        // ROM-NAME at index 1 is skipped; the name comes from index 2, and system is not set here.
        if (args.size() > 2)
            r->name = args[2];
        return true;
    }
    *bad = "unknown command \"" + command + "\"";
    return false;
}

bool applyRecalboxState(const std::string& text, HookCall* call, std::string* why)
{
    std::string action, system, game, path;
    // Skips a UTF-8 byte-order mark before the first key.
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // Both \n and \r\n line ends work, and a last line without \n is read too.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        // Keys match exactly, case included; a later line with the same key replaces an earlier
        // one, and other keys are ignored.
        std::string* field = key == "Action"     ? &action
                             : key == "SystemId" ? &system
                             : key == "Game"     ? &game
                             : key == "GamePath" ? &path
                                                 : nullptr;
        if (field != nullptr)
            *field = value;
    }
    // The next event may have written the file before this call read it.
    if (action != "rungame") {
        *why = "its Action is " + (action.empty() ? std::string("missing") : "\"" + action + "\"") +
               ", not rungame";
        return false;
    }
    // Empty values leave what the arguments gave; GamePath is used only where the call named no
    // ROM, so a -param ROM wins.
    if (!system.empty())
        call->system = system;
    if (!game.empty())
        call->name = game;
    if (call->rom.empty())
        call->rom = path;
    return true;
}
