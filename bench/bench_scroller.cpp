// The scroller's own work per call, with the kernel boundary bound to the
// sink (kernel_sink.cpp): one scroll step as the scroll command makes it,
// text rendering, and one write of the chip-select line.
//
// Every chain is set up on the sink, and nothing the sink is asked may be
// refused: a figure measured on a chain that was never set up means
// nothing. So before any benchmark runs, each chain is set up and driven
// once as the benchmarks drive it; a set-up that fails, or a call the sink
// refuses, there or later, ends the program with status 1, the library's
// own lines and one line naming the call, and no figure.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "gorvane.h"
#include "kernel.h"
#include "kernel_sink.h"
#include "max7219.h"

namespace {

const unsigned char kSpiBus = 1;
const unsigned char kChipSelectPin = 24;
const MaxWiring kWiredOtherwise = {90, true, false, true};

// Ends the program when the sink has refused a call: what follows would be
// measured on a chain that is not set up.
void checkSink(const char* what)
{
    if (sinkRefusals() == 0)
        return;
    fprintf(stderr, "bench_scroller: %s: the sink refused %d call%s (the first: %s); no figures\n", what,
            sinkRefusals(), sinkRefusals() == 1 ? "" : "s", sinkFirstRefusal());
    exit(1);
}

// Sets the driver up on the sink with a chain of `modules`, or ends the
// program.
void setUpChain(int modules)
{
    char what[64];
    snprintf(what, sizeof what, "setting up the chain of %d modules", modules);
    if (maxInit(static_cast<unsigned char>(modules), 0, kSpiBus, kChipSelectPin) != 0) {
        checkSink(what);
        fprintf(stderr, "bench_scroller: %s: maxInit failed; no figures\n", what);
        exit(1);
    }
    checkSink(what);
}

// A printable text of length characters, the same on every run.
std::vector<char> sampleText(int length)
{
    static const char kAlphabet[] = "The quick brown fox jumps over the lazy dog 0123456789!";
    std::vector<char> text(length + 1);
    for (int i = 0; i < length; i++)
        text[i] = kAlphabet[i % (sizeof kAlphabet - 1)];
    text[length] = '\0';
    return text;
}

// A text bitmap of pitch bytes per row with the text drawn in the small
// font, as the command has it when a pass starts.
std::vector<unsigned char> sampleBitmap(int pitch)
{
    std::vector<unsigned char> bitmap(8 * pitch, 0);
    std::vector<char> text = sampleText(pitch);
    maxDrawString(text.data(), bitmap.data(), static_cast<unsigned char>(pitch), 1);
    return bitmap;
}

// Sets the wiring BM_SendImageWired pushes for, or ends the program.
void setWiredOtherwise()
{
    if (maxSetWiring(&kWiredOtherwise) != 0) {
        fprintf(stderr, "bench_scroller: the driver refused the wiring of BM_SendImageWired; no figures\n");
        exit(1);
    }
}

// One scroll step: push the leftmost 8·N columns, rotate one column left.
// Arguments: modules N, text length L.
void BM_ScrollStep(benchmark::State& state)
{
    const int modules = static_cast<int>(state.range(0));
    const int pitch = static_cast<int>(state.range(1));
    setUpChain(modules);
    std::vector<unsigned char> bitmap = sampleBitmap(pitch);
    for (auto _ : state) {
        maxSendImage(bitmap.data(), pitch);
        maxScrollBitmap(bitmap.data(), pitch, 1);
        benchmark::ClobberMemory();
    }
    maxShutdown();
    checkSink("BM_ScrollStep");
}

// The two halves of the step, to see where its time goes.
void BM_SendImage(benchmark::State& state)
{
    const int modules = static_cast<int>(state.range(0));
    const int pitch = static_cast<int>(state.range(1));
    setUpChain(modules);
    std::vector<unsigned char> bitmap = sampleBitmap(pitch);
    for (auto _ : state) {
        maxSendImage(bitmap.data(), pitch);
        benchmark::ClobberMemory();
    }
    maxShutdown();
    checkSink("BM_SendImage");
}

// The push for modules wired another way (each block turned a quarter and
// mirrored, the panel upside down): the remap's cost on top of the push.
void BM_SendImageWired(benchmark::State& state)
{
    const int modules = static_cast<int>(state.range(0));
    const int pitch = static_cast<int>(state.range(1));
    setUpChain(modules);
    setWiredOtherwise();
    std::vector<unsigned char> bitmap = sampleBitmap(pitch);
    for (auto _ : state) {
        maxSendImage(bitmap.data(), pitch);
        benchmark::ClobberMemory();
    }
    maxShutdown();
    checkSink("BM_SendImageWired");
}

void BM_ScrollBitmap(benchmark::State& state)
{
    const int pitch = static_cast<int>(state.range(0));
    std::vector<unsigned char> bitmap = sampleBitmap(pitch);
    for (auto _ : state) {
        maxScrollBitmap(bitmap.data(), pitch, 1);
        benchmark::ClobberMemory();
    }
}

// Rendering a whole text of L characters. Arguments: L, small-font flag.
void BM_DrawString(benchmark::State& state)
{
    const int length = static_cast<int>(state.range(0));
    const unsigned char small = static_cast<unsigned char>(state.range(1));
    std::vector<char> text = sampleText(length);
    std::vector<unsigned char> bitmap(8 * length, 0);
    for (auto _ : state) {
        maxDrawString(text.data(), bitmap.data(), static_cast<unsigned char>(length), small);
        benchmark::ClobberMemory();
    }
}

// One write of the chip-select line, its value file already open.
void BM_WriteGPIO(benchmark::State& state)
{
    setUpChain(4);
    int value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GvnWriteGPIO(kChipSelectPin, value));
        value ^= 1;
    }
    maxShutdown();
    checkSink("BM_WriteGPIO");
}

