// The keyboard requests in the real program on a pseudo-terminal: break,
// pause and the printer echo, as a terminal sends their keys.
#include <gtest/gtest.h>
#include <csignal>
#include <memory>
#include <fstream>
#include <string>
#include "terminal_session.h"

namespace {

const std::string prompt = "Bitte Betrag in DM eingeben: ";
const std::string prompt_row = prompted_run::prompt_row;
constexpr const char* left = "\x1b[D";
constexpr const char* break_request = "\x1b\x03";   // Ctrl+Alt+C
constexpr const char* pause_request = "\x1b\x13";   // Ctrl+Alt+S
constexpr const char* printer_toggle = "\x1b\x10";  // Ctrl+Alt+P

// The printer echo goes to a file of the run's own directory.
struct request_run : prompted_run {
    explicit request_run(session_options options = {})
        : prompted_run(KURSHIN, options, [](session_options& o, const temporary_directory& d) {
              if (o.environment.empty()) o.environment.push_back("KURS_PRINTER=" + d.file("printer"));
          }) {}
};

// Unlike the editor's Ctrl+C, the break request leaves the cursor where it is.
TEST(keyboard_requests, break_request_while_the_entry_waits) {
    request_run t;
    ASSERT_TRUE(t.prompted());
    t->type(std::string("12") + left + left + break_request);
    EXPECT_TRUE(t.shows(t.row, prompt + "*Break*"));
    EXPECT_TRUE(t.shows(t.row + 1, "Hit any key to return to system"));
    t->pump(500);
    t->type("x");
    EXPECT_EQ(t->wait_exit().status, 130);
}

TEST(keyboard_requests, interrupt_signal_ends_the_key_wait) {
    request_run t;
    ASSERT_TRUE(t.prompted());
    t->type("7");
    ASSERT_TRUE(t.shows(t.row, prompt + "7"));
    t->send_signal(SIGINT);
    EXPECT_TRUE(t.shows(t.row, prompt + "7*Break*"));
}

// The pause holds even the keys typed before it; the key that ends it is
// taken by nobody.
TEST(keyboard_requests, pause_holds_until_a_key_that_is_then_dropped) {
    request_run t;
    ASSERT_TRUE(t.prompted());
    t->type(std::string("1") + pause_request);
    t->pump(200);
    EXPECT_EQ(t->row_text(t.row), prompt_row);
    t->type("9");
    t->type("2\r");
    EXPECT_TRUE(t.shows(t.row + 2, " 12 DM sind 6.135504 EURO")) << t->screen_text();
    EXPECT_EQ(t->wait_exit().status, 0);
}

TEST(keyboard_requests, printer_toggle_beeps_and_copies_what_follows) {
    request_run t;
    ASSERT_TRUE(t.prompted());
    t->type(printer_toggle);
    ASSERT_TRUE(t->wait_for([&] { return t->bells() == 1; }));
    t->type("2\r");
    EXPECT_TRUE(t.shows(t.row + 2, " 2 DM sind 1.022584 EURO"));
    EXPECT_EQ(t->wait_exit().status, 0);
    EXPECT_EQ(t.dir.read("printer"), "2\r\n\r\n 2 DM sind 1.022584 EURO\r\n\r\n");
}

TEST(keyboard_requests, printer_that_fails_ends_the_run_with_its_error) {
    session_options options;
    options.environment.push_back("KURS_PRINTER=/dev/full");
    request_run t(options);
    ASSERT_TRUE(t.prompted());
    t->type(printer_toggle);
    t->type("2\r");
    EXPECT_TRUE(t->wait_for_text("Out of paper in line")) << t->screen_text();
}

// The process's CPU time so far, in clock ticks.
long cpu_ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    long ticks = 0;
    for (int i = 1; i <= 15 && stat >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stol(field);
    return ticks;
}

// A paste longer than the queue takes ahead of a pause: the next key still
// ends it, and the pause waits without spinning meanwhile.
TEST(keyboard_requests, pause_behind_a_long_paste_ends_at_the_next_key) {
    request_run t;
    ASSERT_TRUE(t.prompted());
    t->type(std::string(400, '9') + pause_request);
    t->pump(200);
    const long before = cpu_ticks(t->pid());
    t->pump(1000);
    EXPECT_LT(cpu_ticks(t->pid()) - before, sysconf(_SC_CLK_TCK) / 4) << "the pause spins";
    EXPECT_EQ(t->row_text(t.row), prompt_row) << "the pasted keys wait";
    t->type("x");
    EXPECT_TRUE(t->wait_for([&] { return t->row_text(t.row).starts_with(prompt + "999"); })) << t->screen_text();
    t->wait_idle();
    EXPECT_EQ(t->screen_text().find('x'), std::string::npos) << "the releasing key is seen by nobody";
    t->type("\x15" "2\r");  // Ctrl+U clears the line
    EXPECT_TRUE(t.shows(t.row + 2, " 2 DM sind 1.022584 EURO")) << t->screen_text();
    EXPECT_EQ(t->wait_exit().status, 0);
}

}  // namespace
