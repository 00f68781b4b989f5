// The first byte picks where the item starts; the rest is the text.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "numbers/number_scan.h"
#include "scan_reference.h"

namespace {

// Runs the number scanner on one fuzz input, checks the outcome on its own, then compares it with
// a reference scan of the same text and start. A broken rule prints the text and start and aborts,
// which the fuzzer reports as a crash.
[[noreturn]] void fail(const char* what, const uint8_t* text, size_t length, size_t start) {
    std::fprintf(stderr, "%s: %s (start %zu)\n", what,
                 printable(std::string(reinterpret_cast<const char*>(text), length)).c_str(), start);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t* text = data + 1;
    const size_t length = size - 1;
    // Modulo length + 1 lets start equal length, leaving nothing to scan: with 3 text bytes, a
    // first byte of 7 gives 7 % 4 = 3.
    const size_t start = length == 0 ? 0 : data[0] % (length + 1);
    const reference_outcome outcome = scanner_outcome(text, length, start);
    if (outcome.error_number != 0) {
        if (outcome.error_number != 6 && outcome.error_number != 13) fail("unexpected error", text, length, start);
    } else {
        float value;
        std::memcpy(&value, &outcome.bits, sizeof value);
        if (!std::isfinite(value)) fail("value not finite", text, length, start);
        const size_t position = outcome.terminator_position;
        if (position < start || position > length) fail("terminator out of bounds", text, length, start);
        if (outcome.terminator != -1) {
            // The end test comes first, so text[length] is not read.
            if (position == length || outcome.terminator != text[position]) fail("terminator byte", text, length, start);
            if (text[position] == ' ' || text[position] == '\t' || text[position] == '\n')
                fail("blank terminator", text, length, start);
        }
    }
    // Errors 6 and 13 get here too, so an accepted error must still match the reference.
    if (!same_outcome(outcome, reference_scan(text, length, start))) fail("differs from the reference", text, length, start);
    return 0;
}
