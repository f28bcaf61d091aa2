// No heap allocation once the scroll command is set up.
//
// This executable brings its own malloc, free and the rest of the C
// allocation functions (a counting arena: memory is handed out from one
// mapping and never reused), so every allocation of the process goes
// through the counter: operator new, the C library's internal ones and the
// program's own. Being a complete set, it replaces the C library's
// allocator in a dynamic link and in a static one (the cross builds link
// the tests statically). The virtual board allocates for its trace and
// bookkeeping inside every kernel call; those are not the program's and are
// told apart by sim::inKernelCall(). The window is a run of the pass loop:
// from the first pause to the last one, which covers every frame but the
// first, the rotation and, with several passes, the formatting and drawing
// of each new pass text.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "board_fixture.h"
#include "kernel.h"
#include "virtual_board.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void noteAllocation()
{
    if (counting.load(std::memory_order_relaxed) && !sim::inKernelCall())
        allocations.fetch_add(1, std::memory_order_relaxed);
}

// The arena: reserved at the first allocation, filled from the front.
const size_t kArenaSize = size_t{1} << 30;
const size_t kAlignment = 16;
std::atomic<char*> arena{nullptr};
std::atomic<size_t> arenaUsed{0};

// Each block starts with its size, just before the address handed out;
// padded to the alignment whatever the width of size_t (32-bit ARM).
struct alignas(kAlignment) BlockHeader {
    size_t size;
};
static_assert(sizeof(BlockHeader) == kAlignment, "headers keep blocks aligned");

char* arenaBase()
{
    char* base = arena.load(std::memory_order_acquire);
    if (base != nullptr)
        return base;
    void* mapped =
        mmap(nullptr, kArenaSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        abort();
    char* expected = nullptr;
    if (!arena.compare_exchange_strong(expected, static_cast<char*>(mapped))) {
        munmap(mapped, kArenaSize);
        return expected;
    }
    return static_cast<char*>(mapped);
}

void* allocate(size_t size, size_t alignment)
{
    noteAllocation();
    if (alignment < kAlignment)
        alignment = kAlignment;
    if (size > kArenaSize || alignment > kArenaSize) {
        errno = ENOMEM;
        return nullptr;
    }
    const size_t need = (sizeof(BlockHeader) + size + alignment + kAlignment - 1) & ~(kAlignment - 1);
    const size_t offset = arenaUsed.fetch_add(need);
    if (offset + need > kArenaSize) {
        errno = ENOMEM;
        return nullptr;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(arenaBase() + offset) + sizeof(BlockHeader);
    const uintptr_t block = (start + alignment - 1) & ~(uintptr_t{alignment} - 1);
    reinterpret_cast<BlockHeader*>(block)[-1].size = size;
    return reinterpret_cast<void*>(block);
}

size_t blockSize(void* pointer)
{
    return pointer != nullptr ? static_cast<BlockHeader*>(pointer)[-1].size : 0;
}

bool powerOfTwo(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace

extern "C" {

void* malloc(size_t size) { return allocate(size, kAlignment); }

void free(void*) {}

void* calloc(size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    void* p = allocate(count * size, kAlignment);
    if (p != nullptr)
        memset(p, 0, count * size);
    return p;
}

void* realloc(void* pointer, size_t size)
{
    void* p = allocate(size, kAlignment);
    if (p != nullptr && pointer != nullptr) {
        const size_t old = blockSize(pointer);
        memcpy(p, pointer, old < size ? old : size);
    }
    return p;
}

void* reallocarray(void* pointer, size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(pointer, count * size);
}

void* memalign(size_t alignment, size_t size)
{
    if (!powerOfTwo(alignment)) {
        errno = EINVAL;
        return nullptr;
    }
    return allocate(size, alignment);
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size)
{
    if (alignment < sizeof(void*) || !powerOfTwo(alignment))
        return EINVAL;
    void* p = allocate(size, alignment);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

void* valloc(size_t size) { return allocate(size, 4096); }

void* pvalloc(size_t size) { return allocate((size + 4095) & ~size_t{4095}, 4096); }

size_t malloc_usable_size(void* pointer) { return blockSize(pointer); }
}

namespace {

class Allocations : public test::BoardTest {
protected:
    void TearDown() override { counting = false; }
};

// The counter itself: it sees what the program allocates and leaves out
// what the board allocates inside a kernel call.
TEST_F(Allocations, CounterSeesTheProgramAndNotTheBoard)
{
    install(sim::VirtualBoard::make());
    allocations = 0;
    counting = true;
    int fd = kernelOpen("/sys/class/gpio/export", O_WRONLY);  // traced: the board allocates
    EXPECT_GE(fd, 0);
    kernelClose(fd);
    const long afterBoard = allocations.load();
    // Kept where the compiler cannot see them unused.
    static void* volatile kept[2];
    kept[0] = new char[100];
    kept[1] = malloc(64);
    counting = false;
    delete[] static_cast<char*>(kept[0]);
    free(kept[1]);

    EXPECT_EQ(afterBoard, 0);
    EXPECT_EQ(allocations.load(), 2);
    EXPECT_FALSE(board().trace().empty());
}

struct LoopCase {
    const char* name;
    std::vector<std::string> args;
    int modules;
    std::vector<std::pair<const char*, const char*>> environment = {};  // settings of the run
    bool spiChipSelect = false;
};

class PassLoop : public Allocations, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(PassLoop, AllocatesNothingFromTheFirstPauseToTheLast)
{
    const LoopCase& c = GetParam();
    for (const auto& [name, value] : c.environment)
        setenv(name, value, 1);
    sim::BoardBuilder builder = sim::VirtualBoard::make().modules(c.modules);
    if (c.spiChipSelect)
        builder.loadOnChipSelect();
    install(std::move(builder));
    long pauses = 0;
    long atLastPause = -1;
    // Runs inside the board's usleep, so the hook's own work is not counted.
    board().onSleep([&] {
        if (pauses++ == 0) {
            allocations = 0;
            counting = true;
        }
        atLastPause = allocations.load();
    });
    const int status = test::runCommand(c.args).status;
    counting = false;
    for (const auto& setting : c.environment)
        unsetenv(setting.first);
    ASSERT_EQ(status, 0);

    ASSERT_GT(pauses, 8);
    EXPECT_EQ(atLastPause, 0) << "allocations during the pass loop of " << c.args[0];
}

INSTANTIATE_TEST_SUITE_P(Runs, PassLoop,
                         ::testing::Values(LoopCase{"NewTextEachPass", {"Pass %d of 3 100%%", "3"}, 4},
                                           LoopCase{"EightModules", {"HELLO", "2", "x"}, 8},
                                           LoopCase{"LargeFont", {"Big", "2", "x", "y"}, 4},
                                           LoopCase{"WiredOtherwise",
                                                    {"HELLO", "2", "x"},
                                                    8,
                                                    {{"LEDSCROLL_MODULE_ROTATION", "270"},
                                                     {"LEDSCROLL_MODULE_MIRROR", "yes"},
                                                     {"LEDSCROLL_PANEL_ROTATION", "180"},
                                                     {"LEDSCROLL_CS_PIN", "spi"}},
                                                    true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
