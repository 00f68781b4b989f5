// The programs as jobs of a real shell: bash, interactive with job control,
// on a pseudo-terminal, in a session of its own whose controlling terminal
// that is, so that stop signals really stop (bash says "Stopped"). Started
// with &, stopped and continued in the foreground and in the background,
// at the entry, at the key prompt and during the start-up question: the
// shell's modes stay its own, nothing is written while the shell has the
// terminal, typed-ahead keys survive, and the entry is drawn again where
// the shell left the cursor. Also the terminal hanging up under nohup.
#include <gtest/gtest.h>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include "terminal_session.h"

namespace {

const std::string prompt = "Bitte Betrag in DM eingeben: ";

std::string directory_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

struct shell_run {
    temporary_directory dir;
    std::unique_ptr<terminal_session> session;
    std::string modes_at_start;

    explicit shell_run(bool rate_file = true) {
        if (rate_file) dir.write("faktor.ini", "Faktor,0.511292\r\n");
        session_options o;
        o.directory = dir.path;
        o.environment = {"HOME=" + dir.path, "HISTFILE=/dev/null", "PATH=/usr/bin:/bin:" + directory_of(KURSHIN)};
        session = std::make_unique<terminal_session>(
            std::vector<std::string>{"/bin/bash", "-c", "exec 2>&1 /usr/bin/env 'PS1=$ ' /bin/bash --norc --noprofile -i"}, o);
        modes_at_start = shell_modes();
    }
    terminal_session* operator->() { return session.get(); }

