// What the hook takes in: each frontend's arguments (EmulationStation's
// escaped ROM paths), Recalbox's state file, the configuration's numbers,
// and where it keeps its state.
#include "config.h"
#include "frontend_args.h"
#include "state_dir.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One row of the table: argv[0] is the command name, passed to parseHookCall apart from the rest,
// and kind, rom, name and system are what the parsed call must then hold, with "" where the call
// leaves a field empty.
struct CallCase {
    const char* what;
    std::vector<std::string> argv;  // the command and its arguments
    CallKind kind;
    const char* rom;
    const char* name;
    const char* system;
};
// Lets gtest print a row by its what text, so a failing case is named in the report rather than
// shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const CallCase& c) { return out << c.what; }

class FrontendCall : public ::testing::TestWithParam<CallCase> {};

TEST_P(FrontendCall, TakesTheFrontendsArgumentsAsItPassesThem)
{
    const CallCase& c = GetParam();
    HookCall call;
    std::string bad;
    // The assertion ends the case when the call is refused, so the field checks below never read a
    // half-filled HookCall; bad carries the parser's reason into the failure message.
    ASSERT_TRUE(parseHookCall(c.argv[0], {c.argv.begin() + 1, c.argv.end()}, &call, &bad)) << bad;
    EXPECT_EQ(call.kind, c.kind);
    EXPECT_EQ(call.rom, c.rom);
    EXPECT_EQ(call.name, c.name);
    EXPECT_EQ(call.system, c.system);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Forms, FrontendCall,
    ::testing::Values(
        // EmulationStation's game-start escapes the ROM's path (ES-DE's
        // game-end too), with a backslash before each character a shell
        // would take.
        CallCase{"ES-DE's game-start",
                 {"esde-game-start", "/r/arcade/Bubble\\ Foundry\\ \\(USA\\).zip", "Bubble Foundry", "arcade", "Arcade"},
                 CallKind::Start, "/r/arcade/Bubble Foundry (USA).zip", "Bubble Foundry", "arcade"},
        CallCase{"ES-DE's game-start, every escaped character",
                 {"esde-game-start", "/r/It\\'s\\ \\\"Q\\\"\\ \\&\\ \\[b\\]\\ \\{x\\}\\ \\$H\\!\\^\\*\\?\\;\\<\\>\\\\.zip", "Q"},
                 CallKind::Start, "/r/It's \"Q\" & [b] {x} $H!^*?;<>\\.zip", "Q", ""},
        CallCase{"ES-DE's game-end", {"esde-game-end", "/r/A\\ B.zip", "A B", "arcade"}, CallKind::Stop, "", "", ""},
        CallCase{"RetroPie's EmulationStation game-start",
                 {"es-game-start", "/home/pi/RetroPie/roms/nes/Super\\ Mario\\ Bros.\\ \\(USA\\).nes",
                  "Super Mario Bros. (USA)", "Super Mario Bros."},
                 CallKind::Start, "/home/pi/RetroPie/roms/nes/Super Mario Bros. (USA).nes", "Super Mario Bros.", ""},
        CallCase{"Batocera's EmulationStation game-start, an empty name ending the list",
                 {"es-game-start", "/userdata/roms/gba/Space\\ Twins.gba", "Space Twins"},
                 CallKind::Start, "/userdata/roms/gba/Space Twins.gba", "", ""},
        CallCase{"EmulationStation's game-end", {"es-game-end"}, CallKind::Stop, "", "", ""},
        // The others pass the path as it is: its backslashes are its own.
        CallCase{"runcommand", {"retropie-onstart", "nes", "lr-fceumm", "/r/nes/A\\ B.nes", "cmd"},
                 CallKind::Start, "/r/nes/A\\ B.nes", "", "nes"},
        CallCase{"Batocera's launcher", {"batocera", "gameStart", "gba", "libretro", "mgba", "/r/A\\(1\\).gba"},
                 CallKind::Start, "/r/A\\(1\\).gba", "", "gba"},
        CallCase{"Recalbox", {"recalbox", "-action", "rungame", "-statefile", "/tmp/s", "-param", "/r/A\\ B.sfc"},
                 CallKind::Start, "/r/A\\ B.sfc", "", ""},
        CallCase{"start", {"start", "--rom", "/r/A\\ B.nes", "--name=X"}, CallKind::Start, "/r/A\\ B.nes", "X", ""}));
