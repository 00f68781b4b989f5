// Signals. SIGINT is a break request (base/keyboard_requests.h), in every
// run, installed before anything else. The rest are installed before the
// terminal is taken, so that every signal that ends the process or stops it
// gives the terminal back first, and every one that ends it writes out the
// output held (stream.h).
#pragma once

void install_break_handler();
void install_terminal_signal_handlers();
// A run that takes no terminal: the faults write out the output held before
// they end the process, and the other signals that end it wait while output
// is held.
void install_fault_handlers();