    int rows_showing(const std::string& text) const {
        int n = 0;
        for (int r = 1; r <= 25; ++r) n += session->row_text(r) == text;
        return n;
    }
    int row_of(const std::string& text) const {
        for (int r = 25; r >= 1; --r)
            if (session->row_text(r).find(text) != std::string::npos) return r;
        return 0;
    }
    // The shell waits for a command: its prompt, alone, on the cursor's row.
    bool shell_waits() {
        return session->wait_for([&] { return session->row_text(session->cursor_row()) == "$"; }) &&
               session->wait_idle(100);
    }
    // A command line, typed once the shell waits for one.
    bool run(const std::string& line) {
        if (!shell_waits()) return false;
        session->type(line + "\r");
        return true;
    }
    // The row a command wrote last, once the shell waits again.
    std::string answer_of(const std::string& command, const std::function<bool(const std::string&)>& looks_right) {
        if (!run(command)) return "";
        std::string row;
        session->wait_for([&] {
            if (session->row_text(session->cursor_row()) != "$" || session->cursor_row() < 2) return false;
            row = session->row_text(session->cursor_row() - 1);
            return looks_right(row);
        });
        return row;
    }
    // What `stty -g` says in the shell, in one short row.
    std::string shell_modes() {
        return answer_of("stty -g | cksum", [](const std::string& row) {
            return !row.empty() && row.find_first_not_of("0123456789 ") == std::string::npos;
        });
    }
    // The job the shell started last.
    pid_t job() const {
        std::ifstream f("/proc/" + std::to_string(session->pid()) + "/task/" + std::to_string(session->pid()) +
                        "/children");
        pid_t p = -1, last = -1;
        while (f >> p) last = p;
        return last;
    }
    int exit_status() {
        const std::string row = answer_of("echo status=$?", [](const std::string& r) { return r.rfind("status=", 0) == 0; });
        return row.rfind("status=", 0) == 0 ? std::stoi(row.substr(7)) : -1;
    }
    // What the shell reports of its jobs (at its next prompt), from the
    // output's `from` on.
    bool shell_reports(const std::string& text, size_t from = 0) {
        int enters = 0;
        return session->wait_for([&] {
            if (session->output().find(text, from) != std::string::npos) return true;
            if (enters < 5 && session->row_text(session->cursor_row()) == "$" && session->wait_idle(300)) {
                session->type("\r");
                ++enters;
            }
            return session->output().find(text, from) != std::string::npos;
        });
    }
    bool entry_shows(const std::string& text) {
        const std::string row = text.empty() ? prompt.substr(0, prompt.size() - 1) : prompt + text;
        return session->wait_for([&] { return row_of(row) != 0 && session->wait_idle(100); });
    }
};

// Nothing of the run reaches the terminal while the shell has it.
void expect_nothing_written(const std::string& output) {
    EXPECT_EQ(output.find("\x1b[6n"), std::string::npos);
    EXPECT_EQ(output.find("Umrechnung"), std::string::npos);
    EXPECT_EQ(output.find("Bitte"), std::string::npos);
    EXPECT_EQ(output.find("\x1b[?25"), std::string::npos);
}

// Started with &: stopped at once as a background job that wants the
// terminal, before it sets a mode or writes anything; kill %1 ends it with
// the shell's modes untouched.
TEST(job_control, started_in_the_background_waits_and_kill_leaves_the_shell_alone) {
    shell_run s;
    const size_t before = s->output().size();
    ASSERT_TRUE(s.run("kurshin &"));
    ASSERT_TRUE(s.shell_reports("Stopped", before)) << s->screen_text();
    expect_nothing_written(s->output().substr(before));
    EXPECT_EQ(s.shell_modes(), s.modes_at_start);
    ASSERT_TRUE(s.run("kill %1"));
    ASSERT_TRUE(s.shell_reports("Terminated", before)) << s->screen_text();
    expect_nothing_written(s->output().substr(before));
    EXPECT_EQ(s.shell_modes(), s.modes_at_start);
}

// Where SIGTTOU cannot stop it, the background run waits without touching
// the terminal; a SIGTERM then ends it without setting modes and without
// flushing what is typed for the shell.
TEST(job_control, background_run_that_cannot_stop_ends_by_sigterm_leaving_the_shell_alone) {
    shell_run s;
    const size_t before = s->output().size();
    ASSERT_TRUE(s.run("(trap '' TTOU; exec kurshin) &"));
    ASSERT_TRUE(s.shell_waits());
    s->pump(300);
    const pid_t job = s.job();
    ASSERT_GT(job, 0);
    ASSERT_TRUE(s.run("sleep 1"));
    s->type("echo typed-ahead\r");  // read by the shell after the sleep
    s->pump(200);
    kill(job, SIGTERM);
    ASSERT_TRUE(s->wait_for([&] { return s.rows_showing("typed-ahead") == 1; }, 5000)) << s->screen_text();
    ASSERT_TRUE(s.shell_reports("Terminated")) << s->screen_text();
    expect_nothing_written(s->output().substr(before));
    EXPECT_EQ(s.shell_modes(), s.modes_at_start);
}

// kill -TSTP at the entry: the shell gets its modes back; fg takes them
// again, and the prompt and the line are drawn again below the shell's
// lines, which stay as they are.
TEST(job_control, stopped_at_the_entry_and_brought_back_with_fg) {
    shell_run s;
    ASSERT_TRUE(s.run("kurshin"));
    ASSERT_TRUE(s.entry_shows(""));
    s->type("12");
    ASSERT_TRUE(s.entry_shows("12"));
    kill(s.job(), SIGTSTP);
    ASSERT_TRUE(s.shell_reports("Stopped")) << s->screen_text();
    EXPECT_EQ(s.shell_modes(), s.modes_at_start);
    ASSERT_TRUE(s.run("fg"));
    ASSERT_TRUE(s->wait_for([&] { return s.rows_showing(prompt + "12") == 2; })) << s->screen_text();
    const int stopped_row = s.row_of("Stopped");
    EXPECT_GT(s.row_of(prompt + "12"), stopped_row) << s->screen_text();
    EXPECT_EQ(s->row_text(s.row_of(prompt + "12") - 1), "kurshin") << "the shell's echo of the job, kept";
    s->type("3\r");
    ASSERT_TRUE(s->wait_for_text(" 123 DM sind 62.88891 EURO")) << s->screen_text();
    EXPECT_EQ(s.exit_status(), 0);
    EXPECT_NE(s.row_of("Stopped"), 0) << s->screen_text();
    EXPECT_EQ(s.shell_modes(), s.modes_at_start);
}

// bg: the run goes on in the background only to stop again as soon as it
// wants the terminal, having written nothing; fg then as above.
TEST(job_control, stopped_at_the_entry_then_bg_then_fg) {
    shell_run s;
    ASSERT_TRUE(s.run("kurshin"));
    ASSERT_TRUE(s.entry_shows(""));
    s->type("45");
    ASSERT_TRUE(s.entry_shows("45"));
    kill(s.job(), SIGTSTP);
    ASSERT_TRUE(s.shell_reports("Stopped")) << s->screen_text();
    const size_t before = s->output().size();
    ASSERT_TRUE(s.run("bg"));
    ASSERT_TRUE(s.shell_reports("kurshin &", before));
    ASSERT_TRUE(s.shell_reports("Stopped", s->output().find("kurshin &", before))) << s->screen_text();
    expect_nothing_written(s->output().substr(before));
    EXPECT_EQ(s.shell_modes(), s.modes_at_start);
    ASSERT_TRUE(s.run("fg"));
    ASSERT_TRUE(s->wait_for([&] { return s.rows_showing(prompt + "45") == 2; })) << s->screen_text();
    s->type("\r");
    ASSERT_TRUE(s->wait_for_text(" 45 DM sind 23.00814 EURO")) << s->screen_text();
    EXPECT_EQ(s.exit_status(), 0);
    EXPECT_EQ(s.shell_modes(), s.modes_at_start);
}

// At the key prompt after an error: stopped and brought back, the key
// still ends the run, with its status, and the shell's lines stay.
TEST(job_control, stopped_at_the_key_prompt) {
    shell_run s(false);
    ASSERT_TRUE(s.run("kurshin"));
    ASSERT_TRUE(s->wait_for_text("Hit any key to return to system")) << s->screen_text();
    s->pump(400);  // past the prompt's delay
    kill(s.job(), SIGTSTP);
    ASSERT_TRUE(s.shell_reports("Stopped")) << s->screen_text();
    EXPECT_EQ(s.shell_modes(), s.modes_at_start);
    ASSERT_TRUE(s.run("fg"));
    s->pump(300);
    const int echo_row = s.row_of("kurshin");
    s->type("x");
    EXPECT_EQ(s.exit_status(), 53) << s->screen_text();
    EXPECT_EQ(s->row_text(echo_row), "kurshin") << s->screen_text();
    EXPECT_NE(s.row_of("Stopped"), 0) << s->screen_text();
    EXPECT_EQ(s.shell_modes(), s.modes_at_start);
}

// A stop while the run waits for the terminal's answer at start-up: the
// keys typed just before it are kept, and after fg the run asks again.
TEST(job_control, stopped_during_the_start_up_question) {
    shell_run s;
    s->answer_positions(false);
    ASSERT_TRUE(s.run("kurshin"));
    ASSERT_TRUE(s->wait_for([&] { return s->position_queries() == 1; }));
    s->type("67");
    // Typed before the stop: the run has read them from the terminal, still
    // waiting for its answer, when the stop comes.
    ASSERT_TRUE(s->wait_for([&] { return s->keys_unread() == 0; }, 400));
    kill(s.job(), SIGTSTP);
    ASSERT_TRUE(s.shell_reports("Stopped")) << s->screen_text();
    EXPECT_EQ(s.shell_modes(), s.modes_at_start);
    s->answer_positions(true);
    ASSERT_TRUE(s.run("fg"));
    ASSERT_TRUE(s.entry_shows("67")) << s->screen_text();
    // Asked again: the output starts below the shell's lines, not at the
    // last row that an unanswered question leaves.
    const int fg_row = s.row_of("$ fg");
    EXPECT_EQ(s->row_text(fg_row + 1), "kurshin");
    EXPECT_EQ(s.row_of("Umrechnung DM in EURO"), fg_row + 3) << s->screen_text();
    s->type("\r");
    ASSERT_TRUE(s->wait_for_text(" 67 DM sind 34.25656 EURO")) << s->screen_text();
    EXPECT_EQ(s.exit_status(), 0);
    EXPECT_EQ(s.shell_modes(), s.modes_at_start);
}

// nohup: a terminal that hangs up ends the keys, so the run ends with 62,
// whatever write fails after; a session leader gets SIGCONT after the
// SIGHUP, and its continuing writes to the dead terminal too. No key
// prompt is shown on a terminal that is gone: nobody can answer it.
TEST(hang_up, with_sighup_ignored_ends_the_run_with_input_past_end) {
    struct hang_up_case {
        const char* name;
        bool continued;       // SIGCONT after the hang-up, as the kernel sends a session leader
        bool output_to_file;
    };
    for (const hang_up_case c : {hang_up_case{"hang-up", false, false}, hang_up_case{"and SIGCONT", true, false},
                                 hang_up_case{"and SIGCONT, output to a file", true, true}}) {
        SCOPED_TRACE(c.name);
        temporary_directory dir;
        dir.write("faktor.ini", "Faktor,0.511292\r\n");
        session_options o;
        o.directory = dir.path;
        o.stderr_path = dir.file("err");
        if (c.output_to_file) o.stdout_path = dir.file("out");
        terminal_session t({"/bin/sh", "-c", std::string("trap '' HUP; exec ") + KURSHIN}, o);
        if (c.output_to_file) {
            for (int i = 0; i < 100 && dir.read("out").find("eingeben:") == std::string::npos; ++i) t.pump(20);
            t.pump(200);
        } else {
            ASSERT_TRUE(t.wait_for_text("eingeben:"));
        }
        t.type("12");
        t.pump(200);
        const pid_t program = t.pid();
        t.hang_up();
        if (c.continued) {
            kill(program, SIGHUP);
            kill(program, SIGCONT);
        }
        const session_ending end = t.wait_exit();
        ASSERT_TRUE(end.finished);
        EXPECT_TRUE(end.exited) << "signal " << end.signal;
        EXPECT_EQ(end.status, 62);
        const std::string reports = dir.read("err") + (c.output_to_file ? dir.read("out") : "");
        EXPECT_NE(reports.find("Input past end of file in line"), std::string::npos) << reports;
        EXPECT_EQ(reports.find("Hit any key"), std::string::npos) << reports;
    }
}

}  // namespace