// clang-format on

TEST(Unescape, EachBackslashKeepsWhatFollowsIt)
{
    EXPECT_EQ(unescapeBackslashes("Legend\\ of\\ Zelda,\\ The.zip"), "Legend of Zelda, The.zip");
    EXPECT_EQ(unescapeBackslashes("a\\\\b"), "a\\b");
    // A backslash at the very end has nothing after it to keep, so it stays in the result.
    EXPECT_EQ(unescapeBackslashes("end\\"), "end\\");
    EXPECT_EQ(unescapeBackslashes("plain"), "plain");
}

// One state file's text, whether applyRecalboxState should use it, and the call's name, system and
// ROM afterwards; rom seeds the call beforehand, and an empty one shows GamePath filling it in.
struct StateCase {
    const char* what;
    const char* text;
    bool used;
    const char* name;
    const char* system;
    const char* rom;  // the call's -param: "" for none
    const char* romAfter;
};
std::ostream& operator<<(std::ostream& out, const StateCase& c) { return out << c.what; }

class RecalboxState : public ::testing::TestWithParam<StateCase> {};

TEST_P(RecalboxState, UsedWhereItIsAboutThisStart)
{
    const StateCase& c = GetParam();
    HookCall call;
    // Only rom is preset here; the refused cases expect name and system to come back as "" because
    // the file was not applied.
    call.rom = c.rom;
    std::string why;
    // why holds the function's reason and is printed only when the result differs from used.
    EXPECT_EQ(applyRecalboxState(c.text, &call, &why), c.used) << why;
    EXPECT_EQ(call.name, c.name);
    EXPECT_EQ(call.system, c.system);
    EXPECT_EQ(call.rom, c.romAfter);
}

// The file is used only when its Action is rungame. A leading byte-order mark and CR LF line ends
// do not stop that. A file about another event, or one with no Action at all, is refused and
// leaves the call as it was.
INSTANTIATE_TEST_SUITE_P(
    Files, RecalboxState,
    ::testing::Values(
        StateCase{"this start's",
                  "Version=2.0\nAction=rungame\nSystemId=snes\nGame=Pilot Wings\nGamePath=/r/p.sfc\n", true,
                  "Pilot Wings", "snes", "/r/p.sfc", "/r/p.sfc"},
        StateCase{"with a byte-order mark and CR LF",
                  "\xEF\xBB\xBF"
                  "Action=rungame\r\nGame=A\r\n",
                  true, "A", "", "/r/a", "/r/a"},
        StateCase{"the ROM from GamePath", "Action=rungame\nGamePath=/r/b.sfc\n", true, "", "", "",
                  "/r/b.sfc"},
        StateCase{"the next event's already", "Action=gamelistbrowsing\nGame=Other\nSystemId=nes\n", false,
                  "", "", "/r/p.sfc", "/r/p.sfc"},
        StateCase{"without an Action", "Game=Other\n", false, "", "", "/r/p.sfc", "/r/p.sfc"}));

// A text, whether decimalNumber accepts it within 1 to 100000, and the value it then yields.
struct NumberCase {
    const char* text;
    bool ok;
    long value;
};
std::ostream& operator<<(std::ostream& out, const NumberCase& c) { return out << '"' << c.text << '"'; }

class DecimalNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(DecimalNumber, DigitsOnlyWithinTheRange)
{
    // value starts at -1 and is checked only on success, so these cases say nothing about what a
    // refused text leaves in it.
    long value = -1;
    EXPECT_EQ(decimalNumber(GetParam().text, 1, 100000, &value), GetParam().ok);
    if (GetParam().ok) {
        EXPECT_EQ(value, GetParam().value);
    }
}

