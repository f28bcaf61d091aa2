/*
 * Finds the name shown for a ROM and the text ledscroll scrolls. gamelistPlaces lists candidate
 * gamelist.xml files, each with the directory its relative paths start from. gamelistName reads
 * each in turn and hands its text to findInGamelist, which walks the <game> entries, takes <path>
 * and <name> through childText and decodeXml, and matches paths with sameRom and normalPath.
 * Without a match, cleanedRomName derives a name from the file name. scrollText then escapes the
 * name and system for ledscroll and bounds the result; all path work is on strings, never the file
 * system.
 */
#include "game_name.h"

#include <sstream>
#include <string_view>

#include "regular_file.h"

namespace {

// Byte limit of scrollText's result, counted after each % is doubled.
const size_t kMaxScrollText = 255;

// The text after the last '/', or the whole string without one; "/roms/a/" gives "".
std::string baseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Blanks become single spaces, and leading or trailing ones vanish: blank is only set once out has
// text, and a space is only added before a following non-blank. "  a \n b  " gives "a b".
std::string collapseBlanks(const std::string& text)
{
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            blank = blank || !out.empty();
            continue;
        }
        if (blank)
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// Zero, surrogates and values past U+10FFFF add nothing, so "&#0;" decodes to an empty string.
void appendUtf8(unsigned long code, std::string* out)
{
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return;
    if (code < 0x80) {
        *out += static_cast<char>(code);
    } else if (code < 0x800) {
        *out += static_cast<char>(0xC0 | (code >> 6));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out += static_cast<char>(0xE0 | (code >> 12));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (code >> 18));
        *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// XML character data: the five named entities, numeric references and
// CDATA sections; anything else stands as written.
std::string decodeXml(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 9, "<![CDATA[") == 0) {
            const size_t end = text.find("]]>", i + 9);
            // A CDATA section with no "]]>" ends the decoding: the rest of the text is dropped.
            if (end == std::string::npos)
                break;
            out += text.substr(i + 9, end - i - 9);
            i = end + 3;
            continue;
        }
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        const size_t semi = text.find(';', i);
        // An '&' with no ';' within 10 characters stays as written, so "AT&T" keeps its ampersand.
        if (semi == std::string::npos || semi - i > 10) {
            out += text[i++];
            continue;
        }
        const std::string entity = text.substr(i + 1, semi - i - 1);
        if (entity == "amp")
            out += '&';
        else if (entity == "lt")
            out += '<';
        else if (entity == "gt")
            out += '>';
        else if (entity == "quot")
            out += '"';
        else if (entity == "apos")
            out += '\'';
        else if (entity.size() > 1 && entity[0] == '#') {
            // "&#x41;" gives entity "#x41", hex digits "41" and code 0x41, written as "A".
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            const std::string digits = entity.substr(hex ? 2 : 1);
            unsigned long code = 0;
            bool good = !digits.empty();
            for (char c : digits) {
                const int d = c >= '0' && c <= '9'          ? c - '0'
                              : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                            : -1;
                // The bound is checked before each multiply, so the value cannot overflow; a value
                // that passes U+10FFFF only on its last digit reaches appendUtf8, which drops it.
                if (d < 0 || code > 0x10FFFF) {
                    good = false;
                    break;
                }
                code = code * (hex ? 16 : 10) + static_cast<unsigned long>(d);
            }
            if (!good) {
                // An unparsable reference such as "&#xZ;" is kept with its '&' and ';'.
                out += text.substr(i, semi - i + 1);
            } else {
                appendUtf8(code, &out);
            }
        } else {
            out += text.substr(i, semi - i + 1);
        }
        i = semi + 1;
    }
    return out;
}

// The text of the first <tag>…</tag> in an element's body: a view into
// the gamelist, so a large one is read through without a copy of each
// entry, and each search stays within the entry.
bool childText(std::string_view body, const std::string& tag, std::string* text)
{
    const std::string open = "<" + tag;
    // Only "<tag" followed by '>' or a blank counts, so a search for "path" skips "<pathx>".
    for (size_t at = body.find(open); at != std::string_view::npos; at = body.find(open, at + 1)) {
        const size_t after = at + open.size();
        if (after >= body.size() || (body[after] != '>' && body[after] != ' ' && body[after] != '\t' &&
                                     body[after] != '\n' && body[after] != '\r'))
            continue;
        const size_t start = body.find('>', after);
        if (start == std::string_view::npos)
            return false;
        // A '/' before the '>' marks an empty element, which gives empty text.
        if (body[start - 1] == '/') {  // <name/>
            text->clear();
            return true;
        }
        // The text runs to the first closing tag after the opening one.
        const size_t end = body.find("</" + tag, start);
        if (end == std::string_view::npos)
            return false;
        *text = decodeXml(std::string(body.substr(start + 1, end - start - 1)));
        return true;
    }
    return false;
}

