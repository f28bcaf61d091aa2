// marquee-hook's parsers on any bytes: the first line a ROM path, the rest a
// gamelist.xml; the whole input also as a configuration file. The text
// ledscroll is given stays within its 255 bytes, holds no control
// character, and every % in it is doubled.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "config.h"
#include "game_name.h"

namespace {

void checkText(const std::string& text)
{
    if (text.size() > 255)
        abort();
    size_t percents = 0;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            abort();
        if (c == '%') {
            percents++;
        } else {
            if (percents % 2 != 0)
                abort();
            percents = 0;
        }
    }
    if (percents % 2 != 0)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string rom = "/" + input.substr(0, newline);
    const std::string xml = newline == std::string::npos ? std::string() : input.substr(newline + 1);

    std::string name = findInGamelist(xml, normalPath(rom), "/", "/home/pi");
    if (name.empty())
        name = findInGamelist(xml, normalPath(rom), "", "/home/pi");
    const std::string cleaned = cleanedRomName(rom);
    for (HookText kind : {HookText::Name, HookText::System, HookText::SystemAndName}) {
        checkText(scrollText(name, cleaned, kind));
        checkText(scrollText(cleaned, name, kind));
    }

    HookConfig config;
    std::vector<std::string> errors;
    const bool ok = parseHookConfig(input, "fuzz.conf", &config, &errors);
    if (ok != errors.empty() || config.passes < 1 || config.passes > 100000 ||
        (config.modules != 4 && config.modules != 8) || (config.largeFont && config.modules == 8))
        abort();
    return 0;
}
