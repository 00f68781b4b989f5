// Console output as the rest of the frame sees it: where output goes, the
// screen side for the entry's view, and the frame's own texts.
#pragma once
#include <cstdint>
#include <string_view>
#include "frame/console_output.h"

struct console_output_state {
    bool stdout_redirected = false;
    bool stdin_redirected = false;
    bool printer_echo = false;
    bool screen_present = false;  // a terminal shows the screen (stdout, or the controlling terminal)
    int line_width = 80;
    int screen_rows = 25;
    int stream_column = 1;
};
extern console_output_state console_output;

void end_line_on_screen();  // the entry's extra line end when only stdout is redirected
void write_text(std::string_view text);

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
void write_character_on_screen(uint8_t c); // the echo: screen only, whatever stdout is
void write_text_on_screen(std::string_view text);
void clear_screen_from(screen_position p);  // to the end of the screen
// The terminal has a new size: the line width, the rows and the text window
// follow it, and the screen cursor goes where the terminal now shows the
// cursor. Returns that place (row 0: the terminal did not say).
screen_position follow_screen_resize();

// The frame's side. At start-up, when a terminal shows the screen: its size
// and the cursor where the previous program left it.
void start_console_output(int columns, int rows, int cursor_row, int cursor_column);
// The error report, "*Break*" and the key prompt: straight to standard
// output (the screen when it is the console), not to the printer, never
// raising. False when standard output refused a byte.
bool write_direct(std::string_view text);
// A printer echo toggle requested since the last look switches the echo.
void take_printer_echo_toggles();
// At the end: the terminal's cursor goes to the screen cursor.
void finish_console_output();
