// The programs in a terminal as a user meets them: the dialogue, the line
// editor on the screen, the endings, and the terminal given back after each.
#include "terminal_session.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <gtest/gtest.h>
#include <vterm.h>

namespace {

const std::string prompt = "Bitte Betrag in DM eingeben: ";
const std::string prompt_shown = "Bitte Betrag in DM eingeben:";  // as a row shows it alone
const std::string rate_file = "Faktor,0.511292\r\n";

std::string cursor_at(int row, int column) {
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

std::string masked(std::string row) {
    size_t at = row.find(" at address ");
    if (at != std::string::npos && row.size() >= at + 21) row.replace(at + 12, 9, "XXXX:XXXX");
    return row;
}

// KURSHIN in a directory of its own, with or without a rate file.
struct kurshin_run {
    temporary_directory dir;
    std::unique_ptr<terminal_session> session;

    explicit kurshin_run(session_options options = {}, const char* rate = rate_file.c_str()) {
        if (rate) dir.write("faktor.ini", rate);
        options.directory = dir.path;
        session = std::make_unique<terminal_session>(std::vector<std::string> {KURSHIN}, options);
    }
    terminal_session* operator->() { return session.get(); }
    terminal_session& operator*() { return *session; }
};

void expect_given_back(const terminal_session& s) {
    termios now = s.modes();
    EXPECT_EQ(now.c_lflag, s.modes_at_start().c_lflag);
    EXPECT_EQ(now.c_iflag, s.modes_at_start().c_iflag);
    EXPECT_EQ(now.c_oflag, s.modes_at_start().c_oflag);
    EXPECT_TRUE(s.cursor_visible());
}

// Ends a run that waits at the key prompt, and checks the ending.
void expect_key_prompt_ends_it(terminal_session& s, int status) {
    ASSERT_TRUE(s.wait_for_text("Hit any key to return to system"));
    s.pump(700);  // past the prompt's delay
    s.type("x");
    session_ending end = s.wait_exit();
    ASSERT_TRUE(end.finished);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, status);
    expect_given_back(s);
}

// --version on the terminal: the text and nothing else reaches it (no query,
// no mode or cursor sequence), and the run ends at once without a rate file.
TEST(command_line, version_on_the_terminal_writes_the_text_alone) {
    temporary_directory dir;
    session_options options;
    options.directory = dir.path;
    terminal_session s({KURSHIN, "--version"}, options);
    session_ending end = s.wait_exit();
    ASSERT_TRUE(end.finished);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(s.output(), "kurshin (kurs) " PROJECT_VERSION_TEXT "\r\n");
    EXPECT_EQ(s.position_queries(), 0);
    expect_given_back(s);
}

TEST(error_ending, report_then_a_key_prompt_that_keys_typed_during_its_delay_do_not_answer) {
    kurshin_run run({}, nullptr);
    ASSERT_TRUE(run->wait_for_text("Hit any key to return to system"));
    run->type("ab");
    run->pump(700);
    EXPECT_FALSE(run->wait_exit(0).finished) << "a key typed during the delay answered the prompt";
}

// Keys until the key prompt takes one: those typed during its short delay
// are thrown away. The exit status, or -1 when the program never ends.
int answer_key_prompt(terminal_session& s) {
    for (int i = 0; i < 20; ++i) {
        s.type("x");
        if (s.wait_for([&] { return s.finished(); }, 500)) return s.wait_exit().status;
    }
    return -1;
}

// A rate file that is a FIFO, opened and closed empty while keys are typed
// ahead: the report wraps at the right edge like any output, and the keys
// typed before the prompt do not answer it.
TEST(error_ending, empty_rate_file_report_wraps_and_keys_typed_before_the_prompt_do_not_answer_it) {
    fifo_rate_run run(KURSHIN);
    ASSERT_TRUE(run.banner_shown());
    terminal_session& s = *run.session;
    const std::string& fifo = run.fifo;
    // The program now waits for the rate file to be opened at its other end.
    s.type("ab");
    s.pump(200);
    int writer = -1;
    for (int i = 0; i < 1000 && writer < 0; ++i) {
        writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer < 0) s.pump(5);
    }
    ASSERT_GE(writer, 0);
    close(writer);
    ASSERT_TRUE(s.wait_for_text("Hit any key to return to system"));
    EXPECT_EQ(s.row_text(1), "");
    EXPECT_EQ(s.row_text(2), "Umrechnung DM in EURO");
    EXPECT_EQ(s.row_text(3), "");
    // 85 characters.
    EXPECT_EQ(masked(s.row_text(4) + s.row_text(5)),
              "Input past end of file in line No line number in module KURSHIN  at address XXXX:XXXX");
    EXPECT_EQ(s.row_text(6), "");
    EXPECT_EQ(s.row_text(7), "Hit any key to return to system");
    s.pump(600);
    EXPECT_FALSE(s.finished()) << "a key typed ahead answered the prompt";
    EXPECT_EQ(answer_key_prompt(s), 62);
    EXPECT_EQ(s.row_text(8), "");
    EXPECT_EQ(s.cursor_row(), 8) << "the cursor stands on the line after the prompt";
}

