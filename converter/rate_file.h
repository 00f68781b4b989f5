// The rate file: opening, the read block, the field rules, closing.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

void open_for_input(std::string_view name, int channel);
void close_file(int channel);
void close_all_files();  // every ending

// Field reads with channel 1 as the input source.
void read_text_field(std::string& destination);
float read_number_field();
