#include "keys/key_decoder.h"
#include "keys/cp437.h"

namespace {

// Modifier bits as terminals count them: parameter - 1.
constexpr uint8_t mod_shift = 1;
constexpr uint8_t mod_alt = 2;
constexpr uint8_t mod_ctrl = 4;
constexpr uint8_t mod_meta = 8;  // taken as Alt

enum class pc_key : uint8_t {
    none,
    up,
    down,
    left,
    right,
    home,
    end,
    page_up,
    page_down,
    insert,
    del,
    keypad_5,
    back_tab,
    pause,
    enter,
    function,  // with its number 1 to 20 (13 to 20: Shift+F-keys on some terminals)
};

struct named_key {
    pc_key id;
    uint8_t number;
    uint8_t forced_mods;
};

constexpr uint8_t esc = 0x1B;

// text_string: a string the terminal sends of its own or as a late answer
// (DCS ESC P, OSC ESC ], APC ESC _, PM ESC ^, SOS ESC X), dropped whole up
// to its end (ST = ESC \, or BEL) however long; string_escape: an Esc
// inside it. One that stalls ends at the Esc delay (key_decoder_timeout),
// so a string that never ends holds back no key typed after it.
// mouse_report: the three characters of an X10 or UTF-8 (1005) mouse
// report after its CSI M, dropped with it.
enum class stage : uint8_t { ground, escape, escape_escape, csi, csi_bracket, ss3, utf8, text_string, string_escape, mouse_report };

constexpr int max_params = 4;

struct decoder_state {
    stage at = stage::ground;
    uint8_t erase_byte = 0x7F;
    key_terminal terminal;
    bool after_cr = false;  // the byte before was a carriage return
    bool alt = false;  // an Esc came before the sequence or character
    uint8_t held = 0;  // Shift and Ctrl held, where the bytes do not say
    // Escape sequence in progress.
    int params[max_params] = {};
    int param_count = 0;
    bool collected = false;  // any byte after the introducer
    bool malformed = false;  // private markers, sub-parameters, intermediates, too many parameters
    uint8_t string_introducer = 0;  // P ] _ ^ or X
    // UTF-8 character in progress.
    char32_t code_point = 0;
    char32_t minimum = 0;
    int continuations_left = 0;
    // Mouse report in progress: characters still to come, and whether a
    // two-byte UTF-8 character (1005) has begun.
    int mouse_left = 0;
    bool mouse_lead = false;
};
decoder_state state;

decoded_key plain(key_action action, uint8_t character = 0) { return {{action, character}}; }

decoded_key request_only(keyboard_request r) { return {{}, false, true, r}; }

// Ctrl+Alt with the key of control code `c`: the keyboard requests, where
// the key table has one; 0 keys for the rest.
int ctrl_alt_key(uint8_t c, decoded_key* out) {
    switch (c) {
    case 0x03: out[0] = request_only(keyboard_request::break_request); return 1;  // Ctrl+Alt+C
    case 0x13: out[0] = request_only(keyboard_request::pause_request); return 1;  // Ctrl+Alt+S
    case 0x10:  // Ctrl+Alt+P: the toggle, and the key reaches the editor, which beeps
        out[0] = plain(key_action::beep);
        out[0].is_request = true;
        out[0].request = keyboard_request::printer_echo_toggle;
        return 1;
    default: return 0;
    }
}

// `CSI n ~` numbers, and the rxvt forms with $ ^ @ in place of ~.
named_key tilde_key(int n) {
    switch (n) {
    case 1: case 7: return {pc_key::home, 0, 0};
    case 2: return {pc_key::insert, 0, 0};
    case 3: return {pc_key::del, 0, 0};
    case 4: case 8: return {pc_key::end, 0, 0};
    case 5: return {pc_key::page_up, 0, 0};
    case 6: return {pc_key::page_down, 0, 0};
    case 11: case 12: case 13: case 14: case 15:
        return {pc_key::function, static_cast<uint8_t>(n - 10), 0};
    case 17: case 18: case 19: case 20: case 21:
        return {pc_key::function, static_cast<uint8_t>(n - 11), 0};
    case 23: case 24: case 25: case 26: return {pc_key::function, static_cast<uint8_t>(n - 12), 0};
    case 28: case 29: return {pc_key::function, static_cast<uint8_t>(n - 13), 0};
    case 31: case 32: case 33: case 34: return {pc_key::function, static_cast<uint8_t>(n - 14), 0};
    default: return {pc_key::none, 0, 0};
    }
}

// Final letters of CSI and SS3 sequences.
named_key letter_key(uint8_t final_byte, bool ss3) {
    switch (final_byte) {
    case 'A': return {pc_key::up, 0, 0};
    case 'B': return {pc_key::down, 0, 0};
    case 'C': return {pc_key::right, 0, 0};
    case 'D': return {pc_key::left, 0, 0};
    case 'H': return {pc_key::home, 0, 0};
    case 'F': return {pc_key::end, 0, 0};
    case 'E': return {pc_key::keypad_5, 0, 0};
    case 'P': return {pc_key::function, 1, 0};
    case 'Q': return {pc_key::function, 2, 0};
    case 'R': return {pc_key::function, 3, 0};
    case 'S': return {pc_key::function, 4, 0};
    default: break;
    }
    if (ss3) {
        switch (final_byte) {
        case 'M': return {pc_key::enter, 0, 0};
        // rxvt: Ctrl with the arrows
        case 'a': return {pc_key::up, 0, mod_ctrl};
        case 'b': return {pc_key::down, 0, mod_ctrl};
        case 'c': return {pc_key::right, 0, mod_ctrl};
        case 'd': return {pc_key::left, 0, mod_ctrl};
        default: return {pc_key::none, 0, 0};
        }
    }
    switch (final_byte) {
    case 'G': return {pc_key::keypad_5, 0, 0};  // Linux console
    case 'Z': return {pc_key::back_tab, 0, 0};
    // rxvt: Shift with the arrows
    case 'a': return {pc_key::up, 0, mod_shift};
    case 'b': return {pc_key::down, 0, mod_shift};
    case 'c': return {pc_key::right, 0, mod_shift};
    case 'd': return {pc_key::left, 0, mod_shift};
    default: return {pc_key::none, 0, 0};
    }
}

// The application keypad's characters (SS3 j to y, X).
int keypad_character(uint8_t final_byte) {
    if (final_byte >= 'j' && final_byte <= 'y') return "*+,-./0123456789"[final_byte - 'j'];
    if (final_byte == 'X') return '=';
    return -1;
}

decoded_key key_of_character(uint8_t c, bool alt) {
    if (alt) {
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        bool top_row = (c >= '0' && c <= '9') || c == '-' || c == '=';
        return plain(letter || top_row ? key_action::beep : key_action::ignored);
    }
    // Their codes double as the marker of the grey keys, so the PC drops them.
    if (c == 224 || c == 240 || c == 253) return plain(key_action::ignored);
    return plain(key_action::character, c);
}

decoded_key key_of_named(named_key n, uint8_t mods) {
    mods |= n.forced_mods | state.held;
    if (mods & mod_meta) mods |= mod_alt;
    bool alt = mods & mod_alt;
    bool ctrl = mods & mod_ctrl;
    switch (n.id) {
    case pc_key::none: return plain(key_action::ignored);
    case pc_key::function:
        if (n.number > 12 || mods != 0) return plain(key_action::beep);
        return plain(key_action::function_key, n.number);
    case pc_key::enter: return plain(alt ? key_action::ignored : key_action::enter);
    case pc_key::pause: return request_only(keyboard_request::pause_request);
    case pc_key::keypad_5: return plain(key_action::ignored);
    default: break;
    }
    // Shift does not change the grey keys; Alt with them is a key of its own
    // that the editor ignores.
    if (alt) return plain(key_action::ignored);
    switch (n.id) {
    case pc_key::up: case pc_key::down: return plain(ctrl ? key_action::ignored : key_action::beep);
    case pc_key::left: return plain(ctrl ? key_action::word_left : key_action::left);
    case pc_key::right: return plain(ctrl ? key_action::word_right : key_action::right);
    case pc_key::home: return plain(ctrl ? key_action::beep : key_action::home);
    case pc_key::end: return plain(ctrl ? key_action::delete_to_end : key_action::end);
    case pc_key::page_up: case pc_key::page_down: return plain(key_action::beep);
    case pc_key::insert: return ctrl ? plain(key_action::ignored) : decoded_key{insert_key};
    case pc_key::del: return plain(ctrl ? key_action::ignored : key_action::del);
    case pc_key::back_tab: return plain(ctrl ? key_action::ignored : key_action::beep);
    default: return plain(key_action::ignored);
    }
}

// A terminal modifier parameter as bits; -1 when it is none.
int modifier_bits(int parameter) {
    if (parameter <= 1) return 0;
    if (parameter > 16) return -1;
    return parameter - 1;
}

int emit(decoded_key k, decoded_key* out) {
    out[0] = k;
    return 1;
}

// The key of a complete CSI or SS3 sequence, or nothing for one we do not know.
int finish_sequence(uint8_t final_byte, bool ss3, decoded_key* out) {
    uint8_t alt = state.alt ? mod_alt : 0;
    state.at = stage::ground;
    state.alt = false;
    if (state.malformed) return 0;
    const int* p = state.params;
    int count = state.param_count;
    // X10 and UTF-8 (1005) mouse reports: CSI M and three characters that
    // are no keys.
    if (!ss3 && !state.collected && final_byte == 'M') {
        state.at = stage::mouse_report;
        state.mouse_left = 3;
        state.mouse_lead = false;
        return 0;
    }
    if (!ss3 && (final_byte == '~' || final_byte == '$' || final_byte == '^' || final_byte == '@')) {
        if (count == 0 || (final_byte != '~' && count != 1) || count > 2) return 0;
        named_key n = tilde_key(p[0]);
        if (n.id == pc_key::none) return 0;
        int mods = 0;
        if (final_byte == '$') mods = mod_shift;
        if (final_byte == '^') mods = mod_ctrl;
        if (final_byte == '@') mods = mod_ctrl | mod_shift;
        if (count == 2) mods = modifier_bits(p[1]);
        if (mods < 0) return 0;
        return emit(key_of_named(n, static_cast<uint8_t>(mods | alt)), out);
    }
    if (ss3 && count == 0) {
        int c = keypad_character(final_byte);
        if (c >= 0) return emit(key_of_character(static_cast<uint8_t>(c), alt != 0), out);
    }
    // The Linux console's Pause key; st's Delete, Insert and Ctrl+End
    // outside keypad application mode.
    if (!ss3 && count == 0 && final_byte == 'P')
        return emit(key_of_named({state.terminal.linux_console ? pc_key::pause : pc_key::del, 0, 0}, alt), out);
    if (!ss3 && count == 1 && p[0] == 4 && final_byte == 'h') return emit(key_of_named({pc_key::insert, 0, 0}, alt), out);
    if (!ss3 && count == 0 && final_byte == 'J') return emit(key_of_named({pc_key::end, 0, mod_ctrl}, alt), out);
    named_key n = letter_key(final_byte, ss3);
    if (n.id == pc_key::none || count > 2 || (count == 2 && p[0] > 1)) return 0;
    int mods = count == 0 ? 0 : modifier_bits(p[count - 1]);
    if (mods < 0) return 0;
    return emit(key_of_named(n, static_cast<uint8_t>(mods | alt)), out);
}

void begin_sequence(stage s) {
    state.at = s;
    for (int& p : state.params) p = 0;
    state.param_count = 0;
    state.collected = false;
    state.malformed = false;
}

int ground_byte(uint8_t b, decoded_key* out);

// After one Esc: Alt with the key that follows.
int escape_byte(uint8_t b, decoded_key* out) {
    state.at = stage::ground;
    state.alt = false;
    switch (b) {
    case '[': begin_sequence(stage::csi); return 0;
    case 'O': begin_sequence(stage::ss3); return 0;
    case 'P': case ']': case '_': case '^': case 'X':  // Alt with it, unless more follows at once
        begin_sequence(stage::text_string);
        state.string_introducer = b;
        return 0;
    case esc:
        if (!state.terminal.multiplexer) {
            state.at = stage::escape_escape;
            return 0;
        }
        state.at = stage::escape;  // the first was the Esc key
        return emit(plain(key_action::clear), out);
    case 0x03: case 0x13: case 0x10: return ctrl_alt_key(b, out);
    default: break;
    }
    // A multiplexer holds a lone Esc and sends it with the next key: Esc,
    // then that key. Alt with a key arrives the same way and means the same.
    if (state.terminal.multiplexer) {
        out[0] = plain(key_action::clear);
        return 1 + ground_byte(b, out + 1);
    }
    if (b < 0x20 || b == 0x7F) return emit(plain(key_action::ignored), out);
    if (b < 0x80) return emit(key_of_character(b, true), out);
    state.alt = true;  // Alt with a typed character
    return ground_byte(b, out);
}

int sequence_byte(uint8_t b, bool ss3, decoded_key* out) {
    if (b >= 0x40 && b <= 0x7E) {
        if (!ss3 && !state.collected && b == '[') {
            state.at = stage::csi_bracket;
            return 0;
        }
        return finish_sequence(b, ss3, out);
    }
    if (b >= '0' && b <= '9') {
        if (state.param_count == 0) state.param_count = 1;
        int& v = state.params[state.param_count - 1];
        if (v < 10000) v = v * 10 + (b - '0');
        state.collected = true;
        return 0;
    }
    if (b == ';') {
        if (state.param_count == 0) state.param_count = 1;
        if (state.param_count == max_params) state.malformed = true;
        else state.params[state.param_count++] = 0;
        state.collected = true;
        return 0;
    }
    if (b == '$' && !ss3 && !state.malformed && state.param_count > 0) return finish_sequence(b, ss3, out);
    if (b >= 0x20 && b <= 0x3F) {  // private markers, sub-parameters, intermediates
        state.malformed = true;
        state.collected = true;
        return 0;
    }
    // A byte that cannot stand in a sequence: the sequence so far is dropped
    // (a bare introducer was Alt with [ or O), and the byte starts anew.
    int n = 0;
    if (!state.collected) n = emit(key_of_character(ss3 ? 'O' : '[', true), out);
    state.at = stage::ground;
    state.alt = false;
    return n + ground_byte(b, out + n);
}

int ground_byte(uint8_t b, decoded_key* out) {
    bool alt = state.alt;
    state.alt = false;
    if (b == esc) {
        state.at = stage::escape;
        return 0;
    }
    // Ctrl+Backspace where the keymap sends it as Ctrl+H (the Linux console):
    // character 127, as on the PC. Ctrl+H itself cannot be told from it.
    if (b == 0x08 && b != state.erase_byte && (state.held & mod_ctrl) && !alt)
        return emit(plain(key_action::character, 0x7F), out);
    if (b == state.erase_byte || b == 0x08) return emit(plain(alt ? key_action::ignored : key_action::backspace), out);
    if (b == '\t' && (state.held & mod_shift)) return emit(key_of_named({pc_key::back_tab, 0, 0}, alt ? mod_alt : 0), out);
    // A line feed is keypad Enter on some terminals and cannot be told from
    // Ctrl+J: it ends the entry, except as the second half of CR LF.
    if (b == 0x0A) return state.after_cr ? 0 : emit(plain(alt ? key_action::ignored : key_action::enter), out);
    // 127 that is not the erase character is Ctrl+Backspace, entered as a character.
    if (b == 0x7F) return emit(plain(key_action::character, b), out);
    if (b < 0x20) return emit({key_of_control_character(b)}, out);
    if (b < 0x80) return emit(key_of_character(b, alt), out);
    // xterm's own Alt (eightBitInput) sets the high bit: a C1 byte is Ctrl+Alt
    // with a control key. The terminal's answers never come as C1 controls,
    // since the terminal is never asked for 8-bit ones.
    if (b < 0xA0) return ctrl_alt_key(b & 0x1F, out);
    // UTF-8: C2-DF, E0-EF and F0-F4 begin a character; other bytes are dropped.
    if (b >= 0xC2 && b <= 0xDF) {
        state.code_point = b & 0x1F;
        state.continuations_left = 1;
        state.minimum = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        state.code_point = b & 0x0F;
        state.continuations_left = 2;
        state.minimum = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        state.code_point = b & 0x07;
        state.continuations_left = 3;
        state.minimum = 0x10000;
    } else {
        return 0;
    }
    state.alt = alt;
    state.at = stage::utf8;
    return 0;
}

int utf8_byte(uint8_t b, decoded_key* out) {
    if ((b & 0xC0) != 0x80) {
        state.alt = false;
        state.at = stage::ground;
        return ground_byte(b, out);
    }
    state.code_point = (state.code_point << 6) | (b & 0x3F);
    if (--state.continuations_left > 0) return 0;
    state.at = stage::ground;
    bool alt = state.alt;
    state.alt = false;
    char32_t c = state.code_point;
    if (c < state.minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    // xterm's own Alt in a UTF-8 locale: the C1 code point, Ctrl+Alt as above.
    if (c < 0xA0) return ctrl_alt_key(static_cast<uint8_t>(c & 0x1F), out);
    int byte = cp437_byte(c);
    if (byte < 0) return 0;
    if (alt) return emit(plain(key_action::ignored), out);
    // A typed symbol of a control code enters that symbol; it is not the control key.
    if (byte < 0x20 || byte == 0x7F) return emit(plain(key_action::character, static_cast<uint8_t>(byte)), out);
    return emit(key_of_character(static_cast<uint8_t>(byte), false), out);
}

int decode_byte(uint8_t b, decoded_key* out) {
    switch (state.at) {
    case stage::ground: return ground_byte(b, out);
    case stage::escape: return escape_byte(b, out);
    case stage::escape_escape:
        if (b == '[' || b == 'O') {
            begin_sequence(b == '[' ? stage::csi : stage::ss3);
            state.alt = true;
            return 0;
        }
        // The first Esc was the Esc key; the second is Alt with this byte.
        out[0] = plain(key_action::clear);
        return 1 + escape_byte(b, out + 1);
    case stage::csi: return sequence_byte(b, false, out);
    case stage::ss3: return sequence_byte(b, true, out);
    case stage::csi_bracket: {
        state.at = stage::ground;
        bool alt = state.alt;
        state.alt = false;
        if (b >= 'A' && b <= 'E')  // Linux console F1 to F5
            return emit(key_of_named({pc_key::function, static_cast<uint8_t>(b - 'A' + 1), 0}, alt ? mod_alt : 0), out);
        if (b >= 0x20 && b <= 0x7E) return 0;
        return ground_byte(b, out);
    }
    case stage::utf8: return utf8_byte(b, out);
    case stage::mouse_report:
        // A byte, or a two-byte UTF-8 character (1005), per coordinate; a
        // lead byte not followed by its continuation was a raw byte of its own.
        if (state.mouse_lead && (b & 0xC0) == 0x80) {
            state.mouse_lead = false;
        } else {
            if (state.mouse_lead && --state.mouse_left == 0) {
                state.at = stage::ground;
                return ground_byte(b, out);
            }
            state.mouse_lead = b >= 0xC2 && b <= 0xDF;
            if (state.mouse_lead) return 0;
        }
        if (--state.mouse_left == 0) state.at = stage::ground;
        return 0;
    case stage::text_string:
        state.collected = true;
        if (b == esc) state.at = stage::string_escape;
        else if (b == 0x07) state.at = stage::ground;  // its end: dropped whole
        return 0;
    case stage::string_escape:
        if (b == '\\') {  // its end: dropped whole
            state.at = stage::ground;
            return 0;
        }
        state.at = stage::escape;  // the string broken off: the Esc starts anew
        return escape_byte(b, out);
    }
    return 0;
}

int end_partial(decoded_key* out) {
    stage at = state.at;
    bool collected = state.collected;
    bool alt_before = state.alt;
    state.at = stage::ground;
    state.alt = false;
    switch (at) {
    case stage::escape: return emit(plain(key_action::clear), out);
    case stage::escape_escape:
        out[0] = plain(key_action::clear);
        out[1] = plain(key_action::clear);
        return 2;
    case stage::csi:
    case stage::ss3:
        if (collected || alt_before) return 0;
        return emit(key_of_character(at == stage::ss3 ? 'O' : '[', true), out);
    case stage::text_string:
        if (collected) return 0;
        if (!state.terminal.multiplexer) return emit(key_of_character(state.string_introducer, true), out);
        out[0] = plain(key_action::clear);
        out[1] = key_of_character(state.string_introducer, false);
        return 2;
    case stage::string_escape: return 0;  // a string that stalled with an Esc: dropped too
    default: return 0;
    }
}

}  // namespace

void key_decoder_start(uint8_t erase_byte, key_terminal terminal) {
    state = decoder_state{};
    state.terminal = terminal;
    if (erase_byte != 0 && (erase_byte < 0x20 || erase_byte == 0x7F)) state.erase_byte = erase_byte;
}

int key_decoder_byte(uint8_t b, decoded_key* out) {
    state.after_cr = state.after_cr && state.at == stage::ground;
    const bool cr = b == 0x0D && state.at == stage::ground;
    const int n = decode_byte(b, out);
    state.after_cr = cr;
    return n;
}

int key_decoder_timeout(decoded_key* out) {
    state.after_cr = false;
    return end_partial(out);
}

bool key_decoder_partial() { return state.at != stage::ground; }

void key_decoder_modifiers_held(bool shift, bool ctrl) {
    state.held = static_cast<uint8_t>((shift ? mod_shift : 0) | (ctrl ? mod_ctrl : 0));
}
