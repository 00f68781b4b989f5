#include "number_scan.h"

#include <bit>
#include <cstring>

#include "ext80.h"
#include "power_tables.h"
#include "run_time_errors.h"

namespace {

// Longest stretch of a number that is looked at; the text counts as ending
// there when the number would go on.
constexpr size_t scan_window = 255;
constexpr int max_significant_digits = 18;
constexpr int exponent_limit = 32767;
constexpr int lowest_decimal_shift = -346;
constexpr int highest_decimal_shift = 314;

bool is_blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n'; }

// Inside a decimal number a CR is passed over like the other blanks.
bool is_decimal_blank(uint8_t c) { return is_blank(c) || c == '\r'; }

bool is_digit(uint8_t c) { return static_cast<uint8_t>(c - '0') < 10; }

// Only a..z are folded, so `c | 0x20` compares a letter without regard to case.
bool is_letter(uint8_t c, char lower) { return (c | 0x20) == lower; }

size_t skip_decimal_blanks(const uint8_t* text, size_t position, size_t end) {
    while (position < end && is_decimal_blank(text[position])) ++position;
    return position;
}

size_t skip_blanks(const uint8_t* text, size_t position, size_t end) {
    while (position < end && is_blank(text[position])) ++position;
    return position;
}

constexpr uint64_t small_power_of_ten[max_significant_digits + 1] = {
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

constexpr int double_precision = 53;
constexpr uint32_t single_sign_bit = 0x80000000u;
constexpr uint32_t single_infinity_bits = 0x7F800000u;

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
[[gnu::always_inline]] inline uint32_t round_twice_to_normal_single(uint64_t significand, int top) {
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

float single_from_bits(uint32_t bits) { return std::bit_cast<float>(bits); }

float single_from_integer(int64_t integer) {
    if (integer == 0) return 0.0f;
    const uint64_t magnitude = integer < 0 ? 0 - static_cast<uint64_t>(integer) : static_cast<uint64_t>(integer);
    const int leading = std::countl_zero(magnitude);
    // At least 1, so always a normal single.
    uint32_t bits = round_twice_to_normal_single(magnitude << leading, 64 - leading);
    if (integer < 0) bits |= single_sign_bit;
    return single_from_bits(bits);
}

// x × 10^power, one rounded product per octal digit of |power|, lowest
// digit first. Below 64 both products are taken without a branch: the digits
// are as good as random, and a digit 0 multiplies by the exact 1, which
// leaves x as it is.
[[gnu::always_inline]] inline ext80 scale_by_power_of_ten(ext80 x, int power) {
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

// M × 10^n with M < 10^18, by the tabled powers, then rounded to double and
// to single.
[[gnu::always_inline]] inline uint32_t scale_decimal(uint64_t digits, int decimal_shift) {
    const ext80 x = scale_by_power_of_ten(ext80_from_integer(digits), decimal_shift);
    const int top = x.exponent + 64;
    if (top >= -125) return round_twice_to_normal_single(x.significand, top);
    return round_twice_to_single(x.significand, x.exponent);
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
    return {value, position, position < end ? text[position] : -1};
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

// What the decimal syntax found: the significant digits d1 d2 d3 ... stand
// for 0.d1d2d3... × 10^(point_position + exponent).
struct decimal_reading {
    uint64_t digits;        // the first significant digits, at most 18 of them
    int significant_count;  // how many, counting up to 18 only
    int point_position;     // where the point stands after the first significant digit
    int exponent;
    bool negative;
    bool any_digit;
    bool point;
    bool exponent_letter;
    size_t after;  // the first character that does not continue the number
};

// Decimal digits of a value below 10^19.
int decimal_length(uint64_t value) {
    const int estimate = ((64 - std::countl_zero(value | 1)) * 1233) >> 12;
    return estimate + (estimate <= max_significant_digits && value >= small_power_of_ten[estimate] ? 1 : 0);
}

uint64_t little_endian(uint64_t word) {
    if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(word);
    return word;
}

// Eight digit values, one a byte, the first in the lowest byte, as a number.
uint64_t eight_digit_value(uint64_t bytes) {
    bytes = (bytes * 10 + (bytes >> 8)) & 0x00FF00FF00FF00FFu;
    bytes = (bytes * 100 + (bytes >> 16)) & 0x0000FFFF0000FFFFu;
    return (bytes * 10000 + (bytes >> 32)) & 0xFFFFFFFFu;
}

// A run of digits added to `digits`; the first position after it.
template <bool by_eight>
[[gnu::always_inline]] inline size_t read_digit_run(const uint8_t* text, size_t position, size_t end,
                                                   uint64_t& digits) {
    uint64_t value = digits;
    const uint8_t* character = text + position;
    const uint8_t* const stop = text + end;
    // The first eight characters at once, when they are there: the length of
    // a run is as good as random, and a loop ending at it mispredicts its
    // exit. The loop below then stops at once, unless the run is longer.
    if (by_eight && stop - character >= 8) {
        uint64_t chunk;
        std::memcpy(&chunk, character, 8);
        chunk = little_endian(chunk);
        // A byte outside '0'..'9' sets its top bit in one of the two; carries
        // and borrows run only upwards, so the lowest such byte is the first
        // character that is no digit.
        const uint64_t not_digit =
            ((chunk + 0x4646464646464646u) | (chunk - 0x3030303030303030u)) & 0x8080808080808080u;
        const int n = not_digit == 0 ? 8 : std::countr_zero(not_digit) >> 3;
        // The digits moved to the top bytes, with zeros as leading digits
        // below; in two halves, so that no digit at all shifts out everything.
        const int half_shift = 32 - 4 * n;
        const uint64_t run = ((chunk - 0x3030303030303030u) << half_shift) << half_shift;
        value = value * small_power_of_ten[n] + eight_digit_value(run);
        character += n;
    }
    for (; character != stop; ++character) {
        // Unsigned and 64 bits wide, so that no widening sits in the loop.
        const uint64_t digit = uint64_t{*character} - '0';
        if (digit > 9) break;
        value = value * 10 + digit;
    }
    digits = value;
    return static_cast<size_t>(character - text);
}

// The usual text, with no blank inside, no second point and at most 18
// significant digits, in tight loops; false sends the text to the general
// reading, which gives the same for these texts.
[[gnu::always_inline]] inline bool read_plain_decimal(const uint8_t* text, size_t position, size_t end,
                                                     decimal_reading& reading) {
    if (position == end) return false;
    // The signs without a branch: they are as good as random.
    reading.negative = text[position] == '-';
    position += reading.negative || text[position] == '+';
    uint64_t digits = 0;
    const size_t first_digit = position;
    // Mostly a single digit before the point: a loop that is predicted to
    // stop after it lets the reading go on before the digit is in.
    position = read_digit_run<false>(text, position, end, digits);
    size_t digit_count = position - first_digit;
    size_t fraction_digits = 0;
    reading.point = position < end && text[position] == '.';
    if (reading.point) {
        const size_t first_fraction_digit = ++position;
        position = read_digit_run<true>(text, position, end, digits);
        fraction_digits = position - first_fraction_digit;
        digit_count += fraction_digits;
    }
    // Nineteen digits cannot overflow; the count tells whether more than 18
    // of them are significant.
    if (digit_count > max_significant_digits + 1) return false;
    // Without a leading zero every digit is significant; counting the digits
    // of `digits` would hold up everything that follows.
    const bool leading_zero = digit_count == 0 || text[first_digit + (text[first_digit] == '.')] == '0';
    const int significant_count = leading_zero ? decimal_length(digits) : static_cast<int>(digit_count);
    if (significant_count > max_significant_digits) return false;

    int exponent = 0;
    reading.exponent_letter = position < end && (is_letter(text[position], 'e') || is_letter(text[position], 'd'));
    if (reading.exponent_letter) {
        ++position;
        const uint8_t sign = position < end ? text[position] : 0;
        const int exponent_negative = sign == '-';
        position += exponent_negative || sign == '+';
        // The two digits of every shortest text at once; any others below.
        if (end - position >= 2 && (static_cast<int>(is_digit(text[position])) & is_digit(text[position + 1]))) {
            exponent = (text[position] - '0') * 10 + (text[position + 1] - '0');
            position += 2;
        }
        while (position < end && is_digit(text[position])) {
            exponent = exponent * 10 + (text[position++] - '0');
            if (exponent > exponent_limit) exponent = exponent_limit;
        }
        exponent = (exponent ^ -exponent_negative) + exponent_negative;
    }
    if (position < end && (is_decimal_blank(text[position]) || text[position] == '.')) return false;

    reading.digits = digits;
    reading.significant_count = significant_count;
    reading.point_position = significant_count - static_cast<int>(fraction_digits);
    reading.exponent = exponent;
    reading.any_digit = digit_count != 0;
    reading.after = position;
    return true;
}

// Any text: blanks passed over wherever they stand, the second point, and
// digits past the 18th.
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
            } else {
                if (significant_count < max_significant_digits) {
                    digits = digits * 10 + (c - '0');
                    ++significant_count;
                }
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
    reading.exponent_letter =
        !second_point && position < end && (is_letter(text[position], 'e') || is_letter(text[position], 'd'));
    if (reading.exponent_letter) {
        position = skip_decimal_blanks(text, position + 1, end);
        bool exponent_negative = false;
        if (position < end && (text[position] == '+' || text[position] == '-')) {
            exponent_negative = text[position] == '-';
            position = skip_decimal_blanks(text, position + 1, end);
        }
        for (; position < end; ++position) {
            const uint8_t c = text[position];
            if (is_digit(c)) {
                exponent = exponent * 10 + (c - '0');
                if (exponent > exponent_limit) exponent = exponent_limit;
            } else if (!is_decimal_blank(c)) {
                break;
            }
        }
        if (exponent_negative) exponent = -exponent;
    }

    reading.digits = digits;
    reading.significant_count = significant_count;
    reading.point_position = digits_before_point - leading_zeros;
    reading.exponent = exponent;
    reading.any_digit = any_digit;
    reading.point = point;
    reading.after = position;
}

// The single's bits for what the decimal syntax found.
[[gnu::always_inline]] inline uint32_t decimal_bits(const decimal_reading& reading) {
    if (reading.significant_count == 0) return 0;
    // M padded to 18 digits, by a factor 1 when all 18 are there: a multiply
    // costs less than the branch around it.
    const uint64_t digits = reading.digits * small_power_of_ten[max_significant_digits - reading.significant_count];
    int decimal_shift = reading.exponent + reading.point_position - max_significant_digits;
    if (decimal_shift < lowest_decimal_shift) decimal_shift = lowest_decimal_shift;
    if (decimal_shift > highest_decimal_shift) decimal_shift = highest_decimal_shift;
    return scale_decimal(digits, decimal_shift) | static_cast<uint32_t>(reading.negative) << 31;
}

[[gnu::noinline]] scanned_number scan_decimal(const uint8_t* text, size_t length, size_t position) {
    const size_t end = length - position > scan_window ? position + scan_window : length;
    decimal_reading reading;
    if (!read_plain_decimal(text, position, end, reading)) read_decimal(text, position, end, reading);

    // Integral: sign and digits only, and the digits fit 32 bits unsigned;
    // with at most ten significant digits they are all held in `digits`.
    number_end after{reading.after, false, false, false};
    if (reading.any_digit && !reading.point && !reading.exponent_letter && reading.significant_count <= 10 &&
        reading.digits <= UINT32_MAX) {
        const int64_t integer =
            reading.negative ? -static_cast<int64_t>(reading.digits) : static_cast<int64_t>(reading.digits);
        after.integral = true;
        after.fits_16_bits = integer >= -32768 && integer <= 32767;
        after.fits_32_bits = integer >= INT32_MIN && integer <= INT32_MAX;
    }
    return finish_item(single_from_bits(decimal_bits(reading)), text, end, after);
}

[[gnu::noinline]] scanned_number scan_any_number(const uint8_t* text, size_t length, size_t start) {
    if (start > length) start = length;
    const size_t position = skip_blanks(text, start, length);
    if (position < length && text[position] == '&') return scan_prefixed(text, length, position);
    return scan_decimal(text, length, position);
}

bool is_suffix(uint8_t c) { return c == '!' || c == '#' || c == '%' || c == '&'; }

}  // namespace

// The usual text, at `start` and up to the end or to a terminator that is no
// suffix, needs neither the integer bookkeeping for the suffixes nor the
// blanks after it; anything else takes the full reading.
scanned_number scan_number_item(const uint8_t* text, size_t length, size_t start) {
    if (start < length && length - start <= scan_window) [[likely]] {
        decimal_reading reading;
        if (read_plain_decimal(text, start, length, reading)) [[likely]] {
            const size_t after = reading.after;
            if (after == length) [[likely]]
                return {single_from_bits(decimal_bits(reading)), length, -1};
            if (!is_suffix(text[after])) return {single_from_bits(decimal_bits(reading)), after, text[after]};
        }
    }
    return scan_any_number(text, length, start);
}
