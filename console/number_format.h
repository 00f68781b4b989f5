// The display form of a single: sign position and body.
#pragma once
#include <string_view>

// Returns the number text of `value` (at most 13 characters, no trailing
// blank) in a fixed buffer that the next call reuses.
std::string_view format_single(float value);