// Leading zeros are accepted in any number: 29 characters give 42. The values 0 and 100001 fall
// outside the range. Signs, exponents, hex, a leading space, a digit outside ASCII and the empty
// string are refused. A 23-digit number, far beyond a long, is refused.
INSTANTIATE_TEST_SUITE_P(Numbers, DecimalNumber,
                         ::testing::Values(NumberCase{"1", true, 1}, NumberCase{"0000000001", true, 1},
                                           NumberCase{"100000", true, 100000}, NumberCase{"100001", false, 0},
                                           NumberCase{"0", false, 0}, NumberCase{"", false, 0},
                                           NumberCase{"+1", false, 0}, NumberCase{"-1", false, 0},
                                           NumberCase{"1e3", false, 0}, NumberCase{"0x10", false, 0},
                                           NumberCase{" 1", false, 0}, NumberCase{"١", false, 0},
                                           NumberCase{"99999999999999999999999", false, 0},
                                           NumberCase{"00000000000000000000000000042", true, 42}));

TEST(ConfigNumbers, PassesAndModulesByTheOneRule)
{
    HookConfig config;
    std::vector<std::string> errors;
    // "f" is the name that messages use for the file. A byte-order mark at the very start is
    // skipped, and "0005" and "08" are read by the same digit rule as 5 and 8.
    ASSERT_TRUE(parseHookConfig("\xEF\xBB\xBF"
                                "passes = 0005\nmodules = 08\n",
                                "f", &config, &errors))
        << errors[0];
    EXPECT_EQ(config.passes, 5);
    EXPECT_EQ(config.modules, 8);
    errors.clear();
    EXPECT_FALSE(parseHookConfig("modules = 0x8\n", "f", &config, &errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "marquee-hook: f:1: modules is neither 4 nor 8");
    // A mark anywhere but first is no mark.
    errors.clear();
    // Only the failure is checked here. The mark opens the second line, so that line's text no
    // longer begins with its key.
    EXPECT_FALSE(parseHookConfig("passes = 2\n\xEF\xBB\xBF"
                                 "scroll = no\n",
                                 "f", &config, &errors));
}

// An effective uid and three directory values, with nullptr for one that is unset, and the
// candidate list stateCandidates must return for them.
struct DirCase {
    const char* what;
    uid_t euid;
    const char* runtime;
    const char* state;
    const char* home;
    std::vector<std::string> dirs;
};
std::ostream& operator<<(std::ostream& out, const DirCase& c) { return out << c.what; }

class StateDirectories : public ::testing::TestWithParam<DirCase> {};

TEST_P(StateDirectories, InTheirOrder)
{
    const DirCase& c = GetParam();
    // The whole vector is compared, so the order of the candidates and their number both matter.
    EXPECT_EQ(stateCandidates(c.euid, c.runtime, c.state, c.home), c.dirs);
}

// For uid 0, both cases give only /run/marquee-hook, whatever is set. For uid 1000, the candidates
// are runtime/marquee-hook, state/marquee-hook, home/.local/state/marquee-hook, then
// /tmp/marquee-hook-1000. A value that is unset, empty or relative drops its own entry, so with
// all three relative only the /tmp one is left.
INSTANTIATE_TEST_SUITE_P(
    Users, StateDirectories,
    ::testing::Values(
        DirCase{
            "root, whatever is set", 0, "/run/user/0", "/root/.local/state", "/root", {"/run/marquee-hook"}},
        DirCase{"root, nothing set", 0, nullptr, nullptr, nullptr, {"/run/marquee-hook"}},
        DirCase{"a user with everything set",
                1000,
                "/run/user/1000",
                "/home/pi/st",
                "/home/pi",
                {"/run/user/1000/marquee-hook", "/home/pi/st/marquee-hook",
                 "/home/pi/.local/state/marquee-hook", "/tmp/marquee-hook-1000"}},
        DirCase{"a user with a home only",
                1000,
                nullptr,
                "",
                "/home/pi",
                {"/home/pi/.local/state/marquee-hook", "/tmp/marquee-hook-1000"}},
        DirCase{"relative values passed over", 1000, "run", "st", "home", {"/tmp/marquee-hook-1000"}}));

}  // namespace
