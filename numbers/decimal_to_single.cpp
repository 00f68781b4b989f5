#include "decimal_to_single.h"

#include <algorithm>

namespace {

// Decimal digits of a value below 10^19.
int decimal_length(uint64_t value) {
    const int estimate = ((64 - std::countl_zero(value | 1)) * 1233) >> 12;
    return estimate + (estimate <= max_significant_digits && value >= small_power_of_ten[estimate] ? 1 : 0);
}

constexpr int double_precision = 53;
constexpr uint32_t single_sign_bit = 0x80000000u;

// Adds the rounding increment to nearest, ties to even, without a branch: the
// dropped bits are as good as random, and a mispredicted jump costs more than
// the whole rounding.
uint64_t rounded_to_nearest_even(uint64_t kept, uint64_t rest, uint64_t half) {
    return kept + ((rest > half) | ((rest == half) & kept & 1));
}

// The double nearest to significand × 2^exponent (significand normalised),
// then the single nearest to that double, as the single's magnitude bits.
// Only doubles from 2^-150 to 2^128 can give a nonzero single that fits, and
// those are never subnormal, so the double keeps its 53 bits throughout.
uint32_t round_twice_to_single(uint64_t significand, int exponent) {
    int top = exponent + 64;  // the value lies in [2^(top-1), 2^top)
    // Below 2^-150 even the double is at most half the smallest subnormal
    // single, which goes to 0.
    if (top <= -150) return 0;
    if (top > 128) raise_error(error_overflow);
    constexpr int double_dropped = 64 - double_precision;
    uint64_t as_double = rounded_to_nearest_even(significand >> double_dropped,
                                                 significand & ((uint64_t{1} << double_dropped) - 1),
                                                 uint64_t{1} << (double_dropped - 1));
    const int carry = static_cast<int>(as_double >> double_precision);  // rounded up to 2^53
    as_double >>= carry;
    top += carry;
    // 24 bits for a normal single, fewer below 2^-126 (steps of 2^-149).
    constexpr int single_dropped = double_precision - 24;
    const int dropped = top < -125 ? -96 - top : single_dropped;
    const uint64_t as_single = rounded_to_nearest_even(as_double >> dropped,
                                                       as_double & ((uint64_t{1} << dropped) - 1),
                                                       uint64_t{1} << (dropped - 1));
    // The step of the last bit, counted from 2^-149, is the exponent field; a
    // significand carried up to 2^24 moves into it by itself.
    const int step = top - double_precision + dropped;
    const uint64_t bits = (static_cast<uint64_t>(step + 149) << 23) + as_single;
    if (bits >= single_infinity_bits) raise_error(error_overflow);
    return static_cast<uint32_t>(bits);
}

// round_twice_to_single for a value from 2^-126 up, where a single keeps its
// 24 bits: both roundings drop a fixed number of bits. A value too large for
// a double gives too large an exponent field as well, so one test finds both
// overflows.
uint32_t round_twice_to_normal_single(uint64_t significand, int top) {
    constexpr int double_dropped = 64 - double_precision;
    constexpr int single_dropped = double_precision - 24;
    const uint64_t double_kept = significand >> double_dropped;
    // The dropped bits plus just under half a unit, or half for an odd kept
    // part, reach the next unit exactly when they round up.
    const uint64_t as_double =
        double_kept + (((significand & ((uint64_t{1} << double_dropped) - 1)) + (uint64_t{1} << (double_dropped - 1)) -
                        1 + (double_kept & 1)) >>
                       double_dropped);
    // At most 2^53, so the sum cannot wrap; 2^53 itself gives 2^24, which the
    // exponent field takes up.
    const uint64_t as_single =
        (as_double + (uint64_t{1} << (single_dropped - 1)) - 1 + ((as_double >> single_dropped) & 1)) >> single_dropped;
    const uint64_t bits = (static_cast<uint64_t>(top + 125) << 23) + as_single;
    if (bits >= single_infinity_bits) raise_error(error_overflow);
    return static_cast<uint32_t>(bits);
}

}  // namespace

float single_from_integer(int64_t integer) {
    if (integer == 0) return 0.0f;
    const uint64_t magnitude = integer < 0 ? 0 - static_cast<uint64_t>(integer) : static_cast<uint64_t>(integer);
    const int leading = std::countl_zero(magnitude);
    // At least 1, so always a normal single.
    uint32_t bits = round_twice_to_normal_single(magnitude << leading, 64 - leading);
    if (integer < 0) bits |= single_sign_bit;
    return std::bit_cast<float>(bits);
}

// The defining way: M, the digits padded to 18, times 10^n with n = scale +
// count - 18 clamped to the tables' reach, by the chain of rounded products,
// then rounded to double and to single.
uint32_t single_from_decimal_exactly(uint64_t digits, int scale) {
    const int count = decimal_length(digits);
    const uint64_t padded = digits * small_power_of_ten[max_significant_digits - count];
    const int decimal_shift = std::clamp(scale + count - max_significant_digits, lowest_decimal_shift, highest_decimal_shift);
    const ext80 x = scale_by_power_of_ten(ext80_from_integer(padded), decimal_shift);
    const int top = x.exponent + 64;
    if (top >= -125) return round_twice_to_normal_single(x.significand, top);
    return round_twice_to_single(x.significand, x.exponent);
}

