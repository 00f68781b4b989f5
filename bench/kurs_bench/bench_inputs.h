// The inputs shared by the number benchmarks, so that display and parsing
// are measured over the same values.
#pragma once
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

// 4096 finite singles: std::mt19937_64 seeded with 20261222, each draw's low
// 32 bits taken as a bit pattern, infinities and NaNs skipped.
inline std::vector<float> random_finite_singles() {
    std::mt19937_64 random(20261222);
    std::vector<float> values;
    values.reserve(4096);
    while (values.size() < 4096) {
        const uint32_t bits = static_cast<uint32_t>(random());
        if (((bits >> 23) & 0xFF) != 0xFF) values.push_back(std::bit_cast<float>(bits));
    }
    return values;
}
