// No heap allocation once the scroll command is set up.
//
// This executable replaces malloc and its relatives (glibc's own allocator
// does the work underneath), so every allocation of the process goes
// through a counter: operator new, the C library's internal ones and the
// program's own. The virtual board allocates for its trace and bookkeeping
// inside every kernel call; those are not the program's and are told apart
// by sim::inKernelCall(). The window is a run of the pass loop: from the
// first pause to the last one, which covers every frame but the first, the
// rotation and, with several passes, the formatting and drawing of each
// new pass text.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <string>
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

}  // namespace

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);

void* malloc(size_t size)
{
    noteAllocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size)
{
    noteAllocation();
    return __libc_realloc(pointer, size);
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
    noteAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

void* valloc(size_t size)
{
    noteAllocation();
    return __libc_valloc(size);
}

void* pvalloc(size_t size)
{
    noteAllocation();
    return __libc_pvalloc(size);
}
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
};

class PassLoop : public Allocations, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(PassLoop, AllocatesNothingFromTheFirstPauseToTheLast)
{
    const LoopCase& c = GetParam();
    install(sim::VirtualBoard::make().modules(c.modules));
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
    ASSERT_EQ(test::runCommand(c.args).status, 0);
    counting = false;

    ASSERT_GT(pauses, 8);
    EXPECT_EQ(atLastPause, 0) << "allocations during the pass loop of " << c.args[0];
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PassLoop,
    ::testing::Values(
        LoopCase{"NewTextEachPass", {"Pass %d of 3 100%%", "3"}, 4},
        LoopCase{"EightModules", {"HELLO", "2", "x"}, 8},
        LoopCase{"LargeFont", {"Big", "2", "x", "y"}, 4}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
