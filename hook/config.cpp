/*
 * Reads the hook's key = value configuration file onto the defaults a HookConfig already holds.
 * readHookConfig chooses the path, reads it through readRegularFile within kConfigFileLimit, and
 * passes the text to parseHookConfig. parseHookConfig drops comments and blank lines and hands
 * each key and value to apply. apply checks each value with decimalNumber, yesNo or splitWords and
 * writes only good ones, so after errors config holds the defaults plus every accepted line.
 * Errors collect one per bad line, each prefixed with the path and line number.
 */
#include "config.h"

#include <stdlib.h>

#include <sstream>

#include "regular_file.h"

const char kHookConfigPath[] = "/etc/marquee-hook.conf";

namespace {

const size_t kMaxLine = 1024;
const int kMaxPasses = 100000;

std::string trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool yesNo(const std::string& value, bool* out)
{
    if (value == "yes") {
        *out = true;
        return true;
    }
    if (value == "no") {
        *out = false;
        return true;
    }
    return false;
}

// One key's value; the reason for a bad one in *why.
bool apply(const std::string& key, const std::string& value, HookConfig* config, std::string* why)
{
    if (key == "gif-dir") {
        if (value.empty() || value[0] != '/') {
            *why = "gif-dir is not an absolute directory path";
            return false;
        }
        config->gifDir = value;
        // Trailing slashes go, but a lone root stays: "/games/gifs//" becomes "/games/gifs", and
        // "/" stays "/".
        while (config->gifDir.size() > 1 && config->gifDir.back() == '/')
            config->gifDir.pop_back();
        return true;
    }
    if (key == "passes") {
        long n = 0;
        if (!decimalNumber(value, 1, kMaxPasses, &n)) {
            *why = "passes is not a number of passes (1 to " + std::to_string(kMaxPasses) + ")";
            return false;
        }
        config->passes = static_cast<int>(n);
        return true;
    }
    if (key == "scroll" || key == "viewer") {
        // Only exactly yes or no; Yes or 1 are refused.
        if (!yesNo(value, key == "scroll" ? &config->scroll : &config->viewer)) {
            *why = key + " is neither yes nor no";
            return false;
        }
        return true;
    }
    if (key == "viewer-options") {
        std::vector<std::string> words;
        if (!splitWords(value, &words)) {
            *why = "viewer-options has a quote that is not closed";
            return false;
        }
        config->viewerOptions = words;
        return true;
    }
    if (key == "text") {
        if (value == "name")
            config->text = HookText::Name;
        else if (value == "system")
            config->text = HookText::System;
        else if (value == "system-name")
            config->text = HookText::SystemAndName;
        else {
            *why = "text is not one of name, system, system-name";
            return false;
        }
        return true;
    }
    if (key == "modules") {
        long n = 0;
        // The range 4 to 8 bounds the digits, then 5 to 7 are refused; leading zeros still pass,
        // so 04 gives 4.
        if (!decimalNumber(value, 4, 8, &n) || (n != 4 && n != 8)) {
            *why = "modules is neither 4 nor 8";
            return false;
        }
        config->modules = static_cast<int>(n);
        return true;
    }
    if (key == "font") {
        if (value != "small" && value != "large") {
            *why = "font is neither small nor large";
            return false;
        }
        config->largeFont = value == "large";
        return true;
    }
    if (key == "log") {
        if (value.empty() || value[0] != '/') {
            *why = "log is not an absolute file path";
            return false;
        }
        config->log = value;
        return true;
    }
    *why = "unknown key (the keys are gif-dir, passes, scroll, viewer, viewer-options, text, modules, font "
           "and log)";
    return false;
}

}  // namespace

// Worked through with max 8 and "12": digit 1 passes since 0 <= (8-1)/10 = 0, giving n = 1; digit
// 2 fails since 1 > (8-2)/10 = 0, so no product past max is ever formed.
bool decimalNumber(const std::string& text, long min, long max, long* value)
{
    if (text.empty())
        return false;
    long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const long digit = c - '0';
        // Past max before it could overflow.
        if (n > (max - digit) / 10)
            return false;
        n = n * 10 + digit;
    }
    if (n < min)
        return false;
    *value = n;
    return true;
}

// Quotes may open mid-word and join what surrounds them: a"b c"d gives the single word ab cd, and
// '' alone gives one empty word. Runs of blanks outside quotes give no empty words.
bool splitWords(const std::string& text, std::vector<std::string>* words)
{
    words->clear();
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (char c : text) {
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            else
                word += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                words->push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote != 0)
        return false;
    if (inWord)
        words->push_back(word);
    return true;
}

// Bad lines are named by number, never quoted: the file may be one its
// caller could not read itself.
bool parseHookConfig(const std::string& text, const std::string& path, HookConfig* config,
                     std::vector<std::string>* errors)
{
    // A byte-order mark some editors put first is no part of the first key.
    std::istringstream in(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text);
    std::string line;
    bool ok = true;
    for (int number = 1; std::getline(in, line); number++) {
        const std::string where = "marquee-hook: " + path + ":" + std::to_string(number) + ": ";
        if (line.size() > kMaxLine) {
            errors->push_back(where + "the line is longer than " + std::to_string(kMaxLine) + " bytes");
            ok = false;
            continue;
        }
        // A # anywhere ends the line, so no value can contain one; the trimming comes after.
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        line = trim(line);
        if (line.empty())
            continue;
        // Only the first = splits, so in viewer-options = -o a=b the value keeps its own =.
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            errors->push_back(where + "expected key = value");
            ok = false;
            continue;
        }
        std::string why;
        // A bad line is reported and skipped; later lines still apply, and a key given twice keeps
        // its last good value.
        if (!apply(trim(line.substr(0, equals)), trim(line.substr(equals + 1)), config, &why)) {
            errors->push_back(where + why);
            ok = false;
        }
    }
    // Checked once all lines are read, so the order of font and modules in the file makes no
    // difference; the font falls back to small.
    if (config->largeFont && config->modules == 8) {
        errors->push_back("marquee-hook: " + path + ": the large font drives 4 modules, not 8");
        config->largeFont = false;
        ok = false;
    }
    return ok;
}

bool readHookConfig(HookConfig* config, std::vector<std::string>* errors)
{
    // secure_getenv gives null in secure-execution processes such as setuid ones, so there only
    // the default path is read; an empty variable also means the default.
    const char* named = secure_getenv("MARQUEE_HOOK_CONFIG");
    const bool given = named != nullptr && *named != '\0';
    const std::string path = given ? named : kHookConfigPath;
    std::string text, why;
    switch (readRegularFile(path, kConfigFileLimit, &text, &why)) {
    case FileRead::Read: return parseHookConfig(text, path, config, errors);
    case FileRead::Missing:
        // Only the default path may be absent; a file the variable names must exist.
        if (!given)
            return true;  // nothing configured: the defaults
        errors->push_back("marquee-hook: MARQUEE_HOOK_CONFIG names " + path +
                          ", which cannot be read: " + why);
        return false;
    case FileRead::Unreadable:
    case FileRead::Refused: break;
    }
    errors->push_back("marquee-hook: " + path + ": " + why);
    return false;
}
