// The drawing half of the terminal as the other terminal files see it: the
// modes file holds and gives back, the start-up probe writes its queries
// through it. Drawing calls neither of them.
#pragma once
#include <cstddef>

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

// The keypad in application mode from the next drawing on, numeric again
// when the terminal is given back: for the terminal the keys come from.
void screen_take_keypad();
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
