// An independent, slow but exact rendition of the display form of a single,
// with big integers: every intermediate is an exact dyadic rational, rounded
// to 64 significant bits exactly where the display algorithm rounds.
#pragma once
#include <cstdint>
#include <string>

// Where the decimal exponent search starts. The display form may start from
// the true exponent or one less; both must give the same text.
enum class exponent_start {
    leading_bits,  // 1 + floor(log10 of 2^(b + t/16)), b the power of two, t the next four bits
    exact,         // the true exponent: 0.1 <= value / 10^E < 1
    one_less,      // the true exponent minus one
};

// The number text (sign position and body) of the single with these bits.
// A finite value is expected. `sixteen_digits`, when given, receives the
// sixteen-digit intermediate (empty for zero).
std::string reference_format(uint32_t bits, exponent_start start = exponent_start::leading_bits,
                             std::string* sixteen_digits = nullptr);

// The first sixteen significant digits of the exact magnitude, truncated
// (empty for zero).
std::string exact_sixteen_digits(uint32_t bits);
