// The screen half of the terminal on a pseudo-terminal read through a
// terminal emulator: start-up, drawing, the cursor, and giving the
// terminal back after every kind of ending.
#include "keys/cp437.h"
#include "terminal_session.h"
#include <csignal>
#include <gtest/gtest.h>
#include <sstream>
#include <vterm.h>

namespace {

// What the emulator says its cursor style is at start (blinking block), given back.
const std::string emulator_cursor_given_back = "\x1b[1 q\x1b[?25h";

// Rows are addressed one by one with no line feed, so filling the last row doesn't scroll the
// screen. The cursor ends behind the last text written; callers that care where it starts append
// cursor_at after this.
std::string filled_rows(int rows) {
    std::string s;
    for (int r = 1; r <= rows; ++r) s += "\x1b[" + std::to_string(r) + "Hline " + std::to_string(r);
    return s;
}

// Row and column count from 1, as the terminal counts them.
std::string cursor_at(int row, int column) {
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// Encodes one code point in one to three bytes. There is no four-byte form, so c must be below
// 0x10000. U+2592, for example, takes the last branch: 0x2592 >> 12 is 2, giving e2, and the next
// two groups of six bits give 96 and 92.
std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
    return out;
}

// A driver run with its reports on a file.
struct driver_run {
    // Declared before the session, so it is destroyed after it: the directory outlives the session
    // whose driver writes its reports there.
    temporary_directory dir;
    std::unique_ptr<terminal_session> session;

