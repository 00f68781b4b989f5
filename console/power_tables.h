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

