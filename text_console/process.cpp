// The process itself: its ending, its stack limit and a short delay.
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>
#include "text_console/process.h"
#include "text_console/stream.h"
#include "retry.h"

void exit_process(int status) {
    finish_standard_output();
    give_back_unread_input();
    _exit(status);
}

bool stack_limit_below(size_t bytes) {
#ifdef KURS_LIMITS_ASKED_AT_ENTRY
    // The programs' own entry point (entry.S) asked it at their first
    // instruction, before the C library's start-up, and ended the run there.
    (void)bytes;
    return false;
#else
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
    return limit.rlim_cur < bytes;
#endif
}

void pause_milliseconds(int ms) {
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000};
    retry_interrupted([&] { return nanosleep(&left, &left); });
}
