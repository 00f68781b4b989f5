// Compares scan_number_item with the big-integer reading on many random
// texts, on every core: scan_sweep [texts] [seed]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "scan_reference.h"

int main(int argc, char** argv) {
    const unsigned long long total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000000ull;
    const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20261222ull;
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<unsigned long long> mismatches{0};
    std::mutex report;
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            std::mt19937_64 random(seed * 1000003ull + w);
            scan_text item;
            const unsigned long long share = total / workers + (w < total % workers ? 1 : 0);
            for (unsigned long long i = 0; i < share; ++i) {
                make_scan_text(random, item);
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
    return mismatches.load() == 0 ? 0 : 1;
}
