/*
 * Answers for a keyboard that has no keys: reads return an empty key without waiting, and accepted
 * bytes are dropped.
 */
#include "text_console.h"

void collect_typed_ahead() {}
bool key_waiting() { return false; }
key read_key() { return {}; }
void discard_typed_ahead() {}
key wait_for_key_without_echo() { return {}; }
bool key_releases_pause(const key&) { return true; }
void write_printer_byte(uint8_t) {}
void keyboard_accept_bytes(const uint8_t*, size_t) {}
