#pragma once

#include <string>
#include <vector>

// What the scroll shows of the game.
enum class HookText { Name, System, SystemAndName };

struct HookConfig {
    std::string gifDir;  // empty: the GIF lies beside the ROM
    int passes = 2;
    bool scroll = true;
    bool viewer = true;
    std::vector<std::string> viewerOptions;  // before the GIF path, as words
    HookText text = HookText::Name;
    int modules = 4;
    bool largeFont = false;
    std::string log;  // empty: marquee-hook.log in the state directory
};

// The file read when MARQUEE_HOOK_CONFIG names none.
extern const char kHookConfigPath[];

// Reads the configuration (MARQUEE_HOOK_CONFIG or /etc/marquee-hook.conf;
// a missing default file is no configuration) over the defaults: only a
// regular file of at most 64 KiB is read. False with one line per bad line,
// or one for a file not read, in *errors; config then holds the defaults
// and the good lines.
bool readHookConfig(HookConfig* config, std::vector<std::string>* errors);

// Parses one file's text; path only names it in the errors.
bool parseHookConfig(const std::string& text, const std::string& path, HookConfig* config,
                     std::vector<std::string>* errors);

// The numbers' one rule: decimal digits only (leading zeros are fine),
// from min to max, checked without overflow.
bool decimalNumber(const std::string& text, long min, long max, long* value);

// viewer-options split into words: blanks separate them, '…' and "…" hold
// blanks in one. False for an unclosed quote.
bool splitWords(const std::string& text, std::vector<std::string>* words);
