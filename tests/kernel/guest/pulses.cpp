// pulses: a pulse train on a gpio-sim input line, for the IR cases. Writes
// "pull-up" and "pull-down" to the line's pull file in turn, the first
// level at once and each change INTERVAL microseconds after the one before,
// timed on CLOCK_MONOTONIC's absolute times so that one late wake-up does
// not push the rest of the train. Prints each change's time (microseconds
// of CLOCK_MONOTONIC) on a line of its own once the train has ended.
//
//   pulses PULL_FILE 0|1 [INTERVAL...]
//
// Built statically for the guest by the kernel test's run.sh.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <vector>

namespace {

long long microseconds(const timespec& t) { return t.tv_sec * 1000000LL + t.tv_nsec / 1000; }

timespec later(timespec t, long us)
{
    t.tv_sec += us / 1000000;
    t.tv_nsec += (us % 1000000) * 1000;
    if (t.tv_nsec >= 1000000000) {
        t.tv_sec++;
        t.tv_nsec -= 1000000000;
    }
    return t;
}

bool drive(int fd, int level)
{
    const char* text = level ? "pull-up" : "pull-down";
    return pwrite(fd, text, strlen(text), 0) == static_cast<ssize_t>(strlen(text));
}

bool number(const char* text, long low, long high, long* value)
{
    char* end = nullptr;
    errno = 0;
    *value = strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && *value >= low && *value <= high;
}

}  // namespace

int main(int argc, char** argv)
{
    long level = 0;
    if (argc < 3 || !number(argv[2], 0, 1, &level)) {
        fprintf(stderr, "usage: pulses PULL_FILE 0|1 [INTERVAL...]\n");
        return 2;
    }
    std::vector<long> intervals;
    for (int i = 3; i < argc; i++) {
        long us = 0;
        if (!number(argv[i], 1, 10000000, &us)) {
            fprintf(stderr, "pulses: bad interval %s (1 to 10000000 microseconds)\n", argv[i]);
            return 2;
        }
        intervals.push_back(us);
    }
    const int fd = open(argv[1], O_WRONLY);
    if (fd < 0) {
        fprintf(stderr, "pulses: %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    std::vector<long long> times;
    times.reserve(intervals.size() + 1);  // nothing allocated while the train runs
    timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    for (size_t i = 0; i <= intervals.size(); i++) {
        if (i > 0) {
            at = later(at, intervals[i - 1]);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {}
        }
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (!drive(fd, static_cast<int>(level))) {
            fprintf(stderr, "pulses: %s: %s\n", argv[1], strerror(errno));
            return 1;
        }
        times.push_back(microseconds(now));
        level = !level;
    }
    close(fd);
    for (long long t : times)
        printf("%lld\n", t);
    return 0;
}
