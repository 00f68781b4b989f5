// Console output: text items, number items and line ends, to the screen or
// to redirected standard output.
#pragma once
#include <string_view>

// Texts are 8-bit bytes; a std::string_view carries them unchanged.
void write_text_item(std::string_view text);
void write_number_item(float value);
void end_line();
