// Binary floating point with a 64-bit significand, done with integers so that
// number conversion gives the same bits on every compiler and machine.
#pragma once
#include <bit>
#include <cstdint>

#include "product128.h"

// value = significand × 2^exponent; the significand has bit 63 set, or is 0
// for zero.
struct ext80 {
    uint64_t significand;
    int32_t exponent;
};

// The exact 128-bit product rounded to 64 significant bits, to nearest, ties
// to even. Without branches: the dropped bits are as good as random, and a
// mispredicted jump costs more than the whole product. A zero factor gives a
// zero significand (its exponent then means nothing).
inline ext80 multiply_rounded(ext80 a, ext80 b) {
    const product128 product = multiply_full(a.significand, b.significand);
    uint64_t high = product.high;
    uint64_t low = product.low;
    // Normalised factors give 127 or 128 bits; a 127-bit product moves up one.
    const uint64_t short_product = ~high >> 63;
    high = (high << short_product) | ((low >> 63) & short_product);
    low <<= short_product;
    constexpr uint64_t half = uint64_t{1} << 63;
    // Adding just under half a unit, or half for an odd `high`, carries out
    // exactly when the dropped bits round up.
    const uint64_t rounded = high + (low + (half - 1 + (high & 1)) < low);
    // Carried out of the top: the sum wrapped to 0 and stands for 2^64.
    const uint64_t carry = rounded < high;
    const int32_t exponent =
        a.exponent + b.exponent + 64 - static_cast<int32_t>(short_product) + static_cast<int32_t>(carry);
    return {rounded | (carry << 63), exponent};
}

// An unsigned integer as an ext80 (exact).
inline ext80 ext80_from_integer(uint64_t value) {
    if (value == 0) return {0, 0};
    const int shift = std::countl_zero(value);
    return {value << shift, -shift};
}
