// The configuration file of the scroll command with any content, and any
// values in the environment.
//
// Input: one byte, the number of variables to set (modulo 4); for each, one
// byte choosing the variable (modulo the table below) and its value up to a
// NUL byte; then the rest is the file LEDSCROLL_CONFIG names.
//
// Checks beyond the sanitizers: accepted, every setting is within its
// range and the device a path under /dev/ without a . or .. component;
// refused, exactly one line on standard error, in one of the fixed shapes,
// naming a line the file has; a file that begins with a UTF-8 byte-order
// mark reads as the same file without it.
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz_support.h"
#include "wiring.h"

namespace {

const char* const kVariables[] = {
    "LEDSCROLL_SPI_DEVICE",      "LEDSCROLL_CS_PIN",        "LEDSCROLL_MODULE_TYPE",
    "LEDSCROLL_MODULE_ROTATION", "LEDSCROLL_MODULE_MIRROR", "LEDSCROLL_CHAIN_INPUT",
    "LEDSCROLL_PANEL_ROTATION",  "LEDSCROLL_INTENSITY",     "LEDSCROLL_STEP_MS",
};
const size_t kVariableCount = sizeof kVariables / sizeof kVariables[0];

const std::string& configPath()
{
    static const std::string path = [] {
        char pattern[] = "/tmp/fuzz-config.XXXXXX";
        const int fd = mkstemp(pattern);
        FUZZ_CHECK(fd >= 0);
        close(fd);
        return std::string(pattern);
    }();
    return path;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool dotComponent(const char* path)
{
    for (const char* part = path; *part != '\0';) {
        const size_t size = strcspn(part, "/");
        if ((size == 1 && part[0] == '.') || (size == 2 && part[0] == '.' && part[1] == '.'))
            return true;
        part += size;
        part += strspn(part, "/");
    }
    return false;
}

bool sameWiring(const Wiring& a, const Wiring& b)
{
    return strcmp(a.spiDevice, b.spiDevice) == 0 && a.loadPin == b.loadPin &&
           a.modules.moduleRotation == b.modules.moduleRotation &&
           a.modules.moduleMirror == b.modules.moduleMirror &&
           a.modules.inputOnLeft == b.modules.inputOnLeft && a.modules.panelTurned == b.modules.panelTurned &&
           a.intensity == b.intensity && a.stepMs == b.stepMs && a.gpio == b.gpio;
}

// The wiring the configuration file holding content gives, with whether it
// was accepted; what readWiring wrote to standard error.
std::string parse(const std::string& content, Wiring* wiring, bool* ok)
{
    const int fd = open(configPath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()));
    close(fd);
    return test::stderrOf([&] { *ok = readWiring(wiring); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    for (const char* name : kVariables)
        unsetenv(name);
    const int variables = input.byte() % 4;
    for (int i = 0; i < variables; i++) {
        const char* name = kVariables[input.byte() % kVariableCount];
        std::string value;
        while (input.left() > 0) {
            const uint8_t c = input.byte();
            if (c == 0)
                break;
            value += static_cast<char>(c);
        }
        setenv(name, value.c_str(), 1);
    }
    const std::string file = input.rest();
    const std::string& path = configPath();
    setenv("LEDSCROLL_CONFIG", path.c_str(), 1);

    Wiring wiring;
    bool ok = false;
    const std::string err = parse(file, &wiring, &ok);
    const std::string bom = "\xEF\xBB\xBF";
    if (startsWith(file, bom)) {
        Wiring without;
        bool withoutOk = false;
        FUZZ_CHECK(parse(file.substr(bom.size()), &without, &withoutOk) == err);
        FUZZ_CHECK(withoutOk == ok);
        FUZZ_CHECK(!ok || sameWiring(without, wiring));
    }
    if (ok) {
        FUZZ_CHECK(err.empty());
        FUZZ_CHECK(wiring.intensity >= 0 && wiring.intensity <= 15);
        FUZZ_CHECK(wiring.stepMs >= 1 && wiring.stepMs <= 1000);
        FUZZ_CHECK(wiring.loadPin >= 0 && wiring.loadPin <= 43);
        FUZZ_CHECK(wiring.modules.moduleRotation % 90 == 0 && wiring.modules.moduleRotation >= 0 &&
                   wiring.modules.moduleRotation < 360);
        FUZZ_CHECK(memchr(wiring.spiDevice, '\0', sizeof wiring.spiDevice) != nullptr);
        FUZZ_CHECK(startsWith(wiring.spiDevice, "/dev/") && strlen(wiring.spiDevice) > 5);
        FUZZ_CHECK(!dotComponent(wiring.spiDevice + 5));
        FUZZ_CHECK(maxSetWiring(&wiring.modules) == 0);
        return 0;
    }
    // One line; a file's line is named by its number, never quoted.
    FUZZ_CHECK(!err.empty() && err.back() == '\n' && err.find('\n') == err.size() - 1);
    if (startsWith(err, "ledscroll: " + path + ": larger than 64 KiB (")) {
        FUZZ_CHECK(file.size() > 65536);
    } else if (startsWith(err, "ledscroll: " + path + ":")) {
        const std::string rest = err.substr(11 + path.size() + 1);
        const long number = strtol(rest.c_str(), nullptr, 10);
        long lines = 1;
        for (char c : file)
            lines += c == '\n';
        FUZZ_CHECK(number >= 1 && number <= lines);
        FUZZ_CHECK(rest.find(": ") != std::string::npos);
    } else {
        FUZZ_CHECK(startsWith(err, "ledscroll: LEDSCROLL_"));
    }
    return 0;
}