// A frame's 24 kernel calls (16 value writes, 8 transfers of a 4-module
// row) answered by the sink alone: what the step figures hold of the
// sink's own answers.
void BM_SinkFrame(benchmark::State& state)
{
    setUpChain(4);
    const int value = kernelOpen("/sys/class/gpio/gpio520/value", O_WRONLY | O_CLOEXEC);
    const int spi = kernelOpen("/dev/spidev1.1", O_RDWR | O_CLOEXEC);
    checkSink("BM_SinkFrame");
    unsigned char row[8] = {1, 0x81, 1, 0x42, 1, 0x24, 1, 0x18};
    spi_ioc_transfer xfer = {};
    xfer.tx_buf = reinterpret_cast<uintptr_t>(row);
    xfer.len = sizeof row;
    for (auto _ : state) {
        for (int r = 0; r < 8; r++) {
            benchmark::DoNotOptimize(kernelWrite(value, "0", 1));
            benchmark::DoNotOptimize(
                kernelIoctl(spi, SPI_IOC_MESSAGE(1), reinterpret_cast<unsigned long>(&xfer)));
            benchmark::DoNotOptimize(kernelWrite(value, "1", 1));
        }
    }
    kernelClose(spi);
    kernelClose(value);
    maxShutdown();
    checkSink("BM_SinkFrame");
}

const std::vector<int64_t> kLengths = {4, 16, 64, 255};

void stepArguments(benchmark::internal::Benchmark* b, int modules)
{
    for (int64_t length : kLengths)
        b->Args({modules, length});
}

}  // namespace

BENCHMARK(BM_ScrollStep)->Apply([](auto* b) {
    stepArguments(b, 4);
    stepArguments(b, 8);
});
BENCHMARK(BM_SendImage)->Apply([](auto* b) {
    stepArguments(b, 4);
    stepArguments(b, 8);
});
BENCHMARK(BM_SendImageWired)->Apply([](auto* b) {
    stepArguments(b, 4);
    stepArguments(b, 8);
});
BENCHMARK(BM_ScrollBitmap)->ArgsProduct({kLengths});
BENCHMARK(BM_DrawString)->ArgsProduct({kLengths, {1, 0}});
BENCHMARK(BM_WriteGPIO);
BENCHMARK(BM_SinkFrame);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    if (sinkFault() == nullptr) {
        fprintf(stderr, "bench_scroller: BENCH_SINK_FAULT names none of the sink's faults (%s)\n",
                sinkFaultNames());
        return 2;
    }
    // Each chain driven once as the benchmarks drive it, before any figure.
    for (int modules : {4, 8}) {
        setUpChain(modules);
        std::vector<unsigned char> bitmap = sampleBitmap(16);
        maxSendImage(bitmap.data(), 16);
        maxScrollBitmap(bitmap.data(), 16, 1);
        setWiredOtherwise();
        maxSendImage(bitmap.data(), 16);
        GvnWriteGPIO(kChipSelectPin, 0);
        maxShutdown();
        checkSink("driving the chain once");
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