    // The options are taken by value because the report path has to be put into them. With
    // standard error on a file, the reports stay out of the terminal's output, and tests can
    // compare that output byte for byte. The driver's path goes in front of the commands as the
    // program to run.
    driver_run(std::vector<std::string> commands, session_options options = {}) {
        options.stderr_path = dir.file("report");
        commands.insert(commands.begin(), SCREEN_DRIVER);
        session = std::make_unique<terminal_session>(commands, options);
    }
    terminal_session& operator*() { return *session; }
    terminal_session* operator->() { return session.get(); }
    // Gives the rest of the first line that starts with `what` and a space, or "(none)", so a
    // missing report fails a comparison with a readable value. The file is read anew at each call
    // and holds just what the driver has written so far, so the tests wait for the exit first.
    std::string report(const std::string& what) {
        std::istringstream in(dir.read("report"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind(what + " ", 0) == 0) return line.substr(what.size() + 1);
        return "(none)";
    }
    // Like report, but with all matching lines in the order written, for a command that is given
    // more than once in a run. No match gives an empty vector.
    std::vector<std::string> reports(const std::string& what) {
        std::vector<std::string> all;
        std::istringstream in(dir.read("report"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind(what + " ", 0) == 0) all.push_back(line.substr(what.size() + 1));
        return all;
    }
};

// Compares the local, input and output flags with those from before the run. Control flags and
// control characters are not compared.
void expect_modes_given_back(const terminal_session& s) {
    termios now = s.modes();
    EXPECT_EQ(now.c_lflag, s.modes_at_start().c_lflag);
    EXPECT_EQ(now.c_iflag, s.modes_at_start().c_iflag);
    EXPECT_EQ(now.c_oflag, s.modes_at_start().c_oflag);
}

// The length is checked first: the sizes are unsigned, and with a tail longer than s the
// subtraction would wrap to a huge position.
bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The first line is what the terminal is set to, the second what the driver should report. Rows
// and the cursor's row have no expected value of their own because they are reported unchanged.
struct start_case {
    int rows, columns, cursor_row, cursor_column;
    int expected_columns, expected_cursor_column;
};

// GoogleTest finds this by the argument's type and uses it to describe the parameter in failure
// messages, instead of dumping its bytes.
void PrintTo(const start_case& c, std::ostream* os) {
    *os << c.rows << "x" << c.columns << ", cursor at " << c.cursor_row << "," << c.cursor_column;
}

class start_up : public testing::TestWithParam<start_case> {};

// The screen is read, never changed: one round trip and nothing else.
TEST_P(start_up, reads_size_and_cursor_and_leaves_the_screen_alone) {
    const start_case& c = GetParam();
    session_options o;
    o.rows = c.rows;
    o.columns = c.columns;
    // The cursor is placed last, since filling the rows moves it. The last row stays empty.
    o.setup = filled_rows(c.rows - 1) + cursor_at(c.cursor_row, c.cursor_column);
    driver_run run({"start"}, o);
    session_ending end = run->wait_exit();
    ASSERT_TRUE(end.finished);
    EXPECT_EQ(end.status, 0);
    // The report is ok, columns, rows, row, column: the first case gives "1 80 25 10 5".
    EXPECT_EQ(run.report("start"), "1 " + std::to_string(c.expected_columns) + " " + std::to_string(c.rows) +
                                       " " + std::to_string(c.cursor_row) + " " + std::to_string(c.expected_cursor_column));
    // The queries are for the cursor style, the secondary device attributes and the cursor
    // position, in this order. The whole output is compared, so this also shows that a run which
    // drew nothing writes nothing when it ends.
    EXPECT_EQ(run->output(), "\x1bP$q q\x1b\\\x1b[>c\x1b[6n") << "the three queries, the keypad left as it was";
    EXPECT_EQ(run->row_text(1), "line 1");
    EXPECT_EQ(run->row_text(c.rows - 1), "line " + std::to_string(c.rows - 1));
    EXPECT_EQ(run->cursor_row(), c.cursor_row);
    EXPECT_EQ(run->cursor_column(), c.cursor_column);
    expect_modes_given_back(*run);
}

// The last case goes past the limit of 255: a width of 300 and a cursor in column 260 are both
// reported as 255, while the emulator's own cursor must still be in column 260 afterwards.
INSTANTIATE_TEST_SUITE_P(sizes, start_up,
                         testing::Values(start_case {25, 80, 10, 5, 80, 5}, start_case {25, 40, 25, 1, 40, 1},
                                         start_case {43, 132, 1, 132, 132, 132},
                                         start_case {30, 300, 7, 260, 255, 255}),
                         [](const testing::TestParamInfo<start_case>& i) {
                             const start_case& c = i.param;
                             // Test names may hold just letters, digits and underscores, so the
                             // text from PrintTo, with its spaces and comma, can't serve here.
                             return std::to_string(c.rows) + "x" + std::to_string(c.columns) + "_at_" +
                                    std::to_string(c.cursor_row) + "_" + std::to_string(c.cursor_column);
                         });

TEST(start_up_silent_terminal, assumes_column_one_of_the_last_row) {
    session_options o;
    o.answer_position = false;
    // The cursor is really at 4,9, well away from the assumed 25,1, so the expected report can't
    // come from the true position.
    o.setup = cursor_at(4, 9);
    driver_run run({"start"}, o);
    ASSERT_TRUE(run->wait_exit().finished);
    EXPECT_EQ(run.report("start"), "1 80 25 25 1");
}

// Keys typed around the answer are keys, in their order; a key sequence
// that starts like the answer is not taken for it.
TEST(start_up_typed_ahead, keys_around_the_answer_are_handed_on_in_order) {
    session_options o;
    o.setup = cursor_at(12, 3);
    // The hard cases for telling keys from the answer: ESC [ 2 ~ begins with ESC, bracket and
    // digit as the answer does, and the lone ESC at the end stands right before the answer's own
    // ESC. These are 10 bytes, and with the two after the answer they make the 12 that the driver
    // is told to read.
    o.keys_before_answer = "ab\x1b[A\x1b[2~\x1b";
    o.keys_after_answer = "cd";
    driver_run run({"start", "keys", "12"}, o);
    ASSERT_TRUE(run->wait_exit().finished);
    EXPECT_EQ(run.report("start"), "1 80 25 12 3");
    // One literal for each group: "ab", Up, Insert, the lone ESC, "cd". The answer's own bytes
    // must not show up among them.
    EXPECT_EQ(run.report("keys"), "6162" "1b5b41" "1b5b327e" "1b" "6364");
}

TEST(start_up_redirected, a_screen_wherever_a_terminal_is) {
    {
        // A directory of its own, because the path must be in the options before driver_run, with
        // its directory, exists.
        temporary_directory d;
        session_options o;
        o.stdout_path = d.file("out");
        o.setup = cursor_at(3, 1);
        driver_run run({"start", "put", "3", "1", "echo", "flush"}, o);
        ASSERT_TRUE(run->wait_exit().finished);
        EXPECT_EQ(run.report("start"), "1 80 25 3 1");
        EXPECT_EQ(run->row_text(3), "echo");
        // The drawing went to the terminal although standard output is a file, and nothing leaked
        // into that file.
        EXPECT_EQ(d.read("out"), "");
        expect_modes_given_back(*run);
    }
    {
        // Keys are not read from the screen: Ctrl+C stays a signal there.
        session_options o;
        o.stdin_path = "/dev/null";
        o.setup = cursor_at(5, 2);
        driver_run run({"start", "modes", "put", "5", "2", "out", "flush"}, o);
        ASSERT_TRUE(run->wait_exit().finished);
        EXPECT_EQ(run.report("start"), "1 80 25 5 2");
        EXPECT_EQ(run->row_text(5), " out");
        // The report holds lflag and then iflag; stoul stops at the space, so this takes lflag
        // alone. With no key terminal the driver reads the modes from standard output, which is
        // the terminal here.
        tcflag_t lflag = static_cast<tcflag_t>(std::stoul(run.report("modes")));
        EXPECT_TRUE(lflag & ISIG);
        EXPECT_FALSE(lflag & (ICANON | ECHO));
        expect_modes_given_back(*run);
    }
    {
        temporary_directory d;
        session_options o;
        o.stdin_path = "/dev/null";
        o.stdout_path = d.file("out");
        driver_run run({"start", "put", "1", "1", "x", "flush"}, o);
        ASSERT_TRUE(run->wait_exit().finished);
        // Just the ok flag is compared; the other values say nothing when there is no terminal to
        // ask.
        EXPECT_EQ(run.report("start").substr(0, 1), "0");
        EXPECT_EQ(run->output(), "");
    }
}

TEST(terminal_modes, raw_keys_while_running_and_the_old_modes_after) {
    // Both states are read inside one run: the first "modes" while the terminal is taken, the
    // second after it was given back but before the driver ends.
    driver_run run({"start", "modes", "giveback", "modes"});
    ASSERT_TRUE(run->wait_exit().finished);
    std::vector<std::string> modes = run.reports("modes");
    // An assertion, not an expectation, because both entries are indexed below.
    ASSERT_EQ(modes.size(), 2u);
    std::istringstream running(modes[0]);
    unsigned long lflag, iflag;
    running >> lflag >> iflag;
    // With these off, keys arrive singly and unechoed, and Ctrl+C is a byte instead of a signal.
    // IXON and ICRNL off do the same for Ctrl+S and Ctrl+Q, and keep Enter a carriage return.
    EXPECT_FALSE(lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(iflag & (IXON | ICRNL));
    std::istringstream after(modes[1]);
    after >> lflag >> iflag;
    EXPECT_EQ(lflag, run->modes_at_start().c_lflag);
    EXPECT_EQ(iflag, run->modes_at_start().c_iflag);
}

// Each byte shows as its symbol; none reaches the terminal as a control.
TEST(place_character, every_byte_as_its_symbol) {
    for (bool utf8_locale : {true, false}) {
        SCOPED_TRACE(utf8_locale ? "UTF-8" : "ASCII");
        std::vector<std::string> commands = {"start"};
        // The 256 bytes stand in eight rows of 32, starting at row 2, column 11. Byte 65, for
        // example, is in row 2 + 65 / 32 = 4, column 11 + 65 % 32 = 12, and is looked up there
        // below.
        for (int row = 0; row < 8; ++row) {
            std::string text;
            for (int b = row * 32; b < row * 32 + 32; ++b) {
                // Room for backslash, x, two digits and the closing zero. The bytes are sent
                // escaped because a command-line argument can't contain byte 0.
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", b);
                text += escaped;
            }
            commands.insert(commands.end(), {"put", std::to_string(row + 2), "11", text});
        }
        commands.push_back("flush");
        session_options o;
        o.setup = filled_rows(24) + cursor_at(1, 1);
        if (!utf8_locale) o.environment = {"LANG=C"};
        driver_run run(commands, o);
        ASSERT_TRUE(run->wait_exit().finished);
        for (int b = 0; b < 256; ++b) {
            char32_t symbol = cp437_symbol(static_cast<uint8_t>(b));
            // Outside UTF-8, symbols below 0x7f show as themselves and the rest as a question
            // mark.
            std::string expected = utf8_locale ? utf8(symbol) : symbol < 0x7f ? utf8(symbol) : "?";
            EXPECT_EQ(run->cell(2 + b / 32, 11 + b % 32), expected) << "byte " << b;
        }
        // The cells on both sides of the drawn block keep what they had: columns 1 to 10 before
        // it, and column 43 after its last column, 11 + 31 = 42.
        EXPECT_EQ(run->row_text(2).substr(0, 10), "line 2    ");
        EXPECT_EQ(run->cell(2, 43), " ");
        std::string out = run->output();
        for (size_t i = 0; i < out.size(); ++i) {
            // Unsigned, because the bytes of a UTF-8 sequence are 0x80 and above; as signed
            // characters they would be negative and fail the comparison. ESC is let through as the
            // start of the driver's own sequences.
            unsigned char b = static_cast<unsigned char>(out[i]);
            EXPECT_TRUE(b >= 0x20 || b == 0x1b) << "control byte " << int(b) << " at " << i;
        }
    }
}

// A real terminal holds a wrap after the last column; nothing may scroll
// or land on the next row by it.
TEST(place_character, last_column_then_elsewhere) {
    session_options o;
    o.setup = filled_rows(25);
    // Each last-column character is followed by one placed elsewhere, the moment at which a held
    // wrap would do damage. The Z in the bottom right corner is the worst case, since a wrap there
    // scrolls the whole screen; rows 1, 2 and 24 would then show other lines.
    driver_run run({"start", "put", "5", "80", "X", "put", "6", "1", "Y", "put", "25", "80", "Z", "put", "1", "1", "W",
                    "flush"},
                   o);
    ASSERT_TRUE(run->wait_exit().finished);
    EXPECT_EQ(run->cell(5, 80), "X");
    EXPECT_EQ(run->row_text(6), "Yine 6");
    EXPECT_EQ(run->cell(25, 80), "Z");
    EXPECT_EQ(run->row_text(1), "Wine 1");
    EXPECT_EQ(run->row_text(2), "line 2");
    EXPECT_EQ(run->row_text(24), "line 24");
}

TEST(scroll_up, moves_the_window_only_and_leaves_the_region_whole) {
    session_options o;
    o.setup = filled_rows(25);
    // Rows 2 to 24 move up by one, row 24 becomes free for "new", and row 25 lies outside the
    // window and must not move.
    driver_run run({"start", "scroll", "1", "24", "put", "24", "1", "new", "flush"}, o);
    ASSERT_TRUE(run->wait_exit().finished);
    for (int r = 1; r <= 23; ++r) EXPECT_EQ(run->row_text(r), "line " + std::to_string(r + 1));
    EXPECT_EQ(run->row_text(24), "new");
    EXPECT_EQ(run->row_text(25), "line 25");
    // Given back where the drawing ended, and visible again.
    EXPECT_EQ(run->cursor_row(), 24);
    // Right behind the three characters of "new".
    EXPECT_EQ(run->cursor_column(), 4);
    EXPECT_TRUE(run->cursor_visible());
    // A line feed on the last row now scrolls the whole screen.
    run->feed_emulator("\x1b[25;1H\n");
    EXPECT_EQ(run->row_text(1), "line 3");
    EXPECT_EQ(run->row_text(24), "line 25");
    EXPECT_EQ(run->row_text(25), "");
}

// The name is used twice, as the driver's argument and as the test's name. For the hidden cursor
// the shape and sequence are placeholders that the test doesn't look at.
struct shape_case {
    const char* name;
    bool visible;
    int vterm_shape;
    const char* sequence;
};

void PrintTo(const shape_case& c, std::ostream* os) { *os << c.name; }

class cursor_shapes : public testing::TestWithParam<shape_case> {};

TEST_P(cursor_shapes, shown_while_waiting_and_given_back_visible_in_the_default_shape) {
    const shape_case& c = GetParam();
    // A steady block, unlike the emulator's blinking one at start, so the style given back at the
    // end has to come from the terminal's answer and not from a fixed value.
    session_options steady_block;
    steady_block.setup = "\x1b[2 q";
    // The closing "keys 1" holds the driver in a read, so the cursor can be examined while the
    // program waits and before anything is given back.
    driver_run run({"start", "put", "7", "1", "abc", "cursor", "7", "2", c.name, "flush", "keys", "1"}, steady_block);
    ASSERT_TRUE(run->wait_for([&] { return run->output().find("abc") != std::string::npos; }));
    // The text may be read before the cursor sequences that follow it; this takes in the rest.
    run->pump(50);
    EXPECT_EQ(run->cursor_visible(), c.visible);
    EXPECT_EQ(run->cursor_row(), 7);
    EXPECT_EQ(run->cursor_column(), 2);
    if (c.visible) {
        EXPECT_EQ(run->cursor_shape(), c.vterm_shape);
        EXPECT_TRUE(run->cursor_blinking());
        EXPECT_NE(run->output().find(c.sequence), std::string::npos);
    }
    // The one key the driver waits for; it then runs out of commands and ends.
    run->type("k");
    ASSERT_TRUE(run->wait_exit().finished);
    EXPECT_TRUE(run->cursor_visible());
    EXPECT_TRUE(ends_with(run->output(), "\x1b[2 q\x1b[?25h")) << "the style the terminal said it had";
    // Steady or blinking is what tells style 2 from style 1, since both are blocks.
    EXPECT_FALSE(run->cursor_blinking());
    EXPECT_EQ(run->cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);
    EXPECT_EQ(run->cursor_row(), 7);
    EXPECT_EQ(run->cursor_column(), 2);
    expect_modes_given_back(*run);
}

// The cursor style the emulator had is given back; one that does not answer
// the style query gets the style it starts with: its default, or a steady
// block for rxvt and st, whose default is a blinking one.
TEST(cursor_shapes, a_terminal_that_does_not_say_its_style_gets_the_one_it_starts_with) {
    // TERM alone decides here. The emulator is set to a steady block in all three cases, yet xterm
    // is given style 0, its default, because the style in use was never learnt.
    const struct {
        const char* term;
        const char* given_back;
    } cases[] = {
        {"TERM=xterm-256color", "\x1b[0 q\x1b[?25h"},
        {"TERM=rxvt-unicode-256color", "\x1b[2 q\x1b[?25h"},
        {"TERM=st-256color", "\x1b[2 q\x1b[?25h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        session_options o;
        o.answer_style = false;
        o.setup = "\x1b[2 q";
        o.environment = {c.term};
        driver_run run({"start", "put", "7", "1", "abc", "cursor", "7", "2", "underline", "flush"}, o);
        ASSERT_TRUE(run->wait_exit().finished);
        EXPECT_TRUE(ends_with(run->output(), c.given_back)) << run->output();
    }
}

// GNU screen lets the style question's text through to the screen: it is
// asked where the cursor is, nothing else.
TEST(start_up_in_gnu_screen, the_style_is_not_asked) {
    // GNU screen is recognised in two ways: by a TERM that begins with "screen", or by STY when
    // TERM names another terminal.
    for (const std::vector<std::string>& environment :
         {std::vector<std::string>{"TERM=screen.xterm-256color"}, {"TERM=xterm-256color", "STY=1234.pts-0.host"}}) {
        SCOPED_TRACE(environment.back());
        session_options o;
        o.environment = environment;
        driver_run run({"start"}, o);
        ASSERT_TRUE(run->wait_exit().finished);
        // Compared as a whole: the device attributes query is left out along with the style
        // question.
        EXPECT_EQ(run->output(), "\x1b[6n");
        EXPECT_EQ(run.report("start"), "1 80 25 1 1");
    }
}

// These terminals have no half block, so "half" is shown as a blinking full block.
INSTANTIATE_TEST_SUITE_P(all, cursor_shapes,
                         testing::Values(shape_case {"underline", true, VTERM_PROP_CURSORSHAPE_UNDERLINE, "\x1b[3 q"},
                                         shape_case {"half", true, VTERM_PROP_CURSORSHAPE_BLOCK, "\x1b[1 q"},
                                         shape_case {"hidden", false, 0, ""}),
                         [](const testing::TestParamInfo<shape_case>& i) { return std::string(i.param.name); });

// The Linux console has its own shapes, among them the lower half block.
TEST(cursor_shapes_linux_console, its_own_sequences) {
    session_options o;
    o.environment = {"TERM=linux"};
    // Each shape has its own flush, so the sequences of both can be looked for in one output.
    driver_run run({"start", "cursor", "3", "1", "half", "flush", "cursor", "3", "1", "underline", "flush"}, o);
    ASSERT_TRUE(run->wait_exit().finished);
    EXPECT_NE(run->output().find("\x1b[?4c"), std::string::npos);
    EXPECT_NE(run->output().find("\x1b[?2c"), std::string::npos);
    // The style query ends in " q" as well, so this rules out both the xterm style sequences and
    // the question about them.
    EXPECT_EQ(run->output().find(" q"), std::string::npos);
    EXPECT_TRUE(ends_with(run->output(), "\x1b[?0c\x1b[?25h"));
}

// A case sets either signal or crash, never both; ends_by is the signal the parent must see as the
// cause of death.
struct ending_case {
    const char* name;
    int signal;          // sent from outside, or 0
    const char* crash;   // the driver's own fault, or nullptr
    int ends_by;
};

void PrintTo(const ending_case& c, std::ostream* os) { *os << c.name; }

class endings : public testing::TestWithParam<ending_case> {};

TEST_P(endings, the_terminal_is_given_back_and_the_signal_ends_the_run) {
    const ending_case& c = GetParam();
    // The cursor is hidden and put in column 6, right behind "drawn", so that finding it visible
    // and still there afterwards proves that it was given back. The flush gets all this out before
    // the crash.
    std::vector<std::string> commands = {"start", "put", "4", "1", "drawn", "cursor", "4", "6", "hidden", "flush"};
    // A crash follows at once; for a signal from outside, the driver waits for a key that is never
    // typed.
    if (c.crash)
        commands.insert(commands.end(), {"crash", c.crash});
    else
        commands.insert(commands.end(), {"keys", "1"});
    driver_run run(commands);
    ASSERT_TRUE(run->wait_for([&] { return run->output().find("drawn") != std::string::npos; }));
    // The hidden cursor is checked just for outside signals, where the driver is known to be still
    // waiting. After a crash the terminal may already have been given back by now.
    if (c.signal) {
        run->pump(50);
        EXPECT_FALSE(run->cursor_visible());
        run->send_signal(c.signal);
    }
    session_ending end = run->wait_exit();
    ASSERT_TRUE(end.finished);
    // The run must die by the signal itself. A handler that restored the terminal and then exited
    // normally would hide the cause from the parent.
    EXPECT_FALSE(end.exited);
    EXPECT_EQ(end.signal, c.ends_by);
    EXPECT_TRUE(run->cursor_visible());
    EXPECT_TRUE(ends_with(run->output(), emulator_cursor_given_back));
    EXPECT_EQ(run->cursor_row(), 4);
    EXPECT_EQ(run->cursor_column(), 6);
    expect_modes_given_back(*run);
}

INSTANTIATE_TEST_SUITE_P(all, endings,
                         testing::Values(ending_case {"term", SIGTERM, nullptr, SIGTERM},
                                         ending_case {"hup", SIGHUP, nullptr, SIGHUP},
                                         ending_case {"quit", SIGQUIT, nullptr, SIGQUIT},
                                         ending_case {"pipe", SIGPIPE, nullptr, SIGPIPE},
                                         ending_case {"segv", 0, "segv", SIGSEGV},
                                         ending_case {"abort", 0, "abort", SIGABRT},
                                         ending_case {"fpe", 0, "fpe", SIGFPE},
                                         ending_case {"bus", 0, "bus", SIGBUS},
                                         ending_case {"ill", 0, "ill", SIGILL}),
                         [](const testing::TestParamInfo<ending_case>& i) { return std::string(i.param.name); });

TEST(stop_and_continue, given_back_while_stopped_and_taken_again_after) {
    session_options o;
    o.setup = cursor_at(3, 1);
    driver_run run({"start", "echo", "3", "1"}, o);
    // Typing starts once the start-up question about the cursor has been seen.
    ASSERT_TRUE(run->wait_for([&] { return run->position_queries() == 1; }));
    run->type("ab");
    ASSERT_TRUE(run->wait_for([&] { return run->row_text(3) == "ab" && run->cursor_visible(); }));
    EXPECT_EQ(run->cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);

    run->send_signal(SIGTSTP);
    ASSERT_TRUE(run->wait_stopped());
    // Takes in what the driver wrote just before it stopped.
    run->pump(20);
    expect_modes_given_back(*run);
    EXPECT_TRUE(ends_with(run->output(), emulator_cursor_given_back));
    // Meanwhile the shell writes elsewhere and hides nothing.
    run->feed_emulator("\x1b[10;1H[1]+  Stopped");

    run->send_signal(SIGCONT);
    ASSERT_TRUE(run->wait_continued());
    // The modes again; the cursor hidden where the shell left it, not moved
    // back over the shell's lines before the run has looked where it is.
    ASSERT_TRUE(run->wait_for([&] { return !run->cursor_visible(); })) << run->output();
    // Row 10 is where the text fed in above left the cursor.
    EXPECT_EQ(run->cursor_row(), 10);
    EXPECT_FALSE(run->modes().c_lflag & (ICANON | ECHO | ISIG));
    run->type("c");
    // The driver goes on where it was: "c" lands in column 3 of row 3, behind "ab", and the cursor
    // moves from the shell's line to column 4.
    ASSERT_TRUE(run->wait_for([&] { return run->row_text(3) == "abc"; }));
    EXPECT_EQ(run->cursor_column(), 4);
    // Ends the echo loop without being drawn, so the driver exits normally and gives the terminal
    // back a second time.
    run->type("q");
    session_ending end = run->wait_exit();
    ASSERT_TRUE(end.finished);
    EXPECT_EQ(end.status, 0);
    expect_modes_given_back(*run);
}

}  // namespace
