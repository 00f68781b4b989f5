// The entry's view on the screen: the prompt and the line as the screen
// shows them, kept in one record with the line the entry hands it, and
// drawn by one refresh. Keys, a resize, a pipe's reader and the function-key
// line all come to the refresh. Nothing here writes: what is drawn goes out
// when the entry hands the output out before it waits, in one write.
#pragma once
#include <cstdint>
#include <string_view>
#include "console_state.h"
#include "keys/line_editor.h"
#include "text_console/terminal.h"

// An entry of `line` begins: console output has just written `prompt` (and
// "? " when `question_mark`) from `prompt_start`, when the text window had
// scrolled `scrolls_at_prompt` times; the line starts at the screen cursor.
// The view reads the line (and takes its changes) until the entry ends.
void view_start(const entry_line_state& line, std::string_view prompt, bool question_mark, screen_position prompt_start,
                int scrolls_at_prompt);

// What a refresh draws beyond the line's changes since the last one.
enum class refresh_scope : uint8_t {
    line_changes,       // the line from its first changed character
    function_key_line,  // the function-key line as well (it was switched)
    everything,         // prompt, whole line and function-key line, from where the prompt starts
};
// The one refresh: lays out prompt and line from the view record, draws
// what `scope` asks for, and leaves the screen cursor on the line's cursor.
void refresh(refresh_scope scope);

// The terminal's cursor on the line's cursor, in `shape`, at the next hand-out.
void show_cursor(cursor_shape shape);

// The terminal has a new size: where the prompt now starts is worked out
// here, and everything is drawn again from there.
void view_follow_resize();
void view_toggle_function_key_line();
// Enter: the cursor hidden; a pipe's reader shows the line after it, so
// its copy takes the echo's place.
void view_finish();
