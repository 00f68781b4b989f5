// Run-time frame: start-up, statement boundaries, run-time errors and every
// ending of a run.
#pragma once
#include <cstdint>

// Error numbers of the message table (class 00h).
enum error_number : uint8_t {
    error_overflow = 6,
    error_out_of_memory = 7,
    error_division_by_zero = 11,
    error_type_mismatch = 13,
    error_out_of_string_space = 14,
    error_device_timeout = 24,
    error_device_fault = 25,
    error_out_of_paper = 27,
    error_file_not_found = 53,
    error_device_io = 57,
    error_input_past_end = 62,
    error_device_unavailable = 68,
    error_permission_denied = 70,
    error_disk_not_ready = 71,
    error_disk_media = 72,
    error_path_file_access = 75,
    error_path_not_found = 76,
};

// What raise_error throws. Only the keyboard entry catches it (for 6 and 13
// while it converts a typed line); the frame catches everything else and
// ends the run with the report.
struct run_time_error {
    uint8_t number;
    uintptr_t return_address;  // just after the call that failed
};

// Raises run-time error `number`; never returns.
[[noreturn]] void raise_error(int number);

// The one entry of a program: start-up, then `run` once, then the ending.
// `module_name` is the deliverable's name (at most 7 characters).
// `close_all_files` is called at every ending; a run-time error raised
// there is reported and the closing is called again.
[[noreturn]] void run_program(const char* module_name, void (*run)(),
                              void (*close_all_files)() = nullptr);

void statement_boundary();
[[noreturn]] void end_run();
[[noreturn]] void break_run();

// Text of a 16-bit message code (low byte number, high byte class), or
// nullptr when the table has none.
const char* message_text(uint16_t code);
constexpr uint16_t message_redo_from_start = 0x8000;  // number 0 of the run-time class

// Keyboard requests: set at any moment (signal handler, key decoder), taken
// at statement boundaries and during key waits.
enum class keyboard_request : uint8_t { break_request, pause_request, printer_echo_toggle };
void note_keyboard_request(keyboard_request request);  // async-signal-safe
void act_on_keyboard_requests();  // on keys collected already; may call break_run
