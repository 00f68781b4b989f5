// The programs in the set-ups users run them in: a terminal that cannot
// address the cursor, output piped back to the same terminal, the keys of
// the common emulators, a terminal that takes no output for now.
#include "terminal_session.h"
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string prompt = "Bitte Betrag in DM eingeben: ";

struct set_up_run : prompted_run {
    explicit set_up_run(session_options options = {}) : prompted_run(KURSHIN, options) {}
};

session_options with_environment(std::vector<std::string> environment) {
    session_options o;
    o.environment = std::move(environment);
    return o;
}

// Not one escape sequence: the dialogue as a stream, the edits with
// backspaces and by writing characters again.
TEST(plain_view, dumb_terminal_gets_text_line_ends_and_backspaces_only) {
    for (const char* type : {"TERM=dumb", "TERM="}) {
        SCOPED_TRACE(type);
        set_up_run t(with_environment({type}));
        ASSERT_TRUE(t.prompted());
        // 1, 2, Backspace, 3, Home, 4, End, Ctrl+T, Ctrl+L (a beep), Enter; one at a time.
        for (const char* k : {"1", "2", "\x7f", "3", "\x1b[H", "4", "\x1b[F", "\x14", "\x0c", "\r"}) {
            t->type(k);
            ASSERT_TRUE(t->wait_idle(60));
        }
        ASSERT_TRUE(t->wait_exit().finished);
        EXPECT_EQ(t->output(),
                  "\r\nUmrechnung DM in EURO\r\n\r\n" + prompt +
                      "12\b \b3\b\b43\b3\a\r\n\r\n 43 DM sind 21.98556 EURO\r\n\r\n");
        EXPECT_EQ(t->modes().c_lflag, t->modes_at_start().c_lflag);
    }
}

// Emacs' M-x shell shows the typed line and its line end itself and sends
// the line whole: nothing of it is echoed. Another editor's terminal with
// TERM=dumb is echoed as always.
TEST(plain_view, editors_line_buffer_is_not_echoed) {
    struct buffer_case {
        const char* inside_emacs;
        const char* after_prompt;
    };
    for (const buffer_case c : {buffer_case{"INSIDE_EMACS=28.2,comint", "\r\n"},
                                buffer_case{"INSIDE_EMACS=28.2,comint,tramp:2.6.0", "\r\n"},
                                buffer_case{"INSIDE_EMACS=28.2,term:0.96", "12\r\n\r\n"}}) {
        SCOPED_TRACE(c.inside_emacs);
        set_up_run t(with_environment({"TERM=dumb", c.inside_emacs}));
        ASSERT_TRUE(t.prompted());
        t->type("12\n");
        ASSERT_TRUE(t->wait_exit().finished);
        EXPECT_EQ(t->output(), "\r\nUmrechnung DM in EURO\r\n\r\n" + prompt + c.after_prompt +
                                   " 12 DM sind 6.135504 EURO\r\n\r\n");
    }
}

// A line longer than the row's room moves sideways within its row: Home
// and End never need to cross a row, which backspaces cannot do.
TEST(plain_view, long_line_moves_sideways_within_its_row) {
    session_options o = with_environment({"TERM=dumb"});
    o.columns = 40;  // 10 cells behind the prompt, the last column kept free
    set_up_run t(o);
    ASSERT_TRUE(t.prompted());
    struct step {
        const char* keys;
        const char* row_shows;  // behind the prompt
    } steps[] = {
        {"1234567890", "67890"},      // the cursor behind the tenth digit has no cell: half the room on
        {"123", "67890123"},
        {"\x1b[H", "1234567890"},    // Home: back to the start, the whole room drawn again
        {"9", "9234567890"},
        {"\x1b[F", "90123"},         // End
    };
    for (const step& st : steps) {
        SCOPED_TRACE(st.keys);
        t->type(st.keys);
        ASSERT_TRUE(t->wait_idle(60));
        EXPECT_EQ(t->row_text(t.row), prompt + st.row_shows);
        EXPECT_EQ(t->row_text(t.row - 1), "");
        EXPECT_EQ(t->row_text(t.row + 1), "");
    }
    t->type("\r");
    ASSERT_TRUE(t->wait_exit().finished);
    EXPECT_NE(t->output().find(" 9.234568E+12 DM sind "), std::string::npos) << t->output();
}

