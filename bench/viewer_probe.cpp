// viewer_probe: starts a program on the X display and reports how long it
// took until something other than black first showed on the screen, and
// the program's peak resident memory.
//
//   viewer_probe RUN-MS -- PROGRAM [ARGS...]
//
// The clock starts just before the program is started. The whole screen is
// read back about every millisecond until a pixel is not black. The
// program then runs on until the screen is black again (the animation has
// played and nothing replaced it) and half a second more, or for RUN-MS at
// most; its peak RSS (VmHWM) is read from /proc and it is ended with
// SIGTERM. Prints one line:
//   first_frame_ms=T peak_rss_kb=K played=P
// with T = -1 when nothing showed, and P = 1 when the screen went black
// again within RUN-MS, else 0. Exit status 1 when the program ended by
// itself before it was measured.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

double nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// True when any pixel of the screen is not black. Every second pixel of
// every second line is looked at: a GIF frame covers far more than that.
bool somethingShows(Display* display, Window root, int width, int height)
{
    XImage* image = XGetImage(display, root, 0, 0, width, height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    bool lit = false;
    for (int y = 0; y < height && !lit; y += 2) {
        for (int x = 0; x < width; x += 2) {
            if ((XGetPixel(image, x, y) & 0xFFFFFF) != 0) {
                lit = true;
                break;
            }
        }
    }
    XDestroyImage(image);
    return lit;
}

long peakRssKb(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    FILE* status = fopen(path, "r");
    if (status == nullptr)
        return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, status) != nullptr) {
        if (strncmp(line, "VmHWM:", 6) == 0)
            kb = strtol(line + 6, nullptr, 10);
    }
    fclose(status);
    return kb;
}

bool exited(pid_t pid)
{
    int status;
    return waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || strcmp(argv[2], "--") != 0) {
        fputs("usage: viewer_probe RUN-MS -- PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    const double runMs = atof(argv[1]);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        fputs("viewer_probe: cannot open the X display\n", stderr);
        return 2;
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);
    if (somethingShows(display, root, width, height)) {
        fputs("viewer_probe: the screen is not black before the start\n", stderr);
        return 2;
    }

    const double start = nowMs();
    const pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return 2;
    }
    if (pid == 0) {
        execvp(argv[3], argv + 3);
        perror(argv[3]);
        _exit(127);
    }

    double firstFrame = -1;
    const double deadline = start + 30000;
    while (nowMs() < deadline) {
        if (somethingShows(display, root, width, height)) {
            firstFrame = nowMs() - start;
            break;
        }
        if (exited(pid)) {
            fputs("viewer_probe: the program ended before anything showed\n", stderr);
            return 1;
        }
        usleep(1000);
    }

    double until = nowMs() + runMs;
    bool dark = false;
    while (nowMs() < until) {
        if (exited(pid)) {
            fputs("viewer_probe: the program ended by itself\n", stderr);
            return 1;
        }
        if (firstFrame >= 0 && !dark && !somethingShows(display, root, width, height)) {
            dark = true;
            if (nowMs() + 500 < until)
                until = nowMs() + 500;
        }
        usleep(10000);
    }
    const long peak = peakRssKb(pid);
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
    XCloseDisplay(display);

    printf("first_frame_ms=%.1f peak_rss_kb=%ld played=%d\n", firstFrame, peak, dark ? 1 : 0);
    return 0;
}
