// Run-time errors: the numbers of the message table, what raise_error
// throws, and the message texts. Every layer raises its failures here; only
// the frame and the keyboard entry catch them.
#pragma once
#include <cstdint>

// Error numbers: the low byte of a run-time error's code, whose class is 0;
// the message table keeps their texts under message_class_errors.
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

// Text of a 16-bit message code (low byte number, high byte class), or
// nullptr when the table has none.
const char* message_text(uint16_t code);

constexpr uint16_t message_code(int number, int message_class) {
    return static_cast<uint16_t>(message_class << 8 | number);
}
constexpr int message_class_errors = 0x10;
constexpr int message_class_run_time = 0x80;
constexpr int message_class_location = 0x94;
// Below this class a report names its place and a user at the console is
// asked for a key. The start-up failure of this class, "Out of memory" (too
// small an address space), is written by the programs' own entry point,
// before any table could be read, so the table holds no text of it.
constexpr int message_class_start_up = 0x98;
constexpr uint16_t message_redo_from_start = message_code(0, message_class_run_time);
constexpr uint16_t message_key_prompt = message_code(7, message_class_run_time);
constexpr uint16_t message_in = message_code(8, message_class_run_time);
constexpr uint16_t message_line = message_code(10, message_class_run_time);
constexpr uint16_t message_module = message_code(11, message_class_run_time);
constexpr uint16_t message_at_address = message_code(12, message_class_run_time);
constexpr uint16_t message_break = message_code(13, message_class_run_time);
constexpr uint16_t message_no_line_number = message_code(0, message_class_location);
