// Signals. SIGINT is a break request (base/keyboard_requests.h), in every
// run, installed before anything else. The rest are installed before the
// terminal is taken, so that every signal that ends the process or stops it
// gives the terminal back first.
#pragma once

void install_break_handler();
void install_terminal_signal_handlers();