std::string trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether an entry's <path> is the ROM: absolute (or from ~/) as it
// stands, relative from base, or, without a base, as the end of the ROM's.
bool sameRom(const std::string& entry, const std::string& rom, const std::string& base,
             const std::string& home)
{
    std::string path = trim(entry);
    if (path.empty())
        return false;
    // Most entries are other games': a last part that is not the ROM's file
    // name (nor "." or "..") rules one out before any path is put together.
    size_t stop = path.size();
    // Trailing slashes are skipped, so the last part of "roms/x.nes/" is "x.nes".
    while (stop > 0 && path[stop - 1] == '/')
        stop--;
    const size_t slash = path.find_last_of('/', stop == 0 ? 0 : stop - 1);
    const std::string last = path.substr(slash == std::string::npos ? 0 : slash + 1,
                                         stop - (slash == std::string::npos ? 0 : slash + 1));
    // "." and ".." cannot be judged from the name alone, so they go on to the full comparison.
    if (last != "." && last != ".." && last != baseName(rom))
        return false;
    // "~/x" becomes home + "/x"; without a home directory such a path matches nothing.
    if (path.compare(0, 2, "~/") == 0) {
        if (home.empty())
            return false;
        path = home + path.substr(1);
    }
    // rom is compared as given, so it must already be absolute and normalized.
    if (path[0] == '/')
        return normalPath(path) == rom;
    if (!base.empty())
        return normalPath(base + "/" + path) == rom;
    // With no base, "nes/x.nes" becomes "/nes/x.nes" and must end the ROM's path, as in
    // "/roms/nes/x.nes"; the leading slash stops "x.nes" matching "/roms/ax.nes". A path that
    // collapses to "/" matches nothing.
    const std::string relative = normalPath("/" + path);
    return relative.size() > 1 && endsWith(rom, relative);
}

}  // namespace

// Splits on '/', drops empty and "." parts, and lets ".." remove the part before it; a ".." with
// nothing before it is dropped. "/a//b/./../c" gives "/a/c". A relative input loses the leading
// slash again: "a/.." gives "".
std::string normalPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::istringstream in(path);
    std::string part;
    while (std::getline(in, part, '/')) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const std::string& p : parts)
        out += "/" + p;
    if (out.empty())
        out = "/";
    if (!path.empty() && path[0] != '/')
        out.erase(0, 1);
    return out;
}

std::string romStem(const std::string& rom)
{
    std::string name = baseName(rom);
    // An extension is a short run of letters and digits after the last
    // dot: "Super Mario Bros. (USA)" keeps its "Bros." without one.
    const size_t dot = name.find_last_of('.');
    // The dot must not be first (".nes" keeps its name), and one to eight characters must follow
    // it. "Game (USA).nes" loses ".nes"; "Super Mario Bros. (USA)" keeps " (USA)", which has a
    // blank and brackets.
    if (dot != std::string::npos && dot > 0 && name.size() - dot - 1 <= 8 && dot + 1 < name.size()) {
        bool plain = true;
        for (size_t i = dot + 1; i < name.size(); i++) {
            const unsigned char c = static_cast<unsigned char>(name[i]);
            plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                              c == '_' || c == '-');
        }
        if (plain)
            name.erase(dot);
    }
    return name;
}

std::string cleanedRomName(const std::string& rom)
{
    const std::string stem = romStem(rom);
    std::string kept;
    // depth counts open brackets of either kind, without matching their type; each opening one
    // leaves a blank, so "Game(USA)Extra" gives "Game Extra".
    int depth = 0;
    for (char c : stem) {
        if (c == '(' || c == '[') {
            depth++;
            kept += ' ';
        } else if ((c == ')' || c == ']') && depth > 0) {
            depth--;
        } else if (depth == 0) {
            kept += c;
        }
    }
    // An unclosed bracket keeps its text: it was no tag.
    const std::string cleaned = collapseBlanks(depth == 0 ? kept : stem);
    // A name that is all tags, such as "(Demo)", falls back to the stem with its blanks collapsed.
    return cleaned.empty() ? collapseBlanks(stem) : cleaned;
}

