// The amount entry on a terminal: the real program on a pseudo-terminal,
// read through a terminal emulator.
#include <gtest/gtest.h>
#include <vterm.h>
#include <functional>
#include <memory>
#include <unistd.h>
#include <string>
#include "terminal_session.h"

namespace {

const std::string prompt = "Bitte Betrag in DM eingeben: ";
const std::string prompt_row = prompted_run::prompt_row;
constexpr const char* up = "\x1b[A";
constexpr const char* left = "\x1b[D";
constexpr const char* home = "\x1b[H";
constexpr const char* insert = "\x1b[2~";
constexpr const char* del = "\x1b[3~";
constexpr const char* f1 = "\x1bOP";
constexpr const char* ctrl_e = "\x05";
constexpr const char* ctrl_t = "\x14";

// KURSHIN in a directory of its own with the rate 0.511292.
struct entry_run : prompted_run {
    explicit entry_run(session_options options = {}) : prompted_run(KURSHIN, options) {}
};

TEST(terminal_entry, typed_amount_is_converted) {
    entry_run t;
    ASSERT_TRUE(t.prompted());
    t->type("12.50\r");
    EXPECT_TRUE(t.shows(t.row, prompt + "12.50"));
    EXPECT_TRUE(t.shows(t.row + 2, " 12.5 DM sind 6.39115 EURO"));
    const session_ending end = t->wait_exit();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
}

TEST(terminal_entry, cursor_shows_the_mode_while_waiting) {
    entry_run t;
    ASSERT_TRUE(t.prompted());
    t->type("12");
    ASSERT_TRUE(t.shows(t.row, prompt + "12"));
    t->pump(50);
    EXPECT_TRUE(t->cursor_visible());
    EXPECT_EQ(t->cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
    EXPECT_EQ(t->cursor_column(), static_cast<int>(prompt.size()) + 3);
    t->type(insert);
    EXPECT_TRUE(t->wait_for([&] { return t->cursor_shape() == VTERM_PROP_CURSORSHAPE_BLOCK; }));
    t->type(home);  // back to overwrite
    EXPECT_TRUE(t->wait_for([&] { return t->cursor_shape() == VTERM_PROP_CURSORSHAPE_UNDERLINE; }));
    EXPECT_EQ(t->cursor_column(), static_cast<int>(prompt.size()) + 1);
}

TEST(terminal_entry, edits_are_shown_over_the_old_text) {
    entry_run t;
    ASSERT_TRUE(t.prompted());
    t->type("12345");
    ASSERT_TRUE(t.shows(t.row, prompt + "12345"));
    t->type(std::string(home) + del + del);
    ASSERT_TRUE(t.shows(t.row, prompt + "345"));
    t->type(std::string(insert) + "9" + left);
    ASSERT_TRUE(t.shows(t.row, prompt + "9345"));
    t->pump(50);
    EXPECT_EQ(t->cursor_row(), t.row);
    EXPECT_EQ(t->cursor_column(), static_cast<int>(prompt.size()) + 1);
    t->type("\r");
    EXPECT_TRUE(t.shows(t.row + 2, " 9345 DM sind 4778.023 EURO"));
}

TEST(terminal_entry, long_line_wraps_and_is_rewritten_across_rows) {
    entry_run t;
    ASSERT_TRUE(t.prompted());
    t->type(std::string(52, '0') + "12");  // 29 + 54 columns: two rows
    ASSERT_TRUE(t.shows(t.row + 1, "012"));
    t->type(std::string(home) + del);  // every character moves left, over the row start
    ASSERT_TRUE(t.shows(t.row + 1, "12"));
    EXPECT_EQ(t->row_text(t.row), prompt + std::string(51, '0'));
    t->type(ctrl_e);                    // all gone: both rows blank behind the prompt
    ASSERT_TRUE(t.shows(t.row + 1, ""));
    EXPECT_EQ(t->row_text(t.row), prompt_row);
    t->type("3\r");
    EXPECT_TRUE(t.shows(t.row + 2, " 3 DM sind 1.533876 EURO"));
}

TEST(terminal_entry, cursor_moves_back_across_a_row_start) {
    entry_run t;
    ASSERT_TRUE(t.prompted());
    t->type(std::string(53, '1'));  // fills the row to its last column and one more
    ASSERT_TRUE(t.shows(t.row + 1, "11"));
    t->type(std::string(left) + left + left);
    t->pump(100);
    EXPECT_EQ(t->cursor_row(), t.row);
    EXPECT_EQ(t->cursor_column(), 80);
}

TEST(terminal_entry, enter_on_an_earlier_row_ends_the_line_below_the_text) {
    entry_run t;
    ASSERT_TRUE(t.prompted());
    t->type(std::string(60, '0') + "5");
    ASSERT_TRUE(t.shows(t.row + 1, std::string(9, '0') + "5"));
    t->type(std::string(home) + "\r");
    EXPECT_TRUE(t.shows(t.row + 3, " 5 DM sind 2.55646 EURO"));
    EXPECT_EQ(t->row_text(t.row + 1), std::string(9, '0') + "5");
}

TEST(terminal_entry, refused_line_asks_again_in_overwrite_mode) {
    entry_run t;
    ASSERT_TRUE(t.prompted());
    t->type(std::string(insert) + "12,5\r");
    ASSERT_TRUE(t.shows(t.row + 2, "Redo from start"));
    ASSERT_TRUE(t.shows(t.row + 3, prompt_row));
    t->pump(50);
    EXPECT_EQ(t->cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
    t->type("2\r");
    EXPECT_TRUE(t.shows(t.row + 5, " 2 DM sind 1.022584 EURO"));
}

TEST(terminal_entry, up_beeps_and_f1_does_not) {
    entry_run t;
    ASSERT_TRUE(t.prompted());
    t->type(std::string(f1) + "1" + up + "2");
    ASSERT_TRUE(t.shows(t.row, prompt + "12"));
    EXPECT_EQ(t->bells(), 1);
}

TEST(terminal_entry, function_key_line_on_the_last_row) {
    entry_run t;
    ASSERT_TRUE(t.prompted());
    t->type(ctrl_t);
    EXPECT_TRUE(t.shows(25, "1       2       3       4       5       6       7       8       9       10"));
    t->type("7");
    ASSERT_TRUE(t.shows(t.row, prompt + "7"));
    t->pump(50);
    EXPECT_EQ(t->cursor_row(), t.row);  // the entry's cursor stays where it was
    t->type(ctrl_t);
    EXPECT_TRUE(t.shows(25, ""));
}

// Everything drawn for one batch of keys read goes out in one write: a
// paste, one key, a cursor move, the function-key line switched on and
// off, a resize; the writes counted by strace.
TEST(terminal_entry, one_write_per_batch_of_keys) {
    const char* const strace = "/usr/bin/strace";
    if (access(strace, X_OK) != 0) GTEST_SKIP() << "no strace";
    temporary_directory dir;
    dir.write("faktor.ini", "Faktor,0.511292\r\n");
    session_options o;
    o.directory = dir.path;
    const std::string trace = dir.file("trace");
    terminal_session s({strace, "-o", trace, "-e", "trace=write", "-e", "signal=none", KURSHIN}, o);
    ASSERT_TRUE(s.wait_for_text(prompt_row));
    int row = 1;
    while (row < 25 && s.row_text(row) != prompt_row) ++row;
    ASSERT_TRUE(s.wait_idle());
    const auto writes = [&] {
        const std::string text = dir.read("trace");
        int n = 0;
        for (size_t at = text.find("write("); at != std::string::npos; at = text.find("write(", at + 1)) ++n;
        return n;
    };
    const std::string keys_line = "1       2       3       4       5       6       7       8       9       10";
    struct batch {
        const char* name;
        std::string keys;
        std::function<bool()> shown;
    } batches[] = {
        {"8 digits pasted", "12345678", [&] { return s.row_text(row) == prompt + "12345678"; }},
        {"one key", "9", [&] { return s.row_text(row) == prompt + "123456789"; }},
        {"a cursor move", left, [&] { return s.cursor_column() == static_cast<int>(prompt.size()) + 9; }},
        {"function-key line on", ctrl_t, [&] { return s.row_text(25) == keys_line; }},
        {"function-key line off", ctrl_t, [&] { return s.row_text(25).empty(); }},
    };
    for (const batch& b : batches) {
        SCOPED_TRACE(b.name);
        const int before = writes();
        s.type(b.keys);
        ASSERT_TRUE(s.wait_for(b.shown));
        ASSERT_TRUE(s.wait_idle());
        EXPECT_EQ(writes() - before, 1);
    }
    // A resize: the question where the cursor now is, then the whole entry
    // drawn again in one write.
    const int before = writes();
    s.resize(25, 60);
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row_text(row), prompt + "123456789");
    EXPECT_EQ(writes() - before, 2);
    s.type("\r");
    EXPECT_TRUE(s.wait_exit().exited);
}

// The row was the run's: the screen given back holds the dialogue only.
TEST(terminal_entry, function_key_line_left_on_is_cleared_at_the_end) {
    entry_run t;
    ASSERT_TRUE(t.prompted());
    t->type(ctrl_t);
    ASSERT_TRUE(t.shows(25, "1       2       3       4       5       6       7       8       9       10"));
    t->type("12\r");
    const session_ending end = t->wait_exit();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(t->row_text(25), "");
    EXPECT_EQ(t->row_text(t.row + 2), " 12 DM sind 6.135504 EURO");
    EXPECT_EQ(t->cursor_row(), t.row + 4);
}

TEST(terminal_entry, function_key_line_on_40_columns) {
    session_options narrow;
    narrow.columns = 40;
    entry_run t(narrow);
    ASSERT_TRUE(t.prompted());
    t->type(ctrl_t);
    EXPECT_TRUE(t.shows(25, "1       2       3       4       5"));
}

TEST(terminal_entry, break_key_writes_break_after_the_text) {
    entry_run t;
    ASSERT_TRUE(t.prompted());
    t->type(std::string("123") + home + "\x03");  // Ctrl+C
    EXPECT_TRUE(t.shows(t.row, prompt + "123*Break*"));
    EXPECT_TRUE(t.shows(t.row + 1, "Hit any key to return to system"));
    t->pump(500);  // keys typed during the prompt's delay do not answer it
    t->type("x");
    EXPECT_EQ(t->wait_exit().status, 130);
}

TEST(terminal_entry, with_standard_output_redirected_the_echo_stays_on_the_screen) {
    session_options redirected;
    temporary_directory out;
    redirected.stdout_path = out.file("out");
    entry_run t(redirected);
    ASSERT_TRUE(t->wait_for([&] { return t->position_queries() > 0; }));
    t->pump(100);  // the terminal taken: keys are the program's now
    t->type(std::string("12,5\r") + up + "5\r");
    const session_ending end = t->wait_exit();
    ASSERT_TRUE(end.finished);
    EXPECT_EQ(t->row_text(1), "12,5");
    EXPECT_EQ(t->row_text(2), "5");
    EXPECT_EQ(t->bells(), 1);  // on the terminal, not in the file
    const std::string written = out.read("out");
    const size_t after_banner = written.find("\r\n\r\n", 2);
    ASSERT_NE(after_banner, std::string::npos);
    EXPECT_EQ(written.substr(after_banner + 4), prompt + "12,5\r\n\r\nRedo from start\r\n" + prompt +
                                                    "5\r\n\r\n 5 DM sind 2.55646 EURO\r\n\r\n");
}

}  // namespace

namespace {

// What a terminal sends of its own (colour and title answers, graphics
// replies, clipboard contents) is no key: dropped whole, however long,
// and a string that never ends holds back only what came before it stalled.
TEST(terminal_entry, terminal_strings_are_not_typed) {
    entry_run t;
    ASSERT_TRUE(t.prompted());
    t->type("1");
    t->type("\x1b]11;rgb:0000/0000/0000\x1b\\");
    t->type("\x1b_Gi=31;OK\x1b\\" "\x1b^pm\x07" "\x1bXsos\x1b\\");
    // Each within what the terminal's input buffer takes at once.
    t->pump(20);
    t->type("\x1b]52;c;" + std::string(3000, 'A') + "\x07");
    t->pump(20);
    t->type("\x1bP1+r" + std::string(3000, '5') + "\x1b\\");
    t->type("2");
    ASSERT_TRUE(t.shows(t.row, prompt + "12")) << t->screen_text();
    t->type("\x1b]11;rgb:ffff/ff");  // stalls, never ends
    t->pump(300);
    t->type("3\r");
    EXPECT_TRUE(t->wait_for_text(" 123 DM sind 62.8889")) << t->screen_text();
    EXPECT_EQ(t->row_text(t.row), prompt + "123");
    EXPECT_EQ(t->wait_exit().status, 0);
}

}  // namespace
