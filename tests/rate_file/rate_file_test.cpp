// The rate file reader driven directly, each test in a fresh current
// directory of its own.
#include "input_statement.h"
#include "rate_file.h"
#include "base/run_time_errors.h"
#include <gtest/gtest.h>
#include "scratch_files.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// The defaulted comparison covers all three fields, so a case that expects an error also pins what
// was read before it: an unclosed quote before Faktor,0.5 must give the label Faktor,0.5, an empty
// number text and error 62.
struct record_outcome {
    std::string label;
    std::string number_text;
    int error = 0;
    bool operator==(const record_outcome&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// record_outcome. PrintToString escapes control characters, which keeps a stray CR or LF visible
// in a failure message.
void PrintTo(const record_outcome& o, std::ostream* out) {
    *out << "{label " << ::testing::PrintToString(o.label) << ", number "
         << ::testing::PrintToString(o.number_text) << ", error " << o.error << "}";
}

// Opens faktor.ini, reads the label and the rate field, closes: as the
// conversion run does. The rate field is seen as the text handed on to the
// number scan.
record_outcome read_record(std::string_view name = "faktor.ini") {
    record_outcome outcome;
    try {
        open_for_input(name, 1);
        read_text_field(outcome.label);
        // If this call throws, the assignment does not happen: number_text stays empty while the
        // label already read is kept.
        outcome.number_text = read_number_field_text();
        close_file(1);
    } catch (const run_time_error& failure) {
        outcome.error = failure.number;
        try {
            // Frees channel 1 for the next call, since several tests call this function in a loop.
            // An error raised by the closing itself is swallowed so that the first one is
            // reported.
            close_all_files();
        } catch (const run_time_error&) {
        }
    }
    return outcome;
}

using scratch::write_file;

// The rchar entry counts the bytes returned by read calls of the whole process, its other threads
// and the reading of this very file included. Callers therefore use the difference of two calls,
// which comes out slightly larger than what the code in between has read. The result is -1 if the
// entry is not found.
long bytes_read_by_process() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

// The exit code of `body` run in a child process, as another user than
// root when the tests run as root, so that file permissions apply.
int exit_code_as_unprivileged(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        // The order matters: once the user id is given up, the process may no longer change its
        // groups. Exit code 200 reports that the rights could not be dropped, so that the body is
        // not run as root by mistake.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(200);
        // _exit runs no destructors and no exit handlers, so the child does not tear down the
        // fixture it shares with the parent. The value has to fit in 0 to 255, because the parent
        // sees just the low eight bits.
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // 300 lies outside the range of exit codes, so a child killed by a signal cannot be mistaken
    // for one that returned an error number.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 300;
}

// The tests open faktor.ini by a relative name, so the fixture moves the whole process into a
// scratch directory and back. The current directory and the open channels are process-wide state,
// which is why both are reset after each test.
class rate_file : public ::testing::Test {
protected:
    void SetUp() override {
        previous = fs::current_path();
        fs::current_path(directory);
    }
    void TearDown() override {
        try {
            // A test that stops at a failed ASSERT, or ends without closing, leaves its channel
            // open, and the next test would inherit it.
            close_all_files();
        } catch (const run_time_error&) {
        }
        fs::current_path(previous);
        std::error_code ignored;
        // Some tests take the folder's rights away; it must be removable again.
        fs::permissions(directory, fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    // Members are initialised in the order of declaration, so scratch_dir has to come before
    // directory, which takes its path.
    scratch::temp_dir scratch_dir;
    fs::path directory = scratch_dir.path;
    fs::path previous;
};

struct field_case {
    std::string content;
    record_outcome expected;
};

TEST_F(rate_file, field_rules_cut_the_record_into_label_and_rate_text) {
    // A comma, a CR or a CR LF ends a field, a lone LF does not: it is dropped from the label, so
    // "Faktor\n0.5\n" gives the label Faktor0.5 and error 62 for the missing rate, yet it stays in
    // the number text. The byte 1A ends the file. Some literals are split in two because a hex or
    // octal escape would otherwise swallow the characters behind it, and those with a NUL need the
    // s suffix to keep their full length.
    const std::vector<field_case> cases = {
        {"Faktor,0.5\r\n", {"Faktor", "0.5", 0}},
        {"Faktor\r\n0.5\r\n", {"Faktor", "0.5", 0}},
        {"Faktor\r0.5", {"Faktor", "0.5", 0}},
        {"  Faktor  ,  0.5 EURO\r\n", {"Faktor", "0.5", 0}},
        {"\"1 DM, in EURO\",0.5", {"1 DM, in EURO", "0.5", 0}},
        {"\"Faktor\"\r\n0.5", {"Faktor", "0.5", 0}},
        {"\"Faktor\"   \r\n0.5", {"Faktor", "0.5", 0}},
        {"\"Faktor\"  ,0.5", {"Faktor", "0.5", 0}},
        {"\"Fak\"tor,0.5", {"Fak", "tor", 0}},
        {"\"Faktor,0.5", {"Faktor,0.5", "", 62}},
        {"\"Fak\r\ntor\",0.5", {"Fak\r\ntor", "0.5", 0}},
        {",0.5", {"", "0.5", 0}},
        {"\r\n0.5\r\n", {"", "0.5", 0}},
        {"Faktor,0,5\r\n", {"Faktor", "0", 0}},
        {"Faktor,1,25", {"Faktor", "1", 0}},
        {"Faktor,0.5\n", {"Faktor", "0.5\n", 0}},
        {"Faktor\n0.5\n", {"Faktor0.5", "", 62}},
        {"Fak\n\rtor,0.5", {"Faktor", "0.5", 0}},
        {"Faktor\t0.5", {"Faktor\t0.5", "", 62}},
        {"Faktor;0.5", {"Faktor;0.5", "", 62}},
        {"Faktor 0.5", {"Faktor 0.5", "", 62}},
        {"0.5", {"0.5", "", 62}},
        {"", {"", "", 62}},
        {"    ", {"", "", 62}},
        {"Faktor,\r\n", {"Faktor", "", 0}},
        {"Faktor,  ", {"Faktor", "", 62}},
        {"Faktor,\"0.5\"", {"Faktor", "\"0.5\"", 0}},
        {"Faktor,\t0.5", {"Faktor", "\t0.5", 0}},
        {"Faktor,\0"s "0.5", {"Faktor", "0.5", 0}},
        {"Fak\0tor,0.5"s, {"Faktor", "0.5", 0}},
        {"Faktor,0.5x\r\n", {"Faktor", "0.5x", 0}},
        {"Faktor,1E39", {"Faktor", "1E39", 0}},
        {"Faktor,0.5%", {"Faktor", "0.5%", 0}},
        {"Faktor,0.\n5", {"Faktor", "0.\n5", 0}},
        {"Faktor,0.\n\r5", {"Faktor", "0.\n5", 0}},
        {"Faktor,0.5\x1A" ",9\r\n", {"Faktor", "0.5", 0}},
        {"Faktor\x1A,0.5", {"Faktor", "", 62}},
        {"\x1A" "Faktor,0.5", {"", "", 62}},
        // The value of a text field: leading blanks, tabs and LFs passed
        // over, trailing blanks (not tabs) dropped, a quote inside taken as
        // the start of a quoted value.
        {"\tFaktor,0.5", {"Faktor", "0.5", 0}},
        {"Faktor \t ,0.5", {"Faktor \t", "0.5", 0}},
        {"\t\"Fak\"tor,0.5", {"Fak", "0.5", 0}},
        {"\t\"Faktor,0.5", {"Faktor", "0.5", 0}},
    };
    for (const field_case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.content));
        write_file("faktor.ini", c.content);
        // The file gets a fixed old modification time. After the read both this time and the
        // content must be unchanged, which shows that opening for input writes nothing, not even
        // the same bytes again.
        const struct timespec stamp[2] = {{981173106, 0}, {981173106, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, "faktor.ini", stamp, 0), 0);
        EXPECT_EQ(read_record(), c.expected);
        struct stat after {};
        ASSERT_EQ(stat("faktor.ini", &after), 0);
        EXPECT_EQ(after.st_mtim.tv_sec, 981173106);
        EXPECT_EQ(scratch::read_file("faktor.ini"), c.content);
    }
}

TEST_F(rate_file, the_read_stands_where_the_record_left_the_file) {
    // Further fields show where each read left off: behind a CR LF, a lone
    // CR or a comma, or on the byte that follows the blanks after a field.
    write_file("faktor.ini", "a\r\nb\rc,d   e  ,  f  \r\n\"g\"  h,i");
    open_for_input("faktor.ini", 1);
    std::string text;
    for (const char* expected : {"a", "b", "c"}) {
        read_text_field(text);
        EXPECT_EQ(text, expected);
    }
    // The number reader is needed here because blanks end a number field but not a text field: a
    // text read would return "d   e" as one label. The blanks behind d are consumed, as are the
    // blanks and the comma behind e, so the next text read starts at f.
    EXPECT_EQ(read_number_field_text(), "d");
    EXPECT_EQ(read_number_field_text(), "e");
    for (const char* expected : {"f", "g", "h", "i"}) {
        read_text_field(text);
        EXPECT_EQ(text, expected);
    }
    // Channel 1 is still open at this point; opening it again has to succeed and start over rather
    // than carry on behind the last field.
    EXPECT_EQ(read_record(), (record_outcome{"a", "b", 0})) << "opened again, it starts at its first byte";
}

TEST_F(rate_file, block_ends_split_nothing) {
    // These lengths slide the separator across byte 512. With 511 characters and CR LF, for
    // example, the CR is the last byte of the first 512 and the LF the first byte behind them, and
    // the pair must still count as one separator.
    for (size_t label_length = 505; label_length <= 516; ++label_length) {
        SCOPED_TRACE(label_length);
        const std::string label(label_length, 'x');
        for (const char* separator : {",", "\r\n", "\r", "  ,  ", "\"\r\n"}) {
            // The separator that starts with a quote closes a quoted label, so that case alone
            // needs an opening quote in front. It shifts everything by one byte: the closing quote
            // of a 510-character label sits at offset 511.
            const bool quoted = separator[0] == '"';
            write_file("faktor.ini", (quoted ? "\"" : "") + label + separator + "0.5\r\n");
            EXPECT_EQ(read_record(), (record_outcome{label, "0.5", 0})) << separator;
        }
    }
}

TEST_F(rate_file, end_of_file_byte_at_the_end_of_a_block_or_the_start_of_the_next) {
    for (size_t offset : {510, 511, 512, 513}) {
        SCOPED_TRACE(offset);
        // The label and the four characters of ",0.5" together are offset bytes long, which puts
        // the byte 1A exactly at offset: 511 is the last byte of the first 512, 512 the first of
        // the next.
        const std::string label(offset - 4, 'x');
        write_file("faktor.ini", label + ",0.5\x1A,9\r\n");
        EXPECT_EQ(read_record(), (record_outcome{label, "0.5", 0}));
    }
    // The first 512 bytes are all blanks and the end byte follows at once, so there is no field to
    // return although more text stands behind it.
    write_file("faktor.ini", std::string(512, ' ') + "\x1A" "Faktor,0.5");
    EXPECT_EQ(read_record().error, 62);
}

TEST_F(rate_file, text_storage_capacity_gives_out_of_string_space) {
    const size_t capacity = text_storage_capacity;
    const std::string longest(capacity, 'x');
    write_file("faktor.ini", longest + ",0.5");
    EXPECT_EQ(read_record(), (record_outcome{longest, "0.5", 0}));
    write_file("faktor.ini", longest + "x,0.5");
    EXPECT_EQ(read_record().error, 14);
    // The opening quote counts as a character of the gathered text.
    write_file("faktor.ini", "\"" + longest.substr(1) + "\",0.5");
    EXPECT_EQ(read_record(), (record_outcome{longest.substr(1), "0.5", 0}));
    write_file("faktor.ini", "\"" + longest + "\",0.5");
    EXPECT_EQ(read_record().error, 14);
    // Dropped bytes take no room.
    write_file("faktor.ini", longest + std::string(1000, '\n') + std::string(1000, '\0') + ",0.5");
    EXPECT_EQ(read_record(), (record_outcome{longest, "0.5", 0}));
    // The limit holds for the number field as well: this one is one character over. That it is no
    // valid number does not matter, because the text is gathered before anything converts it.
    write_file("faktor.ini", "Faktor," + longest + "5");
    EXPECT_EQ(read_record().error, 14);
}

TEST_F(rate_file, an_endless_label_stops_at_the_capacity) {
    // A pipe that would deliver a gibibyte: the reader must give up after
    // about the capacity, having read no more than that.
    ASSERT_EQ(mkfifo("faktor.ini", 0600), 0);
    // Once the reader closes the pipe, a write raises SIGPIPE, which would end the whole test
    // program. Ignored, it makes write return -1 instead, and the writer's loop stops.
    std::signal(SIGPIPE, SIG_IGN);
    std::atomic<long> written{0};
    std::thread writer([&written] {
        // Opening a pipe for writing blocks until somebody opens it for reading, and the reverse
        // holds too, so the two ends need separate threads.
        const int out = open("faktor.ini", O_WRONLY | O_CLOEXEC);
        const std::string chunk(65536, 'x');
        while (written < (1L << 30)) {
            const ssize_t n = write(out, chunk.data(), chunk.size());
            if (n <= 0) break;
            written += n;
        }
        close(out);
    });
    const long before = bytes_read_by_process();
    const int error = read_record().error;
    const long read_bytes = bytes_read_by_process() - before;
    writer.join();
    EXPECT_EQ(error, 14);
    // The 1024 bytes of slack cover reading in blocks past the limit and the reading of the
    // counter file itself.
    EXPECT_LE(read_bytes, static_cast<long>(text_storage_capacity + 1024));
    // The pipe buffers a little more than the reader took, so this looser bound shows that the
    // writer was cut off long before its gibibyte.
    EXPECT_LT(written.load(), 1L << 24);
}

TEST_F(rate_file, the_name_is_found_whatever_its_letter_case) {
    struct lookup_case {
        std::vector<std::string> stored;
        std::string found;  // empty: error 53
    };
    // The spelling as given comes first, then all capitals, then the others, of which Faktor.Ini
    // is preferred to fAKTOR.iNI and fakTor.ini. The last row holds near misses that differ in
    // more than letter case.
    const std::vector<lookup_case> cases = {
        {{"faktor.ini"}, "faktor.ini"},
        {{"FAKTOR.INI"}, "FAKTOR.INI"},
        {{"Faktor.Ini"}, "Faktor.Ini"},
        {{"fAKTOR.iNI", "faktor.ini", "FAKTOR.INI", "Faktor.Ini"}, "faktor.ini"},
        {{"fAKTOR.iNI", "FAKTOR.INI", "Faktor.Ini"}, "FAKTOR.INI"},
        {{"fAKTOR.iNI", "fakTor.ini", "Faktor.Ini"}, "Faktor.Ini"},
        {{"faktor.ini ", "faktor_ini", "faktor.in", "faktor.ini.bak", "xfaktor.ini"}, ""},
    };
    for (const lookup_case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.stored));
        // Each file holds its own name as the label, so the label read back tells which of the
        // candidates was opened.
        for (const std::string& name : c.stored) write_file(name, name + ",1");
        const record_outcome outcome = read_record();
        if (c.found.empty())
            EXPECT_EQ(outcome.error, 53);
        else
            EXPECT_EQ(outcome, (record_outcome{c.found, "1", 0}));
        for (const std::string& name : c.stored) fs::remove(name);
    }
}