std::string findInGamelist(const std::string& xml, const std::string& rom, const std::string& base,
                           const std::string& home)
{
    // "<game" must be followed by '>' or a blank, which skips the enclosing <gameList>.
    for (size_t at = xml.find("<game"); at != std::string::npos; at = xml.find("<game", at + 1)) {
        const size_t after = at + 5;
        if (after >= xml.size() || (xml[after] != '>' && xml[after] != ' ' && xml[after] != '\t' &&
                                    xml[after] != '\n' && xml[after] != '\r'))
            continue;  // <gameList>
        const size_t start = xml.find('>', after);
        if (start == std::string::npos)
            break;
        // An entry runs to the first "</game>"; the search goes on after it, so a match inside an
        // entry's text is never taken for a new entry.
        const size_t end = xml.find("</game>", start);
        if (end == std::string::npos)
            break;
        const std::string_view body(xml.data() + start + 1, end - start - 1);
        std::string path, name;
        // The name is only read once the path matches; an entry with a blank name lets the search
        // go on to later entries.
        if (childText(body, "path", &path) && sameRom(path, rom, base, home) &&
            childText(body, "name", &name)) {
            name = collapseBlanks(trim(name));
            if (!name.empty())
                return name;
        }
        at = end;
    }
    return {};
}

std::vector<GamelistPlace> gamelistPlaces(const std::string& rom, const std::string& system,
                                          const std::string& home)
{
    std::vector<GamelistPlace> places;
    // Beside the ROM, and above it for ROMs in folders of their system.
    std::string dir = rom.substr(0, rom.find_last_of('/'));
    for (int level = 0; level < 4 && !dir.empty(); level++) {
        places.push_back({dir + "/gamelist.xml", dir});
        dir = dir.substr(0, dir.find_last_of('/'));
    }
    // The system is only used when it is a single path component, so it cannot lead out of the
    // gamelists directories.
    if (!system.empty() && system.find('/') == std::string::npos && system != "." && system != "..") {
        if (!home.empty()) {
            places.push_back({home + "/.emulationstation/gamelists/" + system + "/gamelist.xml", ""});
            places.push_back({home + "/ES-DE/gamelists/" + system + "/gamelist.xml", ""});
        }
        places.push_back(
            {"/opt/retropie/configs/all/emulationstation/gamelists/" + system + "/gamelist.xml", ""});
        places.push_back({"/etc/emulationstation/gamelists/" + system + "/gamelist.xml", ""});
    }
    return places;
}

std::string gamelistName(const std::string& rom, const std::vector<GamelistPlace>& places,
                         const std::string& home, std::vector<std::string>* refused)
{
    for (const GamelistPlace& place : places) {
        std::string xml, why;
        const FileRead read = readRegularFile(place.file, kGamelistLimit, &xml, &why);
        // A missing gamelist is passed over without a note; only refused and unreadable ones are
        // reported.
        if (read == FileRead::Refused || read == FileRead::Unreadable)
            refused->push_back(place.file + ": " + why);
        if (read != FileRead::Read)
            continue;
        // The first gamelist, in the given order, that names the ROM gives the name.
        const std::string name = findInGamelist(xml, rom, place.base, home);
        if (!name.empty())
            return name;
    }
    return {};
}

std::string scrollText(const std::string& name, const std::string& system, HookText kind)
{
    // kind picks the name, the system, or "system: name".
    std::string shown = kind == HookText::Name     ? name
                        : kind == HookText::System ? system
                                                   : system + ": " + name;
    std::string out;
    for (size_t i = 0; i < shown.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(shown[i]);
        // Control bytes become blanks, and '%' becomes "%%", so ledscroll shows a literal percent
        // sign.
        std::string piece = c < 0x20 || c == 0x7F ? std::string(" ")
                            : c == '%'            ? std::string("%%")
                                                  : std::string(1, shown[i]);
        // A whole UTF-8 character at a time, so a cut never splits one.
        if (c >= 0xC0) {
            // A lead byte of 0xC0 or above takes its continuation bytes into the same piece.
            while (i + 1 < shown.size() && (static_cast<unsigned char>(shown[i + 1]) & 0xC0) == 0x80)
                piece += shown[++i];
        }
        // Whole pieces only: with 254 bytes written, a '%' needs two more bytes, so the text stops
        // at 254.
        if (out.size() + piece.size() > kMaxScrollText)
            break;
        out += piece;
    }
    return out;
}
