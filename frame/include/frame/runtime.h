// Run-time frame: start-up, statement boundaries, run-time errors and every
// ending of a run. Nothing below calls it: failures and breaks come up to
// run_program as thrown run_time_error and break_requested.
#pragma once
#include <cstdint>
#include "base/keyboard_requests.h"
#include "base/run_time_errors.h"

// The one entry of a program: start-up, then `run` once, then the ending.
// `module_name` is the deliverable's name (at most 7 characters).
// `close_all_files` is called at every ending; a run-time error raised
// there is reported and the closing is called again.
[[noreturn]] void run_program(const char* module_name, void (*run)(),
                              void (*close_all_files)() = nullptr);

// Exit statuses: what a script learns of the ending.
constexpr int exit_converted = 0;       // the result line was written
constexpr int exit_rate_refused = 1;    // the refusal line
constexpr int exit_break = 130;         // "*Break*", as shells report an interrupted command
constexpr int exit_start_up_fault = 255;
// A run-time error ends with its error number.

void statement_boundary();
// The normal end, after the last statement (exit_converted) or after the
// refusal line (exit_rate_refused).
[[noreturn]] void end_run(int exit_status = exit_converted);
