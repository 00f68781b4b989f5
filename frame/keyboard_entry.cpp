#include "frame/keyboard_entry.h"
#include "frame/accepted_values.h"
#include "base/keyboard_requests.h"
#include "base/run_time_errors.h"
#include "console_state.h"
#include "entry_view.h"
#include "item_check.h"
#include "keys/line_editor.h"
#include "text_console/keyboard.h"
#include "text_console/printer.h"
#include "text_console/stream.h"

namespace {

// The entry's line: the line editor's record, which this file alone hands
// to the view and to the item check.
entry_line_state& line = entry_line;

void act_on(editor_effect effect) {
    switch (effect) {
    case editor_effect::none:
        return;
    case editor_effect::beep:
        beep();
        return;
    case editor_effect::function_key_line:
        view_toggle_function_key_line();
        return;
    // raise_break leaves by an exception, so the refresh after act_on is never reached: the last
    // changes are drawn and the cursor hidden first.
    case editor_effect::break_requested:
        refresh(refresh_scope::line_changes);
        show_cursor(cursor_shape::hidden);
        raise_break();
    }
}

// ---- The line editor's two sources of keys ---------------------------------

// Redirected standard input: every byte is handled as it is read, as if no
// further key were waiting, so the outcome does not depend on how the bytes
// arrive. What the bytes drew goes out before a read that may wait.
void edit_from_standard_input() {
    while (!line.done) {
        if (standard_input_may_wait()) hand_out_console_output();
        const int b = read_standard_input_byte();
        if (b < 0) raise_error(error_input_past_end);
        act_on(editor_key(key_of_input_byte(static_cast<uint8_t>(b))));
        act_on(editor_put_batch());
        refresh(refresh_scope::line_changes);
    }
    give_back_unread_input();
}

// Keys read together (a paste, a key with its repeats) are drawn together:
// everything drawn since the last wait goes out in one write, just before
// the next.
void edit_from_keyboard() {
    while (!line.done) {
        const bool about_to_wait = !key_waiting();
        if (about_to_wait) {
            act_on(editor_put_batch());
            refresh(refresh_scope::line_changes);
        }
        show_cursor(line.insert_mode ? cursor_shape::half_block : cursor_shape::underline);
        if (about_to_wait) hand_out_console_output();
        const key k = read_key();
        take_printer_echo_toggles();
        show_cursor(cursor_shape::hidden);
        if (k.action == key_action::screen_resized) {
            act_on(editor_put_batch());
            view_follow_resize();
            continue;
        }
        if (k.action != key_action::character) act_on(editor_put_batch());
        act_on(editor_key(k));
        refresh(refresh_scope::line_changes);
    }
}

void edit_line(std::string_view prompt, bool question_mark, screen_position prompt_start, int scrolls_at_prompt) {
    editor_start();
    view_start(line, prompt, question_mark, prompt_start, scrolls_at_prompt);
    if (console_output.keys_from_stream)
        edit_from_standard_input();
    else
        edit_from_keyboard();
    view_finish();
    // The redirected output holds the prompt and the entered text, in one write.
    const std::string_view text{reinterpret_cast<const char*>(line.text), static_cast<size_t>(line.length)};
    if (!output_on_screen()) write_text(text);
    if (console_output.printer_echo) {
        hand_out_console_output();  // before a printer that may block
        for (char c : text) write_printer_byte(static_cast<uint8_t>(c));
    }
}

}  // namespace

void console_input(std::string_view prompt, const item_type_list& items) {
    discard_accepted_values();
    const bool question_mark = !(items.options & entry_option_no_question_mark);
    for (;;) {
        const screen_position prompt_start = screen_cursor();
        const int scrolls_at_prompt = screen_scroll_count();
        write_text(prompt);
        if (question_mark) write_text("? ");
        edit_line(prompt, question_mark, prompt_start, scrolls_at_prompt);
        if (!(items.options & entry_option_no_line_end)) {
            // An editor's line buffer has put the line end after the typed line.
            if (console_output.typing_shown) line_end_shown_by_terminal();
            end_line();
            if (console_output.mode == console_mode::stream_with_echo) end_line_on_screen();
        }
        if (line_fits(line, items)) return;
        end_line();
        write_message(message_redo_from_start);
        end_line();
    }
}
