// Standard input and output as byte streams: the handles, one write per
// output operation, redirected input a byte at a time. Everything here
// either succeeds or raises a run-time error, but for the "quietly" writes.
#pragma once
#include <cstdint>
#include <string_view>

void secure_standard_handles();  // start-up: a closed 0, 1 or 2 must not become a file's handle
// A handle is a terminal, redirected (a file, a pipe, a device that is no
// terminal), or a device that contradicts itself: it refuses to be a
// terminal (errno `refusal`) and yet does not say it is none.
enum class handle_kind : uint8_t { terminal, redirected, contradictory };
struct handle_answer {
    handle_kind kind;
    int refusal = 0;
};
handle_answer handle_is_console(int fd);
bool handle_is_pipe(int fd);
// Waits, at most a moment, until whoever reads the pipe on standard output
// has taken all that was written to it.
void wait_for_output_reader();
// One write for the whole text: each output operation is one system call.
void write_standard_output(std::string_view bytes);
int read_standard_input_byte();  // the next byte, or -1 at the end of the input
void give_back_unread_input();   // the bytes read ahead and not taken go back to the input
// For the frame's own texts, which cannot fail: false when the write was refused.
bool write_standard_output_quietly(std::string_view bytes);
bool standard_output_has_failed();  // a write to standard output was refused
void write_standard_error(std::string_view text);