TEST(plain_view, unset_term_takes_it_too_and_a_report_is_plain) {
    temporary_directory dir;
    session_options o;
    o.directory = dir.path;
    o.environment = {"TERM"};
    terminal_session s({KURSHIN}, o);
    ASSERT_TRUE(s.wait_for_text("Hit any key to return to system"));
    s.pump(400);
    s.type("x");
    ASSERT_TRUE(s.wait_exit().finished);
    EXPECT_EQ(s.output().find('\x1b'), std::string::npos) << s.output();
    EXPECT_NE(s.output().find("\r\nFile not found in line"), std::string::npos);
}

// Under GNU screen, the terminal the user looks at shows the dialogue and
// nothing else: no text of a question screen does not take. Also where the
// environment does not say screen is there (ssh from inside it: no STY,
// TERM=xterm-256color), where the question is asked and screen shows it.
TEST(gnu_screen, the_outer_screen_shows_the_dialogue_only) {
    if (access("/usr/bin/screen", X_OK) != 0) GTEST_SKIP() << "no GNU screen";
    struct screen_case {
        const char* name;
        bool said;
        const char* before;  // written on the row the run starts on
    };
    for (const screen_case c : {screen_case{"STY and TERM say so", true, ""},
                                screen_case{"reached without STY", false, ""},
                                screen_case{"reached without STY, started in the middle of a row", false, "abc"}}) {
        SCOPED_TRACE(c.name);
        const bool said = c.said;
        temporary_directory dir;
        dir.write("faktor.ini", "Faktor,0.511292\r\n");
        const std::string sockets = dir.file("sockets");
        ASSERT_EQ(mkdir(sockets.c_str(), 0700), 0);
        session_options o;
        o.directory = dir.path;
        o.environment = {"SCREENDIR=" + sockets, "SHELL=/bin/sh"};
        const std::string environment = said ? "" : "/usr/bin/env -u STY TERM=xterm-256color ";
        const std::vector<std::string> command = {"/usr/bin/screen", "-q", "/bin/sh", "-c",
                                                  std::string("printf '") + c.before + "'; exec " + environment + KURSHIN};
        terminal_session s(command, o);
        ASSERT_TRUE(s.wait_for_text("Bitte Betrag in DM eingeben:")) << s.screen_text();
        ASSERT_TRUE(s.wait_idle(200));
        EXPECT_EQ(s.row_text(1), c.before) << s.screen_text();
        EXPECT_EQ(s.row_text(2), "Umrechnung DM in EURO") << s.screen_text();
        EXPECT_EQ(s.row_text(4), prompt.substr(0, prompt.size() - 1)) << s.screen_text();
        s.type("12\r");
        ASSERT_TRUE(s.wait_for_text(" 12 DM sind 6.135504 EURO")) << s.screen_text();
        EXPECT_EQ(s.screen_text().find("$q"), std::string::npos) << s.screen_text();
        EXPECT_TRUE(s.wait_exit().finished);
    }
}

