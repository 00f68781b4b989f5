// The printer echo on a real print spooler: KURSHIN on a terminal, its echo
// going to a queue of a CUPS scheduler of the test's own (spooler.sh). What
// the queue printed is read back from its device, what was handed in from
// the spool.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "terminal_session.h"

namespace {
namespace fs = std::filesystem;

const std::string prompt = "Bitte Betrag in DM eingeben: ";
constexpr const char* printer_toggle = "\x1b\x10";  // Ctrl+Alt+P
constexpr const char* break_request = "\x1b\x03";   // Ctrl+Alt+C

int run_script(const std::vector<std::string>& words) {
    std::string command;
    for (const auto& w : words) command += "'" + w + "' ";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A scheduler for each test, so that jobs of one test never count for
// another.
class Spooler : public testing::Test {
protected:
    temporary_directory folder;
    std::string socket = folder.file("cups.sock");
    void SetUp() override {
        const int status = run_script({SPOOLER, "start", folder.path});
        if (status == 77) GTEST_SKIP() << "no spooler of our own can run here";
        ASSERT_EQ(status, 0);
    }
    void TearDown() override { run_script({SPOOLER, "stop", folder.path}); }

    // KURSHIN with the spooler as the system's, the rate file, and these
    // further settings.
    std::unique_ptr<prompted_run> start(std::vector<std::string> environment, const char* rate = nullptr) {
        session_options options;
        options.environment = std::move(environment);
        options.environment.push_back("CUPS_SERVER=" + socket);
        return std::make_unique<prompted_run>(KURSHIN, options, [rate](session_options&, const temporary_directory& d) {
            if (rate) d.write("faktor.ini", rate);
        });
    }

    int printed_jobs() const {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(folder.file("printed")))
            if (entry.path().filename().string().starts_with("job-")) ++n;
        return n;
    }
    // Waits until `jobs` jobs are printed and no job is left pending.
    bool wait_printed(int jobs) const {
        for (int i = 0; i < 400; ++i) {
            const std::string pending = "CUPS_SERVER='" + socket + "' /usr/bin/lpstat -o | grep -q .";
            if (printed_jobs() >= jobs && std::system(pending.c_str()) != 0) return printed_jobs() == jobs;
            usleep(25000);
        }
        return false;
    }
    // The document of job `n` as the program handed it in.
    std::string document(int n) const {
        char name[32];
        std::snprintf(name, sizeof name, "d%05d-001", n);
        return folder.file("spool") + "/" + name;
    }
    std::string handed_in(int n) const { return scratch::read_file(document(n)); }
    bool handed_in_already(int n) const { return fs::exists(document(n)); }
    // The lines job `n` printed, each without its margins; blank lines and
    // page ends left out.
    std::vector<std::string> printed_lines(int n) const {
        return words_lines(scratch::read_file(folder.file("printed") + "/job-" + std::to_string(n)));
    }
    static std::vector<std::string> words_lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            const size_t first = line.find_first_not_of(" \r\f");
            if (first == std::string::npos) continue;
            lines.push_back(line.substr(first, line.find_last_not_of(" \r\f") - first + 1));
        }
        return lines;
    }
};

// What the screen shows from the toggle on: the prompt row from the cursor
// at the toggle, then every row below it.
std::vector<std::string> screen_after(terminal_session& s, int row, int column) {
    std::string text = s.row_text(row).substr(static_cast<size_t>(column - 1)) + "\n";
    for (int r = row + 1; r <= 24; ++r) text += s.row_text(r) + "\n";
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos) lines.push_back(line.substr(first, line.find_last_not_of(' ') - first + 1));
    }
    return lines;
}

// The echo on a named queue and on the system's default queue: one job,
// handed in byte for byte as the screen output after the toggle, and
// printed as the screen shows it.
TEST_F(Spooler, EchoIsOneJobPrintedAsTheScreenShowsIt) {
    for (const bool by_default : {false, true}) {
        SCOPED_TRACE(by_default ? "the default queue" : "KURS_PRINTER=kurs-text");
        if (by_default) {
            ASSERT_EQ(run_script({"env", "CUPS_SERVER=" + socket, "/usr/sbin/lpadmin", "-d", "kurs-text"}), 0);
        }
        const int before = printed_jobs();
        auto t = start(by_default ? std::vector<std::string>{} : std::vector<std::string>{"KURS_PRINTER=kurs-text"});
        ASSERT_TRUE(t->prompted());
        (*t)->type(printer_toggle);
        ASSERT_TRUE((*t)->wait_for([&] { return (*t)->bells() == 1; }));
        (*t)->type("2\r");
        const session_ending end = (*t)->wait_exit();
        EXPECT_EQ(end.status, 0);
        EXPECT_TRUE(handed_in_already(before + 1)) << "the run ended before its job was handed in";
        ASSERT_TRUE(wait_printed(before + 1));
        EXPECT_EQ(handed_in(before + 1), "2\r\n\r\n 2 DM sind 1.022584 EURO\r\n\r\n");
        EXPECT_EQ(printed_lines(before + 1), screen_after(*t->session, t->row, static_cast<int>(prompt.size()) + 1));
    }
}

