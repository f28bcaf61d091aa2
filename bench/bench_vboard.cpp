// What one call costs through vboard's mount against the in-process board:
// a value write, one SPI_IOC_MESSAGE(1) of a 4-module row, and one edge
// wake-up (an input change to the return of a poll(POLLPRI) waiting on the
// value file), and the share of a 30 ms scroll step the 24 calls of a frame
// (8 transfers, 16 value writes) take.
//
//   bench_vboard_mount EDGES GAP_MS FIRST_MS    (run as COMMAND of vboard
//                                                --input 7:…, see run.sh)
//   bench_vboard_inprocess EDGES GAP_MS FIRST_MS
//
// The same code on the kernel boundary: bound to the real calls under
// vboard, or to the virtual board (real clock) in process, whose edges a
// thread of its own makes at the same times. Prints one line of
// tab-separated medians, in microseconds: write, spi, wake, frame, share %.
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "kernel.h"
#ifdef IN_PROCESS
#include "virtual_board.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;
const int kSamples = 2000;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double since(Clock::time_point t)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - t).count();
}

// A timed call that failed: its time is not a call's, and the run stops.
[[noreturn]] void failed(const char* call)
{
    perror(call);
    exit(1);
}

void writeText(const char* path, const char* text)
{
    const int fd = kernelOpen(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0 || kernelWrite(fd, text, __builtin_strlen(text)) < 0) {
        perror(path);
        exit(1);
    }
    kernelClose(fd);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const int edges = atoi(argv[1]), gapMs = atoi(argv[2]), firstMs = atoi(argv[3]);
#ifdef IN_PROCESS
    auto board = sim::VirtualBoard::make().realClock().traceTo(fopen("/dev/null", "w")).build();
    const Clock::time_point start = Clock::now();
    std::thread inputs([&] {
        for (int i = 0; i < edges; i++) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(firstMs + i * gapMs));
            board->setInput(4, (i + 1) % 2);
        }
    });
#else
    const char* origin = getenv("VBOARD_START_NS");
    if (!origin) {
        fprintf(stderr, "bench_vboard_mount: run me on vboard\n");
        return 2;
    }
    const Clock::time_point start{std::chrono::nanoseconds(strtoll(origin, nullptr, 10))};
#endif
    // The edges' line: header pin 7, GPIO 4 on the Raspberry Pi.
    writeText("/sys/class/gpio/export", "4");
    writeText("/sys/class/gpio/gpio4/direction", "in");
    writeText("/sys/class/gpio/gpio4/edge", "both");
    const int watched = kernelOpen("/sys/class/gpio/gpio4/value", O_RDONLY | O_CLOEXEC);
    char level[8];
    if (watched < 0 || kernelRead(watched, level, sizeof level) < 1)
        failed("/sys/class/gpio/gpio4/value");

    // The chip-select line as the scroller drives it: GPIO 8, pin 24.
    writeText("/sys/class/gpio/export", "8");
    writeText("/sys/class/gpio/gpio8/direction", "out");
    const int value = kernelOpen("/sys/class/gpio/gpio8/value", O_WRONLY | O_CLOEXEC);
    const int spi = kernelOpen("/dev/spidev1.1", O_RDWR | O_CLOEXEC);
    if (value < 0 || spi < 0) {
        perror("open");
        return 1;
    }

    std::vector<double> writes, transfers, wakes;
    for (int i = 0; i < kSamples; i++) {
        const Clock::time_point t = Clock::now();
        const ssize_t written = kernelWrite(value, i % 2 ? "1" : "0", 1);
        writes.push_back(since(t));
        if (written != 1)
            failed("a value write");
    }
    unsigned char row[8] = {1, 0x81, 1, 0x42, 1, 0x24, 1, 0x18};
    spi_ioc_transfer xfer = {};
    xfer.tx_buf = reinterpret_cast<uintptr_t>(row);
    xfer.len = sizeof row;
    xfer.speed_hz = 2000000;
    xfer.bits_per_word = 8;
    for (int i = 0; i < kSamples; i++) {
        const Clock::time_point t = Clock::now();
        const int sent = kernelIoctl(spi, SPI_IOC_MESSAGE(1), reinterpret_cast<unsigned long>(&xfer));
        transfers.push_back(since(t));
        if (sent != static_cast<int>(sizeof row))
            failed("SPI_IOC_MESSAGE(1)");
    }
    // Each wake-up from the due time of the latest edge: two edges that come
    // before the read are one notification, so edges are not counted.
    const auto due = [&](int i) { return start + std::chrono::milliseconds(firstMs + i * gapMs); };
    for (;;) {
        struct pollfd p = {watched, POLLPRI, 0};
        if (kernelPoll(&p, 1, 10000) != 1) {
            fprintf(stderr, "no edge for 10 s\n");
            _exit(1);
        }
        const Clock::time_point now = Clock::now();
        int latest = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now - due(0)).count() / gapMs);
        latest = std::min(latest, edges - 1);
        wakes.push_back(std::chrono::duration<double, std::micro>(now - due(latest)).count());
        if (kernelLseek(watched, 0, SEEK_SET) != 0 || kernelRead(watched, level, sizeof level) < 1)
            failed("/sys/class/gpio/gpio4/value");
        if (latest == edges - 1)
            break;
    }
#ifdef IN_PROCESS
    inputs.join();
#endif
    const double write = median(writes), transfer = median(transfers);
    const double frame = 8 * transfer + 16 * write;
    printf("%.1f\t%.1f\t%.1f\t%.0f\t%.2f\n", write, transfer, median(wakes), frame, 100 * frame / 30000);
    return 0;
}
