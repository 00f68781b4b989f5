// What a key does in the line editor, shared by redirected input and the
// terminal's key decoder.
#pragma once
#include <cstdint>

enum class key_action : uint8_t {
    ignored,              // no effect, no beep
    character,            // enter `character` at the cursor
    enter,
    backspace,
    del,
    left,
    right,
    home,
    end,
    word_left,
    word_right,
    delete_to_end,
    clear,
    toggle_mode,
    tab,
    line_feed,            // ignored, but switches to overwrite
    function_key_line,    // Ctrl+T
    break_key,            // Ctrl+C
    beep,
    function_key,         // F1 to F12: enters its assigned text (empty)
    screen_resized,       // not a key: the terminal changed its size while the entry waited
};

struct key {
    key_action action = key_action::ignored;
    uint8_t character = 0;  // for key_action::character; function key number for function_key
};

// The key that byte `b` of redirected standard input stands for: 32 to 255
// are characters (all of them: a byte stream has no grey-key markers), 0 to
// 31 the control characters of the keyboard, 0 the character 254.
key key_of_input_byte(uint8_t b);

// The key that control character `c` (0 to 31, Ctrl+letter and friends)
// stands for on the keyboard; the terminal's key decoder uses it as well.
// 127 is Backspace there: a terminal's Backspace key sends it.
key key_of_control_character(uint8_t c);
