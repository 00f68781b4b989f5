#include "keyboard_entry.h"
#include <algorithm>
#include <cstdlib>
#include "console_output.h"
#include "line_editor.h"
#include "number_scan.h"
#include "keyboard_requests.h"
#include "run_time_errors.h"
#include "text_console.h"

namespace {

constexpr int max_items = 8;

struct keyboard_entry_state {
    float accepted[max_items];
    int accepted_count;
    int next_accepted;
    bool function_key_line_on;
    // Where the entry line starts on the screen, and the text window's
    // scroll count then: every scroll since moves the line one row up.
    screen_position line_start;
    int scrolls_at_start;
    bool echo_on_screen;
    // The prompt as the screen shows it, and where it starts: a resize
    // redraws both.
    std::string_view prompt;
    bool question_mark;
    screen_position prompt_start;
    int scrolls_at_prompt;
    // Standard output is a pipe to a reader that copies it to this terminal
    // (tee): the reader shows the prompt and, after Enter, the line.
    bool reader_shows_output;
};
constinit keyboard_entry_state entry {};

void write_message(uint16_t code) {
    const char* text = message_text(code);
    write_text(text ? text : "");
}

// ---- The view on the screen ------------------------------------------------

int window_bottom() { return console_output.screen_rows - 1; }

// The screen position of index i as console output would have it after
// writing i characters of the line: at a row's end the wrap is pending.
screen_position position_of(int i) {
    const int width = console_output.line_width;
    const int start_row = entry.line_start.row - (screen_scroll_count() - entry.scrolls_at_start);
    const int offset = entry.line_start.column - 1 + i;
    if (offset > 0 && offset % width == 0) return {start_row + offset / width - 1, width + 1};
    return {start_row + offset / width, offset % width + 1};
}

// The same index where it shows: at the start of the next row, or on the
// last cell of the window when that row is not there yet.
screen_position shown_position_of(int i) {
    screen_position p = position_of(i);
    if (p.column > console_output.line_width) {
        if (p.row < window_bottom()) return {p.row + 1, 1};
        p.column = console_output.line_width;
    }
    return p;
}

// Rewrites the line from its first changed index (blanks over what is left
// of a longer text), then puts the screen cursor onto the cursor index.
void redraw() {
    if (!entry.echo_on_screen) {
        editor_take_change();
        return;
    }
    if (entry_line.changed) {
        // Characters that scrolled off the top are not written again.
        int from = entry_line.first_changed;
        while (from < entry_line.longest_length && shown_position_of(from).row < 1) ++from;
        if (from < entry_line.longest_length) {
            screen_position p = position_of(from);
            if (p.row < 1) p = shown_position_of(from);
            move_screen_cursor(p);
            for (int i = from; i < entry_line.longest_length; ++i)
                write_character_on_screen(i < entry_line.length ? entry_line.text[i] : uint8_t{' '});
        }
        editor_take_change();
    }
    screen_position p = position_of(entry_line.cursor);
    if (p.row < 1) p = shown_position_of(entry_line.cursor);
    move_screen_cursor(p);
}

void show_cursor(cursor_shape shape) {
    const screen_position p = shown_position_of(entry_line.cursor);
    set_cursor(std::max(p.row, 1), p.column, shape);
    flush_screen();
}

void draw_function_key_line() {
    const int width = console_output.line_width;
    const int cells = std::min(10, width / 8);
    for (int column = 1; column <= width; ++column) {
        uint8_t c = ' ';
        const int cell = (column - 1) / 8 + 1;
        if (entry.function_key_line_on && cell <= cells) {
            const int place = (column - 1) % 8;
            if (cell < 10 && place == 0) c = static_cast<uint8_t>('0' + cell);
            if (cell == 10 && place < 2) c = place == 0 ? '1' : '0';
        }
        place_character(c, console_output.screen_rows, column);
    }
    flush_screen();
}

std::string_view shown_question_mark() { return entry.question_mark ? "? " : ""; }

// Where the prompt and the line were, in the old size's rows.
struct entry_layout {
    int width;
    int prompt_row;
    screen_position cursor;
};

// The screen had the prompt and the line at the old width. Where they are
// now depends on the terminal: one that reflows wrapped rows keeps the
// cursor's offset from the prompt's start at the new width, one that does
// not keeps the rows as they were. The cursor's new column tells which,
// unless both fit; then the terminal's environment says.
int prompt_row_after_resize(const entry_layout& old, screen_position now) {
    if (now.row == 0) return std::max(old.prompt_row, 1);  // not told: the rows as they were
    const int width = console_output.line_width;
    const int offset = entry.prompt_start.column - 1 +
                       static_cast<int>(entry.prompt.size() + shown_question_mark().size()) + entry_line.cursor;
    const int reflowed_up = offset / width;
    const int kept_up = old.cursor.row - std::max(old.prompt_row, 1);
    const bool reflowed = now.column == offset % width + 1;
    const bool kept = now.column == std::min(old.cursor.column, width);
    int up = terminal_reflows_rows() ? reflowed_up : kept_up;
    if (reflowed && !kept) up = reflowed_up;
    if (kept && !reflowed) up = kept_up;
    return std::max(now.row - up, 1);
}

// After a resize: the prompt and the whole line again, from where the
// prompt now starts, over whatever the terminal made of them.
void redraw_after_resize() {
    const bool continued = terminal_continued();
    const entry_layout old{console_output.line_width,
                           entry.prompt_start.row - (screen_scroll_count() - entry.scrolls_at_prompt),
                           shown_position_of(entry_line.cursor)};
    const screen_position now = follow_screen_resize();
    // Continued after a stop with the cursor moved on (the shell wrote its
    // lines): the prompt starts anew where the cursor now is.
    const bool moved_on = continued && now.row > 0 && (now.row != old.cursor.row || now.column != old.cursor.column);
    const int row = moved_on ? now.row : prompt_row_after_resize(old, now);
    const int column = moved_on ? now.column : std::min(entry.prompt_start.column, console_output.line_width);
    clear_screen_from({row, column});
    start_console_output(console_output.line_width, console_output.screen_rows, row, column);
    entry.prompt_start = screen_cursor();
    entry.scrolls_at_prompt = screen_scroll_count();
    if (!console_output.stdout_redirected || entry.reader_shows_output) {
        write_text_on_screen(entry.prompt);
        write_text_on_screen(shown_question_mark());
    }
    entry.line_start = screen_cursor();
    entry.scrolls_at_start = screen_scroll_count();
    editor_mark_all_changed();
    redraw();
    if (entry.function_key_line_on) draw_function_key_line();
}

// A terminal user hears the bell on the terminal, not in a file that
// standard output was redirected to.
void beep() {
    if (console_output.stdout_redirected && !console_output.stdin_redirected)
        ring_terminal_bell();
    else
        write_standard_output("\a");
}

void act_on(editor_effect effect) {
    switch (effect) {
    case editor_effect::none:
        return;
    case editor_effect::beep:
        beep();
        return;
    case editor_effect::function_key_line:
        entry.function_key_line_on = !entry.function_key_line_on;
        if (console_output.screen_present) draw_function_key_line();
        return;
    case editor_effect::break_requested:
        redraw();
        if (entry.echo_on_screen) show_cursor(cursor_shape::hidden);
        raise_break();
    }
}

// ---- The line editor's two sources of keys ---------------------------------

// Redirected standard input: every byte is handled as it is read, as if no
// further key were waiting, so the outcome does not depend on how the bytes
// arrive.
void edit_from_standard_input() {
    while (!entry_line.done) {
        const int b = read_standard_input_byte();
        if (b < 0) raise_error(error_input_past_end);
        act_on(editor_key(key_of_input_byte(static_cast<uint8_t>(b))));
        act_on(editor_put_batch());
        redraw();
    }
    give_back_unread_input();
}

void edit_from_keyboard() {
    while (!entry_line.done) {
        if (!key_waiting()) {
            act_on(editor_put_batch());
            redraw();
        }
        show_cursor(entry_line.insert_mode ? cursor_shape::half_block : cursor_shape::underline);
        const key k = read_key();
        take_printer_echo_toggles();
        show_cursor(cursor_shape::hidden);
        if (k.action == key_action::screen_resized) {
            act_on(editor_put_batch());
            redraw_after_resize();
            continue;
        }
        if (k.action != key_action::character) act_on(editor_put_batch());
        act_on(editor_key(k));
        redraw();
    }
}

// The pipe's reader has shown the prompt where it pleased: the echo starts
// where the terminal now has its cursor.
void learn_where_the_reader_left_the_cursor() {
    wait_for_output_reader();
    const screen_position now = follow_screen_resize();
    if (now.row == 0) return;
    const int prompt_length = static_cast<int>(entry.prompt.size() + shown_question_mark().size());
    entry.prompt_start = {screen_cursor().row, std::max(1, screen_cursor().column - prompt_length)};
    entry.scrolls_at_prompt = screen_scroll_count();
}

void edit_line() {
    editor_start();
    entry.echo_on_screen = console_output.screen_present &&
                           !(console_output.stdin_redirected && console_output.stdout_redirected);
    if (entry.echo_on_screen && entry.reader_shows_output) learn_where_the_reader_left_the_cursor();
    entry.line_start = screen_cursor();
    entry.scrolls_at_start = screen_scroll_count();
    if (console_output.stdin_redirected)
        edit_from_standard_input();
    else
        edit_from_keyboard();
    if (entry.echo_on_screen) show_cursor(cursor_shape::hidden);
    // The reader's copy of the line takes the echo's place.
    if (entry.echo_on_screen && entry.reader_shows_output) {
        const screen_position start = position_of(0);
        clear_screen_from(start);
        move_screen_cursor(start);
        set_cursor(start.row, start.column, cursor_shape::hidden);
        flush_screen();
    }
    // The redirected output holds the prompt and the entered text, in one write.
    if (console_output.stdout_redirected)
        write_text({reinterpret_cast<const char*>(entry_line.text), static_cast<size_t>(entry_line.length)});
    if (console_output.printer_echo)
        for (int i = 0; i < entry_line.length; ++i) write_printer_byte(entry_line.text[i]);
}

// ---- The item check ---------------------------------------------------------

// Scans the items of the finished line; false when the line does not fit
// the list, after writing the message of a caught conversion error.
bool line_fits(const item_type_list& items) {
    const int count = items.item_count - 1;
    if (count < 1 || count > max_items) std::abort();
    size_t position = 0;
    for (int i = 0; i < count; ++i) {
        if (items.types[i] != item_type_single) std::abort();
        scanned_number item;
        try {
            item = scan_number_item(entry_line.text, static_cast<size_t>(entry_line.length), position);
        } catch (const run_time_error& error) {
            if (error.number != error_overflow && error.number != error_type_mismatch) throw;
            end_line();
            write_message(error.number);
            return false;
        }
        entry.accepted[i] = item.value;
        const bool last = i == count - 1;
        if (last ? item.terminator != -1 : item.terminator != ',') return false;
        position = item.terminator_position + 1;
    }
    entry.accepted_count = count;
    entry.next_accepted = 0;
    return true;
}

}  // namespace

void console_input(std::string_view prompt, const item_type_list& items) {
    discard_accepted_values();
    entry.prompt = prompt;
    entry.question_mark = !(items.options & entry_option_no_question_mark);
    entry.reader_shows_output = console_output.stdout_redirected && !console_output.stdin_redirected &&
                                console_output.screen_present && handle_is_pipe(1);
    for (;;) {
        entry.prompt_start = screen_cursor();
        entry.scrolls_at_prompt = screen_scroll_count();
        write_text(prompt);
        if (!(items.options & entry_option_no_question_mark)) write_text("? ");
        edit_line();
        if (!(items.options & entry_option_no_line_end)) {
            end_line();
            if (console_output.stdout_redirected && !console_output.stdin_redirected && !entry.reader_shows_output)
                end_line_on_screen();
        }
        if (line_fits(items)) return;
        end_line();
        write_message(message_redo_from_start);
        end_line();
    }
}

float take_accepted_single() {
    return entry.next_accepted < entry.accepted_count ? entry.accepted[entry.next_accepted++] : 0.0f;
}

void discard_accepted_values() {
    entry.accepted_count = 0;
    entry.next_accepted = 0;
}
