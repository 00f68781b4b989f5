// The process: its ending, its stack limit, a short delay.
#pragma once
#include <cstddef>

[[noreturn]] void exit_process(int status);
bool stack_limit_below(size_t bytes);  // a limit smaller than `bytes` (none counts as large)
void pause_milliseconds(int ms);       // a fixed short delay, whatever signals come
