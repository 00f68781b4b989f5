#include "text_console.h"
#include <cstdlib>

bool terminal_start(bool, bool, screen_facts&) { return false; }
void terminal_give_back() {}
void place_character(uint8_t, int, int) {}
void scroll_up(int, int) {}
void set_cursor(int, int, cursor_shape) {}
void flush_screen() {}
int terminal_key_fd() { return -1; }
