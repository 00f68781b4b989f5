#include "base/keyboard_requests.h"
#include <atomic>

namespace {
// Counted as they arrive and taken with one exchange each.
struct request_counts {
    std::atomic<unsigned> breaks{0};
    std::atomic<unsigned> pauses{0};
    std::atomic<unsigned> toggles{0};
};
request_counts requests;
// Counted by signal handlers, so never behind a lock: on most targets by
// the processor's own instructions; on ARMv5 by the kernel's compare-and-swap
// helper, lock-free as well though the compiler can only say "sometimes".
static_assert(ATOMIC_INT_LOCK_FREE != 0);
}  // namespace

void note_keyboard_request(keyboard_request request) {
    switch (request) {
    case keyboard_request::break_request: requests.breaks.fetch_add(1); break;
    case keyboard_request::pause_request: requests.pauses.fetch_add(1); break;
    case keyboard_request::printer_echo_toggle: requests.toggles.fetch_add(1); break;
    }
}

bool break_request_pending() { return requests.breaks.load(std::memory_order_relaxed) != 0; }
bool take_break_request() { return requests.breaks.exchange(0) != 0; }
bool pause_request_pending() { return requests.pauses.load(std::memory_order_relaxed) != 0; }
bool take_pause_request() { return requests.pauses.exchange(0) != 0; }
bool take_printer_echo_toggle() { return requests.toggles.exchange(0) % 2 != 0; }

void raise_break() { throw break_requested{}; }

void act_on_break_request() {
    if (take_break_request()) raise_break();
}
