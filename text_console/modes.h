// The terminal's modes as the terminal's start-up, stops and endings take
// and give them back.
#pragma once

// false: not a terminal. A terminal that refuses its raw modes ends the run
// (terminal_cannot_be_set_up).
bool take_terminal_modes(int fd, bool keys_from_here);
// Safe in signal handlers and more than once; the keys typed for the run
// are discarded with them unless `keep_typed_ahead` (a stop).
void give_back_terminal_modes(bool keep_typed_ahead = false);
// The shell has the terminal already: taken no more, and nothing set.
void let_go_of_terminal_modes();
bool terminal_modes_taken();
void take_terminal_modes_again();  // after a stop
