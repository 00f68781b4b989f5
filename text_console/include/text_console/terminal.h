// The terminal and its screen. The screen is the terminal on standard
// output, or, when only standard input is a terminal, the controlling
// terminal. Rows and columns count from 1.
#pragma once
#include <cstdint>

struct screen_facts {
    int columns;        // capped at 255
    int rows;
    int cursor_row;
    int cursor_column;
    // No cursor addressing: characters, line ends and backspaces only. The
    // terminal wraps long rows itself (columns is then 255); a row of its
    // own holds `plain_row_columns`.
    bool plain = false;
    int plain_row_columns = 0;
    // An editor's line buffer shows what is typed at the terminal, and the
    // line end after it, itself (plain only).
    bool typing_shown = false;
};

// Start-up: takes the terminal (raw keys, no signal characters) when
// standard input or output is one, and reads the screen. Returns false when
// there is no screen. A terminal that refuses its raw modes ends the process
// with status 255 and a message on standard error.
bool terminal_start(bool stdin_is_console, bool stdout_is_console, screen_facts& facts);

// Gives the terminal back: modes, cursor visibility and shape, the full
// scrolling region. Safe to call more than once and from signal handlers.
void terminal_give_back();

// Drawing. A run stopped, or moved to the background, takes the terminal
// again first.
void place_character(uint8_t c, int row, int column);   // default colours
// The last row shows a line of the run's own (the function-key line) that
// goes when the terminal is given back, however the run ends.
void terminal_own_last_row(bool owned);
void scroll_up(int first_row, int last_row);
enum class cursor_shape : uint8_t { underline, half_block, hidden };
void set_cursor(int row, int column, cursor_shape shape);
void flush_screen();  // everything placed so far goes out in one write
void ring_screen_bell();  // the bell, in turn with what is drawn around it
// The next line end on a plain screen is shown already (an editor's line
// buffer put it after the typed line): it is not written again.
void line_end_shown_by_terminal();
// Clears from row, column to the end of the screen (after a resize).
void clear_to_end_of_screen(int row, int column);

// The terminal changed its size (SIGWINCH), or the run was continued in the
// foreground after a stop, since the last look.
bool terminal_resized();
// Continued in the foreground since the last terminal_follow_resize: the
// screen may hold the shell's lines since, and the cursor stands below them.
bool terminal_continued();
// Reads the size again and asks where the cursor now stands; the cursor
// row is 0 when the terminal did not say.
void terminal_follow_resize(screen_facts& facts);
// Known to wrap its rows again at a new width, by its environment.
bool terminal_reflows_rows();
