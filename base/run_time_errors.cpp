/*
 * Raises numbered errors as C++ exceptions and, separately, finds the text of a message code by a
 * linear search of a constant table.
 */
#include "base/run_time_errors.h"

namespace {
struct message {
    uint16_t code;
    const char* text;
};
constexpr int errors = message_class_errors;
constexpr message message_table[] = {
    {message_code(6, errors), "Overflow"},
    {message_code(7, errors), "Out of memory"},
    {message_code(11, errors), "Division by zero"},
    {message_code(13, errors), "Type mismatch"},
    {message_code(14, errors), "Out of string space"},
    {message_code(24, errors), "Device timeout"},
    {message_code(25, errors), "Device fault"},
    {message_code(27, errors), "Out of paper"},
    {message_code(53, errors), "File not found"},
    {message_code(57, errors), "Device I/O error"},
    {message_code(62, errors), "Input past end of file"},
    {message_code(68, errors), "Device unavailable"},
    {message_code(70, errors), "Permission denied"},
    {message_code(71, errors), "Disk not ready"},
    {message_code(72, errors), "Disk-media error"},
    {message_code(75, errors), "Path/File access error"},
    {message_code(76, errors), "Path not found"},
    {message_redo_from_start, "Redo from start"},
    {message_key_prompt, "Hit any key to return to system"},
    {message_in, " in "},
    {message_line, "line "},
    {message_module, "module "},
    {message_at_address, " at address "},
    {message_break, "*Break*"},
    {message_no_line_number, "No line number in "},
};
}  // namespace

// Must stay out of line: inlined, __builtin_return_address(0) would give the return address of the
// surrounding function, not the place just after this call.
[[gnu::noinline]] void raise_error(int number) {
    uintptr_t return_address = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    // The cast keeps only the low byte, so 256 would arrive as 0.
    throw run_time_error{static_cast<uint8_t>(number), return_address};
}

const char* message_text(uint16_t code) {
    // Class 0 is searched under the errors class: 11 (0x000B) becomes 0x100B, "Division by zero";
    // 0x800D, "*Break*", passes unchanged.
    if (code >> 8 == 0) code = message_code(code & 0xFF, errors);
    for (const message& m : message_table)
        if (m.code == code) return m.text;
    // An error number without an entry ends here too: 5 is searched as 0x1005 and matches nothing.
    return nullptr;
}
