// The process itself: its stack limit and a short delay.
#include <cerrno>
#include <ctime>
#include <sys/resource.h>
#include "text_console.h"

bool stack_limit_below(size_t bytes) {
    rlimit stack{};
    int r;
    do r = getrlimit(RLIMIT_STACK, &stack);
    while (r != 0 && errno == EINTR);
    return r == 0 && stack.rlim_cur != RLIM_INFINITY && stack.rlim_cur < bytes;
}

void pause_milliseconds(int ms) {
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
