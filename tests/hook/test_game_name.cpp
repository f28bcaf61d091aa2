// The game's name from a ROM's file name or a gamelist, the text ledscroll
// is given, and the configuration's lines.
#include "config.h"
#include "game_name.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct NameCase {
    const char* rom;
    const char* name;
};
// Names a failing parameter by its ROM path.
std::ostream& operator<<(std::ostream& out, const NameCase& c) { return out << c.rom; }

class CleanedName : public ::testing::TestWithParam<NameCase> {};

// From the cases, the directory, the extension and the bracketed tags are dropped and the rest
// trimmed, but a name made only of a tag, or with an unclosed bracket, keeps its text.
TEST_P(CleanedName, DropsTheBracketedTags) { EXPECT_EQ(cleanedRomName(GetParam().rom), GetParam().name); }

INSTANTIATE_TEST_SUITE_P(
    Roms, CleanedName,
    ::testing::Values(NameCase{"/roms/nes/Super Mario Bros. (USA).nes", "Super Mario Bros."},
                      NameCase{"/roms/nes/Zelda II - The Adventure of Link (Europe) (Rev 1) [!].nes",
                               "Zelda II - The Adventure of Link"},
                      NameCase{"/roms/snes/Street Fighter II [b] (Japan, USA) (En).sfc", "Street Fighter II"},
                      NameCase{"/roms/mame/pacman.zip", "pacman"},
                      NameCase{"/roms/psx/Final Fantasy VII (Disc 1).chd", "Final Fantasy VII"},
                      // Not tags: the text stands.
                      NameCase{"/roms/nes/(USA).nes", "(USA)"},
                      NameCase{"/roms/nes/Half (open.nes", "Half (open"},
                      NameCase{"/roms/gba/Pokémon Émeraude (France).gba", "Pokémon Émeraude"},
                      NameCase{"/roms/arcade/It's \"Q\" & [b] Ünï (Europe).zip", "It's \"Q\" & Ünï"},
                      // "Bros. (USA)" is no extension; a folder of a game has none.
                      NameCase{"/roms/scummvm/Monkey Island (CD DOS)", "Monkey Island"},
                      NameCase{"relative/Tetris (World).gb", "Tetris"}));

// The entries test a folder element that is not a game, attributes on game, name before path,
// named, hex and decimal character references, CDATA, an absolute path, a path from the home
// directory, a name spread over two lines, an empty name and an escaped ampersand in a path.
const std::string kGamelist = R"(<?xml version="1.0"?>
<gameList>
	<folder><path>./Hacks</path><name>Hacks</name></folder>
	<game id="1" source="ScreenScraper.fr">
		<path>./Duck Hunt (World).nes</path>
		<name>Duck Hunt</name>
	</game>
	<game>
		<name>Mario &amp; Luigi &#x263A; &#233;</name>
		<path>./Super Mario Bros. (USA).nes</path>
	</game>
	<game><path>/abs/roms/nes/Tetris.nes</path><name><![CDATA[Tetris <Classic>]]></name></game>
	<game><path>~/roms/nes/Home.nes</path><name>At home</name></game>
	<game><path>./Hacks/Sub (Hack).nes</path><name>  Spread
	  out  </name></game>
	<game><path>./Nameless.nes</path><name></name></game>
	<game><path>./Tom &amp; Jerry (USA).nes</path><name>Tom and Jerry</name></game>
</gameList>
)";

// A relative path such as ./Duck Hunt (World).nes is matched as base plus the path, giving
// /r/nes/Duck Hunt (World).nes.
struct GamelistCase {
    const char* rom;
    const char* base;  // "" for a gamelist away from the ROMs
    const char* name;
};
std::ostream& operator<<(std::ostream& out, const GamelistCase& c) { return out << c.rom; }

class Gamelist : public ::testing::TestWithParam<GamelistCase> {};

TEST_P(Gamelist, NamesTheRomOfItsPath)
{
    // The last argument is the home directory that a path starting with ~ is read from.
    EXPECT_EQ(findInGamelist(kGamelist, GetParam().rom, GetParam().base, "/home/pi"), GetParam().name);
}