TEST(error_ending, missing_rate_file_shows_the_report_and_waits_for_a_key) {
    kurshin_run run({}, nullptr);
    expect_key_prompt_ends_it(*run, 53);
    EXPECT_EQ(run->row_text(1), "");
    EXPECT_EQ(run->row_text(2), "Umrechnung DM in EURO");
    EXPECT_EQ(run->row_text(3), "");
    EXPECT_EQ(masked(run->row_text(4)),
              "File not found in line No line number in module KURSHIN  at address XXXX:XXXX");
    EXPECT_EQ(run->row_text(5), "");
    EXPECT_EQ(run->row_text(6), "Hit any key to return to system");
    EXPECT_EQ(run->row_text(7), "");
    EXPECT_EQ(run->cursor_row(), 7);
    EXPECT_EQ(run->cursor_column(), 1);
}

TEST(normal_ending, result_then_the_terminal_as_it_was) {
    kurshin_run run;
    ASSERT_TRUE(run->wait_for_text(prompt_shown));
    run->type("100\r");
    session_ending end = run->wait_exit();
    ASSERT_TRUE(end.finished);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(run->row_text(4), prompt + "100");
    EXPECT_EQ(run->row_text(5), "");
    EXPECT_EQ(run->row_text(6), " 100 DM sind 51.1292 EURO");
    EXPECT_EQ(run->row_text(7), "");
    EXPECT_EQ(run->cursor_row(), 8);
    EXPECT_EQ(run->cursor_column(), 1);
    expect_given_back(*run);
    EXPECT_EQ(run->position_queries(), 1);
}

struct break_case {
    const char* name;
    bool by_signal;
    const char* entry_row;
};

void PrintTo(const break_case& c, std::ostream* os) { *os << c.name; }

class break_ending : public testing::TestWithParam<break_case> {};

// Ctrl+C first moves the cursor behind the text; SIGINT breaks at the cursor.
TEST_P(break_ending, break_text_then_the_key_prompt) {
    const break_case& c = GetParam();
    kurshin_run run;
    ASSERT_TRUE(run->wait_for_text(prompt_shown));
    run->type("12\x1b[D\x1b[D");
    ASSERT_TRUE(run->wait_idle());
    ASSERT_EQ(run->row_text(4), prompt + "12");
    ASSERT_EQ(run->cursor_column(), 30);
    if (c.by_signal)
        run->send_signal(SIGINT);
    else
        run->type("\x03");
    ASSERT_TRUE(run->wait_for_text("*Break*"));
    EXPECT_EQ(run->row_text(4), c.entry_row);
    expect_key_prompt_ends_it(*run, 130);
    EXPECT_EQ(run->row_text(5), "Hit any key to return to system");
    EXPECT_EQ(run->cursor_row(), 6);
}

