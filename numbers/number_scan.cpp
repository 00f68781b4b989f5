// Text into a single. The syntax reader (number_syntax.cpp) takes every
// text; the shortcuts here take the common shapes sooner and refuse all
// else to it. Each reads a subset of the syntax, states that subset beside
// an assert and gives the same outcome as the syntax reader for it. The
// gains are the time without the shortcut over the time with it, both
// built into one kurs_bench and run interleaved (bench/kurs_bench/README.md).
#include "numbers/number_scan.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "decimal_to_single.h"
#include "number_syntax.h"

namespace {

uint64_t little_endian(uint64_t word) {
    if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(word);
    return word;
}

uint32_t little_endian(uint32_t word) {
    if constexpr (std::endian::native == std::endian::big) return __builtin_bswap32(word);
    return word;
}

constexpr uint64_t every_byte(uint8_t value) { return value * 0x0101010101010101u; }

// Eight digit values, one a byte, the first in the lowest byte, as a number.
// Pairs first, then the four pairs at once by two products side by side,
// each weighting two pairs (10^6 and 10^2, 10^4 and 1) into bits 32 to 63.
uint64_t eight_digit_value(uint64_t bytes) {
    bytes = bytes * 10 + (bytes >> 8);  // byte 2j holds pair j; the odd bytes are ignored
    constexpr uint64_t even_pairs = 0x000000FF000000FFu;
    constexpr uint64_t weights_0_2 = 100 + (uint64_t{1000000} << 32);
    constexpr uint64_t weights_1_3 = 1 + (uint64_t{10000} << 32);
    return ((bytes & even_pairs) * weights_0_2 + ((bytes >> 16) & even_pairs) * weights_1_3) >> 32;
}

// The top bit of each byte that is no digit, at least of the lowest one: a
// byte outside '0'..'9' sets its top bit in one of the two; carries and
// borrows run only upwards, so the lowest such byte is marked truly.
uint64_t non_digit_bytes(uint64_t chunk) {
    return ((chunk + 0x4646464646464646u) | (chunk - 0x3030303030303030u)) & 0x8080808080808080u;
}

// The first `count` digits of `chunk` (0 to 8, the first in the lowest
// byte) as a number: moved to the top bytes with zeros as leading digits
// below, in two halves so that a count of 0 shifts out everything.
uint64_t leading_digits_value(uint64_t chunk, int count) {
    assert(count >= 0 && count <= 8);
    const int half_shift = 32 - 4 * count;
    return eight_digit_value(((chunk - every_byte('0')) << half_shift) << half_shift);
}

// A run of digits added to `digits`, at most `room` of them (the rest are
// passed over, and `room` counts down); the first position after the run.
template <bool by_eight>
size_t read_digit_run(const uint8_t* text, size_t position, size_t end, uint64_t& digits, size_t& room) {
    uint64_t value = digits;
    const uint8_t* character = text + position;
    const uint8_t* const stop = text + end;
    // The first eight characters at once, when the text holds eight bytes up
    // to its end: the length of a run is as good as random, and a loop ending
    // at it mispredicts its exit (the shortest texts take 7 % longer with
    // the loop alone). Near the end the word is the last eight
    // bytes, moved down so that the end reads as zero bytes, which are no
    // digits.
    if (by_eight && room >= 8 && stop - text >= 8) {
        uint64_t chunk;
        const size_t remaining = static_cast<size_t>(stop - character);
        if (remaining >= 8) {
            std::memcpy(&chunk, character, 8);
            chunk = little_endian(chunk);
        } else {
            std::memcpy(&chunk, stop - 8, 8);
            chunk = little_endian(chunk) >> 8 >> (8 * (7 - remaining));
        }
        // No mark at all counts 64 bits: eight digits.
        const int n = std::countr_zero(non_digit_bytes(chunk)) >> 3;
        value = value * small_power_of_ten[n] + leading_digits_value(chunk, n);
        character += n;
        room -= static_cast<size_t>(n);
        // A run that ended inside the word needs no loop.
        if (n < 8) {
            digits = value;
            return static_cast<size_t>(character - text);
        }
    }
    const uint8_t* const room_end = static_cast<size_t>(stop - character) > room ? character + room : stop;
    const uint8_t* const run_start = character;
    for (; character != room_end; ++character) {
        // Unsigned and 64 bits wide, so that no widening sits in the loop.
        const uint64_t digit = uint64_t{*character} - '0';
        if (digit > 9) break;
        value = value * 10 + digit;
    }
    room -= static_cast<size_t>(character - run_start);
    while (character != stop && is_digit(*character)) ++character;
    digits = value;
    return static_cast<size_t>(character - text);
}

// After the exponent letter: an optional sign, then digits, the magnitude
// limited to 32767; the first position after them.
size_t read_exponent(const uint8_t* text, size_t position, size_t end, int& exponent) {
    bool negative = false;
    if (position < end && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    int magnitude = 0;
    for (; position < end && is_digit(text[position]); ++position)
        magnitude = std::min(magnitude * 10 + (text[position] - '0'), 32767);
    exponent = negative ? -magnitude : magnitude;
    return position;
}

// What the usual reading found: digits × 10^scale, the sign, and the first
// character that does not continue the number.
struct usual_reading {
    uint64_t digits;  // below 10^18
    int scale;
    bool negative;
    size_t after;
};

// The usual text: a sign or none, digits, a point and digits or none, an
// exponent or none, with no blank inside, no second point and at most 18
// significant digits (or more with no leading zero), read in tight loops;
// false sends the text to the syntax reader.
bool read_usual_decimal(const uint8_t* text, size_t position, size_t end, usual_reading& reading) {
    if (position == end) return false;
    reading.negative = text[position] == '-';
    if (reading.negative || text[position] == '+') ++position;
    uint64_t digits = 0;
    size_t room = max_significant_digits + 1;  // nineteen digits cannot overflow
    const size_t first_digit = position;
    // Mostly a few digits before the point: a loop that is predicted to
    // stop soon lets the reading go on before the digits are in.
    position = read_digit_run<false>(text, position, end, digits, room);
    size_t digit_count = position - first_digit;
    size_t fraction_digits = 0;
    if (position < end && text[position] == '.') {
        const size_t first_fraction_digit = ++position;
        position = read_digit_run<true>(text, position, end, digits, room);
        fraction_digits = position - first_fraction_digit;
        digit_count += fraction_digits;
    }
    // More than 18 significant digits: all 19 places taken. With no leading
    // zero every digit is significant, and the first 18 count; with one the
    // syntax reader sorts them out.
    int dropped = 0;
    if (room == 0) {
        if (text[first_digit + (text[first_digit] == '.')] == '0') return false;
        digits /= 10;
        dropped = static_cast<int>(digit_count) - max_significant_digits;
    }
    assert(digits < small_power_of_ten[max_significant_digits]);

    int exponent = 0;
    if (position < end && is_exponent_letter(text[position])) position = read_exponent(text, position + 1, end, exponent);
    if (position < end && (is_decimal_blank(text[position]) || text[position] == '.')) return false;

    reading.digits = digits;
    reading.scale = exponent - static_cast<int>(fraction_digits) + dropped;
    reading.after = position;
    return true;
}

// The usual text ended by the end of the text or by a terminator that is
// no suffix needs neither the integer bookkeeping for the suffixes nor the
// blanks after it; anything else goes to the syntax reader. Without this
// reading (the shapes below, then the syntax reader) the shortest texts
// take 20 to 24 % longer, the amounts 22 to 25 %.
scanned_number scan_usual_number(const uint8_t* text, size_t length, size_t start) {
    if (length - start <= scan_window) {
        usual_reading reading;
        if (!read_usual_decimal(text, start, length, reading))
            return scan_by_syntax(text, length, start);
        // No digit gives +0 whatever the sign.
        const uint32_t sign = static_cast<uint32_t>(reading.negative & (reading.digits != 0)) << 31;
        const float value = std::bit_cast<float>(single_from_decimal(reading.digits, reading.scale) | sign);
        const size_t after = reading.after;
        if (after == length)
            return {value, -1, length};
        if (!is_suffix(text[after])) return {value, text[after], after};
    }
    return scan_by_syntax(text, length, start);
}

// The shape of the shortest texts and of the rates, read at fixed places:
// a sign or none, one digit, the point, up to seven digits, then the end or
// an exponent letter, its sign and two digits ending the text. False for
// anything else, which the usual reading takes. Without it the shortest
// texts take about 30 % longer.
bool read_one_digit_shape(const uint8_t* text, size_t start, size_t length, uint32_t& bits) {
    const bool negative = text[start] == '-';
    const size_t first = start + (negative || text[start] == '+');
    if (length - first < 3 || length < 8 || !is_digit(text[first]) || text[first + 1] != '.') return false;
    // The point and the eight bytes after it, the point then replaced by the
    // digit before it: all the digits in one word.
    const size_t point = first + 1;
    uint64_t chunk;
    if (length - point >= 8) {
        std::memcpy(&chunk, text + point, 8);
        chunk = little_endian(chunk);
    } else {  // the last eight bytes, moved down so that the end reads as zeros
        std::memcpy(&chunk, text + length - 8, 8);
        chunk = little_endian(chunk) >> 8 >> (8 * (7 - (length - point)));
    }
    chunk = (chunk & ~uint64_t{0xFF}) | text[first];
    const int count = std::countr_zero(non_digit_bytes(chunk)) >> 3;  // 1 to 8
    const size_t after = point + static_cast<size_t>(count);
    int exponent = 0;
    if (after != length) {
        if (length - after != 4 || !is_exponent_letter(text[after])) return false;
        const uint8_t sign = text[after + 1];
        if ((sign != '-' && sign != '+') || !is_digit(text[after + 2]) || !is_digit(text[after + 3])) return false;
        const int magnitude = (text[after + 2] - '0') * 10 + (text[after + 3] - '0');
        exponent = sign == '-' ? -magnitude : magnitude;
    }
    assert(count >= 1 && count <= 8 && exponent >= -99 && exponent <= 99);
    const uint64_t digits = leading_digits_value(chunk, count);
    bits = single_from_decimal(digits, exponent - (count - 1)) | static_cast<uint32_t>(negative & (digits != 0)) << 31;
    return true;
}

// The `count` bytes from `first` (1 to 8), the first in the lowest byte and
// zero bytes above, read without touching a byte outside them: two 4-byte
// words that overlap, or three single bytes.
uint64_t short_word(const uint8_t* first, size_t count) {
    assert(count >= 1 && count <= 8);
    if (count >= 4) {
        uint32_t low;
        uint32_t high;
        std::memcpy(&low, first, 4);
        std::memcpy(&high, first + count - 4, 4);
        return little_endian(low) | uint64_t{little_endian(high)} << (8 * (count - 4));
    }
    return first[0] | uint64_t{first[count >> 1]} << (8 * (count >> 1)) | uint64_t{first[count - 1]} << (8 * (count - 1));
}

// The amounts as they are typed: a sign or none, then one to eight
// characters up to the end of the text, digits with one point among them or
// none, read as one word. False for anything else, which the usual reading
// takes. Without it the amounts take about 45 % longer. Inlined by force: gcc keeps it a call, and the amounts take 7 to 9 %
// longer then (BM_scan_number_item_amounts, four interleaved runs; the
// shortest texts are not changed).
[[gnu::always_inline]] inline bool read_short_amount(const uint8_t* text, size_t start, size_t length,
                                                    uint32_t& bits) {
    const bool negative = text[start] == '-';
    const size_t first = start + (negative || text[start] == '+');
    const size_t count = length - first;
    if (count - 1 >= 8) return false;  // also the sign alone
    // Each byte less '0': the digits' values, the point 0x1E, the zero bytes
    // above the text 0x30.
    const uint64_t values = short_word(text + first, count) ^ every_byte('0');
    // The top bit of each byte that is no digit (value 10 or more). Only a
    // byte of 0x8A or more carries into the next one; it is no digit and no
    // point itself, so the text is refused whatever the carry changed.
    const uint64_t no_digit = (values + every_byte(0x80 - 10)) | values;
    const uint64_t in_text = every_byte(0x80) >> (8 * (8 - count));
    // In the text at most one byte is no digit, and that one is the point.
    const uint64_t point = no_digit & in_text;
    if ((point & (point - 1)) != 0) return false;
    const uint64_t point_low_bit = point >> 7;
    const uint64_t point_byte = (point << 1) - point_low_bit;
    if (((values ^ every_byte('.' ^ '0')) & point_byte) != 0) return false;
    // The digits' values, those after the point moved down onto it: the
    // point's own byte moves below it and is masked off with the rest there.
    const uint64_t before_point = point_low_bit - 1;  // every byte without a point
    const uint64_t packed = (values & before_point) | ((values >> 8) & ~before_point);
    const int has_point = point != 0;
    const int digit_count = static_cast<int>(count) - has_point;
    // Without a point the place found is 7 and the mask makes the scale 0.
    const int point_place = std::countr_zero(point | uint64_t{1} << 63) >> 3;
    const int scale = (point_place + 1 - static_cast<int>(count)) & -has_point;
    // At most eight digits, so the value is below 10^8 and the scale at least
    // -7; the shifts leave the bytes above the text behind.
    const int half_shift = 32 - 4 * digit_count;
    const uint64_t digits = eight_digit_value((packed << half_shift) << half_shift);
    bits = single_from_short_decimal(digits, scale, negative);
    return true;
}

}  // namespace

// The shapes of the shortest texts and of typed amounts first, each read as
// one word; everything else takes the usual reading.
scanned_number scan_number_item(const uint8_t* text, size_t length, size_t start) {
    uint32_t bits;
    if (start >= length) return scan_usual_number(text, length, length);
    start = skip_blanks(text, start, length);
    if (start < length && (read_short_amount(text, start, length, bits) ||
                           read_one_digit_shape(text, start, length, bits)))
        return {std::bit_cast<float>(bits), -1, length};
    return scan_usual_number(text, length, start);
}
