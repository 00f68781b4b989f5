// Binary floating point with a 64-bit significand, done with integers so that
// number conversion gives the same bits on every compiler and machine.
#pragma once
#include <bit>
#include <cstdint>

// The 128-bit products (a compiler extension; the keyword keeps -Wpedantic quiet).
__extension__ typedef unsigned __int128 uint128;

// value = significand × 2^exponent; the significand has bit 63 set, or is 0
// for zero.
struct ext80 {
    uint64_t significand;
    int32_t exponent;
};

// The exact 128-bit product rounded to 64 significant bits, to nearest, ties
// to even.
inline ext80 multiply_rounded(ext80 a, ext80 b) {
    if (a.significand == 0 || b.significand == 0) return {0, 0};
    const uint128 product = static_cast<uint128>(a.significand) * b.significand;
    // Both factors are normalised, so the product has 127 or 128 bits.
    const int top_bit = static_cast<int>(product >> 127);
    const int shift = 63 + top_bit;
    uint64_t significand = static_cast<uint64_t>(product >> shift);
    const uint64_t rest = static_cast<uint64_t>(product << (64 - shift));  // dropped bits, left-aligned
    int32_t exponent = a.exponent + b.exponent + shift;
    constexpr uint64_t half = uint64_t{1} << 63;
    // Without branches: the dropped bits are as good as random.
    significand += static_cast<uint64_t>(rest > half) | (static_cast<uint64_t>(rest == half) & significand);
    if (significand == 0) {  // carried out of the top: 2^64
        significand = half;
        ++exponent;
    }
    return {significand, exponent};
}

// An unsigned integer as an ext80 (exact).
inline ext80 ext80_from_integer(uint64_t value) {
    if (value == 0) return {0, 0};
    const int shift = std::countl_zero(value);
    return {value << shift, -shift};
}
