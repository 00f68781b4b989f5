// The complete reading of a number item. Byte by byte and plain: it takes
// what the shortcuts refuse (blanks inside the number, a second point, more
// than 18 significant digits after a leading zero, a suffix, the prefixed
// form, a number past the window), which none of the benchmarks' texts
// bring here but "1 000" and the suffixes.
#include "number_syntax.h"

#include <algorithm>
#include <bit>

#include "decimal_to_single.h"
#include "base/run_time_errors.h"

namespace {

constexpr int exponent_limit = 32767;

size_t skip_decimal_blanks(const uint8_t* text, size_t position, size_t end) {
    while (position < end && is_decimal_blank(text[position])) ++position;
    return position;
}

struct number_end {
    size_t position;  // the character after the number, or `end`
    bool integral;
    bool fits_16_bits;
    bool fits_32_bits;
};

// Reads the optional type suffix at `after.position`, then hands back the
// terminator after the blanks that follow.
scanned_number finish_item(float value, const uint8_t* text, size_t end, number_end after) {
    size_t position = after.position;
    if (position < end) {
        switch (text[position]) {
        case '!':
        case '#':
            ++position;
            break;
        case '%':
            if (!(after.integral && after.fits_16_bits)) raise_error(error_type_mismatch);
            ++position;
            break;
        case '&':
            if (!(after.integral && after.fits_32_bits)) raise_error(error_type_mismatch);
            ++position;
            break;
        default:
            break;
        }
    }
    position = skip_blanks(text, position, end);
    return {value, position < end ? text[position] : -1, position};
}

scanned_number scan_prefixed(const uint8_t* text, size_t length, size_t position) {
    ++position;  // the "&"
    unsigned bits_per_digit = 3;
    if (position < length && is_letter(text[position], 'h')) {
        bits_per_digit = 4;
        ++position;
    } else if (position < length && is_letter(text[position], 'o')) {
        ++position;
    }
    const size_t end = length - position > scan_window ? position + scan_window : length;

    bool negative = false;
    if (position < end && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    const uint32_t room_for_a_digit = UINT32_MAX >> bits_per_digit;
    uint32_t magnitude = 0;
    bool any_digit = false;
    bool too_long = false;
    while (position < end) {
        const uint8_t c = text[position];
        unsigned digit;
        if (is_digit(c))
            digit = c - '0';
        else if (bits_per_digit == 4 && static_cast<uint8_t>((c | 0x20) - 'a') < 6)
            digit = (c | 0x20) - 'a' + 10;
        else
            break;
        if (digit >> bits_per_digit != 0) break;
        any_digit = true;
        ++position;
        // The digit that no longer fits still belongs to the number, but
        // ends it; its bits beyond 32 are lost.
        too_long = magnitude > room_for_a_digit;
        magnitude = (magnitude << bits_per_digit) | digit;
        if (too_long) break;
    }
    const uint32_t word = negative ? 0 - magnitude : magnitude;
    const bool long_suffix = position < end && text[position] == '&';
    const int32_t integer = long_suffix || (word >> 16) != 0 ? static_cast<int32_t>(word)
                                                             : static_cast<int16_t>(static_cast<uint16_t>(word));
    const bool integral = any_digit && !too_long && !(negative ? magnitude > 0x80000000u : (magnitude >> 31) != 0);
    const number_end after{position, integral, integral && integer >= -32768 && integer <= 32767, integral};
    return finish_item(single_from_integer(integer), text, end, after);
}

// What the decimal syntax found: the significant digits that count (at most
// 18), as an integer, stand for digits × 10^scale.
struct decimal_reading {
    uint64_t digits;  // below 10^18
    int scale;
    bool negative;
    bool any_digit;
    bool point;
    bool exponent_letter;
    size_t after;  // the first character that does not continue the number
};

// After the exponent letter: an optional sign, then digits, the magnitude
// limited to 32767, blanks passed over wherever they stand; the first
// position after them.
size_t read_exponent(const uint8_t* text, size_t position, size_t end, int& exponent) {
    position = skip_decimal_blanks(text, position, end);
    bool negative = false;
    if (position < end && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    int magnitude = 0;
    for (; position < end; ++position) {
        const uint8_t c = text[position];
        if (is_digit(c)) {
            magnitude = std::min(magnitude * 10 + (c - '0'), exponent_limit);
        } else if (!is_decimal_blank(c)) {
            break;
        }
    }
    exponent = negative ? -magnitude : magnitude;
    return position;
}

// Any decimal text: blanks passed over wherever they stand, the second
// point, and digits past the 18th.
void read_decimal(const uint8_t* text, size_t position, size_t end, decimal_reading& reading) {
    position = skip_decimal_blanks(text, position, end);
    reading.negative = false;
    if (position < end && (text[position] == '+' || text[position] == '-')) {
        reading.negative = text[position] == '-';
        position = skip_decimal_blanks(text, position + 1, end);
    }

    uint64_t digits = 0;
    int significant_count = 0;
    int digits_before_point = 0;
    int leading_zeros = 0;
    bool any_digit = false;
    bool point = false;
    bool second_point = false;
    while (position < end) {
        const uint8_t c = text[position];
        if (is_digit(c)) {
            any_digit = true;
            if (!point) ++digits_before_point;
            if (digits == 0 && c == '0') {  // no significant digit yet
                ++leading_zeros;
            } else if (significant_count < max_significant_digits) {
                digits = digits * 10 + (c - '0');
                ++significant_count;
            }
        } else if (c == '.') {
            if (point) {
                second_point = true;
                if (!any_digit) position = skip_decimal_blanks(text, position + 1, end);
                break;
            }
            point = true;
        } else if (!is_decimal_blank(c)) {
            break;
        }
        ++position;
    }

    int exponent = 0;
    reading.exponent_letter = !second_point && position < end && is_exponent_letter(text[position]);
    if (reading.exponent_letter) position = read_exponent(text, position + 1, end, exponent);

    reading.digits = digits;
    reading.scale = exponent + digits_before_point - leading_zeros - significant_count;
    reading.any_digit = any_digit;
    reading.point = point;
    reading.after = position;
}

// A decimal number with its suffix and the blanks after it. Integral: sign
// and digits only, and the digits fit 32 bits unsigned; then they are all
// held in `digits` (18 kept digits would not fit).
scanned_number finish_decimal(const decimal_reading& reading, const uint8_t* text, size_t end) {
    number_end after{reading.after, false, false, false};
    if (reading.any_digit && !reading.point && !reading.exponent_letter && reading.digits <= UINT32_MAX) {
        const int64_t integer =
            reading.negative ? -static_cast<int64_t>(reading.digits) : static_cast<int64_t>(reading.digits);
        after.integral = true;
        after.fits_16_bits = integer >= -32768 && integer <= 32767;
        after.fits_32_bits = integer >= INT32_MIN && integer <= INT32_MAX;
    }
    // No digit gives +0 whatever the sign.
    const uint32_t sign = static_cast<uint32_t>(reading.negative & (reading.digits != 0)) << 31;
    const float value = std::bit_cast<float>(single_from_decimal(reading.digits, reading.scale) | sign);
    return finish_item(value, text, end, after);
}

}  // namespace

scanned_number scan_by_syntax(const uint8_t* text, size_t length, size_t start) {
    if (start < length && text[start] == '&') return scan_prefixed(text, length, start);
    const size_t end = length - start > scan_window ? start + scan_window : length;
    decimal_reading reading;
    read_decimal(text, start, end, reading);
    return finish_decimal(reading, text, end);
}
