// Compares scan_number_item with the big-integer reading on many random
// texts, on every core: scan_sweep [texts] [seed]. `scan_sweep amounts`
// takes instead every text of one to eight characters that are digits with
// at most one point among them, the typed amounts the one-word reading
// takes: 198,765,431 texts. `scan_sweep bytes` takes every text of one to
// three bytes, any bytes at all, alone and behind "1." and "12345." (the
// one-word reading's classification): 50,529,024 texts.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scan_reference.h"

namespace {

// Every amount text of `count` characters, the point at `point` (count for
// none), for the numbers from `first` on in steps of `step`.
void sweep_amounts(unsigned first, unsigned step, std::atomic<unsigned long long>& mismatches, std::mutex& report,
                   std::atomic<unsigned long long>& texts) {
    // Counted locally and added to the shared total once at the end, so that the threads don't
    // contend for one atomic at each text.
    unsigned long long done = 0;
    for (size_t count = 1; count <= 8; ++count) {
        for (size_t point = 0; point <= count; ++point) {
            // The point takes one of the places: "12.5" is count 4, point 2, three digits, so n
            // runs below 1000. A lone "." has no digits and a limit of 1, which leaves n = 0 to
            // the worker whose `first` is 0.
            const size_t digit_count = point == count ? count : count - 1;
            unsigned long long limit = 1;
            for (size_t i = 0; i < digit_count; ++i) limit *= 10;
            char text[8];
            // Workers with `first` from 0 to step - 1 split the numbers by remainder, with no
            // overlap and no gap. Where `first` is not below the limit, as with worker 12 and one
            // digit, that worker has nothing to do.
            for (unsigned long long n = first; n < limit; n += step) {
                unsigned long long rest = n;
                // Filled from the right, so short numbers get leading zeros, and the point uses up
                // no digit. Count 4, point 1, n = 57 writes 7, 5, the point, then 0: "0.57".
                for (size_t i = count; i-- > 0;) {
                    if (i == point) {
                        text[i] = '.';
                        continue;
                    }
                    text[i] = static_cast<char>('0' + rest % 10);
                    rest /= 10;
                }
                ++done;
                const auto* bytes = reinterpret_cast<const uint8_t*>(text);
                const reference_outcome expected = reference_scan(bytes, count, 0);
                const reference_outcome actual = scanner_outcome(bytes, count, 0);
                if (same_outcome(expected, actual)) continue;
                // fetch_add returns the count before this one, so the first 20 mismatches over all
                // threads are printed and later ones only counted. The lock covers just the
                // printing.
                if (mismatches.fetch_add(1) < 20) {
                    std::lock_guard<std::mutex> hold(report);
                    std::printf("mismatch: %s: expected %s, got %s\n", std::string(text, count).c_str(),
                                describe(expected).c_str(), describe(actual).c_str());
                }
            }
        }
    }
    texts += done;
}

// Every text of one to three bytes, alone and behind a prefix, for the
// first bytes from `first` on in steps of `step`.
void sweep_bytes(unsigned first, unsigned step, std::atomic<unsigned long long>& mismatches, std::mutex& report,
                 std::atomic<unsigned long long>& texts) {
    unsigned long long done = 0;
    for (const std::string prefix : {"", "1.", "12345."}) {
        for (size_t count = 1; count <= 3; ++count) {
            // 256 to the power of count: 256, 65,536 and 16,777,216 values of n, one for each byte
            // sequence of that length.
            const unsigned long long limit = 1ull << (8 * count);
            for (unsigned long long n = first; n < limit; n += step) {
                std::string text = prefix;
                // The lowest byte of n goes first: n = 0x4131 with count 2 appends 0x31, 0x41,
                // which is "1A". Zero bytes occur too, so the length has to come from size().
                for (size_t i = 0; i < count; ++i) text.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
                ++done;
                // Taken only after the last push_back, which may move the buffer.
                const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
                const reference_outcome expected = reference_scan(bytes, text.size(), 0);
                const reference_outcome actual = scanner_outcome(bytes, text.size(), 0);
                if (same_outcome(expected, actual)) continue;
                if (mismatches.fetch_add(1) < 20) {
                    std::lock_guard<std::mutex> hold(report);
                    // The text can hold a zero byte, at which %s would stop, so it goes through
                    // printable first.
                    std::printf("mismatch: %s: expected %s, got %s\n", printable(text).c_str(),
                                describe(expected).c_str(), describe(actual).c_str());
                }
            }
        }
    }
    texts += done;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::string(argv[1]) == "amounts" || std::string(argv[1]) == "bytes")) {
        const bool amounts = std::string(argv[1]) == "amounts";
        // hardware_concurrency may return 0. Without the lower bound of 1 no thread would start
        // and nothing would be compared.
        const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
        std::atomic<unsigned long long> mismatches{0}, texts{0};
        std::mutex report;
        const auto began = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        // w is captured by value because the loop goes on changing it while the threads run. The
        // rest is captured by reference and outlives them, as they are joined before this block
        // ends.
        for (unsigned w = 0; w < workers; ++w)
            threads.emplace_back([&, w] {
                if (amounts)
                    sweep_amounts(w, workers, mismatches, report, texts);
                else
                    sweep_bytes(w, workers, mismatches, report, texts);
            });
        // The totals are read only after the joins: a sweep adds its number of texts as its last
        // step.
        for (std::thread& thread : threads) thread.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        std::printf("%s texts %llu, mismatches %llu, seconds %.1f (%u threads)\n", argv[1], texts.load(), mismatches.load(),
                    seconds, workers);
        return mismatches.load() == 0 ? 0 : 1;
    }
    const unsigned long long total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000000ull;
    const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20261222ull;
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<unsigned long long> mismatches{0};
    std::mutex report;
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            // Each worker draws from its own generator, so none is shared between threads. The
            // start values depend on the worker's number and the shares on how many workers there
            // are: repeating a run takes the same seed and the same thread count, and the last
            // line prints both.
            std::mt19937_64 random(seed * 1000003ull + w);
            scan_text item;
            // The remainder goes to the first workers, one text each: 10 texts on 4 workers make
            // 3, 3, 2 and 2.
            const unsigned long long share = total / workers + (w < total % workers ? 1 : 0);
            for (unsigned long long i = 0; i < share; ++i) {
                make_scan_text(random, item);
                // Fetched anew in each round, since item is reused and its text may have moved to
                // another buffer.
                const auto* bytes = reinterpret_cast<const uint8_t*>(item.text.data());
                const reference_outcome expected = reference_scan(bytes, item.text.size(), item.start);
                const reference_outcome actual = scanner_outcome(bytes, item.text.size(), item.start);
                if (same_outcome(expected, actual)) continue;
                if (mismatches.fetch_add(1) < 20) {
                    std::lock_guard<std::mutex> hold(report);
                    std::printf("mismatch: %s (start %zu): expected %s, got %s\n", printable(item.text).c_str(),
                                item.start, describe(expected).c_str(), describe(actual).c_str());
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("texts %llu, mismatches %llu, seconds %.1f (%u threads, seed %llu)\n", total, mismatches.load(), seconds,
                workers, seed);
    // The exit status tells a calling script the result: 0 when both readings agreed on all texts
    // compared, 1 after any mismatch, including those beyond the 20 printed.
    return mismatches.load() == 0 ? 0 : 1;
}
