// The text console: the one place that touches the terminal and the
// operating system. Everything here either succeeds or raises a run-time
// error.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <sys/types.h>

// Standard handles.
void secure_standard_handles();  // start-up: a closed 0, 1 or 2 must not become a file's handle
bool handle_is_console(int fd);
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

// Files: open an existing file of the current directory for reading, found
// whatever the letter case of its stored name.
int open_file_for_reading(std::string_view name);
size_t read_file_block(int handle, uint8_t* block, size_t capacity);
void close_file_handle(int handle);

[[noreturn]] void exit_process(int status);

// The process.
bool stack_limit_below(size_t bytes);  // a limit smaller than `bytes` (none counts as large)
void pause_milliseconds(int ms);       // a fixed short delay, whatever signals come

// Signals. SIGINT is a break request (keyboard_requests.h), in every run,
// installed before anything else. The rest are installed before the
// terminal is taken, so that every signal that ends the process or stops
// it gives the terminal back first.
void install_break_handler();
void install_terminal_signal_handlers();

// ---- The terminal: screen and keyboard -------------------------------------
// The screen is the terminal on standard output, or, when only standard
// input is a terminal, the controlling terminal. Rows and columns count
// from 1.

struct screen_facts {
    int columns;        // capped at 255
    int rows;
    int cursor_row;
    int cursor_column;
};

// Start-up: takes the terminal (raw keys, no signal characters) when
// standard input or output is one, and reads the screen. Returns false when
// there is no screen. A terminal that refuses its raw modes ends the process
// with status 255 and a message on standard error.
bool terminal_start(bool stdin_is_console, bool stdout_is_console, screen_facts& facts);

// Gives the terminal back: modes, cursor visibility and shape, the full
// scrolling region. Safe to call more than once and from signal handlers.
void terminal_give_back();

void place_character(uint8_t c, int row, int column);   // default colours
void scroll_up(int first_row, int last_row);
enum class cursor_shape : uint8_t { underline, half_block, hidden };
void set_cursor(int row, int column, cursor_shape shape);
void flush_screen();  // everything placed so far goes out in one write
// Clears from row, column to the end of the screen (after a resize).
void clear_to_end_of_screen(int row, int column);

// The terminal changed its size (SIGWINCH) since the last look.
bool terminal_resized();
// Reads the size again and asks where the cursor now stands; the cursor
// row is 0 when the terminal did not say.
void terminal_follow_resize(screen_facts& facts);
// Known to wrap its rows again at a new width, by its environment.
bool terminal_reflows_rows();
// The bell on the terminal the keys come from, for when standard output
// is redirected and a bell there would sound nowhere.
void ring_terminal_bell();

// Keyboard. Keyboard requests found among the keys (break, pause, printer
// echo toggle) are noted (keyboard_requests.h) and never queued; SIGINT is
// a break request at any time. A break request that is acted on throws
// break_requested.
#include "keys.h"
void collect_typed_ahead();   // takes what the terminal has sent, without waiting
bool key_waiting();
// Waits for the next key; acts on pause and break requests while waiting.
// Raises 62 when no key can come any more, 57 when the terminal fails.
key read_key();
// A pending pause holds until a key releases it (a break request during it
// ends it without breaking); then a pending break request is acted on.
void act_on_pause_and_break_requests();
void discard_typed_ahead();
// One key, without echo; an empty key when a break request came first or
// no key can come any more.
key wait_for_key_without_echo();
bool key_releases_pause(const key& k);

void write_printer_byte(uint8_t b);  // raises 24, 25, 27 or 57
// One write with SIGPIPE held back, so that a reader gone away is an error
// of the writer (errno EPIPE) and does not end the process.
ssize_t write_holding_sigpipe(int fd, const void* bytes, size_t count);

// Between the screen and the keyboard halves of the terminal: bytes that
// arrived while the screen waited for the cursor-position report are keys
// typed ahead, handed on in order.
void keyboard_accept_bytes(const uint8_t* bytes, size_t count);
int terminal_key_fd();   // where keys come from, -1 when none

// Between the terminal, its modes and the signal handlers.
bool take_terminal_modes(int fd, bool keys_from_here);  // false: not a terminal
// Safe in signal handlers and more than once; the keys typed for the run
// are discarded with them unless `keep_typed_ahead` (a stop).
void give_back_terminal_modes(bool keep_typed_ahead = false);
// The shell has the terminal already: taken no more, and nothing set.
void let_go_of_terminal_modes();
bool terminal_modes_taken();
// Status 255 and a message on standard error: the terminal cannot be used.
[[noreturn]] void terminal_cannot_be_set_up(int error);
void say_not_restored(const char* what);  // on standard error: "modes" or "cursor"
void take_terminal_modes_again();  // after a stop
// Job control. A run that is not in the terminal's foreground process group
// touches the terminal in no way: no mode set, no input flushed, nothing
// written. A stop gives the terminal back, keys typed ahead kept;
// terminal_resume takes it again only in the foreground, and then the next
// look at the size (terminal_resized) reports it as a resize: the cursor is
// asked again and the entry drawn again from there.
void terminal_suspend();           // a stop: given back, taken again by terminal_resume
void terminal_resume();
// From the flow of the run, before it touches the terminal: a run in the
// background stops there (SIGTTOU, as the kernel stops a background job
// that sets the terminal's modes), and goes on in the foreground with the
// terminal taken again.
void terminal_claim();
// Continued in the foreground since the last terminal_follow_resize: the
// screen may hold the shell's lines since, and the cursor stands below them.
bool terminal_continued();
// Keys typed ahead when a stop comes are read before the terminal is given
// back, so that the shell does not take them; the run gets them after.
void keyboard_keep_typed_ahead();  // safe in signal handlers
void terminal_note_resize();       // SIGWINCH
// Every signal waits while this lives.
struct signals_held {
    signals_held();
    ~signals_held();
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;
    sigset_t before;
};
