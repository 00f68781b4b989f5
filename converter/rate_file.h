// The rate file: opening, the read block, the field rules, closing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The longest text a field may gather; a longer field raises 14 "Out of
// string space". It is also the longest text value there can be.
inline constexpr size_t text_storage_capacity = 32767;

// Opens the existing file `name` of the current directory, found whatever
// the letter case of its stored name, for sequential input as `channel`.
void open_for_input(std::string_view name, int channel);
// A channel that is not open is passed over. The record is discarded before
// a failing close raises its error.
void close_file(int channel);
void close_all_files();  // every ending
bool channel_is_open(int channel);

// Field reads from the open channel.
void read_text_field(std::string& destination);
float read_number_field();
// The gathered text of the next number field, exactly as read_number_field
// hands it to scan_number_item; valid until the next field read.
std::string_view read_number_field_text();
