// Turning a number's reading into a single: digits × 10^scale scaled by the
// tabled powers of ten and rounded to double, then to single; an integer
// rounded the same way. Overflow raises run-time error 6.
#pragma once
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "ext80.h"
#include "power_tables.h"
#include "base/run_time_errors.h"

inline constexpr int max_significant_digits = 18;

inline constexpr uint64_t small_power_of_ten[max_significant_digits + 1] = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
    1000000000000000000ull,
};

inline constexpr uint32_t single_infinity_bits = 0x7F800000u;

// The single for an integer (exact to double, then rounded).
float single_from_integer(int64_t integer);

// digits × 10^scale (digits below 10^18) as a single's magnitude bits, the
// defining way; every reading may take it.
uint32_t single_from_decimal_exactly(uint64_t digits, int scale);

// The one-product scaling lands within truncated_product_error units of the
// chain's 64 bits; the single differs only when the chain's value lies on
// the other side of a place where the rounding to double and then to single
// changes its result. For a normal single those places are the two ends of
// the zone that the double rounds onto a midpoint of singles, half a unit of
// the double (2^10 of the 64 bits) either side of it: the low 40 bits at
// 2^39 ∓ 2^10. A value within the margin of that zone goes the exact way;
// that is about one in 2^29.
inline constexpr uint64_t rounding_margin = 8;
static_assert(rounding_margin >= truncated_product_error, "the margin must cover the product's error");
inline constexpr uint64_t single_dropped_bits = 40;
inline constexpr uint64_t near_zone_start = (uint64_t{1} << 39) - (uint64_t{1} << 10) - rounding_margin;
inline constexpr uint64_t near_zone_width = (uint64_t{1} << 11) + 2 * rounding_margin;

// A whole number from 1 to below 2^24 is a single as it stands: its bits,
// with `sign` (0 or the sign bit) put in with the exponent field.
inline uint32_t small_whole_single(uint64_t digits, uint32_t sign) {
    assert(digits >= 1 && digits < (uint64_t{1} << 24));
    const int top_bit = 63 - std::countl_zero(digits);
    return ((static_cast<uint32_t>(top_bit + 126) << 23) | sign) + static_cast<uint32_t>(digits << (23 - top_bit));
}

// single_from_decimal_exactly by one truncated product where it gives the
// same single: the padding does not change the value, and away from the
// zones above, both roundings together are one rounding to nearest of the 64
// bits, with no tie. With the chain alone every reading takes 1.6 to 1.9
// times as long.
inline uint32_t single_from_decimal(uint64_t digits, int scale) {
    if (digits == 0) return 0;
    if (scale >= -direct_power_limit && scale <= direct_power_limit) {
        const int shift = std::countl_zero(digits);
        const ext80 x = scale_by_power_of_ten_truncated({digits << shift, -shift}, scale);
        const int top = x.exponent + 64;
        const uint64_t low = x.significand & ((uint64_t{1} << single_dropped_bits) - 1);
        if (top >= -124 && low - near_zone_start > near_zone_width) {
            // Up to 2^24, which the exponent field takes up.
            const uint64_t as_single = (x.significand >> single_dropped_bits) + ((x.significand >> 39) & 1);
            const uint64_t bits = (static_cast<uint64_t>(top + 125) << 23) + as_single;
            if (bits >= single_infinity_bits) raise_error(error_overflow);
            return static_cast<uint32_t>(bits);
        }
    }
    return single_from_decimal_exactly(digits, scale);
}

// single_from_decimal for the typed amounts: digits below 10^8 and a scale
// from -7 to 0, so a value from 10^-7 to below 10^8, which is a normal single
// far from overflow: the product's result needs neither test. The sign goes
// in with the exponent field, before the significand is known; no digit
// gives +0. The amounts take 3 to 7 % longer through single_from_decimal,
// and 5 % longer without the whole numbers' own way (which the other
// readings do without: the shortest texts gain 4 to 6 % by its absence).
inline uint32_t single_from_short_decimal(uint64_t digits, int scale, bool negative) {
    assert(digits < 100000000 && scale >= -7 && scale <= 0);
    if (digits == 0) return 0;
    const uint32_t sign = static_cast<uint32_t>(negative) << 31;
    if (scale == 0 && digits < (uint64_t{1} << 24)) return small_whole_single(digits, sign);
    const int shift = std::countl_zero(digits);
    const ext80 x = scale_by_power_of_ten_truncated({digits << shift, -shift}, scale);
    const uint64_t low = x.significand & ((uint64_t{1} << single_dropped_bits) - 1);
    if (low - near_zone_start <= near_zone_width)
        return single_from_decimal_exactly(digits, scale) | sign;
    // Up to 2^24, which the exponent field takes up.
    const uint64_t as_single = (x.significand >> single_dropped_bits) + ((x.significand >> 39) & 1);
    return ((static_cast<uint32_t>(x.exponent + 64 + 125) << 23) | sign) + static_cast<uint32_t>(as_single);
}
