#include "text_console.h"
#include <cstdlib>

bool terminal_start(bool, bool, screen_facts&) { return false; }
void terminal_give_back() {}
void place_character(uint8_t, int, int) {}
void scroll_up(int, int) {}
void set_cursor(int, int, cursor_shape) {}
void flush_screen() {}
void collect_typed_ahead() {}
bool key_waiting() { return false; }
key read_key() { return {}; }
void discard_typed_ahead() {}
key wait_for_key_without_echo() { return {}; }
bool key_releases_pause(const key&) { return true; }
void write_printer_byte(uint8_t) {}
