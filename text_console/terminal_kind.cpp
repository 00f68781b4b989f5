// The terminal's kind, by TERM and the environment alone: read once.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include "terminal_kind.h"

namespace {

// Turns environment variables into one shared record: decide_terminal_kind fills it from the
// locale, TERM and the variables terminals set, and the_terminal_kind returns the same object,
// which holds the struct's defaults until then.
terminal_kind decided;

bool contains_utf8(const char* value) {
    for (const char* p = value; *p; ++p) {
        // The tests stop at the terminating zero, so a short tail is not read past its end.
        if ((p[0] == 'u' || p[0] == 'U') && (p[1] == 't' || p[1] == 'T') &&
            (p[2] == 'f' || p[2] == 'F')) {
            // The hyphen is optional: "en_US.UTF-8" and "C.utf8" both match.
            const char* q = p[3] == '-' ? p + 4 : p + 3;
            if (q[0] == '8') return true;
        }
    }
    return false;
}

bool locale_is_utf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        // The first non-empty variable settles it: LC_ALL=C gives false even with
        // LANG=en_US.UTF-8.
        if (value && *value) return contains_utf8(value);
    }
    return false;
}

bool starts_with(const char* text, const char* head) { return std::strncmp(text, head, std::strlen(head)) == 0; }

}  // namespace

const terminal_kind& decide_terminal_kind() {
    decided = {};
    terminal_kind& kind = decided;
    kind.utf8 = locale_is_utf8();
    const char* type = std::getenv("TERM");
    if (!type) type = "";
    kind.linux_console = starts_with(type, "linux");
    kind.plain = !*type || std::strcmp(type, "dumb") == 0;
    const char* emacs = std::getenv("INSIDE_EMACS");
    kind.shows_typing = kind.plain && emacs && std::strstr(emacs, "comint");
    kind.multiplexer = starts_with(type, "screen") || starts_with(type, "tmux") || std::getenv("TMUX") ||
                       std::getenv("STY");
    // tmux may also set TERM to screen-something, so there TMUX rules GNU screen out; STY alone is
    // enough to rule it in.
    const bool gnu_screen = std::getenv("STY") || (starts_with(type, "screen") && !std::getenv("TMUX"));
    kind.style_question = !kind.linux_console && !gnu_screen;
    if (starts_with(type, "rxvt") || starts_with(type, "st-") || std::strcmp(type, "st") == 0)
        kind.usual_cursor_style = 2;
    kind.reflows = starts_with(type, "xterm-kitty") || starts_with(type, "alacritty") || std::getenv("TMUX");
    // Being set is enough, even to an empty value.
    for (const char* name : {"VTE_VERSION", "KONSOLE_VERSION", "KITTY_WINDOW_ID", "ALACRITTY_WINDOW_ID"})
        kind.reflows = kind.reflows || std::getenv(name);
    return kind;
}

const terminal_kind& the_terminal_kind() { return decided; }
