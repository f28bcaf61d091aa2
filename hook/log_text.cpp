/*
 * Escaping shared by logQuoted and logSafe. Only bytes below 0x20 and 0x7F are rewritten, so UTF-8
 * text passes through unchanged.
 */
#include "log_text.h"

namespace {

// Newline, carriage return and tab get their usual escapes; any other control byte becomes
// lowercase \xNN, so 0x1B gives "\x1b".
void appendControl(unsigned char c, std::string* out)
{
    static const char kHex[] = "0123456789abcdef";
    switch (c) {
    case '\n': *out += "\\n"; return;
    case '\r': *out += "\\r"; return;
    case '\t': *out += "\\t"; return;
    default:
        *out += "\\x";
        *out += kHex[c >> 4];
        *out += kHex[c & 15];
    }
}

// Bytes 0x80 and above are not controls here, so multibyte UTF-8 characters are left whole.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string logQuoted(const std::string& text)
{
    std::string out = "\"";
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Controls are tested first; a quote or backslash then gets a backslash before it, so
        // "a\"b" comes back as "\"a\\\"b\"".
        if (isControl(c))
            appendControl(c, &out);
        else if (c == '"' || c == '\\')
            out += {'\\', ch};
        else
            out += ch;
    }
    return out + "\"";
}

std::string logSafe(const std::string& line)
{
    std::string out;
    out.reserve(line.size());
    for (char ch : line) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (isControl(c))
            appendControl(c, &out);
        else
            out += ch;
    }
    return out;
}
