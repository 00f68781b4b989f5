/*
 * Feeds terminal byte streams to the key decoder and compares the keys that come out with expected
 * text. describe() turns one decoded key into a short word and append() joins the words, so that
 * decode() can play a whole burst and return one string; check_table() does this for the rows of a
 * table. The decoder keeps its state behind free functions, so a run begins with
 * key_decoder_start(), takes the bytes one at a time and, where the Esc delay matters, ends with
 * key_decoder_timeout(). Tests that must act between two bytes, or before the first, call these
 * functions themselves.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <string_view>
#include "keys/key_decoder.h"

namespace {

// The tables' expected strings are written in this notation, so a word changed here must be
// changed in the rows too. An ignored key still gives "-", which keeps a key that was recognised
// but does nothing apart from input that gives no key at all, an empty string.
std::string describe(const decoded_key& d) {
    std::string request;
    if (d.is_request) {
        switch (d.request) {
        case keyboard_request::break_request: request = "break-request"; break;
        case keyboard_request::pause_request: request = "pause"; break;
        case keyboard_request::printer_echo_toggle: request = "printer"; break;
        }
        // A request that queues no key ends here and k is not looked at. With to_queue set both
        // halves are shown: ESC 0x10 gives "printer+beep".
        if (!d.to_queue) return request;
        request += "+";
    }
    const key& k = d.k;
    char text[16];
    switch (k.action) {
    case key_action::ignored: return request + "-";
    case key_action::character: std::snprintf(text, sizeof text, "c%02X", k.character); return request + text;
    case key_action::function_key: return request + "F" + std::to_string(k.character);
    // Two keys share this action and differ in the character alone: Insert gives "ins", control
    // code 0x12 gives "toggle".
    case key_action::toggle_mode: return request + (k.character == insert_key.character ? "ins" : "toggle");
    case key_action::enter: return request + "enter";
    case key_action::backspace: return request + "backspace";
    case key_action::del: return request + "del";
    case key_action::left: return request + "left";
    case key_action::right: return request + "right";
    case key_action::home: return request + "home";
    case key_action::end: return request + "end";
    case key_action::word_left: return request + "word-left";
    case key_action::word_right: return request + "word-right";
    case key_action::delete_to_end: return request + "del-to-end";
    case key_action::clear: return request + "clear";
    case key_action::tab: return request + "tab";
    case key_action::line_feed: return request + "line-feed";
    case key_action::function_key_line: return request + "key-line";
    case key_action::break_key: return request + "break";
    case key_action::beep: return request + "beep";
    case key_action::screen_resized: return request + "resized";
    }
    return "?";
}

// n is the decoder's return value, the number of entries it filled. With 0 nothing is added, not
// even a space, so a byte in the middle of a sequence leaves no trace in the text.
void append(std::string& out, const decoded_key* keys, int n) {
    for (int i = 0; i < n; ++i) {
        if (!out.empty()) out += ' ';
        out += describe(keys[i]);
    }
}

// Feeds `bytes` as they would arrive in one burst; the Esc delay passes at the end.
std::string decode(std::string_view bytes, uint8_t erase_byte = 0x7F, key_terminal terminal = {}) {
    key_decoder_start(erase_byte, terminal);
    std::string out;
    decoded_key keys[decoded_keys_at_most];
    // The decoder call is an argument, so it has filled keys before append() reads them, and the
    // same array can serve the next byte.
    for (char c : bytes) append(out, keys, key_decoder_byte(static_cast<uint8_t>(c), keys));
    // Settles what the bytes alone leave open: a lone 0x1B is held until here and then becomes
    // "clear". Whatever was pending, nothing may be left over afterwards.
    append(out, keys, key_decoder_timeout(keys));
    EXPECT_FALSE(key_decoder_partial());
    return out;
}

struct decoder_case {
    // A label for the failure message; decoding depends on the key_terminal given to
    // check_table(), not on this text.
    const char* terminal;
    // A plain literal is taken up to its first zero byte, so a row that contains \x00 needs the sv
    // suffix to keep its full length.
    std::string_view bytes;
    const char* keys;
};

// Each row starts the decoder afresh through decode(), so rows do not depend on their order. One
// call has one terminal for all its rows.
void check_table(const decoder_case* cases, size_t count, key_terminal terminal = {}) {
    for (size_t i = 0; i < count; ++i) {
        std::string shown;
        for (char c : cases[i].bytes) {
            char hex[8];
            // Where char is signed, 0xC3 without the cast would be widened to a negative int and
            // printed as FFFFFFC3, cut off by the buffer. With it the text is four characters and
            // the terminating zero.
            std::snprintf(hex, sizeof hex, "\\x%02X", uint8_t(c));
            shown += (c >= 0x20 && c < 0x7F) ? std::string(1, c) : std::string(hex);
        }
        EXPECT_EQ(decode(cases[i].bytes, 0x7F, terminal), cases[i].keys) << cases[i].terminal << ": " << shown;
    }
}

using namespace std::string_view_literals;

TEST(KeyDecoder, CursorAndEditingKeys) {
    // In the keypad row the final letter less 0x40 is the character: p (0x70) gives 0x30 and k
    // (0x6B) gives 0x2B. X is the exception, giving 0x3D.
    const decoder_case cases[] = {
        {"xterm", "\x1b[A", "beep"},          {"xterm", "\x1b[B", "beep"},
        {"xterm", "\x1b[C", "right"},         {"xterm", "\x1b[D", "left"},
        {"xterm app", "\x1bOA", "beep"},      {"xterm app", "\x1bOD", "left"},
        {"xterm", "\x1b[H", "home"},          {"xterm", "\x1b[F", "end"},
        {"xterm app", "\x1bOH", "home"},      {"xterm app", "\x1bOF", "end"},
        {"xterm", "\x1b[2~", "ins"},          {"xterm", "\x1b[3~", "del"},
        {"xterm", "\x1b[5~", "beep"},         {"xterm", "\x1b[6~", "beep"},
        {"xterm", "\x1b[Z", "beep"},          {"xterm", "\x1b[E", "-"},
        {"tmux", "\x1b[1~", "home"},          {"tmux", "\x1b[4~", "end"},
        {"linux", "\x1b[G", "-"},             {"rxvt", "\x1b[7~", "home"},
        {"rxvt", "\x1b[8~", "end"},           {"keypad", "\x1bOM", "enter"},
        {"keypad", "\x1bOp\x1bOy\x1bOk\x1bOX", "c30 c39 c2B c3D"},
    };
    check_table(cases, std::size(cases));
}

TEST(KeyDecoder, ModifiedKeys) {
    // In xterm's form the last parameter is 1 plus Shift 1, Alt 2, Ctrl 4 and Meta 8. So 1;5D is
    // Ctrl+Left, a word left; 1;6C is Ctrl+Shift+Right and still moves a word; 1;3D is Alt+Left
    // and is ignored. rxvt changes the final byte instead: $ for Shift, ^ for Ctrl, @ for both,
    // and an extra Esc in front for Alt.
    const decoder_case cases[] = {
        {"xterm", "\x1b[1;5D", "word-left"},    {"xterm", "\x1b[1;5C", "word-right"},
        {"xterm", "\x1b[1;5H", "beep"},         {"xterm", "\x1b[1;5F", "del-to-end"},
        {"xterm", "\x1b[1;5A", "-"},            {"xterm", "\x1b[1;5B", "-"},
        {"xterm", "\x1b[1;2D", "left"},         {"xterm", "\x1b[1;2H", "home"},
        {"xterm", "\x1b[1;3D", "-"},            {"xterm", "\x1b[1;9C", "-"},
        {"xterm", "\x1b[1;6C", "word-right"},   {"xterm", "\x1b[5;5~", "beep"},
        {"xterm", "\x1b[6;5~", "beep"},         {"xterm", "\x1b[5;3~", "-"},
        {"xterm", "\x1b[3;5~", "-"},            {"xterm", "\x1b[2;5~", "-"},
        {"xterm", "\x1b[3;2~", "del"},          {"xterm", "\x1b[1;3Z", "-"},
        {"old xterm", "\x1b[5D", "word-left"},  {"old xterm", "\x1bO5C", "word-right"},
        {"rxvt", "\x1bOd", "word-left"},        {"rxvt", "\x1bOc", "word-right"},
        {"rxvt", "\x1bOa", "-"},                {"rxvt", "\x1b[d", "left"},
        {"rxvt", "\x1b[b", "beep"},             {"rxvt", "\x1b[7^", "beep"},
        {"rxvt", "\x1b[8^", "del-to-end"},      {"rxvt", "\x1b[2$", "ins"},
        {"rxvt", "\x1b[3^", "-"},               {"rxvt", "\x1b[2@", "-"},
        {"rxvt", "\x1b\x1b[A", "-"},            {"rxvt", "\x1b\x1b[D", "-"},
        {"rxvt", "\x1b\x1bOP", "beep"},
    };
    check_table(cases, std::size(cases));
}

// The Linux console's keymap sends the plain keys' bytes with Ctrl and
// Shift; the reader tells the decoder which are held. (held, bytes, keys)
TEST(KeyDecoder, ModifiersHeldWhereTheBytesDoNotSayThem) {
    const struct {
        const char* held;
        std::string_view bytes;
        const char* keys;
    } cases[] = {
        {"ctrl", "\x1b[D\x1b[C", "word-left word-right"},
        {"ctrl", "\x1b[1~\x1b[4~", "beep del-to-end"},
        {"ctrl", "\x1b[A\x1b[B", "- -"},
        {"ctrl", "\x08", "c7F"},                // Ctrl+Backspace, sent as Ctrl+H
        {"ctrl", "\x7F", "backspace"},          // the erase character stays Backspace
        {"ctrl", "\x1b[[A", "beep"},            // Ctrl+F1
        {"shift", "\x1b[23~", "beep"},          // Shift+F1, sent as F11
        {"shift", "\t", "beep"},                // Shift+Tab
        {"shift", "\x1b[D\x1b[1~", "left home"},  // Shift does not change the grey keys
        {"shift", "a1", "c61 c31"},              // nor characters
        {"none", "\x1b[D\t\x08", "left tab backspace"},
    };
    for (const auto& c : cases) {
        key_decoder_start(0x7F, {.linux_console = true});
        // Has to come between the start and the first byte, where decode() offers no place, hence
        // the loop written out here. "none" matches neither word and leaves both modifiers off.
        key_decoder_modifiers_held(std::string_view(c.held) == "shift", std::string_view(c.held) == "ctrl");
        std::string out;
        decoded_key keys[decoded_keys_at_most];
        for (char b : c.bytes) append(out, keys, key_decoder_byte(static_cast<uint8_t>(b), keys));
        append(out, keys, key_decoder_timeout(keys));
        // The first byte is left out of the message, since it is often Esc. For a one-byte row the
        // rest is empty; a row with no bytes would make substr throw.
        EXPECT_EQ(out, c.keys) << c.held << " " << c.bytes.substr(1);
    }
}

TEST(KeyDecoder, FunctionKeys) {
    // The numbers have gaps: 15 is F5 but 17 is F6, and 21 is F10 but 23 is F11. A function key
    // with a modifier beeps whichever form reports it. CSI 23~ is F11 here because no Shift was
    // reported as held.
    const decoder_case cases[] = {
        {"xterm", "\x1bOP\x1bOQ\x1bOR\x1bOS", "F1 F2 F3 F4"},
        {"xterm", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~", "F5 F6 F7 F8"},
        {"xterm", "\x1b[20~\x1b[21~\x1b[23~\x1b[24~", "F9 F10 F11 F12"},
        {"xterm", "\x1b[1;2P\x1b[1;5Q\x1b[1;3R\x1b[1;6S", "beep beep beep beep"},
        {"xterm", "\x1b[15;2~\x1b[24;5~\x1b[17;3~", "beep beep beep"},
        {"rxvt", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", "F1 F2 F3 F4"},
        {"rxvt", "\x1b[23$\x1b[11^\x1b[15@", "beep beep beep"},
        {"rxvt", "\x1b[25~\x1b[34~", "beep beep"},
        {"linux", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", "F1 F2 F3 F4 F5"},
        {"alt", "\x1b\x1b[[A", "beep"},
    };
    check_table(cases, std::size(cases));
}

TEST(KeyDecoder, AltWithKeys) {
    // The literals are split because a hex escape swallows all hex digits after it: "\x1ba" would
    // be one escape, not Esc and a. In the last row the first Esc becomes a key of its own and the
    // second is Alt for the x.
    const decoder_case cases[] = {
        {"alt", "\x1b" "a\x1bZ", "beep beep"},       {"alt", "\x1b" "1\x1b" "0", "beep beep"},
        {"alt", "\x1b-\x1b=", "beep beep"},          {"alt", "\x1b,\x1b/\x1b ", "- - -"},
        {"alt", "\x1b\x7f\x1b\x08\x1b\r", "- - -"},  {"alt", "\x1b\x01", "-"},
        {"alt", "\x1b\xc3\xa4", "-"},                {"alt", "\x1b\x1bx", "clear beep"},
    };
    check_table(cases, std::size(cases));
}

TEST(KeyDecoder, KeyboardRequests) {
    // Esc before the control code is what makes the request: 0x03 alone is the break key, which
    // goes to the queue like other keys.
    const decoder_case cases[] = {
        {"ctrl+alt+c", "\x1b\x03", "break-request"},
        {"ctrl+alt+s", "\x1b\x13", "pause"},
        {"ctrl+alt+p", "\x1b\x10", "printer+beep"},
        {"ctrl+c", "\x03", "break"},
    };
    check_table(cases, std::size(cases));
    // Without the linux_console flag the same bytes are Del, as in the st row further down.
    EXPECT_EQ(decode("\x1b[P", 0x7F, {.linux_console = true}), "pause") << "the Linux console's Pause key";
}

// xterm's own Alt (eightBitInput, its default) sets the high bit: Ctrl+Alt
// with a letter is a C1 byte, or its code point in UTF-8. C1 bytes are keys,
// never 8-bit forms of CSI, DCS, OSC and the like.
TEST(KeyDecoder, EightBitAltIsCtrlAltWithTheLetter) {
    // 0x83 is 0x03 with the high bit set, and C2 83 is the same value as a UTF-8 character. The
    // 0x90 in E2 90 80 is a continuation byte and must not toggle the printer, so a lead byte has
    // to be followed up before a C1 byte is judged.
    const decoder_case cases[] = {
        {"ctrl+alt+c", "\x83", "break-request"},
        {"ctrl+alt+s", "\x93", "pause"},
        {"ctrl+alt+p", "\x90xx", "printer+beep c78 c78"},
        {"ctrl+alt+c utf-8", "\xc2\x83", "break-request"},
        {"ctrl+alt+s utf-8", "\xc2\x93", "pause"},
        {"ctrl+alt+p utf-8", "\xc2\x90xx", "printer+beep c78 c78"},
        {"esc-prefixed alt still", "\x1b\x10", "printer+beep"},
        {"no request", "\x81\x9b\x9c\x9dx\xc2\x81\xc2\x9f", "c78"},
        {"no 8-bit csi", "\x9b" "Ax", "c41 c78"},
        {"no 8-bit dcs", "\x90" "1$r2 q\x9c", "printer+beep c31 c24 c72 c32 c20 c71"},
        {"no 8-bit osc", "\x9d" "0;t\x07", "c30 c3B c74 beep"},
        {"inside utf-8", "\xe2\x90\x80\xd0\x90", ""},
        {"stray continuations", "\xa0\xbf", ""},
    };
    check_table(cases, std::size(cases));
}

// What the common emulators send, in the modes the run puts them in
// (keypad application mode) and in the ones they may be left in.
TEST(KeyDecoder, KeysOfTheCommonEmulators) {
    // A line feed directly after a carriage return belongs to it. In \r\r\n\n the first \r is one
    // Enter, the second \r with its \n another, and the last \n a third.
    const decoder_case cases[] = {
        {"st", "\x1b[P", "del"},                 {"st", "\x1b[4h", "ins"},
        {"st", "\x1b[J", "del-to-end"},          {"st app", "\x1b[3~\x1b[2~\x1b[1;5F", "del ins del-to-end"},
        {"st app", "\x1b[H\x1b[4~", "home end"}, {"alacritty", "\x1bOM", "enter"},
        {"alacritty", "\n", "enter"},            {"xterm app", "\x1bOj\x1bOo\x1bOn\x1bOl", "c2A c2F c2E c2C"},
        {"xterm app", "\x1bOm\x1bOk", "c2D c2B"}, {"xterm", "\x1bO2P", "beep"},
        {"urxvt", "\x1b[7~\x1b[8~\x1b[8^", "home end del-to-end"},
        {"urxvt app", "\x1bOw\x1bOu\x1bOM", "c37 c35 enter"},
        {"konsole", "\x1bOH\x1bOF\x1b[1;5F", "home end del-to-end"},
        {"vte", "\x1b[H\x1b[F\x1b[2~\x1b[3~", "home end ins del"},
        {"linux", "\x1b[1~\x1b[4~\x1b[[E", "home end F5"},
        {"paste", "12\r\n", "c31 c32 enter"},   {"typed cr cr lf", "\r\r\n\n", "enter enter enter"},
    };
    check_table(cases, std::size(cases));
    EXPECT_EQ(decode("\x1b[P", 0x7F, {.linux_console = true}), "pause");
}

// tmux and screen hold a lone Esc until the next key and send them together.
TEST(KeyDecoder, UnderAMultiplexerEscThenAKeyIsBoth) {
    // The flag turns Esc and a following character from Alt with that character into two keys: Esc
    // 3 would otherwise beep. Cursor and editing sequences and the Ctrl+Alt requests keep their
    // meaning, because only those bytes tell them apart from a lone Esc.
    const decoder_case cases[] = {
        {"esc 3", "\x1b" "3", "clear c33"},        {"esc a", "\x1b" "a", "clear c61"},
        {"esc backspace", "\x1b\x7f", "clear backspace"}, {"esc ä", "\x1b\xc3\xa4", "clear c84"},
        {"esc enter", "\x1b\r", "clear enter"},   {"esc alone", "\x1b", "clear"},
        {"esc esc 3", "\x1b\x1b" "3", "clear clear c33"},
        {"keys still", "\x1b[D\x1bOH\x1b[3~", "left home del"},
        {"requests still", "\x1b\x03", "break-request"},
    };
    check_table(cases, std::size(cases), {.multiplexer = true});
}

TEST(KeyDecoder, UnknownSequencesLeaveNothingBehind) {
    // The x at the end is a probe: "c78" alone shows that the sequence gave no key, that none of
    // its bytes leaked out as characters, and that the decoder was ready again. The huge number
    // has twenty digits, more than 64 bits hold.
    const decoder_case cases[] = {
        {"paste start", "\x1b[200~x", "c78"},
        {"attributes reply", "\x1b[?1;2cx", "c78"},
        // The start-up's which-terminal answer, late behind the position answer.
        {"terminal kind reply", "\x1b[>0;276;0cx", "c78"},
        {"position reply", "\x1b[12;40Rx", "c78"},
        {"style reply", "\x1bP1$r2 q\x1b\\x", "c78"},
        {"no style reply", "\x1bP0$r\x1b\\x", "c78"},
        {"other keys", "\x1b[27;5;9~x", "c78"},
        {"mouse", "\x1b[<0;10;5Mx", "c78"},
        {"urxvt mouse", "\x1b[32;10;5Mx", "c78"},
        {"focus", "\x1b[I\x1b[Ox", "c78"},
        {"unknown number", "\x1b[99~\x1b[0~\x1b[~x", "c78"},
        {"too many parameters", "\x1b[1;2;3;4;5;6Ax", "c78"},
        {"intermediate", "\x1b[1 qx", "c78"},
        {"kitty", "\x1b[97;5ux", "c78"},
        {"ss3 unknown", "\x1bO~\x1bOzx", "c78"},
        {"linux unknown", "\x1b[[Zx", "c78"},
        {"huge number", "\x1b[99999999999999999999~x", "c78"},
        // A byte that cannot stand in a sequence cuts it short and counts on its own.
        {"cut by ctrl+c", "\x1b[1;5\x03", "break"},
        {"cut by esc", "\x1b[1;5\x1b[D", "left"},
        {"cut by utf-8", "\x1b[1\xc3\xa4", "c84"},
    };
    check_table(cases, std::size(cases));
}

// xterm's mouse reports of mode 1000 left on by another program: CSI M and
// three bytes (X10), or three UTF-8 characters (1005), dropped whole.
TEST(KeyDecoder, MouseReportsAreDroppedWhole) {
    // Button, column and row are each sent with 32 added: column 95 is 0x7F and column 200 is
    // 0xE8. From column 162 on the byte looks like a UTF-8 lead, so the next byte decides: C3 A8
    // is one character, while C3 before ! is a coordinate by itself and the ! is the row.
    const decoder_case cases[] = {
        {"x10 click", "\x1b[M !!x", "c78"},
        {"x10 release", "\x1b[M#!!x", "c78"},
        {"x10 column 95", "\x1b[M \x7f!x", "c78"},
        {"x10 column 200", "\x1b[M \xe8!x", "c78"},
        {"x10 columns beyond 161", "\x1b[M \xc3!x\x1b[M \xdf\xf0x", "c78 c78"},
        {"1005 column 200", "\x1b[M \xc3\xa8!x", "c78"},
        {"1005 both", "\x1b[M \xc3\xa8\xc2\x80x", "c78"},
        {"two", "\x1b[M !!\x1b[M#!!12", "c31 c32"},
        {"csi m is no report", "\x1b[m", ""},
    };
    check_table(cases, std::size(cases));
    check_table(cases, std::size(cases), {.multiplexer = true});
    // Two of the three bytes have come; they are dropped with the report and do not turn up as a
    // space and an exclamation mark.
    EXPECT_EQ(decode("\x1b[M !"), "") << "cut short by the Esc delay";
}

// The terminal's own strings (DCS, OSC, APC, PM, SOS) are dropped whole,
// ended by ST or BEL, at any length; an Esc that does not end one breaks
// it off and starts anew.
TEST(KeyDecoder, TerminalStringsAreDroppedWhole) {
    // The rows hold views, so the long strings need names that live as long as the table.
    const std::string long_text(100000, '1');
    const std::string long_osc = "\x1b]52;c;" + long_text + "\x1b\\x";
    const std::string long_dcs = "\x1bP" + long_text + "\x07x";
    // In "\x1b\\x" the doubled backslash ends the terminal string, and the x after it is again the
    // probe key, not part of an escape.
    const decoder_case cases[] = {
        {"colour answer by st", "\x1b]11;rgb:0000/0000/0000\x1b\\x", "c78"},
        {"colour answer by bel", "\x1b]11;rgb:ffff/ffff/ffff\x07x", "c78"},
        {"title", "\x1b]0;a title with ; and [ and digits 12\x1b\\x", "c78"},
        {"apc", "\x1b_Gi=1;OK\x1b\\x", "c78"},
        {"pm", "\x1b^private\x1b\\x", "c78"},
        {"sos", "\x1bXstart of string\x1b\\x", "c78"},
        {"dcs", "\x1bP>|xterm(379)\x1b\\x", "c78"},
        {"dcs by bel", "\x1bP1+r544e\x07x", "c78"},
        {"long osc", long_osc, "c78"},
        {"long dcs", long_dcs, "c78"},
        {"controls inside", "\x1b]11;\r\x03\x7f\x08\n\x1b\\x", "c78"},
        {"utf-8 inside", "\x1b]2;\xc3\xa4\xe2\x82\xac\x1b\\x", "c78"},
        {"two in a row", "\x1b]10;?\x07\x1b]11;?\x1b\\x", "c78"},
        {"broken off by a key", "\x1b]11;rgb\x1b[Dx", "left c78"},
    };
    check_table(cases, std::size(cases));
    // Under a multiplexer Esc and a character are two keys, yet the Esc and backslash that close a
    // string must still not become keys.
    check_table(cases, std::size(cases), {.multiplexer = true});
}

// A string that never ends holds back no key typed after it stalls: the
// Esc delay ends it, and the keys after are keys again.
TEST(KeyDecoder, StalledTerminalStringEndsAtTheEscDelay) {
    // The last head stops after the Esc that may be half of the ending; the delay must not turn
    // that Esc into a key either.
    for (std::string_view head : {"\x1b]11;rgb:00", "\x1b_Ga=q", "\x1b^x", "\x1bXy", "\x1bP1$r", "\x1b]2;t\x1b"}) {
        SCOPED_TRACE(head);
        key_decoder_start(0x7F);
        decoded_key keys[decoded_keys_at_most];
        for (char c : head) EXPECT_EQ(key_decoder_byte(static_cast<uint8_t>(c), keys), 0);
        EXPECT_TRUE(key_decoder_partial());
        EXPECT_EQ(key_decoder_timeout(keys), 0);
        EXPECT_FALSE(key_decoder_partial());
        // Must stop the test on failure, since keys[0] is filled only when a key was returned.
        ASSERT_EQ(key_decoder_byte('x', keys), 1);
        EXPECT_EQ(describe(keys[0]), "c78");
    }
}

TEST(KeyDecoder, LoneEscAndBareIntroducers) {
    // These bytes open a sequence if more follows, so the delay decides: ESC O with nothing after
    // it is Alt+O. Once a parameter has come, as in the last row, it is no longer Alt+[ and is
    // dropped without a key.
    const decoder_case cases[] = {
        {"esc", "\x1b", "clear"},
        {"esc esc", "\x1b\x1b", "clear clear"},
        {"alt+o", "\x1bO", "beep"},
        {"alt+p", "\x1bP", "beep"},
        {"alt+x", "\x1bX", "beep"},
        {"alt+]", "\x1b]", "-"},
        {"alt+_", "\x1b_", "-"},
        {"alt+^", "\x1b^", "-"},
        {"alt+[", "\x1b[", "-"},
        {"alt+[ then ctrl+c", "\x1b[\x03", "- break"},
        {"partial", "\x1b[1;", ""},
    };
    check_table(cases, std::size(cases));
}

TEST(KeyDecoder, TypedCharactersAndControlCodes) {
    // Characters come out as their code page 437 bytes: ä as 84, ß as E1. One without such a byte,
    // like the euro sign, gives nothing, whereas the grey-key markers give an ignored key. A
    // broken character is dropped but the byte that broke it counts: C3 then x gives the x.
    // Overlong C0 80 must not pass for a zero byte, which would beep.
    const decoder_case cases[] = {
        {"ascii", "aZ~ 0", "c61 c5A c7E c20 c30"},
        {"control", "\x01\x0d\x09\x0a\x12\x1c\x1d\x00"sv, "c01 enter tab enter toggle right left beep"},
        {"utf-8", "\xc3\xa4\xc3\x9f\xc3\x9c\xc2\xa0", "c84 cE1 c9A cFF"},
        {"three bytes", "\xe2\x96\x91\xe2\x82\xa7", "cB0 c9E"},
        {"control symbols", "\xe2\x98\xba\xe2\x99\xaa\xe2\x8c\x82", "c01 c0D c7F"},
        {"grey-key markers", "\xc2\xb2\xce\xb1\xe2\x89\xa1", "- - -"},
        {"no such byte", "\xe2\x82\xac\xf0\x9f\x98\x80\xc4\x80", ""},
        {"broken", "\xc3x\xe2\x82y\x80\xbf\xff\xfe", "c78 c79"},
        {"overlong", "\xc0\x80\xe0\x80\x80\xc1\xbf", ""},
        {"surrogate", "\xed\xa0\x80", ""},
        {"beyond unicode", "\xf4\x90\x80\x80", ""},
        {"split by esc", "\xc3\x1b", "clear"},
    };
    check_table(cases, std::size(cases));
}

TEST(KeyDecoder, EraseCharacterIsBackspace) {
    EXPECT_EQ(decode("\x7f\x08"), "backspace backspace");
    // With a control code as erase character, 0x7F loses its role and becomes an ordinary
    // character.
    EXPECT_EQ(decode("\x7f\x08", 0x08), "c7F backspace");
    EXPECT_EQ(decode("\x7f\x17", 0x17), "c7F backspace");
    EXPECT_EQ(decode("\x7f", 0), "backspace");    // erase switched off
    // A printable erase character goes on typing itself, and 0x7F stays Backspace.
    EXPECT_EQ(decode("#\x7f", '#'), "c23 backspace");
}

// The reader hands over bytes as read() returns them; a sequence may be cut
// anywhere as long as the Esc delay has not passed.
TEST(KeyDecoder, SequencesSplitAcrossReads) {
    for (std::string_view whole : {"\x1b[1;5D"sv, "\x1bOP"sv, "\x1b[[C"sv, "\x1b[24;2~"sv, "\x1b\x1b[A"sv, "\xe2\x96\x91"sv, "\x1b[M \xc3\xa8!"sv, "\xc2\x90"sv}) {
        const std::string expected = decode(whole);
        // Both parts keep at least one byte: ESC O P is cut after one and after two.
        for (size_t cut = 1; cut < whole.size(); ++cut) {
            key_decoder_start(0x7F);
            decoded_key keys[decoded_keys_at_most];
            std::string out;
            for (char c : whole.substr(0, cut)) append(out, keys, key_decoder_byte(static_cast<uint8_t>(c), keys));
            // The reader needs this answer to know that it has to wait for the rest or for the Esc
            // delay. No key may come early, not even for the first Esc of ESC ESC [ A.
            EXPECT_TRUE(key_decoder_partial());
            EXPECT_EQ(out, "");
            // No timeout follows, so the last byte itself has to complete the key.
            for (char c : whole.substr(cut)) append(out, keys, key_decoder_byte(static_cast<uint8_t>(c), keys));
            EXPECT_FALSE(key_decoder_partial());
            EXPECT_EQ(out, expected) << "cut at " << cut;
        }
    }
}

// The counterpart to the split reads: with the delay between them, Esc is a key and [A are two
// characters, where ESC [ A in one burst is the Up key and beeps.
TEST(KeyDecoder, EscDelayPassingEndsTheSequence) {
    key_decoder_start(0x7F);
    decoded_key keys[decoded_keys_at_most];
    std::string out;
    append(out, keys, key_decoder_byte(0x1b, keys));
    append(out, keys, key_decoder_timeout(keys));
    for (char c : "[A"sv) append(out, keys, key_decoder_byte(static_cast<uint8_t>(c), keys));
    EXPECT_EQ(out, "clear c5B c41");
}

}  // namespace
