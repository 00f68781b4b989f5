/*
 * Edits one entry line held in a single shared state. Character keys collect in a batch that goes
 * into the text as a unit when it is full or when a key of another kind arrives, and that other
 * key then acts on the updated line. Each edit also widens a record of what changed, which stays
 * until editor_take_change resets it. editor_start comes before the first key of a line.
 */
#include "keys/line_editor.h"
#include <algorithm>
#include <cstring>

entry_line_state entry_line;

namespace {

entry_line_state& line = entry_line;

// Word characters for word left/right: 0-9, A-Z, a-z.
bool is_word_character(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void set_length(int length) {
    // A full line puts its terminator at text[entry_line_capacity]. longest_length only grows
    // here: cutting 10 characters to 7 leaves it at 10, so the vacated tail is still known.
    line.length = length;
    line.text[length] = 0;
    line.longest_length = std::max(line.longest_length, length);
}

void note_change(int from) {
    // An old first_changed counts only while changed is set; edits at 9 and then 4 give 4.
    line.first_changed = line.changed ? std::min(line.first_changed, from) : from;
    line.changed = true;
}

// Puts n characters in at the cursor in the current mode; false (and the
// line unchanged) when the result would not fit.
bool put_characters(const uint8_t* characters, int n) {
    // An empty batch must not mark the line as changed.
    if (n == 0) return true;
    const int at = line.cursor;
    if (line.insert_mode) {
        if (line.length + n > entry_line_capacity) return false;
        std::memmove(line.text + at + n, line.text + at, static_cast<size_t>(line.length - at));
        std::memcpy(line.text + at, characters, static_cast<size_t>(n));
        set_length(line.length + n);
    } else {
        // Overwriting lengthens the line only past its end: length 10, cursor 8 and 5 characters
        // give 13.
        const int new_length = std::max(line.length, at + n);
        if (new_length > entry_line_capacity) return false;
        std::memcpy(line.text + at, characters, static_cast<size_t>(n));
        set_length(new_length);
    }
    note_change(at);
    line.cursor = at + n;
    return true;
}

// Needs from + count <= length, or the size passed to memmove wraps. The cursor is left to the
// caller.
void erase(int from, int count) {
    std::memmove(line.text + from, line.text + from + count,
                 static_cast<size_t>(line.length - from - count));
    set_length(line.length - count);
    note_change(from);
}

// Passes the rest of the word, then the gap: in "ab, cd" 0 goes to 4.
int word_right_from(int i) {
    while (i < line.length && is_word_character(line.text[i])) ++i;
    while (i < line.length && !is_word_character(line.text[i])) ++i;
    return i;
}

// Passes the gap first, then the word, so 4 in "ab, cd" goes to 0.
int word_left_from(int i) {
    while (i > 0 && !is_word_character(line.text[i - 1])) --i;
    while (i > 0 && is_word_character(line.text[i - 1])) --i;
    return i;
}

bool switches_to_overwrite(key_action action) {
    using enum key_action;
    switch (action) {
    case enter: case left: case right: case home: case end: case word_left:
    case word_right: case delete_to_end: case clear: case line_feed: case break_key:
        return true;
    default:
        return false;
    }
}

editor_effect refused_unless(bool fitted) {
    return fitted ? editor_effect::none : editor_effect::beep;
}

editor_effect handle(key k) {
    using enum key_action;
    // toggle_mode is not among these keys; clearing the mode first would make it always turn
    // insert on.
    if (switches_to_overwrite(k.action)) line.insert_mode = false;
    switch (k.action) {
    case enter:
        line.cursor = line.length;
        line.done = true;
        return editor_effect::none;
    case backspace:
        if (line.cursor > 0) {
            --line.cursor;
            erase(line.cursor, 1);
        } else if (line.length > 0) {
            // At the line's start backspace removes the character under the cursor instead.
            erase(0, 1);
        }
        return editor_effect::none;
    case del:
        if (line.cursor < line.length) erase(line.cursor, 1);
        return editor_effect::none;
    case left:
        if (line.cursor > 0) --line.cursor;
        return editor_effect::none;
    case right:
        if (line.cursor < line.length) {
            ++line.cursor;
            return editor_effect::none;
        } else {
            const uint8_t blank = ' ';
            // Right at the end of the line lengthens it by a blank, or beeps when it is full.
            return refused_unless(put_characters(&blank, 1));
        }
    case home:
        line.cursor = 0;
        return editor_effect::none;
    case end:
        line.cursor = line.length;
        return editor_effect::none;
    case word_left:
        line.cursor = word_left_from(line.cursor);
        return editor_effect::none;
    case word_right:
        line.cursor = word_right_from(line.cursor);
        return editor_effect::none;
    case delete_to_end:
        if (line.cursor < line.length) erase(line.cursor, line.length - line.cursor);
        return editor_effect::none;
    case clear:
        if (line.length > 0) erase(0, line.length);
        line.cursor = 0;
        return editor_effect::none;
    case toggle_mode:
        line.insert_mode = !line.insert_mode;
        return editor_effect::none;
    case tab: {
        const uint8_t blanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
        // Blanks up to the next multiple of 8: 6 from column 10, 8 from column 8. In overwrite
        // mode they replace text.
        return refused_unless(put_characters(blanks, 8 - line.cursor % 8));
    }
    case function_key_line:
        return editor_effect::function_key_line;
    case break_key:
        line.cursor = line.length;
        return editor_effect::break_requested;
    case beep:
        return editor_effect::beep;
    case character:      // handled by editor_key
    case line_feed:      // its whole effect is the switch to overwrite
    case function_key:   // no key has a text
    case screen_resized: // the view's business
    case ignored:
        return editor_effect::none;
    }
    return editor_effect::none;
}

}  // namespace

void editor_mark_all_changed() {
    line.changed = true;
    line.first_changed = 0;
    if (line.longest_length < line.length) line.longest_length = line.length;
}

void editor_start() {
    line.length = 0;
    line.cursor = 0;
    line.text[0] = 0;
    line.insert_mode = false;
    line.done = false;
    line.batch_length = 0;
    line.first_changed = 0;
    line.longest_length = 0;
    line.changed = false;
}

editor_effect editor_key(key k) {
    if (k.action == key_action::character) {
        // A stored 0 would read as the terminator. The index stays in range because a full batch
        // is emptied at once.
        line.batch[line.batch_length++] = k.character == 0 ? uint8_t{254} : k.character;
        return line.batch_length == echo_batch_capacity ? editor_put_batch() : editor_effect::none;
    }
    // Pending characters go in first, at the cursor and in the mode they were typed under.
    const editor_effect batch_effect = editor_put_batch();
    const editor_effect effect = handle(k);
    // The key's own effect hides a beep from the batch.
    return effect == editor_effect::none ? batch_effect : effect;
}

editor_effect editor_put_batch() {
    const int n = line.batch_length;
    // Emptied before the attempt, so a batch that does not fit is dropped whole.
    line.batch_length = 0;
    return refused_unless(put_characters(line.batch, n));
}

void editor_take_change() {
    line.changed = false;
    line.first_changed = line.length;
    // The present length becomes the baseline for noticing later shortening.
    line.longest_length = line.length;
}
