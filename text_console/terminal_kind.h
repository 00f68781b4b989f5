// What kind of terminal this is, decided once at start-up from TERM and
// the environment, for every file of the text console that asks.
#pragma once

struct terminal_kind {
    bool utf8 = false;           // the locale says UTF-8
    bool linux_console = false;  // TERM=linux*
    bool plain = false;          // TERM unset, empty or dumb: no cursor addressing
    // An editor's line buffer (Emacs' comint: INSIDE_EMACS names it, TERM
    // dumb): it shows the line as it is typed, and its line end, itself.
    bool shows_typing = false;
    bool multiplexer = false;    // tmux or screen, which hold a lone Esc
    bool reflows = false;        // wraps its rows again on a resize (VTE, konsole, kitty, alacritty, tmux)
    // Takes the cursor-style question whole: not the Linux console (no
    // such styles), nor GNU screen, which lets the question's text through
    // to the screen.
    bool style_question = true;
    // The style to give back when the terminal does not say (DECSCUSR's
    // number): rxvt and st start with a steady block, where their 0 is a
    // blinking one.
    int usual_cursor_style = 0;
};

// At start-up, before the terminal is taken.
const terminal_kind& decide_terminal_kind();
// As decided (all false before).
const terminal_kind& the_terminal_kind();
