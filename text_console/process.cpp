// The process itself: its stack limit and a short delay.
#include <cerrno>
#include <ctime>
#include <pthread.h>
#include "text_console/process.h"
#include "text_console/terminal.h"
#include "internal.h"

// The C library sets the threads' default stack size from the soft limit the
// process started with, rounded up to whole pages (megabytes for no limit),
// so the limit is known without asking the system again.
bool stack_limit_below(size_t bytes) {
    pthread_attr_t defaults;
    size_t size = 0;
    if (pthread_getattr_default_np(&defaults) != 0) return false;
    const bool known = pthread_attr_getstacksize(&defaults, &size) == 0;
    pthread_attr_destroy(&defaults);
    return known && size < bytes;
}

void pause_milliseconds(int ms) {
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
