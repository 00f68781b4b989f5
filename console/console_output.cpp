#include "console_output.h"
#include <cstdlib>

console_output_state console_output;
void write_text_item(std::string_view) {}
void write_number_item(float) {}
void end_line() {}
void end_line_on_screen() {}
void write_text(std::string_view) {}
void write_character(uint8_t) {}
int output_column() { return 1; }
screen_position screen_cursor() { return {1, 1}; }
void move_screen_cursor(screen_position) {}
int screen_scroll_count() { return 0; }
void write_character_on_screen(uint8_t) {}
