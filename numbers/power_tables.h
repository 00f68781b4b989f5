// Powers of ten with 64-bit significands for the number conversions, and
// the scaling by them that both directions share.
#pragma once
#include <cassert>

#include "ext80.h"

// The octal digits d that the tables below hold for each k: 10^(d·8^k) up
// to 10^256 upwards and down to 10^-320 downwards.
//
// Why those reach: the scan's shift n = exponent + P - 18 is clamped to
// [-346, 314]. Below, M × 10^-346 < 10^18 × 10^-346 = 10^-328, under half
// the smallest subnormal double (about 2.5E-324), so every shift lower
// gives 0 as well; above, M × 10^314 >= 10^17 × 10^314 = 10^331, over the
// largest double, so every shift higher overflows as well. 346 is 0o532 and
// 314 is 0o472: k = 2 needs d up to 5 downwards and 4 upwards.
inline constexpr int up_octal_digits[3] = {7, 7, 4};
inline constexpr int down_octal_digits[3] = {7, 7, 5};
inline constexpr int lowest_decimal_shift = -346;
inline constexpr int highest_decimal_shift = 314;

// [k][d] = 10^(d·8^k), the exact power rounded to a 64-bit significand (to
// nearest, ties to even). [k][0] is exactly 1, so that a digit 0 may be
// multiplied in without a branch; entries beyond up_octal_digits are zero.
extern const ext80 power_of_ten_up[3][8];

// [k][d] = 10^-(d·8^k), rounded the same way; [k][0] is exactly 1; entries
// beyond down_octal_digits are zero.
extern const ext80 power_of_ten_down[3][8];

// [n + direct_power_limit] = 10^n for |n| <= direct_power_limit, rounded the
// same way: one product in place of the two of the octal digits, for every
// shift that a single's texts and the display form need.
inline constexpr int direct_power_limit = 63;
extern const ext80 power_of_ten_direct[2 * direct_power_limit + 1];

// x × 10^power, one product rounded to 64 bits per octal digit of |power|,
// lowest digit first; this chain of rounded products is what defines both
// conversions (the scan's exact path takes it).
inline ext80 scale_by_power_of_ten(ext80 x, int power) {
    const auto& powers = power < 0 ? power_of_ten_down : power_of_ten_up;
    const unsigned magnitude = static_cast<unsigned>(power < 0 ? -power : power);
    for (int k = 0; k < 3; ++k) {
        const unsigned octal_digit = (magnitude >> (3 * k)) & 7;
        if (octal_digit != 0) x = multiply_rounded(x, powers[k][octal_digit]);
    }
    return x;
}

// x × 10^power (|power| <= direct_power_limit) by one product truncated to 64
// bits. Let u be a unit in the last place of the result (significand in
// [2^63, 2^64)), so the exact x × 10^power is below 2^64·u (1 + 2^-63). Against
// it the truncated product is off by less than 2u: under 1u from the tabled
// power (within 2^-64 of 10^power, relatively), under 1u from the
// truncation. The chain above is off by less than 4u: two tabled powers and
// two rounded products, each within 2^-64 relatively. So the two results lie
// less than 6u apart (the second-order terms are far below 1u).
inline constexpr uint64_t truncated_product_error = 6;
inline ext80 scale_by_power_of_ten_truncated(ext80 x, int power) {
    assert(power >= -direct_power_limit && power <= direct_power_limit);
    const ext80 p = power_of_ten_direct[power + direct_power_limit];
    const product128 product = multiply_full(x.significand, p.significand);
    uint64_t high = product.high;
    const uint64_t short_product = ~high >> 63;
    high = (high << short_product) | ((product.low >> 63) & short_product);
    return {high, x.exponent + p.exponent + 64 - static_cast<int32_t>(short_product)};
}

// 1 + floor(log10 of 2^(power_of_two + leading_bits / 16)), computed as
// floor((16·power_of_two + leading_bits) · log10(2) / 16) + 1 with log10(2)
// in 32-bit fixed point. For a value in [2^(power_of_two + leading_bits/16),
// 2^(power_of_two + 1)), a span of less than 0.31 decades, this is the true
// decimal exponent E (10^(E-1) <= value < 10^E) or one less.
inline int estimate_decimal_exponent(int power_of_two, int leading_bits) {
    // Checked against exact powers for |16·power_of_two + leading_bits| up to
    // 40000; singles need power_of_two in [-149, 127].
    constexpr int64_t log10_of_2_fixed = 1292913986;  // log10(2) · 2^32, rounded down
    const int64_t sixteenths = int64_t{16} * power_of_two + leading_bits;
    return static_cast<int>((sixteenths * log10_of_2_fixed) >> 36) + 1;
}
