// Files: open an existing file of the current directory for reading, found
// whatever the letter case of its stored name; read it a block at a time;
// close it. Failures raise the run-time errors of the file table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

int open_file_for_reading(std::string_view name);
size_t read_file_block(int handle, uint8_t* block, size_t capacity);
// A read of it may wait for whoever writes it (a pipe, a device).
bool file_may_wait(int handle);
// The next read may wait, or the reading has gone on for a while (a long
// field): a moment to show what came before.
bool file_read_goes_on(int handle);
void close_file_handle(int handle);
