// The display form of a single against the standard library's conversions,
// over the same random finite singles.
#include "bench_inputs.h"
#include "numbers/number_format.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>

namespace {

void BM_format_single(benchmark::State& state) {
    // Built before the timed loop, so generating the values costs the measurement nothing.
    const std::vector<float> values = random_finite_singles();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(format_single(values[i]));
        // Wraps after the last value, since the library picks the iteration count and it can
        // exceed the 4096 inputs.
        i = (i + 1) % values.size();
    }
}
BENCHMARK(BM_format_single);

void BM_to_chars(benchmark::State& state) {
    const std::vector<float> values = random_finite_singles();
    char text[32];
    size_t i = 0;
    for (auto _ : state) {
        // Not const: newer benchmark libraries deprecate DoNotOptimize of a
        // const value.
        auto result = std::to_chars(text, text + sizeof text, values[i]);
        benchmark::DoNotOptimize(result.ptr);
        benchmark::ClobberMemory();
        i = (i + 1) % values.size();
    }
}
BENCHMARK(BM_to_chars);

void BM_snprintf(benchmark::State& state) {
    const std::vector<float> values = random_finite_singles();
    char text[32];
    size_t i = 0;
    for (auto _ : state) {
        // Seven significant digits, not the shortest form to_chars gives, so the two texts can
        // differ in length.
        benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%.7G", static_cast<double>(values[i])));
        benchmark::ClobberMemory();
        i = (i + 1) % values.size();
    }
}
BENCHMARK(BM_snprintf);

}  // namespace
