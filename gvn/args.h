// What every command of gvn shares: numbers, pins, usage errors, and the
// board identified.
#pragma once

#include <string>
#include <vector>

namespace tool {

using Args = std::vector<std::string>;

// Decimal digits, or 0x (0X) and hex digits, whole, from min to max (0 or
// more): no sign or blank, any count of leading zeros, any length.
bool parseNumber(const std::string& text, long min, long max, long* value);

// A usage error: "gvn: MESSAGE" and the command's usage on standard error;
// returns 2.
int usageError(const char* usage, const std::string& message);
// A refusal of the board or a device: "gvn: MESSAGE"; returns 1.
int refused(const std::string& message);
// A line's refusal right after the library's line operation that failed:
// "gvn: pin PIN WHAT", and the library's reason (the file and the system's
// message) where it has one; returns 1.
int lineRefused(int pin, const std::string& what);

// Whether args asks for the command's help (--help or -h anywhere); then
// prints usage and help on standard output.
bool helpAsked(const Args& args, const char* usage, const char* help);

// A pin's number 0 to 50, or "" and a usage message in *error.
bool parsePin(const std::string& text, int* pin, std::string* error);
// "--name VALUE" or "--name=VALUE" at args[*i]: the value (moving *i past
// it), or false. *missing is set (and never cleared) when the value is
// absent.
bool optionValue(const Args& args, size_t* i, const std::string& name, std::string* value, bool* missing);
// The limits of the commands that wait, "--count N" (1 or more) or
// "--timeout SECONDS" (0 or more), at args[*i] as optionValue reads them:
// true when it is one of them, with *error set when its value is bad.
bool waitLimitOption(const Args& args, size_t* i, long* count, long* timeout, bool* missing,
                     std::string* error);

// "--gpio WAY" or "--gpio=WAY" as argv[1]: the arguments it takes (1 or 2)
// with *way GVN_GPIO_AUTO, _SYSFS or _CDEV; 0 when argv[1] is not it; -1
// for a missing or unknown WAY.
int gpioOption(int argc, char** argv, int* way);

// Identifies the board (machine.id or the device tree): true, or false
// after the library's line.
bool identifyBoard();
// The board's name without its trailing newline.
std::string boardName();
// "" when pin has a line on the identified board, else why not.
std::string lineProblem(int pin);

}  // namespace tool
