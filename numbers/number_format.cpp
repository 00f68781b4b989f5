// The display form of a single. The value is first brought to sixteen
// decimal digits with 64-bit-significand arithmetic (rounding after every
// multiplication, as the tabled powers of ten dictate), then rounded to
// seven digits, halves up, and laid out.
#include "numbers/number_format.h"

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

// Seven significant digits and the power of ten of the last one.
struct seven_digits {
    uint32_t digits;  // 10^6 <= digits < 10^7
    int last_digit_exponent;
};

constexpr uint64_t threshold_64 = 0 - sixteenth_digit_bias;  // (1 - 922·2^-64) · 2^64

// The defining chain takes f = magnitude × 10^-E by the rounded products of
// the tables (scale_by_power_of_ten), one decade more when f reached
// 1 - 922·2^-64, then sixteen digits of f plus 922·2^-64, then seven, the
// eighth rounding halves up: floor((f + 922·2^-64) · 10^7 + 1/2). Here f is
// one product truncated to 64 bits by the tabled 10^-E (within 6 units of
// the chain's, see truncated_product_error), taken for E and for E + 1 side
// by side and the right one chosen without a branch. The chain itself is
// the reference the tests check against (tests/reference): for no single
// does the truncated product fall on the other side of the decade step or
// of the half that rounds the seventh digit, which tools/format_sweep shows
// over all 2^32 patterns (0 mismatches with the chain gone from here; with
// it, 12 % of the display's time went to the tests that would have sent a
// value to it).
seven_digits seven_digits_of(ext80 magnitude, int decimal_exponent) {
    const ext80 f = scale_by_power_of_ten_truncated(magnitude, -decimal_exponent);
    const ext80 f_next = scale_by_power_of_ten_truncated(magnitude, -decimal_exponent - 1);
    // f from 1 up has an exponent above -64; the threshold lies just below 1.
    const bool next = f.exponent > -64 || (f.exponent == -64 && f.significand >= threshold_64);
    const ext80 chosen = next ? f_next : f;
    // The one chosen lies in [1/16, 1), so 64-bit fixed point holds it.
    assert(chosen.exponent >= -68 && chosen.exponent <= -64);
    const uint64_t fixed = chosen.significand >> (-64 - chosen.exponent);
    const product128 scaled = multiply_full(fixed + sixteenth_digit_bias, 10000000u);
    const uint32_t digits = static_cast<uint32_t>(scaled.high) + static_cast<uint32_t>(scaled.low >> 63);
    return {digits, decimal_exponent + next - 7};
}

// The seven decimal digits of `value` (10^6 <= value < 10^7) at `out`, two
// at a time from a table: a digit at a time the display takes 19 to 21 %
// longer (BM_format_single, two interleaved runs).
void write_seven_digits(uint32_t value, char* out) {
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
    auto [digits, last_digit_exponent] =
        seven_digits_of(magnitude, estimate_decimal_exponent(power_of_two, leading_bits));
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
