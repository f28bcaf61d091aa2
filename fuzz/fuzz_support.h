// Helpers shared by the fuzz targets: reading fields from the input,
// capturing what a run prints, and checks that end the run loudly.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "gorvane.h"
#include "virtual_board.h"

// A failed check is a finding: report it on the real standard error (the
// library's may be captured) and abort, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                            \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            dprintf(STDERR_FILENO, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            abort();                                                                     \
        }                                                                                \
    } while (0)

namespace fuzz {

// Fields taken from the front of the input; zeros once it is used up.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t left() const { return size_ - pos_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Little-endian, so seed files can be written byte by byte.
    uint16_t u16()
    {
        uint16_t low = byte();
        return static_cast<uint16_t>(low | (byte() << 8));
    }
    int32_t i32()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; i++)
            value |= static_cast<uint32_t>(byte()) << (8 * i);
        return static_cast<int32_t>(value);
    }
    // Up to n bytes.
    std::string bytes(size_t n)
    {
        if (n > left())
            n = left();
        std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return out;
    }
    std::string rest() { return bytes(left()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Standard output and standard error of the code run between start and
// stop, caught in memory. Sanitizer reports bypass the streams and still
// reach the terminal.
class Captured {
public:
    void start()
    {
        fflush(stdout);
        fflush(stderr);
        savedOut_ = stdout;
        savedErr_ = stderr;
        stdout = open_memstream(&outBuf_, &outLen_);
        stderr = open_memstream(&errBuf_, &errLen_);
        FUZZ_CHECK(stdout != nullptr && stderr != nullptr);
    }
    void stop()
    {
        fclose(stdout);
        fclose(stderr);
        stdout = savedOut_;
        stderr = savedErr_;
        out.assign(outBuf_, outLen_);
        err.assign(errBuf_, errLen_);
        free(outBuf_);
        free(errBuf_);
        outBuf_ = errBuf_ = nullptr;
    }

    std::string out;
    std::string err;

private:
    FILE* savedOut_ = nullptr;
    FILE* savedErr_ = nullptr;
    char* outBuf_ = nullptr;
    char* errBuf_ = nullptr;
    size_t outLen_ = 0;
    size_t errLen_ = 0;
};

// Leaves the library unidentified with no line cached, as at start-up:
// an earlier input's lines are released on a scratch board.
inline void resetLibrary()
{
    auto scratch = sim::VirtualBoard::make().noMachineId().build();
    FILE* err = stderr;
    stderr = fopen("/dev/null", "w");
    GvnInitBoard("");
    fclose(stderr);
    stderr = err;
}

}  // namespace fuzz