// The value is text like any other: its control codes show as their symbols.
TEST(no87, value_shows_as_symbols_and_never_reaches_the_terminal_raw) {
    set_up_run t(with_environment({"NO87=\x1b[2J\x1b]0;title\x07"}));
    ASSERT_TRUE(t.prompted());
    EXPECT_EQ(t->row_text(1), "\u2190[2J\u2190]0;title\u2022");
    EXPECT_EQ(t->output().find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(t->output().find("\x1b]"), std::string::npos);
    EXPECT_EQ(t->row_text(3), "Umrechnung DM in EURO");
}

// Keypad Enter arrives as LF (alacritty, tmux) and ends the entry; pasted
// CR LF counts once, so the LF does not end the entry asked for again.
TEST(keys, line_feed_ends_the_entry_but_not_after_a_carriage_return) {
    set_up_run t;
    ASSERT_TRUE(t.prompted());
    t->type("1,2\r\n");
    ASSERT_TRUE(t->wait_for_text("Redo from start"));
    ASSERT_TRUE(t->wait_idle());
    t->type("5\n");
    ASSERT_TRUE(t->wait_for_text(" 5 DM sind 2.55646 EURO")) << t->screen_text();
    EXPECT_EQ(t->wait_exit().status, 0);
}

// st outside keypad mode: Delete is CSI P; the run leaves the keypad's
// mode alone.
TEST(keys, st_delete_and_the_keypad_mode) {
    set_up_run t(with_environment({"TERM=st-256color"}));
    ASSERT_TRUE(t.prompted());
    t->type("123\x1b[D\x1b[D\x1b[P\r");
    ASSERT_TRUE(t->wait_for_text(" 13 DM sind")) << t->screen_text();
    ASSERT_TRUE(t->wait_exit().finished);
    const std::string& out = t->output();
    EXPECT_EQ(out.find("\x1b="), std::string::npos);
    EXPECT_EQ(out.find("\x1b>"), std::string::npos);
}

// tmux holds a lone Esc until the next key: Esc then 3 clears the line
// and enters 3.
TEST(keys, under_a_multiplexer_esc_then_a_digit_is_both) {
    set_up_run t(with_environment({"TERM=tmux-256color"}));
    ASSERT_TRUE(t.prompted());
    t->type("12");
    ASSERT_TRUE(t.shows(t.row, prompt + "12"));
    t->type("\x1b" "3\r");
    ASSERT_TRUE(t->wait_for_text(" 3 DM sind 1.533876 EURO")) << t->screen_text();
    EXPECT_EQ(t->bells(), 0);
}

// kurshin | tee log: the reader copies the output to the terminal whenever
// it likes; the echo starts where the reader left the cursor and gives way
// to the reader's copy of the line.
TEST(piped_back, screen_reads_as_in_a_direct_run_and_the_pipe_stays_exact) {
    session_options o;
    o.stdout_piped_back = true;
    set_up_run t(o);
    ASSERT_TRUE(t.prompted());
    ASSERT_EQ(t.row, 4);
    t->type("12");
    ASSERT_TRUE(t.shows(4, prompt + "12"));
    t->type("\x1b[H" "3");
    ASSERT_TRUE(t.shows(4, prompt + "32"));
    // The text may show before the cursor's move has been read.
    const int column_after_3 = static_cast<int>(prompt.size()) + 2;
    EXPECT_TRUE(t->wait_for([&] { return t->cursor_column() == column_after_3; })) << t->cursor_column();
    t->type("\r");
    ASSERT_TRUE(t->wait_exit().finished);
    EXPECT_EQ(t->screen_text(), "\nUmrechnung DM in EURO\n\n" + prompt + "32\n\n 32 DM sind 16.36134 EURO\n");
    EXPECT_EQ(t->piped(), "\r\nUmrechnung DM in EURO\r\n\r\n" + prompt + "32\r\n\r\n 32 DM sind 16.36134 EURO\r\n\r\n");
    EXPECT_EQ(t->cursor_row(), 8);
}

// A previous program left the terminal non-blocking; its buffer is full
// while the entry's echo and the result are written.
TEST(stalled_terminal, output_waits_for_room_and_nothing_is_lost) {
    session_options o;
    o.nonblocking_terminal = true;
    set_up_run t(o);
    ASSERT_TRUE(t.prompted());
    ASSERT_TRUE(t->wait_idle());
    t->stall_output("12\r", 300);
    ASSERT_TRUE(t.shows(t.row + 2, " 12 DM sind 6.135504 EURO")) << t->screen_text();
    EXPECT_EQ(t->row_text(t.row), prompt + "12");
    const session_ending end = t->wait_exit();
    EXPECT_EQ(end.status, 0);
    EXPECT_TRUE(t->cursor_visible());
}

// A write the terminal refuses other than for room (here the first, the
// start-up question) ends the run with 57; the report goes to standard error.
TEST(stalled_terminal, refused_write_ends_the_run_with_device_io_error) {
    temporary_directory dir;
    dir.write("faktor.ini", "Faktor,0.511292\r\n");
    session_options o;
    o.directory = dir.path;
    o.stderr_path = dir.file("errors");
    terminal_session s({"/usr/bin/strace", "-o", "/dev/null", "-e", "trace=write", "-e",
                        "inject=write:error=EIO:when=1", KURSHIN},
                       o);
    ASSERT_TRUE(s.wait_for([&] { return dir.read("errors").find("Hit any key") != std::string::npos; }))
        << dir.read("errors");
    EXPECT_NE(dir.read("errors").find("\r\nDevice I/O error in line"), std::string::npos) << dir.read("errors");
    s.pump(400);
    s.type("x");
    EXPECT_TRUE(s.wait_exit().finished);
}

}  // namespace