// Each time the echo is on and prints something is a job of its own: off
// ends it, on again begins the next.
TEST_F(Spooler, EachTimeTheEchoIsOnIsOneJob) {
    auto t = start({"KURS_PRINTER=kurs-text"});
    ASSERT_TRUE(t->prompted());
    (*t)->type(printer_toggle);
    (*t)->type("12,5\r");
    ASSERT_TRUE(t->shows(t->row + 2, "Redo from start"));
    ASSERT_TRUE(t->shows(t->row + 3, prompt.substr(0, prompt.size() - 1)));
    (*t)->type(printer_toggle);  // off: the first job
    ASSERT_TRUE(wait_printed(1));
    (*t)->type(printer_toggle);  // on, and off again with nothing printed: no job
    (*t)->type(printer_toggle);
    (*t)->type(printer_toggle);  // on: the second job, printed at the end
    (*t)->type("100\r");
    EXPECT_EQ((*t)->wait_exit().status, 0);
    ASSERT_TRUE(wait_printed(2));
    EXPECT_EQ(handed_in(1), "12,5\r\n\r\nRedo from start\r\nBitte Betrag in DM eingeben: ");
    EXPECT_EQ(handed_in(2), "100\r\n\r\n 100 DM sind 51.1292 EURO\r\n\r\n");
}

// However the run ends, what the echo printed is printed: an error, a break,
// a signal that ends the process.
TEST_F(Spooler, EveryEndingPrintsTheJob) {
    struct ending_case {
        const char* name;
        const char* rate;
        const char* keys;       // after the toggle
        const char* then_keys;  // once the program waits again
        int signal;             // sent then instead
        int status;             // -1: ended by the signal
        const char* handed_in;
    };
    const ending_case cases[] = {
        {"run-time error", "Faktor,2\r\n", "3E+38\r", "", 0, 6, "3E+38\r\n"},
        {"break", nullptr, "12,5\r", break_request, 0, 130,
         "12,5\r\n\r\nRedo from start\r\nBitte Betrag in DM eingeben: "},
        {"SIGTERM", nullptr, "12,5\r", "", SIGTERM, -1, "12,5\r\n\r\nRedo from start\r\nBitte Betrag in DM eingeben: "},
        {"SIGHUP", nullptr, "12,5\r", "", SIGHUP, -1, "12,5\r\n\r\nRedo from start\r\nBitte Betrag in DM eingeben: "},
    };
    int jobs = 0;
    for (const ending_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = start({"KURS_PRINTER=kurs-text"}, c.rate);
        ASSERT_TRUE(t->prompted());
        (*t)->type(printer_toggle);
        (*t)->type(c.keys);
        ASSERT_TRUE((*t)->wait_idle());
        if (c.signal) (*t)->send_signal(c.signal);
        else (*t)->type(c.then_keys);
        if (c.status != -1 && c.status != 0) {
            (*t)->wait_for_text("Hit any key to return to system");
            (*t)->pump(700);
            (*t)->type("x");
        }
        const session_ending end = (*t)->wait_exit();
        if (c.status == -1) {
            EXPECT_EQ(end.signal, c.signal);
        } else {
            EXPECT_EQ(end.status, c.status);
        }
        ASSERT_TRUE(wait_printed(++jobs));
        EXPECT_EQ(handed_in(jobs), c.handed_in);
    }
}

// The process state letter of `pid` (R, S, T, Z, ...), or 0 when it is gone.
char process_state(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t name_end = stat.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= stat.size() ? 0 : stat[name_end + 2];
}

// The job's lp: the child of `parent` named lp; -1 when there is none.
pid_t lp_of(pid_t parent) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos || stat.find("(lp)") == std::string::npos) continue;
        std::istringstream rest(stat.substr(name_end + 2));
        char state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent) return static_cast<pid_t>(std::stoi(name));
    }
    return -1;
}

