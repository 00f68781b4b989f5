// The display form of a single. The value is first brought to sixteen
// decimal digits with 64-bit-significand arithmetic (rounding after every
// multiplication, as the tabled powers of ten dictate), then rounded to
// seven digits, halves up, and laid out.
#include "number_format.h"

#include "ext80.h"
#include "power_tables.h"

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

namespace {

char formatted[number_text_capacity];  // 13 characters and room for fixed-size copies

// Just under half a unit of the sixteenth digit, in units of 2^-64.
constexpr uint64_t sixteenth_digit_bias = 922;

// 1 + floor(log10 of 2^(power_of_two + leading_bits / 16)), computed as
// floor((16·power_of_two + leading_bits) · log10(2) / 16) + 1 with
// log10(2) in 32-bit fixed point. `leading_bits` are the four mantissa bits
// after the leading one, so the value lies in [2^(power_of_two +
// leading_bits/16), 2^(power_of_two + 1)): a span of less than 0.31 decades,
// so the estimate is the true decimal exponent or one less.
inline int estimate_decimal_exponent(int power_of_two, int leading_bits) {
    // Checked against exact powers for |16·power_of_two + leading_bits| up to
    // 40000; singles need power_of_two in [-149, 127].
    assert(power_of_two >= -149 && power_of_two <= 127);
    constexpr int64_t log10_of_2_fixed = 1292913986;  // log10(2) · 2^32, rounded down
    const int64_t sixteenths = int64_t{16} * power_of_two + leading_bits;
    return static_cast<int>((sixteenths * log10_of_2_fixed) >> 36) + 1;
}

// magnitude × 10^power, one rounded multiplication per octal digit of
// |power|, lowest digit first. The loop ends with the last digit: the
// display form's powers are mostly short, and a branch per digit costs it
// less than the scan's two products without one.
inline ext80 scale_by_power_of_ten(ext80 magnitude, int power) {
    const ext80 (*table)[8] = power >= 0 ? power_of_ten_up : power_of_ten_down;
    unsigned remaining = static_cast<unsigned>(power >= 0 ? power : -power);
    assert(remaining < 64);  // singles need at most 10^±46
    for (int k = 0; remaining != 0; ++k, remaining >>= 3) {
        const unsigned digit = remaining & 7;
        if (digit != 0) magnitude = multiply_rounded(magnitude, table[k][digit]);
    }
    return magnitude;
}

// The seven decimal digits of `value` (10^6 <= value < 10^7) at `out`.
inline void write_seven_digits(uint32_t value, char* out) {
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    const uint32_t high = value / 10000;  // three digits
    const uint32_t low = value % 10000;   // four digits
    out[0] = static_cast<char>('0' + high / 100);
    std::memcpy(out + 1, pairs + 2 * (high % 100), 2);
    std::memcpy(out + 3, pairs + 2 * (low / 100), 2);
    std::memcpy(out + 5, pairs + 2 * (low % 100), 2);
}

}  // namespace

size_t format_single_to(float value, char* text) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t exponent_field = (bits >> 23) & 0xFF;
    const uint32_t fraction = bits & 0x7FFFFF;
    char* out = text;
    if (exponent_field == 0 && fraction == 0) {
        out[0] = ' ';
        out[1] = '0';
        return 2;
    }
    *out++ = (bits >> 31) != 0 ? '-' : ' ';

    // The magnitude, widened exactly.
    ext80 magnitude;
    if (exponent_field != 0) {
        magnitude = {uint64_t{0x800000 | fraction} << 40, static_cast<int32_t>(exponent_field) - 127 - 63};
    } else {
        const int shift = std::countl_zero(uint64_t{fraction});
        magnitude = {uint64_t{fraction} << shift, -149 - shift};
    }
    const int power_of_two = magnitude.exponent + 63;
    const int leading_bits = static_cast<int>((magnitude.significand >> 59) & 15);

    // f × 10^decimal_exponent with 0.1 <= f < 1.
    int decimal_exponent = estimate_decimal_exponent(power_of_two, leading_bits);
    ext80 f = scale_by_power_of_ten(magnitude, -decimal_exponent);
    constexpr uint64_t threshold = ~uint64_t{0} - sixteenth_digit_bias + 1;  // (1 - 922·2^-64) · 2^64
    if (f.exponent > -64 || (f.exponent == -64 && f.significand >= threshold)) {
        ++decimal_exponent;
        f = multiply_rounded(f, power_of_ten_down[0][1]);
    }

    // The sixteen digits after the point of f + 922·2^-64, exactly: f in
    // 67-bit fixed point is below 2^67, times 10^16 below 2^121.
    assert(f.exponent >= -67 && f.exponent <= -64);
    const uint128 fixed = (uint128{f.significand} << (f.exponent + 67)) + (uint128{sixteenth_digit_bias} << 3);
    const uint64_t sixteen_digits = static_cast<uint64_t>((fixed * 10000000000000000u) >> 67);
    assert(sixteen_digits >= 1000000000000000u && sixteen_digits < 10000000000000000u);

    // Seven digits, the eighth rounding halves up; `last_digit_exponent` is
    // the power of ten of the last kept digit.
    uint32_t digits = static_cast<uint32_t>((sixteen_digits / 100000000 + 5) / 10);
    int last_digit_exponent = decimal_exponent - 7;
    if (digits == 10000000) {  // 9999999 carried into a new leading digit
        digits = 1000000;
        ++last_digit_exponent;
    }
    // Fixed-size copies: the buffers have room beyond the text, and what
    // lies past the end is overwritten or ignored.
    char digit_text[16] = {};
    write_seven_digits(digits, digit_text);
    int count = 7;
    while (digit_text[count - 1] == '0') --count;  // the first digit is never 0
    last_digit_exponent += 7 - count;
    const int places_before_point = last_digit_exponent + count;
    if (last_digit_exponent >= -7 && places_before_point <= 7) {
        if (places_before_point >= count) {
            std::memcpy(out, digit_text, 7);
            std::memset(out + count, '0', 7);
            out += places_before_point;
        } else if (places_before_point > 0) {
            std::memcpy(out, digit_text, 7);
            out[places_before_point] = '.';
            std::memcpy(out + places_before_point + 1, digit_text + places_before_point, 7);
            out += count + 1;
        } else {
            out[0] = '.';
            std::memset(out + 1, '0', 7);
            std::memcpy(out + 1 - places_before_point, digit_text, 7);
            out += 1 - places_before_point + count;
        }
    } else {
        out[0] = digit_text[0];
        out[1] = '.';
        std::memcpy(out + 2, digit_text + 1, 6);
        out += count > 1 ? count + 1 : 1;
        const int first_digit_exponent = places_before_point - 1;
        const int magnitude_of_exponent = first_digit_exponent < 0 ? -first_digit_exponent : first_digit_exponent;
        *out++ = 'E';
        *out++ = first_digit_exponent < 0 ? '-' : '+';
        *out++ = static_cast<char>('0' + magnitude_of_exponent / 10);
        *out++ = static_cast<char>('0' + magnitude_of_exponent % 10);
    }
    return static_cast<size_t>(out - text);
}

std::string_view format_single(float value) { return {formatted, format_single_to(value, formatted)}; }
