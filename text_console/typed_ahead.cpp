// The bytes read for the keyboard by the stop handler and the start-up
// probe, until the keyboard takes them.
#include <csignal>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>
#include "signal_mask.h"
#include "typed_ahead.h"

namespace {

// The bytes go after all the other zeroed storage, as the screen's buffer
// does: in .bss they pushed the C library's start-up variables onto one more
// page (a redirected run's zeroed pages: 4 with them there, 3 without).
[[gnu::section(".lbss")]] uint8_t kept_bytes[4096];
volatile sig_atomic_t kept_count = 0;

}  // namespace

void keep_typed_ahead(int fd) {
    for (;;) {
        int waiting = 0;
        const int room = static_cast<int>(sizeof kept_bytes) - kept_count;
        if (room <= 0 || ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0) return;
        const ssize_t n = read(fd, kept_bytes + kept_count, static_cast<size_t>(waiting < room ? waiting : room));
        if (n <= 0) return;
        kept_count = kept_count + static_cast<sig_atomic_t>(n);
    }
}

// Held against the stop handler, which adds to the same bytes.
void keep_typed_ahead_bytes(const uint8_t* bytes, size_t count) {
    signals_held held;
    const size_t room = sizeof kept_bytes - static_cast<size_t>(kept_count);
    if (count > room) count = room;
    std::memcpy(kept_bytes + kept_count, bytes, count);
    kept_count = kept_count + static_cast<sig_atomic_t>(count);
}

bool typed_ahead_kept() { return kept_count != 0; }

const uint8_t* typed_ahead_bytes(size_t& count) {
    count = static_cast<size_t>(kept_count);
    return kept_bytes;
}

void typed_ahead_taken() { kept_count = 0; }