// With base /r/other the Duck Hunt entry does not match; a folder path and a game with an empty
// name both give an empty name, and with an empty base only a path ending at a directory boundary
// matches.
INSTANTIATE_TEST_SUITE_P(
    Entries, Gamelist,
    ::testing::Values(GamelistCase{"/r/nes/Super Mario Bros. (USA).nes", "/r/nes",
                                   "Mario & Luigi \u263A \u00E9"},
                      GamelistCase{"/r/nes/Duck Hunt (World).nes", "/r/nes", "Duck Hunt"},
                      GamelistCase{"/r/nes/Duck Hunt (World).nes", "", "Duck Hunt"},
                      GamelistCase{"/r/nes/Duck Hunt (World).nes", "/r/other", ""},
                      GamelistCase{"/abs/roms/nes/Tetris.nes", "/r/nes", "Tetris <Classic>"},
                      GamelistCase{"/home/pi/roms/nes/Home.nes", "", "At home"},
                      GamelistCase{"/r/nes/Hacks/Sub (Hack).nes", "/r/nes", "Spread out"},
                      GamelistCase{"/r/nes/Nameless.nes", "/r/nes", ""},
                      GamelistCase{"/r/nes/Hacks", "/r/nes", ""},
                      GamelistCase{"/r/nes/Missing.nes", "/r/nes", ""},
                      GamelistCase{"/r/nes/Tom & Jerry (USA).nes", "/r/nes", "Tom and Jerry"},
                      // The end of a path, not any end of a name.
                      GamelistCase{"/r/nes/Big Duck Hunt (World).nes", "", ""}));

TEST(GamelistPlaces, BesideTheRomThenTheFrontendsDirectories)
{
    // Only the first place's position is checked; the other two are only checked to be somewhere
    // in the list.
    const std::vector<GamelistPlace> places =
        gamelistPlaces("/home/pi/RetroPie/roms/nes/Mario.nes", "nes", "/home/pi");
    ASSERT_GE(places.size(), 3u);
    EXPECT_EQ(places[0].file, "/home/pi/RetroPie/roms/nes/gamelist.xml");
    EXPECT_EQ(places[0].base, "/home/pi/RetroPie/roms/nes");
    bool user = false, retropie = false;
    for (const GamelistPlace& p : places) {
        // Gamelists in the frontend's own directories give no base, since their paths do not lie
        // beside the ROMs.
        user = user || (p.file == "/home/pi/.emulationstation/gamelists/nes/gamelist.xml" && p.base.empty());
        retropie =
            retropie || p.file == "/opt/retropie/configs/all/emulationstation/gamelists/nes/gamelist.xml";
    }
    EXPECT_TRUE(user);
    EXPECT_TRUE(retropie);
    // A system name is never a path.
    for (const GamelistPlace& p : gamelistPlaces("/r/x.nes", "../etc", "/home/pi"))
        EXPECT_EQ(p.file.find("etc/gamelist"), std::string::npos) << p.file;
}

TEST(ScrollText, PercentsDoubledControlsBlankedCutOnACharacter)
{
    // Each % is doubled, tabs and newlines become spaces, and the kind picks the system, the name
    // or both joined by a colon.
    EXPECT_EQ(scrollText("100% Pac-Man %d", "arcade", HookText::Name), "100%% Pac-Man %%d");
    EXPECT_EQ(scrollText("Tab\there\nnewline", "nes", HookText::Name), "Tab here newline");
    EXPECT_EQ(scrollText("Mario", "nes", HookText::System), "nes");
    EXPECT_EQ(scrollText("Mario", "nes", HookText::SystemAndName), "nes: Mario");
    // 254 bytes of 'a' plus the two bytes of é would be 256, so the cut drops the whole é rather
    // than half of it.
    const std::string text = scrollText(std::string(254, 'a') + "é", "nes", HookText::Name);
    EXPECT_EQ(text, std::string(254, 'a'));
    // 300 % signs double to 600 and are cut to 254, an even count, so the cut still falls between
    // pairs.
    EXPECT_EQ(scrollText(std::string(300, '%'), "nes", HookText::Name), std::string(254, '%'));
}

struct ConfigCase {
    const char* text;
    const char* error;  // "" when accepted
};
std::ostream& operator<<(std::ostream& out, const ConfigCase& c) { return out << c.text; }

