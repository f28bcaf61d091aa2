/*
 * Parses and checks the command-line values that every gvn command shares, prints usage errors and
 * refusals with their exit statuses, and asks the library about the board. parseNumber underlies
 * parsePin, waitLimitOption and the i2c parsers. optionValue reads one option at args[*i] and
 * moves *i past a separate value, so a command walks its arguments with one shared index.
 * identifyBoard must run before any line operation: it has board_lines record the exported lines
 * first, and it identifies the board only once per process.
 */
#include "args.h"

#include <stdio.h>

#include "board_lines.h"
#include "gorvane.h"

namespace tool {

bool parseNumber(const std::string& text, long min, long max, long* value)
{
    // Hex needs at least one digit after the prefix, so "0x" alone is read as decimal and fails at
    // the 'x'.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const unsigned long long base = hex ? 16 : 10;
    const size_t first = hex ? 2 : 0;
    if (text.size() <= first)
        return false;
    // Digit by digit, held at max + 1 once past max: any length, any count
    // of leading zeros, and no overflow. No sign, no blank.
    unsigned long long n = 0;
    const unsigned long long limit = static_cast<unsigned long long>(max < 0 ? 0 : max);
    for (size_t i = first; i < text.size(); i++) {
        const char c = text[i];
        unsigned long long d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned long long>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            d = static_cast<unsigned long long>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            d = static_cast<unsigned long long>(c - 'A' + 10);
        else
            return false;
        // The division tests n * base + d > limit without computing it. Worked: with max 50 and
        // text "999", n is 9; then 9 > (50 - 9) / 10 = 4, so n becomes 51 and stays there, and 51
        // > limit refuses the text.
        if (n <= limit)
            n = d > limit || n > (limit - d) / base ? limit + 1 : n * base + d;
    }
    // A negative max makes limit 0 and refuses any text. The cast to long long is exact because n
    // is at most limit, which came from a long.
    if (max < 0 || n > limit || static_cast<long long>(n) < min)
        return false;
    *value = static_cast<long>(n);
    return true;
}

int usageError(const char* usage, const std::string& message)
{
    fprintf(stderr, "gvn: %s\n%s", message.c_str(), usage);
    return 2;
}

int refused(const std::string& message)
{
    fprintf(stderr, "gvn: %s\n", message.c_str());
    return 1;
}

int lineRefused(int pin, const std::string& what)
{
    // The text is read before the message is built because it belongs to the library's last failed
    // line operation. When it is empty, only "pin PIN WHAT" is printed.
    const std::string why = GvnGetGPIOErrorText();
    return refused("pin " + std::to_string(pin) + " " + what + (why.empty() ? "" : ": " + why));
}

bool helpAsked(const Args& args, const char* usage, const char* help)
{
    // --help or -h counts anywhere, even in the place of an option's value.
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            fputs(usage, stdout);
            fputs("\n", stdout);
            fputs(help, stdout);
            return true;
        }
    }
    return false;
}

bool parsePin(const std::string& text, int* pin, std::string* error)
{
    long n;
    if (!parseNumber(text, 0, 50, &n)) {
        *error = "bad pin \"" + text + "\": a header pin, 0 (the button) or 50 (the IR line)";
        return false;
    }
    *pin = static_cast<int>(n);
    return true;
}

bool optionValue(const Args& args, size_t* i, const std::string& name, std::string* value, bool* missing)
{
    const std::string& a = args[*i];
    if (a == name) {
        if (*i + 1 >= args.size()) {
            *missing = true;
            return false;
        }
        *value = args[++*i];
        return true;
    }
    // Only the name followed by '=' matches, so "--countx" is not taken for "--count". "--count="
    // yields an empty value, which parseNumber refuses.
    if (a.compare(0, name.size() + 1, name + "=") == 0) {
        *value = a.substr(name.size() + 1);
        return true;
    }
    return false;
}

bool waitLimitOption(const Args& args, size_t* i, long* count, long* timeout, bool* missing,
                     std::string* error)
{
    std::string value;
    // A bad value still returns true, because the argument was this option and is used up; the
    // caller then reads *error. A trailing "--count" sets *missing and then returns false, so the
    // caller must check *missing as well.
    if (optionValue(args, i, "--count", &value, missing)) {
        if (!parseNumber(value, 1, 1000000000, count))
            *error = "bad --count \"" + value + "\": 1 or more";
        return true;
    }
    if (optionValue(args, i, "--timeout", &value, missing)) {
        if (!parseNumber(value, 0, 1000000000, timeout))
            *error = "bad --timeout \"" + value + "\": whole seconds, 0 or more";
        return true;
    }
    return false;
}

// Once per process: identifying again would release the lines an earlier
// command of the same process left exported.
bool identifyBoard()
{
    rememberLines();
    // A pin count above 0 means an earlier command of the same process already identified the
    // board, so GvnInit is not run again.
    return GvnPinCount() > 0 || GvnInit() == 1;
}

std::string boardName()
{
    std::string name = GvnGetBoardName();
    // Only one trailing newline is dropped.
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

std::string lineProblem(int pin)
{
    // The checks run in this order, so 0 and 50 get their own messages before the pin-count test.
    // On a board with 40 pins, 41 gives "pin 41 is past NAME's 40 pins".
    if (GvnGetGPIONumber(pin) >= 0)
        return "";
    if (pin == 50)
        return boardName() + " has no IR line (pin 50)";
    if (pin == 0)
        return boardName() + " has no button (pin 0)";
    if (pin > GvnPinCount())
        return "pin " + std::to_string(pin) + " is past " + boardName() + "'s " +
               std::to_string(GvnPinCount()) + " pins";
    return "pin " + std::to_string(pin) + " has no GPIO on " + boardName();
}

int gpioOption(int argc, char** argv, int* way)
{
    // Only argv[1] is looked at, so --gpio must come before the command name.
    if (argc < 2)
        return 0;
    const std::string first = argv[1];
    std::string value;
    int taken;
    if (first == "--gpio") {
        if (argc < 3)
            return -1;
        value = argv[2];
        taken = 2;
    } else if (first.compare(0, 7, "--gpio=") == 0) {
        value = first.substr(7);
        taken = 1;
    } else {
        return 0;
    }
    // The index found is what gvnMain hands to GvnSetGPIOInterface, in this order.
    static const char* const kWays[] = {"auto", "sysfs", "cdev"};
    for (int w = 0; w < 3; w++) {
        if (value == kWays[w]) {
            *way = w;
            return taken;
        }
    }
    return -1;
}

}  // namespace tool
