// The scroller's own work per call, with the kernel boundary bound to the
// sink (kernel_sink.cpp): one scroll step as the scroll command makes it,
// text rendering, and one write of the chip-select line.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "gorvane.h"
#include "max7219.h"

namespace {

const unsigned char kSpiBus = 1;
const unsigned char kChipSelectPin = 24;

// Sets the driver up on the sink with a chain of `modules`.
void setUpChain(benchmark::State& state, int modules)
{
    if (maxInit(static_cast<unsigned char>(modules), 0, kSpiBus, kChipSelectPin) != 0)
        state.SkipWithError("maxInit failed on the sink");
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

// One scroll step: push the leftmost 8·N columns, rotate one column left.
// Arguments: modules N, text length L.
void BM_ScrollStep(benchmark::State& state)
{
    const int modules = static_cast<int>(state.range(0));
    const int pitch = static_cast<int>(state.range(1));
    setUpChain(state, modules);
    std::vector<unsigned char> bitmap = sampleBitmap(pitch);
    for (auto _ : state) {
        maxSendImage(bitmap.data(), pitch);
        maxScrollBitmap(bitmap.data(), pitch, 1);
        benchmark::ClobberMemory();
    }
    maxShutdown();
}

// The two halves of the step, to see where its time goes.
void BM_SendImage(benchmark::State& state)
{
    const int modules = static_cast<int>(state.range(0));
    const int pitch = static_cast<int>(state.range(1));
    setUpChain(state, modules);
    std::vector<unsigned char> bitmap = sampleBitmap(pitch);
    for (auto _ : state) {
        maxSendImage(bitmap.data(), pitch);
        benchmark::ClobberMemory();
    }
    maxShutdown();
}

// The push for modules wired another way (each block turned a quarter and
// mirrored, the panel upside down): the remap's cost on top of the push.
void BM_SendImageWired(benchmark::State& state)
{
    const int modules = static_cast<int>(state.range(0));
    const int pitch = static_cast<int>(state.range(1));
    setUpChain(state, modules);
    const MaxWiring wired = {90, true, false, true};
    maxSetWiring(&wired);
    std::vector<unsigned char> bitmap = sampleBitmap(pitch);
    for (auto _ : state) {
        maxSendImage(bitmap.data(), pitch);
        benchmark::ClobberMemory();
    }
    maxShutdown();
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
    setUpChain(state, 4);
    int value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GvnWriteGPIO(kChipSelectPin, value));
        value ^= 1;
    }
    maxShutdown();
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

BENCHMARK_MAIN();
