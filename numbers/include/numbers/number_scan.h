// Text into a single: the one place where typed or stored text becomes a
// number.
#pragma once
#include <cstddef>
#include <cstdint>

// Sixteen bytes, so that it comes back in two registers.
struct scanned_number {
    float value;
    int terminator;              // the terminator byte, or -1 for the end of the text
    size_t terminator_position;  // index of the terminator; == length at the end
};

// Scans one number item from text[start..length). Raises run-time error 6
// "Overflow" or 13 "Type mismatch" through raise_error; nothing else.
scanned_number scan_number_item(const uint8_t* text, size_t length, size_t start);
