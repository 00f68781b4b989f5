// The line editor as a model: the entry line, its cursor and mode, and the
// key actions. Views (redirected input, the terminal) drive it with keys and
// redraw from the change it records.
#pragma once
#include <cstdint>
#include "keys/keys.h"

constexpr int entry_line_capacity = 255;
constexpr int echo_batch_capacity = 16;

struct entry_line_state {
    uint8_t text[entry_line_capacity + 1];  // NUL directly behind the last character
    int length;
    int cursor;
    bool insert_mode;
    bool done;
    uint8_t batch[echo_batch_capacity];
    int batch_length;
    // Changes since the view last took them: lowest index whose character
    // changed, and the longest length the line had meanwhile.
    int first_changed;
    int longest_length;
    bool changed;
};
extern entry_line_state entry_line;

enum class editor_effect : uint8_t { none, beep, break_requested, function_key_line };

void editor_start();                  // empty line, overwrite mode, done off
// Characters collect in the echo batch, which is put into the line when it
// is full. Any other key puts the batch in first; a view that wants the
// batch's beep apart from the key's own effect calls editor_put_batch
// before (otherwise the batch's beep is reported only when the key has no
// effect of its own). A character code 0 is entered as 254: the line never
// holds a NUL.
editor_effect editor_key(key k);
editor_effect editor_put_batch();     // the batch into the line (call when no key waits)
void editor_take_change();            // the view has redrawn: forget the change
void editor_mark_all_changed();       // the view lost its picture: the whole line counts as changed
