#include "keys/keys.h"

namespace {

using enum key_action;

// Control characters 0 to 31; `character` means the code is entered as it is.
constexpr key_action control_actions[32] = {
    beep,               // Ctrl+2 (Ctrl+@); byte 0 of redirected input differs
    character,          // Ctrl+A
    word_left,          // Ctrl+B
    break_key,          // Ctrl+C
    character,          // Ctrl+D
    delete_to_end,      // Ctrl+E
    word_right,         // Ctrl+F
    beep,               // Ctrl+G
    backspace,          // Ctrl+H
    tab,                // Ctrl+I
    line_feed,          // Ctrl+J
    home,               // Ctrl+K
    beep,               // Ctrl+L
    enter,              // Ctrl+M
    end,                // Ctrl+N
    character,          // Ctrl+O
    character,          // Ctrl+P
    character,          // Ctrl+Q
    toggle_mode,        // Ctrl+R
    character,          // Ctrl+S
    function_key_line,  // Ctrl+T
    clear,              // Ctrl+U
    character,          // Ctrl+V
    character,          // Ctrl+W
    character,          // Ctrl+X
    character,          // Ctrl+Y
    character,          // Ctrl+Z
    clear,              // Esc
    right,              // Ctrl+backslash
    left,               // Ctrl+]
    beep,               // Ctrl+^
    beep,               // Ctrl+_
};

}  // namespace

key key_of_control_character(uint8_t c) {
    if (c == 127) return {backspace, 0};  // what a terminal's Backspace key sends
    if (c >= 32) return {character, c};
    const key_action action = control_actions[c];
    return {action, action == character ? c : uint8_t{0}};
}

key key_of_input_byte(uint8_t b) {
    if (b == 0) return {character, 254};
    if (b >= 32) return {character, b};
    return key_of_control_character(b);
}
