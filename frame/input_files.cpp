/*
 * Thin calls into the file and number-scanning layers, where only the block read adds a step.
 */
#include "frame/input_files.h"
#include "console_state.h"
#include "numbers/number_scan.h"
#include "text_console/files.h"

int open_input_file(std::string_view name) { return open_file_for_reading(name); }

size_t read_input_block(int handle, uint8_t* block, size_t capacity) {
    // Held output goes out before the read, so it isn't kept back meanwhile.
    if (file_read_goes_on(handle)) hand_out_console_output();
    return read_file_block(handle, block, capacity);
}

void close_input_file(int handle) { close_file_handle(handle); }

float scan_single_of_text(std::string_view text) {
    return scan_number_item(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0).value;
}
