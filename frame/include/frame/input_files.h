// What a program reads from files of its own: an existing file of the
// current directory opened for reading (found whatever the letter case of
// its stored name), read a block at a time and closed, and the number a
// field's text stands for. Failures raise their run-time errors.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

int open_input_file(std::string_view name);
size_t read_input_block(int handle, uint8_t* block, size_t capacity);
void close_input_file(int handle);

// The number item at the start of `text`, as typed amounts are read too;
// raises 6 "Overflow" or 13 "Type mismatch".
float scan_single_of_text(std::string_view text);
