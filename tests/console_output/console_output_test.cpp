// Console output with the text console replaced by a recording: a screen
// grid with its scrolls, the bytes of standard output and of the printer.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "console_state.h"
#include "base/keyboard_requests.h"
#include "numbers/number_format.h"
#include "base/run_time_errors.h"
#include "text_console/bell.h"
#include "text_console/keyboard.h"
#include "text_console/printer.h"
#include "text_console/stream.h"
#include "text_console/terminal.h"

namespace {
// Everything the replaced console functions below write ends up here, and the tests read it back.
// The grid has no rows until clear() sizes it, so a test must go through start_screen or
// start_stream before it writes anything.
struct recording {
    int rows = 25;
    int columns = 80;
    std::vector<std::string> grid;  // row r at index r - 1
    std::vector<std::pair<int, int>> scrolls;
    std::string stream;
    std::string printer;
    // clear() leaves this text alone, so a value set by one case lasts until another is assigned.
    std::string number_text = " 1";

    void clear(int r, int c) {
        rows = r;
        columns = c;
        // Cells start as '.', not as a blank, so that a blank written by the code under test can
        // be told from a cell never touched.
        grid.assign(static_cast<size_t>(rows), std::string(static_cast<size_t>(columns), '.'));
        scrolls.clear();
        stream.clear();
        printer.clear();
    }
};
recording rec;

// Rows count from 1 as on the screen; there is no range check here, so callers pass 1 to rec.rows.
std::string& row(int r) { return rec.grid[static_cast<size_t>(r - 1)]; }
}  // namespace

// From here to format_single the definitions have external linkage, because they stand in for the
// console functions that the code under test calls. A failed ASSERT_TRUE returns before the grid
// is written out of range, but leaves only this function; the test itself goes on.
void place_character(uint8_t c, int r, int column) {
    ASSERT_TRUE(r >= 1 && r <= rec.rows && column >= 1 && column <= rec.columns) << r << "," << column;
    row(r)[static_cast<size_t>(column - 1)] = static_cast<char>(c);
}
void scroll_up(int first_row, int last_row) {
    rec.scrolls.emplace_back(first_row, last_row);
    // Copied from the top down, so each row is read before it is overwritten. With (1, 24), row 2
    // lands in row 1, row 24 is refilled with dots and row 25 keeps its text.
    for (int r = first_row; r < last_row; ++r) row(r) = row(r + 1);
    row(last_row) = std::string(static_cast<size_t>(rec.columns), '.');
}
void set_cursor(int, int, cursor_shape) {}
void flush_screen() {}
void clear_to_end_of_screen(int, int) {}
bool terminal_resized() { return false; }
bool terminal_reflows_rows() { return false; }
void terminal_follow_resize(screen_facts&) {}
void ring_terminal_bell() {}
void ring_screen_bell() {}
void terminal_own_last_row(bool) {}
void write_standard_output(std::string_view bytes) { rec.stream += bytes; }
void hand_on_standard_output() {}
bool write_standard_output_quietly(std::string_view bytes) {
    rec.stream += bytes;
    return true;
}
void write_printer_byte(uint8_t b) { rec.printer += static_cast<char>(b); }
// The marker goes into the same string as the printed bytes, so one comparison checks both the
// text and where the job ended.
void end_printer_job() { rec.printer += "<end of job>"; }
// The value is ignored; the view points into rec.number_text and holds only until that string is
// changed.
std::string_view format_single(float) { return rec.number_text; }

