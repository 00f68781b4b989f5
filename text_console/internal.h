// Between the files of the text console, and nowhere else: the halves of
// the terminal (keyboard, screen, modes, signals, the start-up probe) as
// they see each other.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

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

// ---- The drawing half -------------------------------------------------------
// The drawing half of the terminal as the other terminal files see it: the
// modes file holds and gives back, the start-up probe writes its queries
// through it. Drawing calls neither of them.

struct screen_setup {
    int fd;
    bool utf8;           // symbols in UTF-8, otherwise ASCII with '?'
    bool linux_console;  // cursor shapes by CSI ? n c
    bool plain;          // no cursor addressing: text, line ends and backspaces only
    bool lf_returns;     // the terminal's output modes make LF a CR LF
};
void screen_attach(const screen_setup& setup);
void screen_set_size(int rows, int columns);
int screen_rows();
int screen_columns();
// Where the terminal says its cursor is.
void screen_cursor_found(int row, int column);
// What the terminal said its cursor style is (DECSCUSR's number), given
// back at the end; -1 when it did not say.
void screen_found_cursor_style(int style);

// Standard output is the screen, and the terminal refused a write to it.
bool screen_output_failed();

// Drawing happens only while the run holds the terminal. Safe in signal
// handlers, like the two below.
void screen_hold();
// Everything pending goes out (unless a write is under way), then what
// restores the terminal's cursor, shape and scrolling region; false when
// the terminal refused those.
bool screen_give_back(bool flush_pending);
// After a stop: the real cursor is unknown and stays hidden where the
// shell left it (at once, or after a write under way) until the run has
// asked where it is and draws again.
void screen_resume();
// The shell has the terminal already: nothing is written, drawing waits.
void screen_let_go();

// Pending drawing, then `bytes`, at once: for the probe's queries.
void screen_write_now(const char* bytes, size_t count);
// ---- The start-up probe ---------------------------------------------------
// The start-up probe: what kind of terminal this is, by the environment,
// and one round trip that asks where its cursor stands and which cursor
// style it has.

struct terminal_kind {
    bool utf8 = false;           // the locale says UTF-8
    bool linux_console = false;  // TERM=linux*
    bool plain = false;          // TERM unset, empty or dumb: no cursor addressing
    bool multiplexer = false;    // tmux or screen, which hold a lone Esc
    bool reflows = false;        // wraps its rows again on a resize (VTE, konsole, kitty, alacritty, tmux)
    // Takes the cursor-style question whole: not the Linux console (no
    // such styles), nor GNU screen, which lets the question's text through
    // to the screen.
    bool style_question = true;
    // The style to give back when the terminal does not say (DECSCUSR's
    // number): rxvt and st start with a steady block, where their 0 is a
    // blinking one.
    int usual_cursor_style = 0;
};
terminal_kind terminal_kind_of_environment();

struct probe_answer {
    int row = 0;             // 0: no answer in time
    int column = 0;
    int cursor_style = -1;   // DECSCUSR's number, -1 when the terminal did not say
};
// Asks on the screen (pending drawing goes out first) and waits for the
// answer on `reply_fd`; what else arrives meanwhile is handed on as keys
// typed ahead when `replies_are_keys`.
probe_answer probe_terminal(int reply_fd, bool replies_are_keys, bool ask_style);
