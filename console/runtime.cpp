#include "runtime.h"
#include <cstdlib>

void raise_error(int number) { throw run_time_error{static_cast<uint8_t>(number), 0}; }
void run_program(const char*, void (*run)()) { run(); std::exit(0); }
void statement_boundary() {}
void end_run() { std::exit(0); }
void break_run() { std::exit(0); }
const char* message_text(uint16_t) { return nullptr; }
void note_keyboard_request(keyboard_request) {}
void act_on_keyboard_requests() {}
