// Console output as the rest of the frame sees it: the console mode, the
// screen side for the entry's view, and the frame's own texts.
#pragma once
#include <cstdint>
#include <string_view>
#include "frame/console_output.h"

// Where output goes and where the entry's echo shows: decided once at
// start-up, from what standard input and output are.
enum class console_mode : uint8_t {
    screen,            // standard output is the terminal: output drawn on its screen
    stream_with_echo,  // standard output redirected; the terminal shows the entry's echo
    stream_to_reader,  // standard output a pipe whose reader (tee) shows it on this terminal
    stream,            // no terminal shows anything: bytes out only
};

struct console_output_state {
    console_mode mode = console_mode::stream;
    bool keys_from_stream = false;  // standard input redirected: the entry reads its bytes
    // The screen cannot address its cursor (how it is drawn, whatever the
    // mode): the entry keeps to one row of `plain_row_columns`.
    bool plain_view = false;
    int plain_row_columns = 0;
    // An editor's line buffer shows the keys typed, and the line end after
    // the entry, itself: the entry is not echoed.
    bool typing_shown = false;
    bool printer_echo = false;
    int line_width = 80;
    int screen_rows = 25;
    int stream_column = 1;
};
extern console_output_state console_output;

// Output is drawn on the screen (otherwise it is a byte stream).
inline bool output_on_screen() { return console_output.mode == console_mode::screen; }
// A terminal shows a screen: output, or the entry's echo.
inline bool screen_present() { return console_output.mode != console_mode::stream; }

// At start-up: the mode, and when a terminal shows the screen its size and
// the cursor where the previous program left it.
struct screen_facts;
void start_console_output(console_mode mode, bool keys_from_stream, const screen_facts& facts);

void end_line_on_screen();  // the entry's extra line end when only stdout is redirected
void write_text(std::string_view text);
void write_message(uint16_t code);  // the message table's text of `code`
// The bell: on the terminal the keys come from, when output goes elsewhere.
void beep();

// Output column of the next character (screen cursor column or stream column).
int output_column();

// The screen side, for the line editor's view. Positions count from 1; the
// column can be line width + 1 while a wrap is pending.
struct screen_position {
    int row;
    int column;
};
screen_position screen_cursor();
void move_screen_cursor(screen_position p);
int screen_scroll_count();                 // times the text window has scrolled so far
// The echo: screen only, whatever stdout is; drawn at the next hand-out.
void write_character_on_screen(uint8_t c);
void write_text_on_screen(std::string_view text);
void clear_screen_from(screen_position p);  // to the end of the screen
// The terminal has a new size: the line width, the rows and the text
// window follow it. Returns where the terminal shows its cursor now, off
// the last row (row 0: the terminal did not say); the screen cursor stays
// for the caller to place.
screen_position take_new_screen_size();
// Output goes on from `p` (clamped to the window).
void place_screen_cursor(screen_position p);
// The screen cursor goes where the terminal now shows the cursor, after a
// resize or someone else's output; returns that place as
// take_new_screen_size does.
screen_position follow_terminal_cursor();

// What console output and the entry's view have drawn or written so far
// goes out, to the screen in one write and to standard output in one: the
// run is about to wait for someone (keys, a pipe's writer or reader, a
// pause, a printer) or to end. Raises 57 when standard output refuses it.
void hand_out_console_output();

// The error report, "*Break*" and the key prompt: straight to standard
// output (the screen when it is the console), not to the printer, never
// raising. False when standard output refused a byte.
bool write_direct(std::string_view text);
// A printer echo toggle requested since the last look switches the echo.
void take_printer_echo_toggles();
// At the end: the terminal's cursor goes to the screen cursor.
void finish_console_output();
