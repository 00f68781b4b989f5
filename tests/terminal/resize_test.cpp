// The terminal changes its size while the program runs: the entry is drawn
// again where the terminal now shows it, and everything after it lands
// below it, whether the terminal wraps its rows again or not.
#include "terminal_session.h"
#include <gtest/gtest.h>
#include <regex>
#include <string>

namespace {

const std::string prompt = "Bitte Betrag in DM eingeben: ";
constexpr const char* backspace = "\x7f";
constexpr const char* end_key = "\x1b[F";
constexpr const char* home_key = "\x1b[H";

struct resize_run : prompted_run {
    explicit resize_run(session_options options = {}) : prompted_run(KURSHIN, options) {}
};

// Rows that show `text`, counted.
int rows_showing(terminal_session& s, const std::string& text) {
    int n = 0;
    for (int r = 1; r <= 255; ++r)
        if (s.row_text(r).find(text) != std::string::npos) ++n;
    return n;
}

// The first row that shows exactly `text`, or 0.
int row_of(terminal_session& s, int rows, const std::string& text) {
    for (int r = 1; r <= rows; ++r)
        if (s.row_text(r) == text) return r;
    return 0;
}

// Every cursor address in output[from...] lies within rows × columns.
void expect_addresses_within(const std::string& output, size_t from, int rows, int columns) {
    static const std::regex address("\x1b\\[([0-9]+)(;([0-9]+))?H");
    const std::string tail = output.substr(from);
    for (std::sregex_iterator i(tail.begin(), tail.end(), address), end; i != end; ++i) {
        EXPECT_LE(std::stoi((*i)[1]), rows) << (*i).str().substr(1);
        if ((*i)[3].matched) {
            EXPECT_LE(std::stoi((*i)[3]), columns) << (*i).str().substr(1);
        }
    }
}

TEST(resize, narrower_while_the_entry_waits) {
    resize_run t;
    ASSERT_TRUE(t.prompted());
    t->type("1234567");
    ASSERT_TRUE(t.shows(t.row, prompt + "1234567"));
    ASSERT_TRUE(t->wait_idle());
    const size_t mark = t->output().size();
    t->resize(25, 40);
    t->type("89012");
    ASSERT_TRUE(t.shows(t.row + 1, "2")) << "41 characters wrap at 40 columns\n" << t->screen_text();
    EXPECT_EQ(t->row_text(t.row), prompt + "12345678901");
    t->type(std::string(backspace) + backspace + home_key + end_key);
    ASSERT_TRUE(t.shows(t.row, prompt + "1234567890"));
    EXPECT_EQ(t->row_text(t.row + 1), "") << "no stray character on the next row";
    // The text may show before the cursor's move to the end has been read.
    const int end_column = static_cast<int>(prompt.size()) + 11;
    EXPECT_TRUE(t->wait_for([&] { return t->cursor_column() == end_column; })) << t->cursor_column();
    expect_addresses_within(t->output(), mark, 25, 40);
    t->type("\r");
    EXPECT_TRUE(t.shows(t.row + 2, " 1.234568E+09 DM sind 6.312247E+08 EURO")) << t->screen_text();
    EXPECT_EQ(t->wait_exit().status, 0);
}

// The terminal keeps the cursor's row on the screen: the rows above it
// leave at the top, and the entry and the result stay within the new size.
TEST(resize, shorter_while_the_entry_waits) {
    session_options o;
    o.setup = "\x1b[18H";
    resize_run t(o);
    ASSERT_TRUE(t.prompted());
    ASSERT_EQ(t.row, 21);
    t->type("5");
    ASSERT_TRUE(t.shows(t.row, prompt + "5"));
    ASSERT_TRUE(t->wait_idle());
    const size_t mark = t->output().size();
    t->resize(10, 80);
    t->type("6\r");
    ASSERT_TRUE(t->wait_for_text(" 56 DM sind 28.63235 EURO")) << t->screen_text();
    const int entry_row = row_of(*t.session, 10, prompt + "56");
    ASSERT_GT(entry_row, 0) << t->screen_text();
    EXPECT_EQ(t->row_text(entry_row + 2), " 56 DM sind 28.63235 EURO");
    EXPECT_LE(entry_row + 2, 9) << "the result stays within the text window";
    EXPECT_EQ(t->row_text(10), "");
    expect_addresses_within(t->output(), mark, 10, 80);
    EXPECT_EQ(t->wait_exit().status, 0);
}

// xterm and most others bring rows back from the scrollback at the top:
// the entry moves down, and the result still lands right below it.
TEST(resize, taller_with_rows_coming_back_at_the_top) {
    session_options o;
    o.rows = 10;
    for (int i = 1; i <= 30; ++i) o.setup += "old " + std::to_string(i) + "\r\n";
    resize_run t(o);
    ASSERT_TRUE(t.prompted());
    t->type("12");
    ASSERT_TRUE(t.shows(t.row, prompt + "12"));
    ASSERT_TRUE(t->wait_idle());
    const int shifted = t.row + 15;
    t->resize(25, 80);
    ASSERT_TRUE(t->wait_idle());
    ASSERT_EQ(t->row_text(shifted), prompt + "12") << t->screen_text();
    t->type("3\r");
    ASSERT_TRUE(t->wait_for_text(" 123 DM sind 62.88891 EURO")) << t->screen_text();
    const int entry_row = row_of(*t.session, 25, prompt + "123");
    ASSERT_GT(entry_row, 0) << t->screen_text();
    EXPECT_EQ(t->row_text(entry_row + 2), " 123 DM sind 62.88891 EURO") << t->screen_text();
    EXPECT_EQ(rows_showing(*t.session, "Bitte Betrag"), 1);
    EXPECT_EQ(t->wait_exit().status, 0);
}

// An entry of 70 characters wraps at 80 columns; at 40 it takes three rows.
struct wrapped_case {
    const char* name;
    bool reflow;
    std::vector<std::string> environment;
};

class wrapped_entry : public testing::TestWithParam<wrapped_case> {};

TEST_P(wrapped_entry, narrower_in_the_middle_of_it) {
    session_options o;
    o.environment = GetParam().environment;
    resize_run t(o);
    ASSERT_TRUE(t.prompted());
    const std::string text = std::string(66, '0') + "1234";
    t->type(text);
    const std::string whole = prompt + text;
    ASSERT_TRUE(t.shows(t.row + 1, whole.substr(80)));
    t->type("\x1b[D\x1b[D");  // the cursor inside the last row
    ASSERT_TRUE(t->wait_idle());
    t->resize(25, 40, GetParam().reflow);
    ASSERT_TRUE(t->wait_idle());
    const int first = row_of(*t.session, 25, whole.substr(0, 40));
    ASSERT_GT(first, 0) << t->screen_text();
    EXPECT_EQ(t->row_text(first + 1), whole.substr(40, 40));
    EXPECT_EQ(t->row_text(first + 2), whole.substr(80));
    EXPECT_EQ(t->row_text(first - 1), "") << "the empty line before the prompt stays" << "\n" << t->screen_text();
    EXPECT_EQ(t->row_text(first - 2), "Umrechnung DM in EURO") << t->screen_text();
    EXPECT_EQ(t->row_text(first + 3), "") << "nothing left over below" << "\n" << t->screen_text();
    EXPECT_EQ(t->cursor_row(), first + 2);
    EXPECT_EQ(t->cursor_column(), static_cast<int>(whole.size()) - 80 - 1);
    t->type("\r");
    ASSERT_TRUE(t->wait_for_text(" 1234 DM sind 630.9343 EURO")) << t->screen_text();
    EXPECT_EQ(t->row_text(first + 4), " 1234 DM sind 630.9343 EURO") << t->screen_text();
    EXPECT_EQ(t->wait_exit().status, 0);
}

INSTANTIATE_TEST_SUITE_P(terminals, wrapped_entry,
                         testing::Values(wrapped_case {"rows_kept", false, {}},
                                         wrapped_case {"rows_wrapped_again", true, {"VTE_VERSION=7000"}},
                                         // xterm.js, VTE without VTE_VERSION: the cursor tells
                                         wrapped_case {"rows_wrapped_again_unnamed", true, {}}),
                         [](const testing::TestParamInfo<wrapped_case>& i) { return std::string(i.param.name); });

// A terminal that did not say where its cursor was at start-up is not
// asked again (and waited for) at each resize: the entry is drawn again
// on the rows as they were.
TEST(resize, terminal_that_never_answers_is_asked_once) {
    session_options o;
    o.answer_position = false;
    resize_run t(o);
    ASSERT_TRUE(t.prompted());
    t->type("12");
    ASSERT_TRUE(t.shows(t.row, prompt + "12"));
    for (int columns : {60, 70, 80}) {
        t->resize(25, columns);
        ASSERT_TRUE(t->wait_idle());
    }
    t->type("3");
    ASSERT_TRUE(t.shows(t.row, prompt + "123")) << t->screen_text();
    size_t questions = 0;
    for (size_t at = 0; (at = t->output().find("\x1b[6n", at)) != std::string::npos; ++at) ++questions;
    EXPECT_EQ(questions, 1u);
    t->type("\r");
    EXPECT_EQ(t->wait_exit().status, 0);
}

// A resize while the key prompt waits: the last line end follows the
// prompt where the terminal now shows it.
TEST(resize, at_the_key_prompt) {
    temporary_directory dir;
    session_options o;
    o.directory = dir.path;
    o.setup = "\x1b[20H";
    terminal_session s({KURSHIN}, o);
    ASSERT_TRUE(s.wait_for_text("Hit any key to return to system"));
    ASSERT_TRUE(s.wait_idle(400));
    s.resize(12, 80);
    ASSERT_TRUE(s.wait_idle());
    ASSERT_GT(row_of(s, 12, "Hit any key to return to system"), 0) << s.screen_text();
    s.type("x");
    ASSERT_TRUE(s.wait_exit().finished);
    const int prompt_row = row_of(s, 12, "Hit any key to return to system");
    EXPECT_LT(prompt_row, 12) << "out of the function-key row";
    EXPECT_EQ(s.cursor_row(), prompt_row + 1) << s.screen_text();
    EXPECT_EQ(s.cursor_column(), 1);
}

}  // namespace
