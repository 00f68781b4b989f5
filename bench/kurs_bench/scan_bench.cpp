// Text into a single against the standard library's parsers, over the
// shortest texts of the same random finite singles, and over amounts as the
// programs meet them.
#include "bench_inputs.h"
#include "numbers/number_scan.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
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

// Amounts and rates as people type them: whole amounts, cents, the rates,
// exponents, long digit runs, leading zeros and blanks; 4096 of them drawn
// with a fixed seed from these kinds. 1E38 stands in for 1E39: an overflow
// is a run-time error, thrown and caught, which would measure the unwinding
// instead of the reading.
std::vector<std::string> amount_texts() {
    static const char* const fixed[] = {"100", "12.5", "19.99", "0.511292", "1.95583", "1E38", "  250",
                                        "0012.50", "1 000", "123456789012345678901", "0.000001", "99999999"};
    std::mt19937_64 random(20261224);
    std::vector<std::string> texts;
    while (texts.size() < 4096) {
        switch (random() % 8) {
        case 0: texts.emplace_back(fixed[random() % std::size(fixed)]); break;
        case 1: texts.push_back(std::to_string(random() % 100000)); break;  // whole amounts
        case 2: {  // amounts with cents
            const uint64_t cents = random() % 10000000;
            char text[32];
            std::snprintf(text, sizeof text, "%llu.%02llu", static_cast<unsigned long long>(cents / 100),
                          static_cast<unsigned long long>(cents % 100));
            texts.emplace_back(text);
            break;
        }
        case 3: {  // rates with six digits
            char text[32];
            std::snprintf(text, sizeof text, "%.6f", static_cast<double>(random() % 2000000) / 1000000.0);
            texts.emplace_back(text);
            break;
        }
        case 4: texts.push_back(std::string(random() % 4, '0') + std::to_string(random() % 1000));  // leading zeros
        break;
        case 5: texts.push_back(std::to_string(random()) + std::to_string(random() % 1000000));  // long digit runs
        break;
        case 6: texts.push_back(std::string(1 + random() % 3, ' ') + std::to_string(random() % 10000));  // blanks
        break;
        default: texts.push_back(std::to_string(random() % 1000) + "." + std::to_string(random() % 10));
        }
    }
    return texts;
}

void scan_all(benchmark::State& state, const std::vector<std::string>& texts) {
    size_t i = 0;
    for (auto _ : state) {
        const std::string& text = texts[i];
        benchmark::DoNotOptimize(
            scan_number_item(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0).value);
        i = (i + 1) % texts.size();
    }
}
void BM_scan_number_item(benchmark::State& state) { scan_all(state, shortest_texts()); }
BENCHMARK(BM_scan_number_item);
void BM_scan_number_item_amounts(benchmark::State& state) { scan_all(state, amount_texts()); }
BENCHMARK(BM_scan_number_item_amounts);

// from_chars takes no leading blanks; it gets the text from its first
// non-blank, a cost its caller would have too.
void from_chars_all(benchmark::State& state, const std::vector<std::string>& texts) {
    size_t i = 0;
    for (auto _ : state) {
        const std::string& text = texts[i];
        float value;
        const char* first = text.data();
        const char* const last = first + text.size();
        while (first != last && *first == ' ') ++first;
        benchmark::DoNotOptimize(std::from_chars(first, last, value).ptr);
        benchmark::DoNotOptimize(value);
        i = (i + 1) % texts.size();
    }
}
void BM_from_chars(benchmark::State& state) { from_chars_all(state, shortest_texts()); }
BENCHMARK(BM_from_chars);
void BM_from_chars_amounts(benchmark::State& state) { from_chars_all(state, amount_texts()); }
BENCHMARK(BM_from_chars_amounts);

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
