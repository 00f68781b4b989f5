// A second, slow reading of number texts, built on exact big-integer
// arithmetic, to check scan_number_item against; and the random texts that
// the checks feed to both.
#pragma once
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

struct reference_outcome {
    int error_number;  // 0, or the run-time error raised
    uint32_t bits;     // the single, when no error
    size_t terminator_position;
    int terminator;
};

reference_outcome reference_scan(const uint8_t* text, size_t length, size_t start);

// One random text aimed at the hard places of the conversion; `start` is
// where the item begins in it.
struct scan_text {
    std::string text;
    size_t start;
};
void make_scan_text(std::mt19937_64& random, scan_text& out);

// The outcome of the real scanner in the same form.
reference_outcome scanner_outcome(const uint8_t* text, size_t length, size_t start);

bool same_outcome(const reference_outcome& a, const reference_outcome& b);

// Readable text with control bytes escaped, for failure messages.
std::string printable(const std::string& text);
std::string describe(const reference_outcome& outcome);
