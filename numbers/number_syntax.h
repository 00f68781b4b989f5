// The syntax of a number item, read in full: the one reading that takes
// every text. The shortcuts in number_scan.cpp read the common shapes
// sooner and hand every other text to scan_by_syntax, which gives the same
// outcome for the texts they take.
#pragma once
#include <cstddef>
#include <cstdint>

#include "numbers/number_scan.h"

// Longest stretch of a number that is looked at; the text counts as ending
// there when the number would go on.
inline constexpr size_t scan_window = 255;

// Blanks before the item and after it.
inline bool is_blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n'; }

// Inside a decimal number a CR is passed over like the other blanks.
inline bool is_decimal_blank(uint8_t c) { return is_blank(c) || c == '\r'; }

inline bool is_digit(uint8_t c) { return static_cast<uint8_t>(c - '0') < 10; }

// Only a..z are folded, so `c | 0x20` compares a letter without regard to case.
inline bool is_letter(uint8_t c, char lower) { return (c | 0x20) == lower; }

inline bool is_exponent_letter(uint8_t c) { return is_letter(c, 'e') || is_letter(c, 'd'); }

inline bool is_suffix(uint8_t c) { return c == '!' || c == '#' || c == '%' || c == '&'; }

inline size_t skip_blanks(const uint8_t* text, size_t position, size_t end) {
    while (position < end && is_blank(text[position])) ++position;
    return position;
}

// The item from text[start..length) (start <= length, blanks before it
// already passed over): the prefixed form or the decimal one, its suffix
// and the blanks after it.
scanned_number scan_by_syntax(const uint8_t* text, size_t length, size_t start);
