// The bytes a terminal sends for keys, turned into PC keys: character codes,
// cursor, editing and function keys with Shift, Ctrl and Alt, and the
// keyboard requests. Pure: bytes in, keys out; the reader feeds it byte by
// byte and tells it when nothing followed a partial sequence.
#pragma once
#include <cstdint>
#include "keys/keys.h"
#include "base/keyboard_requests.h"

struct decoded_key {
    key k;
    bool to_queue = true;        // false: a keyboard request that no one reads as a key
    bool is_request = false;
    keyboard_request request = keyboard_request::break_request;
};

// The Ins key, told apart from Ctrl+R by the PC's scan code of Ins.
constexpr key insert_key{key_action::toggle_mode, 0x52};

// The most keys one byte (or one timeout) can complete.
constexpr int decoded_keys_at_most = 2;

// What tells terminals' keys apart where their bytes collide.
struct key_terminal {
    bool linux_console = false;  // CSI P is its Pause key (elsewhere Delete)
    bool multiplexer = false;    // tmux, screen: Esc comes glued to the next key
};

// Forgets any partial sequence. `erase_byte` is the terminal's erase
// character (Backspace); a value that is not a control code means 127.
void key_decoder_start(uint8_t erase_byte, key_terminal terminal = {});

// Takes one byte; stores the keys it completes in `out` and returns how many.
int key_decoder_byte(uint8_t b, decoded_key* out);

// Nothing followed within the Esc delay: a partial sequence ends here (a lone
// Esc is the Esc key; a partial escape sequence is dropped whole).
int key_decoder_timeout(decoded_key* out);

// A partial sequence waits for more bytes.
bool key_decoder_partial();

// Shift and Ctrl as the keyboard holds them while the next bytes are
// decoded, for a terminal whose keys do not carry them (the Linux console's
// keymap sends Left and Ctrl+Left alike): they join the modifiers of the
// grey keys, Tab, Backspace and the function keys.
void key_decoder_modifiers_held(bool shift, bool ctrl);
