#include "entry_view.h"
#include <algorithm>
#include "keys/line_editor.h"
#include "text_console/stream.h"

namespace {

struct entry_view_state {
    const entry_line_state* line;    // the entry's line, as the line editor keeps it
    std::string_view prompt;
    std::string_view question_mark;  // "? " or nothing
    bool echo_on_screen;             // a terminal shows the entry
    bool prompt_on_screen;           // ... and the prompt: output on the screen, or a pipe's reader
    // Where the prompt and the line start on the screen, and the text
    // window's scroll count then: every scroll since moves them a row up.
    screen_position prompt_start;
    int scrolls_at_prompt;
    screen_position line_start;
    int scrolls_at_line;
    bool function_key_line_on;
    // The plain view keeps the line in the row it starts on, shifted
    // sideways so that the cursor shows: `plain_room` cells from
    // `first_shown` on (the row's last cell stays empty, so the terminal
    // never wraps and no movement has to cross a row).
    int plain_room;
    int first_shown;
};
constinit entry_view_state view {};

const entry_line_state& line() { return *view.line; }

int window_bottom() { return console_output.screen_rows - 1; }
int shown_prompt_length() { return static_cast<int>(view.prompt.size() + view.question_mark.size()); }

// `start` moved up by the scrolls since `scrolls_then`.
screen_position now_at(screen_position start, int scrolls_then) {
    return {start.row - (screen_scroll_count() - scrolls_then), start.column};
}

// The screen position of index i as console output would have it after
// writing i characters of the line: at a row's end the wrap is pending.
screen_position position_of(int i) {
    const int width = console_output.line_width;
    const screen_position start = now_at(view.line_start, view.scrolls_at_line);
    if (console_output.plain_view) return {start.row, start.column + i - view.first_shown};
    const int offset = start.column - 1 + i;
    if (offset > 0 && offset % width == 0) return {start.row + offset / width - 1, width + 1};
    return {start.row + offset / width, offset % width + 1};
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
// of a longer text). Characters that scrolled off the top are not written
// again.
// The plain view's row: the cursor in its room, the whole room drawn
// again when the line moves sideways.
void draw_plain_line() {
    const int cursor = line().cursor;
    int from = line().first_changed;
    int to = line().longest_length;
    if (cursor < view.first_shown || cursor >= view.first_shown + view.plain_room) {
        view.first_shown = std::max(0, cursor - view.plain_room / 2);
        from = view.first_shown;
        to = view.first_shown + view.plain_room;
    } else if (!line().changed) {
        return;
    }
    from = std::max(from, view.first_shown);
    to = std::min(to, view.first_shown + view.plain_room);
    if (from < to) {
        move_screen_cursor(position_of(from));
        for (int i = from; i < to; ++i)
            write_character_on_screen(i < line().length ? line().text[i] : uint8_t{' '});
    }
    editor_take_change();
}

void draw_line_changes() {
    if (console_output.plain_view) return draw_plain_line();
    if (!line().changed) return;
    int from = line().first_changed;
    while (from < line().longest_length && shown_position_of(from).row < 1) ++from;
    if (from < line().longest_length) {
        screen_position p = position_of(from);
        if (p.row < 1) p = shown_position_of(from);
        move_screen_cursor(p);
        for (int i = from; i < line().longest_length; ++i)
            write_character_on_screen(i < line().length ? line().text[i] : uint8_t{' '});
    }
    editor_take_change();
}

// The prompt from where it starts, over whatever stood there and after.
void draw_prompt() {
    const screen_position start = now_at(view.prompt_start, view.scrolls_at_prompt);
    clear_screen_from(start);
    move_screen_cursor(start);
    if (view.prompt_on_screen) {
        write_text_on_screen(view.prompt);
        write_text_on_screen(view.question_mark);
    }
    view.line_start = screen_cursor();
    view.scrolls_at_line = screen_scroll_count();
    editor_mark_all_changed();
}

// The cells left in the plain view's row behind the prompt.
int plain_room() {
    const int row = std::max(console_output.plain_row_columns, 2);
    return std::max(row - 1 - (view.line_start.column - 1) % row, 1);
}

void draw_function_key_line() {
    const int width = console_output.line_width;
    const int cells = std::min(10, width / 8);
    for (int column = 1; column <= width; ++column) {
        uint8_t c = ' ';
        const int cell = (column - 1) / 8 + 1;
        if (view.function_key_line_on && cell <= cells) {
            const int place = (column - 1) % 8;
            if (cell < 10 && place == 0) c = static_cast<uint8_t>('0' + cell);
            if (cell == 10 && place < 2) c = place == 0 ? '1' : '0';
        }
        place_character(c, console_output.screen_rows, column);
    }
    terminal_own_last_row(view.function_key_line_on);
}

// Where the prompt and the line were, in the old size's rows, and how
// many rows the screen had.
struct entry_layout {
    int prompt_row;
    screen_position cursor;
    int rows;
};

// The screen had the prompt and the line at the old width. Where they are
// now depends on the terminal: one that reflows wrapped rows keeps the
// cursor's offset from the prompt's start at the new width, one that does
// not keeps the rows as they were. The cursor's new column tells which,
// unless both fit; then its row does when only the width changed, since
// only rewrapping moves the cursor to another row then. Only when it stays
// (a rewrapping that scrolled as many rows as it added) does the terminal's
// environment say.
int prompt_row_after_resize(const entry_layout& old, screen_position now) {
    if (now.row == 0) return std::max(old.prompt_row, 1);  // not told: the rows as they were
    const int width = console_output.line_width;
    const int offset = view.prompt_start.column - 1 + shown_prompt_length() + line().cursor;
    const int reflowed_up = offset / width;
    const int kept_up = old.cursor.row - std::max(old.prompt_row, 1);
    const bool reflowed = now.column == offset % width + 1;
    const bool kept = now.column == std::min(old.cursor.column, width);
    bool reflows = terminal_reflows_rows();
    if (reflowed && kept && old.rows == console_output.screen_rows && now.row != old.cursor.row) reflows = true;
    int up = reflows ? reflowed_up : kept_up;
    if (reflowed && !kept) up = reflowed_up;
    if (kept && !reflowed) up = kept_up;
    return std::max(now.row - up, 1);
}

// The pipe's reader has shown the prompt where it pleased: the echo starts
// where the terminal now has its cursor.
void follow_the_reader() {
    wait_for_output_reader();
    if (follow_terminal_cursor().row == 0) return;
    view.prompt_start = {screen_cursor().row, std::max(1, screen_cursor().column - shown_prompt_length())};
    view.scrolls_at_prompt = screen_scroll_count();
}

}  // namespace

void view_start(const entry_line_state& line, std::string_view prompt, bool question_mark, screen_position prompt_start,
                int scrolls_at_prompt) {
    view.line = &line;
    view.prompt = prompt;
    view.question_mark = question_mark ? "? " : "";
    view.prompt_start = prompt_start;
    view.scrolls_at_prompt = scrolls_at_prompt;
    view.echo_on_screen = screen_present() && !console_output.typing_shown;
    view.prompt_on_screen = output_on_screen() || console_output.mode == console_mode::stream_to_reader;
    if (console_output.mode == console_mode::stream_to_reader) follow_the_reader();
    view.line_start = screen_cursor();
    view.scrolls_at_line = screen_scroll_count();
    view.first_shown = 0;
    view.plain_room = plain_room();
    // The buffer shows the typing behind the prompt: the hidden cursor waits
    // there, not where an earlier line end left it.
    if (console_output.typing_shown) set_cursor(view.line_start.row, view.line_start.column, cursor_shape::hidden);
}

void refresh(refresh_scope scope) {
    if (!view.echo_on_screen) {
        editor_take_change();
        return;
    }
    if (scope == refresh_scope::everything) draw_prompt();
    draw_line_changes();
    screen_position p = position_of(line().cursor);
    if (p.row < 1) p = shown_position_of(line().cursor);
    move_screen_cursor(p);
    if (scope != refresh_scope::line_changes && (view.function_key_line_on || scope == refresh_scope::function_key_line))
        draw_function_key_line();
}

void show_cursor(cursor_shape shape) {
    if (!view.echo_on_screen) return;
    const screen_position p = shown_position_of(line().cursor);
    set_cursor(std::max(p.row, 1), p.column, shape);
}

void view_follow_resize() {
    const bool continued = terminal_continued();
    const entry_layout old{now_at(view.prompt_start, view.scrolls_at_prompt).row, shown_position_of(line().cursor),
                           console_output.screen_rows};
    const screen_position now = take_new_screen_size();
    // Continued after a stop with the cursor moved on (the shell wrote its
    // lines): the prompt starts anew where the cursor now is.
    const bool moved_on = continued && now.row > 0 && (now.row != old.cursor.row || now.column != old.cursor.column);
    if (moved_on)
        place_screen_cursor(now);
    else
        place_screen_cursor(
            {prompt_row_after_resize(old, now), std::min(view.prompt_start.column, console_output.line_width)});
    view.prompt_start = screen_cursor();
    view.scrolls_at_prompt = screen_scroll_count();
    refresh(refresh_scope::everything);
}

void view_toggle_function_key_line() {
    view.function_key_line_on = !view.function_key_line_on;
    refresh(refresh_scope::function_key_line);
}

void view_finish() {
    show_cursor(cursor_shape::hidden);
    if (!view.echo_on_screen || console_output.mode != console_mode::stream_to_reader) return;
    const screen_position start = position_of(0);
    clear_screen_from(start);
    move_screen_cursor(start);
    set_cursor(start.row, start.column, cursor_shape::hidden);
}
