// The start-up probe, as the terminal's start-up and resizes use it.
#pragma once

struct probe_answer {
    int row = 0;             // 0: no answer in time
    int column = 0;
    int cursor_style = -1;   // DECSCUSR's number, -1 when the terminal did not say
};
// Asks on the screen (pending drawing goes out first) and waits for the
// answer on `reply_fd`; what else arrives meanwhile is kept as keys typed
// ahead when `replies_are_keys`.
probe_answer probe_terminal(int reply_fd, bool replies_are_keys, bool ask_style);