INSTANTIATE_TEST_SUITE_P(all, break_ending,
                         testing::Values(break_case {"ctrl_c", false, "Bitte Betrag in DM eingeben: 12*Break*"},
                                         break_case {"sigint", true, "Bitte Betrag in DM eingeben: *Break*"}),
                         [](const testing::TestParamInfo<break_case>& i) { return std::string(i.param.name); });

TEST(pause, held_until_a_key_that_nobody_sees) {
    kurshin_run run;
    ASSERT_TRUE(run->wait_for_text(prompt_shown));
    run->type("1\x1b\x13");  // then Ctrl+Alt+S, the pause: the 1 typed before it stays a key
    run->pump(200);
    run->type("7");
    // However slow the machine, the 1 shows and the 7 never does.
    EXPECT_TRUE(run->wait_for([&] { return run->row_text(4) == prompt + "1"; })) << run->screen_text();
    run->pump(200);
    EXPECT_EQ(run->row_text(4), prompt + "1");
    run->type("00\r");
    ASSERT_TRUE(run->wait_for_text("51.1292 EURO"));  // the line's last write, not its first
    EXPECT_EQ(run->row_text(6), " 100 DM sind 51.1292 EURO") << run->screen_text();
    EXPECT_EQ(run->wait_exit().status, 0);
}

// The pause holds the entry until a key, which nobody else sees; a break
// request during a pause ends the pause and does not break.
TEST(pause, released_by_a_key_or_by_a_break_request_that_does_not_break) {
    struct pause_case {
        const char* name;
        const char* after_pause;
    } cases[] = {
        {"a key releases the pause and is consumed", "7" "00\r"},
        {"a break request ends the pause and does not break", "\x1b\x03" "00\r"},
    };
    for (const pause_case& c : cases) {
        SCOPED_TRACE(c.name);
        kurshin_run run;
        ASSERT_TRUE(run->wait_for_text(prompt_shown));
        run->type("1");
        ASSERT_TRUE(run->wait_for_text("eingeben: 1"));
        run->type("\x1b\x13");
        run->pump(300);  // the pause has taken hold
        run->type(c.after_pause);
        ASSERT_TRUE(run->wait_for_text(" 100 DM sind 51.1292 EURO"));
        EXPECT_EQ(run->row_text(4), "Bitte Betrag in DM eingeben: 100");
        EXPECT_EQ(run->finished() ? run->wait_exit().status : answer_key_prompt(*run), 0) << "no break";
    }
}

