// The drawing half of the terminal as the other files of the text console
// see it: the terminal's start-up attaches and sizes it, holds it and gives
// it back; the probe writes its queries through it. It calls none of them.
#pragma once
#include <cstddef>
#include <cstdint>
#include "text_console/terminal.h"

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
bool screen_held();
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

// The drawing itself (text_console/terminal.h says what each does); the
// terminal takes itself back first when a stop or the background let it go.
void screen_place_character(uint8_t c, int row, int column);
void screen_own_last_row(bool owned);
void screen_scroll_up(int first_row, int last_row);
void screen_set_cursor(int row, int column, cursor_shape shape);
void screen_flush();
void screen_ring_bell();
// The next line end on a plain screen is on the terminal already: not written.
void screen_line_end_shown();
void screen_clear_to_end(int row, int column);
