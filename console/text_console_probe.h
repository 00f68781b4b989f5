// The start-up probe: what kind of terminal this is, by the environment,
// and one round trip that asks where its cursor stands and which cursor
// style it has.
#pragma once

struct terminal_kind {
    bool utf8 = false;           // the locale says UTF-8
    bool linux_console = false;  // TERM=linux*
    bool plain = false;          // TERM unset, empty or dumb: no cursor addressing
    bool multiplexer = false;    // tmux or screen, which hold a lone Esc
    bool reflows = false;        // wraps its rows again on a resize (VTE, konsole, kitty, alacritty, tmux)
};
terminal_kind terminal_kind_of_environment();

struct probe_answer {
    int row = 0;             // 0: no answer in time
    int column = 0;
    int cursor_style = -1;   // DECSCUSR's number, -1 when the terminal did not say
};
// Asks on the screen (pending drawing goes out first) and waits for the
// answer on `reply_fd`; what else arrives meanwhile is handed on as keys
// typed ahead when `replies_are_keys`.
probe_answer probe_terminal(int reply_fd, bool replies_are_keys, bool ask_style);