TEST(refused_entry, message_and_redo_from_start_then_the_prompt_again) {
    struct refusal {
        const char* typed;
        std::vector<std::string> rows;  // from the entry row on
    } cases[] = {
        {"abc\r", {prompt + "abc", "", "Redo from start", prompt_shown}},
        {"1E39\r", {prompt + "1E39", "", "Overflow", "Redo from start", prompt_shown}},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.typed);
        kurshin_run run;
        ASSERT_TRUE(run->wait_for_text(prompt_shown));
        run->type(c.typed);
        ASSERT_TRUE(run->wait_for_text("Redo from start"));
        run->pump(50);
        for (size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(run->row_text(4 + static_cast<int>(i)), c.rows[i]) << "row " << 4 + i;
        // Overwrite mode again, at the new prompt.
        EXPECT_EQ(run->cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
        EXPECT_EQ(run->cursor_row(), 4 + static_cast<int>(c.rows.size()) - 1);
        run->type("2\r");
        ASSERT_TRUE(run->wait_for_text(" 2 DM sind"));
        EXPECT_EQ(run->wait_exit().status, 0);
    }
}

TEST(start_position, on_the_last_row_the_window_scrolls_once_and_the_last_row_stays_free) {
    session_options o;
    o.setup = cursor_at(24, 1) + "previous line" + cursor_at(25, 1);
    kurshin_run run(o);
    ASSERT_TRUE(run->wait_for_text(prompt_shown));
    EXPECT_EQ(run->row_text(20), "previous line");
    EXPECT_EQ(run->row_text(21), "");
    EXPECT_EQ(run->row_text(22), "Umrechnung DM in EURO");
    EXPECT_EQ(run->row_text(23), "");
    EXPECT_EQ(run->row_text(24), prompt_shown);
    run->type("100\r");
    ASSERT_TRUE(run->wait_exit().finished);
    EXPECT_EQ(run->row_text(16), "previous line");
    EXPECT_EQ(run->row_text(20), prompt + "100");
    EXPECT_EQ(run->row_text(22), " 100 DM sind 51.1292 EURO");
    EXPECT_EQ(run->row_text(23), "");
    EXPECT_EQ(run->row_text(24), "");
    EXPECT_EQ(run->row_text(25), "");
    EXPECT_EQ(run->cursor_row(), 24);
    // Nothing was ever addressed on row 25.
    EXPECT_EQ(run->output().find("\x1b[25;"), std::string::npos);
    EXPECT_EQ(run->output().find("\x1b[25H"), std::string::npos);
    // The scrolling region is the whole screen again.
    run->feed_emulator(cursor_at(25, 1) + "\n");
    EXPECT_EQ(run->row_text(21), " 100 DM sind 51.1292 EURO");
    EXPECT_EQ(run->row_text(15), "previous line");
}

// A refused rate with the cursor on the last row: the text window scrolls
// once before the first output, and the last row is never written.
TEST(start_position, on_the_last_row_a_refused_rate_leaves_the_last_row_free) {
    session_options o;
    o.setup = cursor_at(24, 1) + "previous line" + cursor_at(25, 1);
    kurshin_run run(o, "Faktor,0.1\r\n");
    EXPECT_EQ(run->wait_exit().status, 1);
    const char* expected[] = {"previous line", "", "Umrechnung DM in EURO", "",
                              "Umrechnungsfaktor ( .1 ) stimmt nicht !!!", "", ""};
    for (int r = 19; r <= 25; ++r) EXPECT_EQ(run->row_text(r), expected[r - 19]) << "row " << r;
    EXPECT_EQ(run->cursor_row(), 24) << "the cursor is left on the line below the last one";
    EXPECT_EQ(run->cursor_column(), 1);
}

TEST(start_position, in_mid_line_the_first_empty_line_only_ends_that_line) {
    session_options o;
    o.setup = cursor_at(5, 1) + "$ kurshin";
    kurshin_run run(o);
    ASSERT_TRUE(run->wait_for_text(prompt_shown));
    EXPECT_EQ(run->row_text(5), "$ kurshin");
    EXPECT_EQ(run->row_text(6), "Umrechnung DM in EURO");
    EXPECT_EQ(run->row_text(8), prompt_shown);
}

// The prompt takes 29 columns; the 52nd character of the line wraps.
TEST(line_editor_on_screen, wraps_after_the_last_column_and_edits_across_the_row_start) {
    kurshin_run run;
    ASSERT_TRUE(run->wait_for_text(prompt_shown));
    std::string digits;
    for (int i = 0; i < 6; ++i) digits += "1234567890";
    run->type(digits);
    ASSERT_TRUE(run->wait_for([&] { return run->row_text(5) == "234567890"; }));
    ASSERT_TRUE(run->wait_idle());
    EXPECT_EQ(run->row_text(4), prompt + digits.substr(0, 51));
    EXPECT_EQ(run->cursor_row(), 5);
    EXPECT_EQ(run->cursor_column(), 10);
    // Back across the row start: the cursor goes to the last column above.
    std::string lefts;
    for (int i = 0; i < 10; ++i) lefts += "\x1b[D";
    run->type(lefts);
    ASSERT_TRUE(run->wait_for([&] { return run->cursor_row() == 4 && run->cursor_column() == 80; }));
    ASSERT_TRUE(run->wait_idle());
    run->type("\x1b[3~");  // Del: the rest moves back over the row start
    ASSERT_TRUE(run->wait_for([&] { return run->row_text(5) == "34567890"; }));
    ASSERT_TRUE(run->wait_idle());
    EXPECT_EQ(run->row_text(4), prompt + digits.substr(0, 50) + "2");
    EXPECT_EQ(run->cursor_row(), 4);
    EXPECT_EQ(run->cursor_column(), 80);
    run->type("\x1b");  // Esc, alone: clears both rows
    ASSERT_TRUE(run->wait_for([&] { return run->row_text(5).empty(); }));
    ASSERT_TRUE(run->wait_idle());
    EXPECT_EQ(run->row_text(4), prompt_shown);
    run->type("5\r");
    ASSERT_TRUE(run->wait_for_text(" 5 DM sind"));
    EXPECT_EQ(run->row_text(4), prompt + "5");
    EXPECT_EQ(run->row_text(5), "");
}

struct cursor_case {
    const char* name;
    const char* keys;
    int column;                         // where the cursor ends
    int shape;                          // VTERM_PROP_CURSORSHAPE_*
    const char* line;                   // what the entry row shows after "then"
    const char* then = "";
};

void PrintTo(const cursor_case& c, std::ostream* os) { *os << c.name; }

class editor_keys : public testing::TestWithParam<cursor_case> {};

TEST_P(editor_keys, cursor_shape_and_line) {
    const cursor_case& c = GetParam();
    kurshin_run run;
    ASSERT_TRUE(run->wait_for_text(prompt_shown));
    run->type(c.keys);
    ASSERT_TRUE(run->wait_idle());
    EXPECT_EQ(run->cursor_column(), c.column);
    EXPECT_EQ(run->cursor_shape(), c.shape);
    EXPECT_TRUE(run->cursor_visible());
    run->type(c.then);
    ASSERT_TRUE(run->wait_idle());
    EXPECT_EQ(run->row_text(4), prompt + c.line);
}

constexpr int at = 30;  // the column of entry index 0

INSTANTIATE_TEST_SUITE_P(
    all, editor_keys,
    testing::Values(
        cursor_case {"ctrl_left_to_the_word_before", "12 345\x1b[1;5D", at + 3, VTERM_PROP_CURSORSHAPE_UNDERLINE,
                     "12 a45", "a"},
        cursor_case {"ctrl_right_to_the_next_word", "12 345\x1b[H\x1b[1;5C", at + 3, VTERM_PROP_CURSORSHAPE_UNDERLINE,
                     "12 345"},
        cursor_case {"ctrl_right_again_to_the_end", "12 345\x1b[H\x1b[1;5C\x1b[1;5C", at + 6,
                     VTERM_PROP_CURSORSHAPE_UNDERLINE, "12 345"},
        cursor_case {"ins_is_the_block", "12\x1b[2~", at + 2, VTERM_PROP_CURSORSHAPE_BLOCK, "12"},
        cursor_case {"ins_then_home_overwrites", "12\x1b[2~\x1b[H", at, VTERM_PROP_CURSORSHAPE_UNDERLINE, "92", "9"},
        cursor_case {"ins_then_backspace_still_inserts", "123\x1b[D\x1b[2~\x7f", at + 1, VTERM_PROP_CURSORSHAPE_BLOCK,
                     "193", "9"},
        cursor_case {"tab_at_index_3_enters_5_blanks", "123\t", at + 8, VTERM_PROP_CURSORSHAPE_UNDERLINE,
                     "123     4", "4"}),
    [](const testing::TestParamInfo<cursor_case>& i) { return std::string(i.param.name); });

TEST(bell, the_255th_character_is_the_last_and_f1_is_silent_while_up_beeps) {
    kurshin_run run;
    ASSERT_TRUE(run->wait_for_text(prompt_shown));
    run->type(std::string(255, '1'));
    ASSERT_TRUE(run->wait_for([&] { return run->row_text(7).size() == 255 + 29 - 3 * 80; }));
    EXPECT_EQ(run->bells(), 0);
    run->type("2");
    ASSERT_TRUE(run->wait_for([&] { return run->bells() == 1; }));
    run->type("\x1bOP");  // F1
    run->pump(150);
    EXPECT_EQ(run->bells(), 1);
    run->type("\x1b[A");  // Up
    ASSERT_TRUE(run->wait_for([&] { return run->bells() == 2; }));
    EXPECT_EQ(run->row_text(7), std::string(255 + 29 - 3 * 80, '1'));
}

class function_key_line : public testing::TestWithParam<int> {};

TEST_P(function_key_line, on_and_off_on_the_last_row) {
    int columns = GetParam();
    session_options o;
    o.columns = columns;
    kurshin_run run(o);
    ASSERT_TRUE(run->wait_for_text("Bitte Betrag"));
    run->type("12");
    ASSERT_TRUE(run->wait_for([&] { return run->row_text(4).ends_with("12"); }));
    ASSERT_TRUE(run->wait_idle());
    int row = run->cursor_row();
    int column = run->cursor_column();
    run->type("\x14");
    std::string line = columns == 80 ? "1       2       3       4       5       6       7       8       9       10"
                                     : "1       2       3       4       5";
    ASSERT_TRUE(run->wait_for([&] { return run->row_text(25) == line; })) << run->row_text(25);
    ASSERT_TRUE(run->wait_idle());
    EXPECT_EQ(run->cursor_row(), row);
    EXPECT_EQ(run->cursor_column(), column);
    run->type("\x14");
    ASSERT_TRUE(run->wait_for([&] { return run->row_text(25).empty(); }));
    ASSERT_TRUE(run->wait_idle());
    EXPECT_EQ(run->cursor_row(), row);
    EXPECT_EQ(run->cursor_column(), column);
}

INSTANTIATE_TEST_SUITE_P(widths, function_key_line, testing::Values(80, 40));

// Output to a file, typing on the terminal: the echo on the terminal, the
// dialogue in the file.
TEST(redirected_output, typing_on_the_terminal) {
    temporary_directory out;
    session_options o;
    o.stdout_path = out.file("out");
    o.setup = cursor_at(3, 1);
    kurshin_run run(o);
    ASSERT_TRUE(run->wait_for([&] { return run->position_queries() == 1; }));
    run->pump(100);
    run->type("100");
    ASSERT_TRUE(run->wait_for([&] { return run->row_text(3) == "100"; }));
    ASSERT_TRUE(run->wait_idle());
    EXPECT_TRUE(run->cursor_visible());
    run->type("\r");
    session_ending end = run->wait_exit();
    ASSERT_TRUE(end.finished);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(out.read("out"), "\r\nUmrechnung DM in EURO\r\n\r\n" + prompt + "100\r\n\r\n 100 DM sind 51.1292 EURO\r\n\r\n");
    EXPECT_EQ(run->row_text(4), "");
    EXPECT_EQ(run->cursor_row(), 4);
    expect_given_back(*run);
}

// The same on a terminal that is no session's controlling terminal: there
// is no /dev/tty, and the terminal is opened anew through standard input.
TEST(redirected_output, typing_on_a_terminal_that_controls_nothing) {
    temporary_directory out;
    session_options o;
    o.stdout_path = out.file("out");
    o.setup = cursor_at(3, 1);
    o.controlling_terminal = false;
    kurshin_run run(o);
    ASSERT_TRUE(run->wait_for([&] { return run->position_queries() == 1; }));
    run->pump(100);
    run->type("100");
    ASSERT_TRUE(run->wait_for([&] { return run->row_text(3) == "100"; }));
    run->type("\r");
    session_ending end = run->wait_exit();
    ASSERT_TRUE(end.finished);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(out.read("out"), "\r\nUmrechnung DM in EURO\r\n\r\n" + prompt + "100\r\n\r\n 100 DM sind 51.1292 EURO\r\n\r\n");
    expect_given_back(*run);
}

}  // namespace
