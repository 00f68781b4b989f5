#include "frame/console_output.h"
#include "console_state.h"
#include <algorithm>
#include <cstring>
#include "base/keyboard_requests.h"
#include "base/run_time_errors.h"
#include "numbers/number_format.h"
#include "text_console/bell.h"
#include "text_console/keyboard.h"
#include "text_console/printer.h"
#include "text_console/stream.h"
#include "text_console/terminal.h"

console_output_state console_output;

namespace {
// Console output's place in the screen's text window, and its scrolling.
struct text_window_state {
    int row = 1;
    int column = 1;
    int bottom_row = 24;      // last row of the text window
    bool scroll_pending = false;
    bool written = false;
    int scroll_count = 0;
};
text_window_state text_window;

// Output between entries: a resize since the last output moves the screen
// cursor to where the terminal now shows it.
void follow_any_resize() {
    if (screen_present() && terminal_resized()) follow_terminal_cursor();
}
// The printer copies what the screen shows.
bool printer_copy() { return console_output.printer_echo && output_on_screen(); }

// A cursor found on the last row: the row above it is the window's bottom,
// and the window moves up once before anything is shown there, so that the
// previous program's last line stays visible. Not counted: none of our
// text has moved.
void prepare_screen() {
    text_window.written = true;
    if (text_window.scroll_pending) {
        text_window.scroll_pending = false;
        scroll_up(1, text_window.bottom_row);
    }
}

void next_screen_row() {
    prepare_screen();
    if (text_window.row >= text_window.bottom_row) {
        scroll_up(1, text_window.bottom_row);
        ++text_window.scroll_count;
        text_window.row = text_window.bottom_row;
    } else {
        ++text_window.row;
    }
}

void screen_line_end() {
    next_screen_row();
    text_window.column = 1;
}

void screen_put(uint8_t c) {
    prepare_screen();
    if (text_window.column > console_output.line_width) screen_line_end();
    place_character(c, text_window.row, text_window.column);
    ++text_window.column;
}

void advance_stream_column(uint8_t c) {
    int& column = console_output.stream_column;
    switch (c) {
    case '\t': column = (column - 1) / 8 * 8 + 9; break;
    case '\n': case '\v': case '\f': case '\r': column = 1; break;
    default: ++column; break;
    }
}

void advance_stream_column(std::string_view text) {
    for (char c : text) advance_stream_column(static_cast<uint8_t>(c));
}

// The text as it is, but a line feed, which goes out as CR LF (no text of
// the programs holds one); standard output holds it until the next wait.
void stream_put_text(std::string_view text) {
    for (size_t line_feed; (line_feed = text.find('\n')) != std::string_view::npos;) {
        write_standard_output(text.substr(0, line_feed));
        write_standard_output("\r\n");
        advance_stream_column(text.substr(0, line_feed + 1));
        text.remove_prefix(line_feed + 1);
    }
    write_standard_output(text);
    advance_stream_column(text);
}

// A printer that blocks is written to only once the screen shows what
// came before.
void print(std::string_view text) {
    hand_out_console_output();
    for (char c : text) write_printer_byte(static_cast<uint8_t>(c));
}

void screen_put_text(std::string_view text) {
    for (char c : text) screen_put(static_cast<uint8_t>(c));
    if (printer_copy()) print(text);
}

void put_text(std::string_view text) {
    follow_any_resize();
    if (output_on_screen())
        screen_put_text(text);
    else
        stream_put_text(text);
}

// An item that would run past the line starts a new one, unless it
// already starts one.
void place_item(size_t length) {
    int column = output_column();
    int left = console_output.line_width - column + 1;
    if (column > 1 && length > static_cast<size_t>(left < 0 ? 0 : left)) end_line();
}

void set_screen_size(int columns, int rows) {
    console_output.line_width = columns;
    console_output.screen_rows = rows;
    text_window.bottom_row = rows > 1 ? rows - 1 : 1;
}
}  // namespace

void start_console_output(console_mode mode, bool keys_from_stream, const screen_facts& facts) {
    console_output.mode = mode;
    console_output.keys_from_stream = keys_from_stream;
    if (!screen_present()) return;
    console_output.plain_view = facts.plain;
    console_output.plain_row_columns = facts.plain_row_columns;
    console_output.typing_shown = facts.plain && facts.typing_shown && !keys_from_stream;
    set_screen_size(facts.columns, facts.rows);
    place_screen_cursor({facts.cursor_row, facts.cursor_column});
}

