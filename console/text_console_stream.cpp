/*
 * Reports no console and an ended input, and drops output bytes.
 */
#include "text_console.h"
#include <cstdlib>

bool handle_is_console(int) { return false; }
void write_standard_output_byte(uint8_t) {}
int read_standard_input_byte() { return -1; }
// Ends at once: _Exit runs no atexit handlers.
void exit_process(int status) { std::_Exit(status); }
