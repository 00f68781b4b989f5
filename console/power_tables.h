// Powers of ten with 64-bit significands for the number conversions.
#pragma once
#include "ext80.h"

// [k][d] = 10^(d·8^k), the exact power rounded to a 64-bit significand (to
// nearest, ties to even); d = 1..7, for k = 2 only d = 1..4. [k][0] is
// exactly 1, so that a digit 0 may be multiplied in without a branch; the
// other entries are zero.
extern const ext80 power_of_ten_up[3][8];

// [k][d] = 10^-(d·8^k), rounded the same way; d = 1..7, for k = 2 only
// d = 1..5; [k][0] is exactly 1; the other entries are zero.
extern const ext80 power_of_ten_down[3][8];

// x × 10^power, one rounded product per octal digit of |power|, lowest
// digit first. Below 64 both products are taken without a branch: the digits
// are as good as random, and a digit 0 multiplies by the exact 1, which
// leaves x as it is.
inline ext80 scale_by_power_of_ten(ext80 x, int power) {
    const auto& powers = power < 0 ? power_of_ten_down : power_of_ten_up;
    const unsigned magnitude = static_cast<unsigned>(power < 0 ? -power : power);
    if (magnitude < 64) {
        x = multiply_rounded(x, powers[0][magnitude & 7]);
        return multiply_rounded(x, powers[1][magnitude >> 3]);
    }
    for (int k = 0; k < 3; ++k) {
        const unsigned octal_digit = (magnitude >> (3 * k)) & 7;
        if (octal_digit != 0) x = multiply_rounded(x, powers[k][octal_digit]);
    }
    return x;
}