namespace {
// A terminal on standard output, `rows` x `columns`, cursor at (r, c).
void start_screen(int rows, int columns, int r, int c) {
    // Cleared before the start, since starting on the last row already scrolls and that scroll has
    // to be recorded.
    rec.clear(rows, columns);
    // Drops what an earlier test left set, such as printer_echo; a test that wants the echo
    // therefore sets it after this call.
    console_output = {};
    // The braces take columns before rows, the reverse of this function's own parameters.
    start_console_output(console_mode::screen, false, {columns, rows, r, c});
}

void start_stream() {
    rec.clear(25, 80);
    console_output = {};
    start_console_output(console_mode::stream, true, {80, 25, 1, 1});
}

void write_line(std::string_view text) {
    write_text_item(text);
    end_line();
}

TEST(ScreenOutput, StartsAtTheCursorAndEndsLinesInTheTextWindow) {
    start_screen(25, 80, 5, 40);
    write_line("");
    write_line("Umrechnung DM in EURO");
    EXPECT_EQ(row(5), std::string(80, '.')) << "the first empty line only ends the line";
    // The text has 21 characters; the 22nd cell is still a dot, so nothing was written behind it.
    EXPECT_EQ(row(6).substr(0, 22), "Umrechnung DM in EURO.");
    EXPECT_EQ(screen_cursor().row, 7);
    EXPECT_EQ(screen_cursor().column, 1);
    EXPECT_TRUE(rec.scrolls.empty());
    EXPECT_TRUE(rec.stream.empty()) << "nothing goes to standard output as bytes";
}

TEST(ScreenOutput, CursorOnTheLastRowScrollsOnceAndNeverWritesThatRow) {
    start_screen(25, 80, 25, 1);
    row(24).replace(0, 16, "previous command");
    write_line("");
    // Without a recorded scroll the loop over rec.scrolls would check nothing and still pass.
    ASSERT_FALSE(rec.scrolls.empty());
    for (int i = 0; i < 30; ++i) write_line("line " + std::to_string(i));
    for (auto [first, last] : rec.scrolls) {
        EXPECT_EQ(first, 1);
        EXPECT_EQ(last, 24) << "only the text window scrolls";
    }
    EXPECT_EQ(row(25), std::string(80, '.'));
    EXPECT_EQ(row(23).substr(0, 7), "line 29");
    EXPECT_EQ(screen_cursor().row, 24);
    EXPECT_EQ(screen_scroll_count(), static_cast<int>(rec.scrolls.size()) - 1)
        << "the start-up scroll moved none of the run's text";
}

TEST(ScreenOutput, WrapIsPendingAfterTheLastColumn) {
    start_screen(25, 80, 3, 1);
    write_text(std::string(80, 'x'));
    EXPECT_EQ(screen_cursor().row, 3);
    // Column 81 is one past the edge: the wrap happens only when the next character arrives, here
    // on row 4.
    EXPECT_EQ(screen_cursor().column, 81);
    write_text("y");
    EXPECT_EQ(row(4)[0], 'y');
    start_screen(25, 80, 3, 1);
    write_text(std::string(80, 'x'));
    end_line();
    EXPECT_EQ(screen_cursor().row, 4) << "a line end after a full row is one line end";
    EXPECT_EQ(screen_cursor().column, 1);
}

TEST(ScreenOutput, PrinterEchoCopiesScreenOutputOnly) {
    start_screen(25, 80, 1, 1);
    console_output.printer_echo = true;
    write_line("Umrechnung");
    EXPECT_EQ(rec.printer, "Umrechnung\r\n");
    EXPECT_TRUE(write_direct("*Break*"));
    EXPECT_EQ(rec.printer, "Umrechnung\r\n") << "the frame's texts are not printed";
    start_stream();
    console_output.printer_echo = true;
    write_line("Umrechnung");
    EXPECT_EQ(rec.stream, "Umrechnung\r\n");
    EXPECT_EQ(rec.printer, "");
}

// Each time the echo is switched off, what it printed is one job; switched
// on, nothing ends; an even number of toggles between two looks is none.
TEST(ScreenOutput, EchoSwitchedOffEndsThePrintJob) {
    start_screen(25, 80, 1, 1);
    note_keyboard_request(keyboard_request::printer_echo_toggle);
    // A noted request takes effect at this call. The first toggle switches the echo on, the pair
    // after "a" cancels out, and the last one ends the job, so "a" and "b" share a job and "c" is
    // not printed.
    take_printer_echo_toggles();
    write_line("a");
    note_keyboard_request(keyboard_request::printer_echo_toggle);
    note_keyboard_request(keyboard_request::printer_echo_toggle);
    take_printer_echo_toggles();
    write_line("b");
    note_keyboard_request(keyboard_request::printer_echo_toggle);
    take_printer_echo_toggles();
    write_line("c");
    EXPECT_EQ(rec.printer, "a\r\nb\r\n<end of job>");
}

TEST(StreamOutput, ColumnFollowsTheBytesAndLineFeedBecomesCrLf) {
    struct column_case {
        const char* text;
        int column;
        const char* bytes;
    } cases[] = {
        {"abc", 4, "abc"},
        {"a\tb", 10, "a\tb"},
        {"abcdefgh\t", 17, "abcdefgh\t"},
        {"ab\ncd", 3, "ab\r\ncd"},
        {"ab\rc", 2, "ab\rc"},
    };
    for (const column_case& c : cases) {
        SCOPED_TRACE(c.text);
        start_stream();
        write_text(c.text);
        EXPECT_EQ(output_column(), c.column);
        EXPECT_EQ(rec.stream, c.bytes);
    }
}

// An item that does not fit in the rest of the line moves to the next one,
// unless it starts a line; the number item's blank counts.
TEST(Placement, ItemMovesOnlyWhenItDoesNotFitAndDoesNotStartTheLine) {
    // From column 70 an 80-column line has 11 places left, 70 to 80. Text of 11 stays and 12
    // moves; a number of 11 needs 12 with its blank and moves, one of 10 stays.
    struct placement_case {
        const char* name;
        bool screen;
        int start_column;
        size_t length;
        bool number;  // a number item of `length` characters before its blank
        bool moves;
    } cases[] = {
        {"12 at column 70", false, 70, 12, false, true},
        {"11 at column 70", false, 70, 11, false, false},
        {"12 at column 70, screen", true, 70, 12, false, true},
        {"11 at column 70, screen", true, 70, 11, false, false},
        {"number of 11 with its blank at column 70", false, 70, 11, true, true},
        {"number of 10 with its blank at column 70", false, 70, 10, true, false},
        {"longer than a line at column 1", false, 1, 90, false, false},
        {"empty at column 81", true, 81, 0, false, false},
    };
    for (const placement_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.screen) start_screen(25, 80, 2, 1);
        else start_stream();
        write_text(std::string(static_cast<size_t>(c.start_column - 1), '-'));
        // Only bytes after this offset belong to the item, so a move shows as CR LF right at it.
        size_t before = rec.stream.size();
        if (c.number) {
            rec.number_text.assign(c.length, '1');
            write_number_item(1.0f);
        } else {
            write_text_item(std::string(c.length, 'a'));
        }
        if (c.screen) {
            // The screen cases start on row 2, so a moved item leaves the cursor on row 3.
            EXPECT_EQ(screen_cursor().row, c.moves ? 3 : 2);
        } else {
            EXPECT_EQ(rec.stream.compare(before, 2, "\r\n") == 0, c.moves);
        }
    }
}

TEST(ScreenOutput, FrameTextsFollowTheScreenCursor) {
    // Row 24 is the last of the text window, so both line ends in the direct text scroll: "Bitte"
    // goes from 24 to 23 to 22, and "File not found" from 24 to 23.
    start_screen(25, 80, 24, 1);
    write_text("Bitte");
    EXPECT_TRUE(write_direct("\r\nFile not found\r\n"));
    EXPECT_EQ(row(22).substr(0, 5), "Bitte");
    EXPECT_EQ(row(23).substr(0, 14), "File not found");
    EXPECT_EQ(rec.scrolls.size(), 2u);
    EXPECT_EQ(screen_cursor().row, 24);
    EXPECT_EQ(screen_cursor().column, 1);
}
}  // namespace