void place_screen_cursor(screen_position p) {
    text_window.row = p.row;
    text_window.column = p.column;
    text_window.scroll_pending = false;  // a cursor found anew, off the last row, needs none
    if (text_window.row > text_window.bottom_row) {
        text_window.row = text_window.bottom_row;
        text_window.scroll_pending = console_output.screen_rows > 1;
    }
    if (output_on_screen()) set_cursor(text_window.row, text_window.column, cursor_shape::hidden);
}

void write_text_item(std::string_view text) {
    place_item(text.size());
    put_text(text);
}


void write_number_item(float value) {
    follow_any_resize();
    const std::string_view number = format_single(value);
    char item[number_text_capacity + 1];
    std::memcpy(item, number.data(), number.size());
    item[number.size()] = ' ';
    place_item(number.size() + 1);
    put_text({item, number.size() + 1});
}

// The hidden cursor goes along to the next row, so that a resize finds it
// where the next output will start.
void settle_on_screen_cursor() { set_cursor(text_window.row, text_window.column, cursor_shape::hidden); }

void end_line() {
    follow_any_resize();
    if (output_on_screen()) {
        screen_line_end();
        settle_on_screen_cursor();
        if (printer_copy()) print("\r\n");
    } else {
        write_standard_output("\r\n");
        console_output.stream_column = 1;
    }
}

void end_line_on_screen() {
    if (!screen_present()) return;
    follow_any_resize();
    screen_line_end();
    settle_on_screen_cursor();
}

void write_text(std::string_view text) { put_text(text); }

void write_message(uint16_t code) {
    const char* text = message_text(code);
    write_text(text ? text : "");
}

// A terminal user hears the bell on the terminal, not in a file that
// standard output was redirected to.
void beep() {
    if (output_on_screen())
        ring_screen_bell();
    else if (!console_output.keys_from_stream)
        ring_terminal_bell();
    else
        write_standard_output("\a");
}

int output_column() { return output_on_screen() ? text_window.column : console_output.stream_column; }

screen_position screen_cursor() { return {text_window.row, text_window.column}; }
void move_screen_cursor(screen_position p) {
    text_window.row = p.row;
    text_window.column = p.column;
}
int screen_scroll_count() { return text_window.scroll_count; }

void write_character_on_screen(uint8_t c) {
    if (!screen_present()) return;
    screen_put(c);
}

void write_text_on_screen(std::string_view text) {
    if (!screen_present()) return;
    for (char c : text) screen_put(static_cast<uint8_t>(c));
}

void hand_out_console_output() {
    if (screen_present()) flush_screen();
    hand_on_standard_output();
}

void clear_screen_from(screen_position p) {
    if (!screen_present()) return;
    clear_to_end_of_screen(p.row, p.column);
}

screen_position take_new_screen_size() {
    screen_facts facts{};
    terminal_follow_resize(facts);
    screen_position now{facts.cursor_row, facts.cursor_column};
    // The cursor on the last row, where the function-key line goes: what
    // stands there moves up into the text window.
    if (now.row == facts.rows && facts.rows > 1) {
        scroll_up(1, facts.rows);
        now.row = facts.rows - 1;
    }
    set_screen_size(facts.columns, facts.rows);
    return now;
}

screen_position follow_terminal_cursor() {
    const bool wrap_pending = text_window.column > console_output.line_width;
    const screen_position now = take_new_screen_size();
    int row = text_window.row;
    int column = text_window.column;
    if (now.row > 0) {
        row = now.row;
        // A pending wrap shows as the cursor on the last character.
        column = wrap_pending ? now.column + 1 : now.column;
    }
    place_screen_cursor({std::min(row, console_output.screen_rows), std::min(column, console_output.line_width + 1)});
    return now;
}

bool write_direct(std::string_view text) {
    if (output_on_screen()) {
        follow_any_resize();
        for (char c : text) {
            if (c == '\r') text_window.column = 1;
            else if (c == '\n') next_screen_row();
            else screen_put(static_cast<uint8_t>(c));
        }
        settle_on_screen_cursor();
        flush_screen();
        return true;
    }
    if (!write_standard_output_quietly(text)) return false;
    advance_stream_column(text);
    return true;
}

void finish_console_output() {
    if (!screen_present() || !text_window.written) return;
    follow_any_resize();
    int column = text_window.column > console_output.line_width ? console_output.line_width : text_window.column;
    set_cursor(text_window.row, column, cursor_shape::hidden);
    flush_screen();
}

void take_printer_echo_toggles() {
    if (!take_printer_echo_toggle()) return;
    console_output.printer_echo = !console_output.printer_echo;
    // What the echo printed while it was on is one print job.
    if (!console_output.printer_echo) end_printer_job();
}
