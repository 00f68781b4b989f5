// The bytes read for the keyboard by the stop handler and the start-up
// probe, until the keyboard takes them.
#include <csignal>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>
#include "signal_mask.h"
#include "typed_ahead.h"

namespace {

struct kept_bytes {
    uint8_t bytes[4096];
    volatile sig_atomic_t count = 0;
};
kept_bytes kept;

}  // namespace

void keep_typed_ahead(int fd) {
    for (;;) {
        int waiting = 0;
        const int room = static_cast<int>(sizeof kept.bytes) - kept.count;
        if (room <= 0 || ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0) return;
        const ssize_t n = read(fd, kept.bytes + kept.count, static_cast<size_t>(waiting < room ? waiting : room));
        if (n <= 0) return;
        kept.count = kept.count + static_cast<sig_atomic_t>(n);
    }
}

// Held against the stop handler, which adds to the same bytes.
void keep_typed_ahead_bytes(const uint8_t* bytes, size_t count) {
    signals_held held;
    const size_t room = sizeof kept.bytes - static_cast<size_t>(kept.count);
    if (count > room) count = room;
    std::memcpy(kept.bytes + kept.count, bytes, count);
    kept.count = kept.count + static_cast<sig_atomic_t>(count);
}

bool typed_ahead_kept() { return kept.count != 0; }

const uint8_t* typed_ahead_bytes(size_t& count) {
    count = static_cast<size_t>(kept.count);
    return kept.bytes;
}

void typed_ahead_taken() { kept.count = 0; }
