// Text into a single against the standard library's parsers, over the
// shortest texts of the same random finite singles.
#include "bench_inputs.h"
#include "number_scan.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdlib>
#include <string>

namespace {

std::vector<std::string> shortest_texts() {
    std::vector<std::string> texts;
    for (const float value : random_finite_singles()) {
        char text[32];
        const auto result = std::to_chars(text, text + sizeof text, value);
        texts.emplace_back(text, result.ptr);
    }
    return texts;
}

void BM_scan_number_item(benchmark::State& state) {
    const std::vector<std::string> texts = shortest_texts();
    size_t i = 0;
    for (auto _ : state) {
        const std::string& text = texts[i];
        benchmark::DoNotOptimize(
            scan_number_item(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0).value);
        i = (i + 1) % texts.size();
    }
}
BENCHMARK(BM_scan_number_item);

void BM_from_chars(benchmark::State& state) {
    const std::vector<std::string> texts = shortest_texts();
    size_t i = 0;
    for (auto _ : state) {
        const std::string& text = texts[i];
        float value;
        benchmark::DoNotOptimize(std::from_chars(text.data(), text.data() + text.size(), value).ptr);
        benchmark::DoNotOptimize(value);
        i = (i + 1) % texts.size();
    }
}
BENCHMARK(BM_from_chars);

void BM_strtof(benchmark::State& state) {
    const std::vector<std::string> texts = shortest_texts();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::strtof(texts[i].c_str(), nullptr));
        i = (i + 1) % texts.size();
    }
}
BENCHMARK(BM_strtof);

}  // namespace
