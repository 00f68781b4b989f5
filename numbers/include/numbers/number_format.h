// The display form of a single: sign position and body.
#pragma once
#include <cstddef>
#include <string_view>

// Returns the number text of `value` (at most 13 characters, no trailing
// blank) in a fixed buffer that the next call reuses.
std::string_view format_single(float value);

// Room for any number text.
inline constexpr size_t number_text_capacity = 16;

// The same text written into the caller's `text` (number_text_capacity
// bytes), for callers on several threads; returns its length.
size_t format_single_to(float value, char* text);
