// Standard input and output as byte streams: the handles, output collected
// and handed on at once, redirected input a byte at a time. Everything here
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
// Hands on what standard output holds, then waits, at most a moment, until
// whoever reads the pipe on standard output has taken all of it.
void wait_for_output_reader();
// Output is collected and handed on in one write when the run is about to
// wait, when the collection is full, and at every ending; a refusal raises
// 57 there.
void write_standard_output(std::string_view bytes);
void hand_on_standard_output();
// At the process's end: what is held goes out, and a signal held meanwhile
// acts.
void finish_standard_output();
// From a signal handler that ends the process: what is held goes out.
void hand_on_standard_output_from_handler();
// A run that has no handler for the signals that end the process holds
// them while output is held, so that none ends it before the output is out.
void hold_ending_signals_while_output_waits();
int read_standard_input_byte();  // the next byte, or -1 at the end of the input
// The next byte is not read ahead, and the input is not a regular file:
// reading it may wait for whoever writes it.
bool standard_input_may_wait();
void give_back_unread_input();   // the bytes read ahead and not taken go back to the input
// For the frame's own texts, which cannot fail: handed on at once, with
// what was held before them; false when the write was refused.
bool write_standard_output_quietly(std::string_view bytes);
bool standard_output_has_failed();  // a write to standard output was refused
// After what standard output holds (the two may be one file).
void write_standard_error(std::string_view text);