class ConfigLines : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigLines, AcceptedOrRefusedWithTheLineNumber)
{
    HookConfig config;
    std::vector<std::string> errors;
    // An error is the program name, the path, the line counted from 1 and the message, as the
    // cases show.
    const bool ok = parseHookConfig(GetParam().text, "/etc/marquee-hook.conf", &config, &errors);
    if (*GetParam().error == '\0') {
        EXPECT_TRUE(ok);
        // The streamed message is only evaluated when the expectation fails, so errors[0] is not
        // read when the list is empty.
        EXPECT_TRUE(errors.empty()) << errors[0];
    } else {
        EXPECT_FALSE(ok);
        // Asserting one error first keeps errors[0] in bounds on the next line.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], GetParam().error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigLines,
    ::testing::Values(
        ConfigCase{"# nothing\n\n", ""},
        ConfigCase{"gif-dir = /srv/gifs/\npasses = 5\nscroll = no\nviewer = yes\n", ""},
        ConfigCase{"viewer-options = --screen 1 --fullscreen # the marquee output\n", ""},
        ConfigCase{"text = system-name\nmodules = 8\nfont = small\nlog = /var/log/marquee-hook.log\n", ""},
        ConfigCase{"passes = many\n",
                   "marquee-hook: /etc/marquee-hook.conf:1: passes is not a number of passes (1 to 100000)"},
        ConfigCase{"\npasses = 0\n",
                   "marquee-hook: /etc/marquee-hook.conf:2: passes is not a number of passes (1 to 100000)"},
        ConfigCase{"scroll = off\n", "marquee-hook: /etc/marquee-hook.conf:1: scroll is neither yes nor no"},
        ConfigCase{"viewer = 1\n", "marquee-hook: /etc/marquee-hook.conf:1: viewer is neither yes nor no"},
        ConfigCase{"text = title\n",
                   "marquee-hook: /etc/marquee-hook.conf:1: text is not one of name, system, system-name"},
        ConfigCase{"gif-dir = gifs\n",
                   "marquee-hook: /etc/marquee-hook.conf:1: gif-dir is not an absolute directory path"},
        ConfigCase{"viewer-options = --art-dir \"/srv/my art\n",
                   "marquee-hook: /etc/marquee-hook.conf:1: viewer-options has a quote that is not closed"},
        ConfigCase{"modules = 6\n", "marquee-hook: /etc/marquee-hook.conf:1: modules is neither 4 nor 8"},
        ConfigCase{"modules = 8\nfont = large\n",
                   "marquee-hook: /etc/marquee-hook.conf: the large font drives 4 modules, not 8"},
        ConfigCase{"scroll yes\n", "marquee-hook: /etc/marquee-hook.conf:1: expected key = value"},
        ConfigCase{"colour = red\n",
                   "marquee-hook: /etc/marquee-hook.conf:1: unknown key (the keys are gif-dir, passes, "
                   "scroll, viewer, viewer-options, text, modules, font and log)"}));

TEST(ConfigValues, AsTheLinesSay)
{
    HookConfig config;
    std::vector<std::string> errors;
    // viewer-options is split on blanks, and a single-quoted part stays one word with its quotes
    // removed.
    ASSERT_TRUE(parseHookConfig("gif-dir = /srv/gifs/\npasses = 7\nscroll = no\nviewer-options = --screen 1 "
                                "--art-dir '/srv/my art' --fullscreen\ntext = system\n",
                                "f", &config, &errors));
    // The trailing slash written in the file is dropped.
    EXPECT_EQ(config.gifDir, "/srv/gifs");
    EXPECT_EQ(config.passes, 7);
    EXPECT_FALSE(config.scroll);
    // viewer is not set here, so it keeps its default of true.
    EXPECT_TRUE(config.viewer);
    EXPECT_EQ(config.viewerOptions,
              (std::vector<std::string>{"--screen", "1", "--art-dir", "/srv/my art", "--fullscreen"}));
    EXPECT_EQ(config.text, HookText::System);
    // Nothing configured: a RetroPie cabinet's defaults.
    const HookConfig defaults;
    EXPECT_TRUE(defaults.gifDir.empty());
    EXPECT_TRUE(defaults.scroll && defaults.viewer);
    EXPECT_EQ(defaults.passes, 2);
    EXPECT_TRUE(defaults.viewerOptions.empty());
}

}  // namespace