TEST_F(rate_file, missing_file_directory_and_vanished_current_directory) {
    EXPECT_EQ(read_record().error, 53);
    // The directory is found under the capital spelling, so the result is 75 for something that
    // cannot be opened as a file, not 53 for a missing one.
    fs::create_directory("FAKTOR.INI");
    EXPECT_EQ(read_record().error, 75);
    fs::remove("FAKTOR.INI");

    fs::create_directory("gone");
    fs::current_path("gone");
    // The process now stands in a directory that no longer exists, so relative names cannot be
    // resolved. Teardown still gets out, as it returns to an absolute path.
    fs::remove(directory / "gone");
    EXPECT_EQ(read_record().error, 68);
}

TEST_F(rate_file, lock_of_another_process) {
    struct lock_case {
        const char* what;
        std::function<bool(int)> take;
        int error;
    };
    // Builds a function that locks the single byte at offset 3, to show that a lock on any part of
    // the file counts. F_SETLK does not wait: if the lock is refused, the function returns false.
    auto posix_lock = [](short type) {
        return [type](int fd) {
            struct flock lock {};
            lock.l_type = type;
            lock.l_whence = SEEK_SET;
            lock.l_start = 3;
            lock.l_len = 1;
            return fcntl(fd, F_SETLK, &lock) == 0;
        };
    };
    const std::vector<lock_case> cases = {
        {"flock exclusive", [](int fd) { return flock(fd, LOCK_EX) == 0; }, 70},
        {"fcntl write lock on one byte", posix_lock(F_WRLCK), 70},
        {"flock shared", [](int fd) { return flock(fd, LOCK_SH) == 0; }, 0},
        {"fcntl read lock", posix_lock(F_RDLCK), 0},
    };
    write_file("faktor.ini", "Faktor,0.5\r\n");
    for (const lock_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The ready pipe tells the parent that the lock is held; the release pipe keeps the child
        // alive, and with it the lock, until the parent closes its end.
        int ready[2], release[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(release), 0);
        // A separate process is needed because fcntl locks belong to the process: one taken here
        // would not conflict with the reader.
        const pid_t holder = fork();
        if (holder == 0) {
            close(ready[0]);
            // Without this the child would hold a write end of its own, and its read below would
            // not see the end of the pipe when the parent closes the other.
            close(release[1]);
            const int fd = open("faktor.ini", O_RDWR);
            const char taken = fd >= 0 && c.take(fd) ? 'y' : 'n';
            (void)!write(ready[1], &taken, 1);
            char ignored;
            (void)!read(release[0], &ignored, 1);
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        char taken = 0;
        ASSERT_EQ(read(ready[0], &taken, 1), 1);
        ASSERT_EQ(taken, 'y');
        const record_outcome outcome = read_record();
        close(release[1]);
        close(ready[0]);
        // Waiting for the child makes sure that its lock is gone before the next case starts.
        waitpid(holder, nullptr, 0);
        EXPECT_EQ(outcome.error, c.error);
        if (c.error == 0) {
            EXPECT_EQ(outcome.label, "Faktor");
        }
    }
    // Our own check takes no lock that outlives it.
    EXPECT_EQ(read_record().error, 0);
    const int fd = open("faktor.ini", O_RDWR);
    // This check works within one process because flock conflicts between separate openings of a
    // file; a lock left behind by the reader would make it fail at once, as LOCK_NB does not wait.
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
}

TEST_F(rate_file, refused_access) {
    // The child may run as another user, so everybody must be able to search and list the
    // directory. That way the refusal can come from the file's own permissions alone.
    fs::permissions(directory, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                                   fs::perms::group_read | fs::perms::others_read);
    write_file("faktor.ini", "Faktor,0.5\r\n");
    fs::permissions("faktor.ini", fs::perms::none);
    EXPECT_EQ(exit_code_as_unprivileged([] { return read_record().error; }), 75);

    // A directory that may be searched but not listed: the name is still
    // found as it is given and in capitals, not in other spellings.
    fs::permissions(directory, fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_exec |
                                   fs::perms::others_exec);
    for (const char* stored : {"faktor.ini", "FAKTOR.INI", "Faktor.Ini"}) {
        SCOPED_TRACE(stored);
        fs::remove("faktor.ini");
        write_file(stored, "Faktor,0.5\r\n");
        fs::permissions(stored, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        const int code = exit_code_as_unprivileged([] {
            const record_outcome outcome = read_record();
            // Folds the outcome into one exit code: the error number if there is one, 1 for a
            // wrong label, 0 for success.
            return outcome.error != 0 ? outcome.error : outcome.label == "Faktor" ? 0 : 1;
        });
        EXPECT_EQ(code, std::string_view(stored) == "Faktor.Ini" ? 53 : 0);
        fs::remove(stored);
    }
}

volatile sig_atomic_t interrupted = 0;

TEST_F(rate_file, an_interrupt_during_a_slow_read_is_no_failure) {
    ASSERT_EQ(mkfifo("faktor.ini", 0600), 0);
    const pid_t reader = fork();
    if (reader == 0) {
        struct sigaction action {};
        action.sa_handler = [](int) { interrupted = 1; };  // no SA_RESTART: the read sees EINTR
        sigaction(SIGINT, &action, nullptr);
        const record_outcome outcome = read_record();
        // The flag is checked too, because a read that was not interrupted would give the right
        // record without testing anything.
        _exit(outcome == record_outcome{"Faktor", "0.5", 0} && interrupted ? 0 : 1);
    }
    // This open returns once the reader has opened its end. The reader installs its handler before
    // that, so a later SIGINT cannot meet the default action and kill it.
    const int out = open("faktor.ini", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(out, 0);
    ASSERT_EQ(write(out, "Faktor,", 7), 7);
    // Wait until the reader has taken the label and sleeps waiting for the
    // rest: the pipe empty first, then the reader blocked in its wait for
    // the file (a poll, or a read).
    const std::string syscall_file = "/proc/" + std::to_string(reader) + "/syscall";
    bool reading = false;
    // One deadline serves both waiting loops, so together they take about twenty seconds at most
    // before the test goes on and fails.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!reading && std::chrono::steady_clock::now() < give_up) {
        int pending = -1;
        long number = -1;
        if (ioctl(out, FIONREAD, &pending) == 0 && pending == 0) std::ifstream(syscall_file) >> number;
        reading = number == SYS_poll || number == SYS_read;
        if (!reading) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(reading);
    kill(reader, SIGINT);
    // The rest only once the signal has been taken, so that the read is
    // interrupted and not simply woken with data.
    const std::string status_file = "/proc/" + std::to_string(reader) + "/status";
    bool taken = false;
    while (!taken && std::chrono::steady_clock::now() < give_up) {
        std::ifstream status(status_file);
        std::string line;
        int still_pending = 0;
        // The two lines hold the pending signals of the thread and of the process as hexadecimal
        // masks behind a seven-character key. When both are zero, the SIGINT has been delivered.
        while (std::getline(status, line))
            if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:"))
                still_pending += std::stoull(line.substr(7), nullptr, 16) != 0;
        taken = still_pending == 0;
        if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(taken);
    std::signal(SIGPIPE, SIG_IGN);  // a reader that gave up must fail the test, not end it
    EXPECT_EQ(write(out, "0.5\r\n", 5), 5);
    close(out);
    int status = 0;
    waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(rate_file, the_rate_field_becomes_a_single_through_the_input_statement) {
    struct rate_case {
        std::string content;
        float rate;
        int error;
    };
    // The number texts of the first test, now converted. Conversion stops at a character that
    // cannot belong to the number, so 0.5x gives 0.5 and a quoted "0.5" gives 0. 1E39 exceeds the
    // largest single, about 3.4E38, and gives error 6.
    const std::vector<rate_case> cases = {
        {"Faktor,0.5\r\n", 0.5f, 0},
        {"  Faktor  ,  0.5 EURO\r\n", 0.5f, 0},
        {"Faktor,0,5\r\n", 0.0f, 0},
        {"Faktor,1,25", 1.0f, 0},
        {"Faktor,0.5\n", 0.5f, 0},
        {"Faktor,\r\n", 0.0f, 0},
        {"Faktor,\"0.5\"", 0.0f, 0},
        {"Faktor,\t0.5", 0.5f, 0},
        {"Faktor,\0"s "0.5", 0.5f, 0},
        {"Faktor,0.5x\r\n", 0.5f, 0},
        {"Faktor,0.\n5", 0.5f, 0},
        {"Faktor,0.511292\x1A" "9", 0.511292f, 0},
        {"Faktor,1E39", 0.0f, 6},
        {"Faktor,0.5%", 0.0f, 13},
    };
    for (const rate_case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.content));
        write_file("faktor.ini", c.content);
        std::string label;
        // -1 is no expected result, so a rate that was left unassigned cannot pass for a zero that
        // was read.
        float rate = -1.0f;
        int error = 0;
        try {
            open_for_input("faktor.ini", 1);
            select_input_file(1);
            read_text_item(label);
            read_single_item(rate);
            end_input();
            close_file(1);
        } catch (const run_time_error& failure) {
            error = failure.number;
            // The failure skipped the regular end of the statement, so it is ended here; otherwise
            // the next case would start with the selected channel still in place.
            end_input();
            close_all_files();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(label, "Faktor");
        if (c.error == 0) {
            EXPECT_EQ(rate, c.rate);
        }
    }
}

TEST_F(rate_file, input_statement_takes_its_items_from_the_channel_until_it_is_closed) {
    write_file("faktor.ini", "Faktor,0.5\r\nNext,1\r\n");
    open_for_input("faktor.ini", 1);
    select_input_file(1);
    std::string label;
    float rate = -1.0f;
    read_text_item(label);
    read_single_item(rate);
    EXPECT_EQ(label, "Faktor");
    close_file(1);
    // A closed channel is no input source: the keyboard is.
    read_text_item(label);
    EXPECT_EQ(label, "");
    end_input();
    close_file(1);  // a channel that is not open is passed over
}

}  // namespace
