#include "console_output.h"
#include <cstring>
#include "keyboard_requests.h"
#include "number_format.h"
#include "text_console.h"

console_output_state console_output;

namespace {
struct screen_state {
    int row = 1;
    int column = 1;
    int bottom_row = 24;      // last row of the text window
    bool scroll_pending = false;
    bool written = false;
    int scroll_count = 0;
};
screen_state screen;

bool screen_output() { return console_output.screen_present && !console_output.stdout_redirected; }

// Output between entries: a resize since the last output moves the screen
// cursor to where the terminal now shows it.
void follow_any_resize() {
    if (console_output.screen_present && terminal_resized()) follow_screen_resize();
}
bool printer_copy() { return console_output.printer_echo && !console_output.stdout_redirected; }

// A cursor found on the last row: the row above it is the window's bottom,
// and the window moves up once before anything is shown there, so that the
// previous program's last line stays visible. Not counted: none of our
// text has moved.
void prepare_screen() {
    screen.written = true;
    if (screen.scroll_pending) {
        screen.scroll_pending = false;
        scroll_up(1, screen.bottom_row);
    }
}

void next_screen_row() {
    prepare_screen();
    if (screen.row >= screen.bottom_row) {
        scroll_up(1, screen.bottom_row);
        ++screen.scroll_count;
        screen.row = screen.bottom_row;
    } else {
        ++screen.row;
    }
}

void screen_line_end() {
    next_screen_row();
    screen.column = 1;
}

void screen_put(uint8_t c) {
    prepare_screen();
    if (screen.column > console_output.line_width) screen_line_end();
    place_character(c, screen.row, screen.column);
    ++screen.column;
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

// One write for the text, so that each operation is one system call; a line
// feed goes out as CR LF, which splits the write (no text of the programs
// holds one).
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

void screen_put_text(std::string_view text) {
    for (char c : text) {
        screen_put(static_cast<uint8_t>(c));
        if (printer_copy()) write_printer_byte(static_cast<uint8_t>(c));
    }
    flush_screen();
}

void put_text(std::string_view text) {
    follow_any_resize();
    if (screen_output())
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
}  // namespace

void start_console_output(int columns, int rows, int cursor_row, int cursor_column) {
    console_output.line_width = columns;
    console_output.screen_rows = rows;
    screen.bottom_row = rows > 1 ? rows - 1 : 1;
    screen.row = cursor_row;
    screen.column = cursor_column;
    screen.scroll_pending = false;  // a cursor found anew, off the last row, needs none
    if (screen.row > screen.bottom_row) {
        screen.row = screen.bottom_row;
        screen.scroll_pending = rows > 1;
    }
    if (screen_output()) {
        set_cursor(screen.row, screen.column, cursor_shape::hidden);
        flush_screen();
    }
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
void settle_on_screen_cursor() { set_cursor(screen.row, screen.column, cursor_shape::hidden); }

void end_line() {
    follow_any_resize();
    if (screen_output()) {
        screen_line_end();
        settle_on_screen_cursor();
        if (printer_copy()) {
            write_printer_byte('\r');
            write_printer_byte('\n');
        }
        flush_screen();
    } else {
        write_standard_output("\r\n");
        console_output.stream_column = 1;
    }
}

void end_line_on_screen() {
    if (!console_output.screen_present) return;
    follow_any_resize();
    screen_line_end();
    settle_on_screen_cursor();
    flush_screen();
}

void write_text(std::string_view text) { put_text(text); }

int output_column() { return screen_output() ? screen.column : console_output.stream_column; }

screen_position screen_cursor() { return {screen.row, screen.column}; }
void move_screen_cursor(screen_position p) {
    screen.row = p.row;
    screen.column = p.column;
}
int screen_scroll_count() { return screen.scroll_count; }

void write_character_on_screen(uint8_t c) {
    if (!console_output.screen_present) return;
    screen_put(c);
    flush_screen();
}

void write_text_on_screen(std::string_view text) {
    if (!console_output.screen_present) return;
    for (char c : text) screen_put(static_cast<uint8_t>(c));
    flush_screen();
}

void clear_screen_from(screen_position p) {
    if (!console_output.screen_present) return;
    clear_to_end_of_screen(p.row, p.column);
}

screen_position follow_screen_resize() {
    const bool wrap_pending = screen.column > console_output.line_width;
    screen_facts facts{};
    terminal_follow_resize(facts);
    screen_position now{facts.cursor_row, facts.cursor_column};
    // The cursor on the last row, where the function-key line goes: what
    // stands there moves up into the text window.
    if (now.row == facts.rows && facts.rows > 1) {
        scroll_up(1, facts.rows);
        now.row = facts.rows - 1;
    }
    int row = screen.row;
    int column = screen.column;
    if (now.row > 0) {
        row = now.row;
        // A pending wrap shows as the cursor on the last character.
        column = wrap_pending ? now.column + 1 : now.column;
    }
    start_console_output(facts.columns, facts.rows, row < facts.rows ? row : facts.rows,
                         column <= facts.columns + 1 ? column : facts.columns + 1);
    return now;
}

bool write_direct(std::string_view text) {
    if (screen_output()) {
        follow_any_resize();
        for (char c : text) {
            if (c == '\r') screen.column = 1;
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
    if (!console_output.screen_present || !screen.written) return;
    follow_any_resize();
    int column = screen.column > console_output.line_width ? console_output.line_width : screen.column;
    set_cursor(screen.row, column, cursor_shape::hidden);
    flush_screen();
}

void take_printer_echo_toggles() {
    if (take_printer_echo_toggle()) console_output.printer_echo = !console_output.printer_echo;
}
