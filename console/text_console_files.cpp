#include "text_console.h"
#include <cstdlib>

int open_file_for_reading(std::string_view) { return -1; }
size_t read_file_block(int, uint8_t*, size_t) { return 0; }
void close_file_handle(int) {}