// The run's end hands the job in; when lp fails to (it dies, the spooler
// is gone, or it does not finish within the wait), the run reports it as
// the echo's switching off does, below the result line, and ends with
// that error. The job's lp is held stopped while the run writes its last
// lines, so that every write reaches the pipe and only the hand-in fails.
TEST_F(Spooler, JobNotHandedInAtTheEndIsReported) {
    struct hand_in_case {
        const char* name;
        int to_lp;          // sent to the stopped lp once the result shows, 0: none (it hangs)
        bool spooler_gone;  // the scheduler is ended before the last lines
        const char* report;
        int status;
    };
    const hand_in_case cases[] = {
        {"lp dies", SIGKILL, false, "Device I/O error in line", 57},
        {"lp hangs", 0, false, "Device timeout in line", 24},
        {"the spooler is gone", SIGCONT, true, "Device I/O error in line", 57},  // the last: it stays gone
    };
    for (const hand_in_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = start({"KURS_PRINTER=kurs-text"});
        ASSERT_TRUE(t->prompted());
        (*t)->type(printer_toggle);
        (*t)->type("12,5\r");  // the job begins
        ASSERT_TRUE(t->shows(t->row + 3, prompt.substr(0, prompt.size() - 1)));
        const pid_t lp = lp_of((*t)->pid());
        ASSERT_GT(lp, 0);
        kill(lp, SIGSTOP);
        if (c.spooler_gone) run_script({SPOOLER, "stop", folder.path});
        (*t)->type("2\r");
        ASSERT_TRUE(t->shows(t->row + 5, " 2 DM sind 1.022584 EURO"));
        if (c.to_lp) kill(lp, c.to_lp);
        EXPECT_TRUE((*t)->wait_for_text(c.report, 10000)) << (*t)->screen_text();
        EXPECT_EQ((*t)->row_text(t->row + 5), " 2 DM sind 1.022584 EURO") << "the result line stays";
        EXPECT_TRUE((*t)->wait_for_text("Hit any key to return to system"));
        (*t)->pump(700);
        (*t)->type("x");
        EXPECT_EQ((*t)->wait_exit().status, c.status);
        kill(lp, SIGKILL);
    }
}

// An lp that dies is reaped at once, while the entry waits and while the
// key prompt of the error it leads to waits: no zombie is left meanwhile.
TEST_F(Spooler, DeadLpIsReapedAtOnce) {
    auto t = start({"KURS_PRINTER=kurs-text"});
    ASSERT_TRUE(t->prompted());
    (*t)->type(printer_toggle);
    (*t)->type("12,5\r");
    ASSERT_TRUE(t->shows(t->row + 3, prompt.substr(0, prompt.size() - 1)));
    const pid_t lp = lp_of((*t)->pid());
    ASSERT_GT(lp, 0);
    kill(lp, SIGKILL);
    EXPECT_TRUE((*t)->wait_for([&] { return process_state(lp) == 0; }, 2000))
        << "state " << process_state(lp) << " while the entry waits";
    (*t)->type("2\r");
    EXPECT_TRUE((*t)->wait_for_text("Device I/O error in line"));
    EXPECT_TRUE((*t)->wait_for_text("Hit any key to return to system"));
    EXPECT_EQ(process_state(lp), 0) << "during the key prompt";
    (*t)->pump(700);
    (*t)->type("x");
    EXPECT_EQ((*t)->wait_exit().status, 57);
}

// The spooler's refusals at the first character the echo prints, as a
// printer's: a queue or spooler that is not there is a missing device, a
// queue that is stopped or refuses jobs a printer not ready.
TEST_F(Spooler, RefusalsAreTheRunTimeErrorsOfAPrinter) {
    struct refusal_case {
        std::string printer;
        bool spooler_there;
        const char* report;
        int status;
    };
    const refusal_case cases[] = {
        {"kurs-missing", true, "Device I/O error in line", 57},
        {"kurs-text", false, "Device I/O error in line", 57},
        {"kurs-stopped", true, "Device timeout in line", 24},
        {"kurs-refusing", true, "Device timeout in line", 24},
        // No default queue: the printer device, as without a spooler.
        {"", true, "Device I/O error in line", 57},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.printer + (c.spooler_there ? "" : ", no spooler"));
        if (c.printer.empty() && access("/dev/lp0", F_OK) == 0) continue;  // a real printer device here
        std::vector<std::string> environment = {"KURS_PRINTER=" + c.printer};
        if (!c.spooler_there) environment.push_back("CUPS_SERVER=" + folder.file("no-such.sock"));
        session_options options;
        options.environment = environment;
        if (c.spooler_there) options.environment.push_back("CUPS_SERVER=" + socket);
        prompted_run t(KURSHIN, options);
        ASSERT_TRUE(t.prompted());
        t->type(printer_toggle);
        t->pump(200);
        EXPECT_EQ(t->row_text(t.row), prompted_run::prompt_row) << "nothing printed yet, nothing refused";
        t->type("2\r");
        EXPECT_TRUE(t->wait_for_text(c.report)) << t->screen_text();
        t->pump(700);
        t->type("x");
        EXPECT_EQ(t->wait_exit().status, c.status);
    }
    EXPECT_EQ(printed_jobs(), 0);
}

}  // namespace
