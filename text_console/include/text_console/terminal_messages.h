// What the run says on standard error when it cannot use the terminal.
#pragma once

// Status 255 and a message on standard error: the terminal cannot be set up
// for the run (`error` an errno value, 0 when there is none to tell).
[[noreturn]] void terminal_cannot_be_set_up(int error);
// The terminal's "modes" or "cursor" could not be restored. Safe in signal
// handlers.
void say_not_restored(const char* what);
