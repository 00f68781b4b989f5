// Checks the display form of every finite single (all 2^32 bit patterns)
// against the exact big-integer rendition, on every core. Prints one result
// line; mismatches, and the patterns whose seventh digit the sixteen-digit
// step carried up, go to standard error.
//
//   format_sweep [--start leading_bits|exact|one_less] [--first N] [--count N] [--stride N]
//
// --stride N checks every Nth pattern of the range only.
#include "numbers/number_format.h"
#include "reference_format.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct sweep_totals {
    std::atomic<uint64_t> checked{0};
    std::atomic<uint64_t> mismatches{0};
    std::atomic<uint64_t> carried_up{0};
    std::mutex report;
};

void check_range(uint64_t first, uint64_t end, uint64_t stride, exponent_start start, sweep_totals& totals) {
    char text[number_text_capacity];
    std::string sixteen;
    uint64_t checked = 0, mismatches = 0, carried_up = 0;
    for (uint64_t pattern = first; pattern < end; pattern += stride) {
        const uint32_t bits = static_cast<uint32_t>(pattern);
        if (((bits >> 23) & 0xFF) == 0xFF) continue;
        ++checked;
        const std::string_view got(text, format_single_to(std::bit_cast<float>(bits), text));
        const std::string expected = reference_format(bits, start, &sixteen);
        if (got != expected) {
            ++mismatches;
            const std::lock_guard lock(totals.report);
            std::fprintf(stderr, "mismatch %08" PRIX32 ": [%.*s] expected [%s]\n", bits, static_cast<int>(got.size()),
                         got.data(), expected.c_str());
        }
        // Exact rounding would have kept the seventh digit: 499999999 beyond it.
        if (sixteen.size() == 16 && sixteen.compare(7, 9, "500000000") == 0 &&
            exact_sixteen_digits(bits).compare(7, 9, "499999999") == 0) {
            ++carried_up;
            const std::lock_guard lock(totals.report);
            std::fprintf(stderr, "carried up by the sixteen-digit step %08" PRIX32 ": [%s]\n", bits, expected.c_str());
        }
    }
    totals.checked += checked;
    totals.mismatches += mismatches;
    totals.carried_up += carried_up;
}

}  // namespace

int main(int argc, char** argv) {
    exponent_start start = exponent_start::leading_bits;
    uint64_t first = 0, count = uint64_t{1} << 32, stride = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--start") == 0) {
            const std::string name = argv[i + 1];
            start = name == "exact" ? exponent_start::exact
                    : name == "one_less" ? exponent_start::one_less
                                         : exponent_start::leading_bits;
        } else if (std::strcmp(argv[i], "--first") == 0) {
            first = std::strtoull(argv[i + 1], nullptr, 0);
        } else if (std::strcmp(argv[i], "--count") == 0) {
            count = std::strtoull(argv[i + 1], nullptr, 0);
        } else if (std::strcmp(argv[i], "--stride") == 0) {
            stride = std::max<uint64_t>(1, std::strtoull(argv[i + 1], nullptr, 0));
        }
    }
    const uint64_t end = std::min(first + count, uint64_t{1} << 32);
    reference_format(0x3F800000);  // builds the reference's tables before the threads start

    const auto begin = std::chrono::steady_clock::now();
    sweep_totals totals;
    const uint64_t chunk = stride << 16;  // a multiple of the stride keeps the steps aligned
    std::atomic<uint64_t> next{first};
    std::vector<std::thread> threads;
    const unsigned thread_count = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned t = 0; t < thread_count; ++t) {
        threads.emplace_back([&] {
            for (uint64_t from = next.fetch_add(chunk); from < end; from = next.fetch_add(chunk)) {
                check_range(from, std::min(from + chunk, end), stride, start, totals);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf("%" PRIu64 " patterns checked, %" PRIu64 " mismatches, %" PRIu64
                " carried up by the sixteen-digit step, %.1f seconds (%u threads)\n",
                totals.checked.load(), totals.mismatches.load(), totals.carried_up.load(), seconds, thread_count);
    return totals.mismatches == 0 ? 0 : 1;
}
