/*
 * Runs a program on a pseudo-terminal and plays the terminal for it: what the program writes is
 * read from the master side, logged and fed to libvterm, whose screen the tests then query. A
 * forked keeper process starts the program, sends its pid through a pipe and after that each
 * change of its state. No thread works in the background: output, answers to queries and state
 * changes are taken up in read_available, which the waiting methods call until their condition
 * holds. A test therefore has to wait or pump before it looks at the screen. The emulator's
 * callbacks run inside those reads and only store what they are given.
 */
#include "terminal_session.h"
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

// The screen belongs to the VTerm it was obtained from, so freeing vt is enough, and a new vt
// needs its screen obtained again.
struct vterm_parts {
    VTerm* vt;
    VTermScreen* screen;
};

namespace {

// From the steady clock, so that a change of the system time cannot stretch or cut a deadline.
long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Goes on after partial writes and interruptions. Any other error ends it without a report, so
// callers cannot learn how much was written.
void write_all(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
}

// libvterm answers queries in the middle of parsing output. The answer is only gathered here;
// read_available sends it once the output at hand has been taken.
void output_callback(const char* s, size_t len, void* user) {
    static_cast<terminal_session*>(user)->on_reply(s, len);
}

// The value is a union: visibility and blinking are read as boolean, the shape as number. Reading
// the wrong member would give a meaningless value.
int settermprop_callback(VTermProp prop, VTermValue* val, void* user) {
    auto* session = static_cast<terminal_session*>(user);
    switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
    case VTERM_PROP_CURSORBLINK: session->on_property(prop, val->boolean); break;
    case VTERM_PROP_CURSORSHAPE: session->on_property(prop, val->number); break;
    default: break;
    }
    return 1;
}

int bell_callback(void* user) {
    static_cast<terminal_session*>(user)->on_bell();
    return 1;
}

int pushline_callback(int columns, const VTermScreenCell* cells, void* user) {
    return static_cast<terminal_session*>(user)->push_line(columns, cells);
}

int popline_callback(int columns, VTermScreenCell* cells, void* user) {
    return static_cast<terminal_session*>(user)->pop_line(columns, cells);
}

// By member, the others null: libvterm releases differ in how many the
// structure has.
VTermScreenCallbacks make_screen_callbacks() {
    VTermScreenCallbacks c{};
    c.settermprop = settermprop_callback;
    c.bell = bell_callback;
    c.sb_pushline = pushline_callback;
    c.sb_popline = popline_callback;
    return c;
}
// libvterm keeps the pointer to this structure rather than a copy, so it has to outlive every
// session.
const VTermScreenCallbacks screen_callbacks = make_screen_callbacks();

// The lead byte tells the length, each further byte carries six bits. U+2190 takes three bytes:
// 0xe0 | 2, 0x80 | 6, 0x80 | 0x10, which is e2 86 90.
void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// Runs in the forked session leader: only plain system calls from here on.
[[noreturn]] void run_keeper(const char* slave_name, int status_write, int pipe_write, const session_options& o,
                             char* const* argv, char* const* envp) {
    // A new session has no controlling terminal yet, which is what lets the keeper take the slave
    // as its own below.
    setsid();
    signal(SIGHUP, SIG_IGN);  // outlives a hang-up, to report how the program ended
    // A session leader's first terminal becomes its controlling one unless
    // it is opened with O_NOCTTY.
    int slave = open(slave_name, O_RDWR | (o.controlling_terminal ? 0 : O_NOCTTY));
    if (slave < 0) _exit(120);
    if (o.controlling_terminal) ioctl(slave, TIOCSCTTY, 0);
    // Holds the program back until its group is in the foreground. Without this it could read the
    // terminal as a background group and be stopped by SIGTTIN.
    int go[2];
    if (pipe2(go, O_CLOEXEC) != 0) _exit(121);
    pid_t program = fork();
    if (program < 0) _exit(122);
    if (program == 0) {
        // Parent and child both set the group, so it exists whichever of them runs first.
        setpgid(0, 0);
        char b;
        while (read(go[0], &b, 1) < 0 && errno == EINTR) {
        }
        // The flag belongs to the open file description, so standard input and output duplicated
        // from this slave have it too.
        if (o.nonblocking_terminal) fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK);
        int in = o.stdin_path.empty() ? slave : open(o.stdin_path.c_str(), O_RDONLY);
        int out = pipe_write >= 0          ? pipe_write
                  : o.stdout_path.empty() ? slave
                                          : open(o.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(o.stderr_path.empty() ? "/dev/null" : o.stderr_path.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 123, 124 and 127 reach the test as the program's exit status. 120 to 122 end the keeper
        // before it has sent a pid, so the constructor reads none.
        if (in < 0 || out < 0 || err < 0) _exit(123);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // The same descriptor may stand here more than once; closing it again merely fails.
        // Numbers up to 2 are the standard streams just set up and stay open.
        for (int fd : {slave, in, out, err})
            if (fd > 2) close(fd);
        // Comes after the files are opened, so relative paths for the streams count from the
        // test's own directory, not from the program's.
        if (!o.directory.empty() && chdir(o.directory.c_str()) != 0) _exit(124);
        rlimit no_core {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        // Ignored signals stay ignored across execve, and the keeper ignores SIGHUP: without the
        // reset the program would never notice a hang-up. The signal mask is inherited as well and
        // is emptied for the same reason. SIGKILL and SIGSTOP refuse the call, which does no harm.
        for (int s = 1; s < NSIG; ++s) sigaction(s, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(argv[0], argv, envp);
        _exit(127);
    }
    // The program in a process group of its own, in the foreground: its
    // group is not orphaned, so a stop signal really stops it.
    setpgid(program, program);
    tcsetpgrp(slave, program);
    write_all(go[1], "g", 1);
    // The pid goes first and everything after it is a wait status; the constructor and
    // read_available rely on that order.
    write_all(status_write, reinterpret_cast<const char*>(&program), sizeof program);
    for (;;) {
        int status = 0;
        // Stops and continues are reported as well as the end, and the loop goes on after them.
        // Only an exit or a fatal signal ends the keeper.
        pid_t r = waitpid(program, &status, WUNTRACED | WCONTINUED);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) _exit(0);
        write_all(status_write, reinterpret_cast<const char*>(&status), sizeof status);
        if (WIFEXITED(status) || WIFSIGNALED(status)) _exit(0);
    }
}

}  // namespace

terminal_session::terminal_session(const std::vector<std::string>& argv, session_options options)
    : options_(std::move(options)) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    std::string slave_name = ptsname(master_);
    winsize size {};
    size.ws_row = static_cast<unsigned short>(options_.rows);
    size.ws_col = static_cast<unsigned short>(options_.columns);
    ioctl(master_, TIOCSWINSZ, &size);
    // The session keeps a slave descriptor of its own. It gives the modes before the program can
    // touch them, and it keeps the terminal in being after the program has ended, so modes() still
    // works then.
    slave_ = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    tcgetattr(slave_, &modes_at_start_);
    // Lets drain_to_emulator read until nothing is left instead of blocking on an empty terminal.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

    vt_ = new vterm_parts;
    vt_->vt = vterm_new(options_.rows, options_.columns);
    vterm_set_utf8(vt_->vt, 1);
    vterm_output_set_callback(vt_->vt, output_callback, this);
    vt_->screen = vterm_obtain_screen(vt_->vt);
    // Set before the reset, so that the properties the reset establishes reach this session too.
    vterm_screen_set_callbacks(vt_->screen, &screen_callbacks, this);
    vterm_screen_reset(vt_->screen, 1);
    feed_emulator(options_.setup);

    std::vector<std::string> env = {"LANG=C.UTF-8", "TERM=xterm-256color", "PATH=/usr/bin:/bin"};
    for (const std::string& e : options_.environment) {
        // An entry replaces the default of the same name, and one without "=" only removes it:
        // "TERM=dumb" replaces TERM, "TERM=" leaves it empty, "TERM" unsets it. Nothing of the
        // test's own environment is passed on.
        std::string name = e.substr(0, e.find('='));
        std::erase_if(env, [&](const std::string& x) { return x.substr(0, x.find('=')) == name; });
        if (e.find('=') != std::string::npos) env.push_back(e);
    }
    // These arrays point into the strings of argv and env, which must not change until the fork
    // has copied them.
    std::vector<char*> argv_c, env_c;
    for (const std::string& a : argv) argv_c.push_back(const_cast<char*>(a.c_str()));
    argv_c.push_back(nullptr);
    for (const std::string& e : env) env_c.push_back(const_cast<char*>(e.c_str()));
    env_c.push_back(nullptr);

    int status[2];
    // Closed on exec, so the program does not hold the write end, and end of file on this pipe
    // means that the keeper is gone.
    if (pipe2(status, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    int relay[2] = {-1, -1};
    if (options_.stdout_piped_back && pipe(relay) != 0) throw std::runtime_error("no pipe");
    keeper_ = fork();
    if (keeper_ == 0) {
        close(master_);  // the test's alone: closing it hangs the terminal up
        run_keeper(slave_name.c_str(), status[1], relay[1], options_, argv_c.data(), env_c.data());
    }
    // While this process held a write end itself, it would never see end of file on the pipes.
    close(status[1]);
    if (relay[1] >= 0) {
        close(relay[1]);
        pipe_read_ = relay[0];
        fcntl(pipe_read_, F_SETFD, FD_CLOEXEC);
        fcntl(pipe_read_, F_SETFL, fcntl(pipe_read_, F_GETFL) | O_NONBLOCK);
    }
    status_pipe_ = status[0];
    pid_t program = -1;
    // Waits up to five seconds for the pid. The pipe turns non-blocking only afterwards, since
    // later reads take whatever statuses are there.
    pollfd p {status_pipe_, POLLIN, 0};
    if (poll(&p, 1, 5000) == 1 && read(status_pipe_, &program, sizeof program) == sizeof program)
        program_ = program;
    fcntl(status_pipe_, F_SETFL, fcntl(status_pipe_, F_GETFL) | O_NONBLOCK);
}

// Signals are sent only while no end has been reported: after that the keeper has reaped the
// program, and its pid may belong to another process. The keeper is reaped here, so its own pid
// stays valid until waitpid.
terminal_session::~terminal_session() {
    if (!ending_.finished) {
        if (program_ > 0) kill(program_, SIGKILL);
        if (keeper_ > 0) kill(keeper_, SIGKILL);
    }
    if (keeper_ > 0) waitpid(keeper_, nullptr, 0);
    if (vt_) {
        vterm_free(vt_->vt);
        delete vt_;
    }
    for (int fd : {master_, slave_, status_pipe_, pipe_read_})
        if (fd >= 0) close(fd);
}

void terminal_session::feed_emulator(std::string_view bytes) {
    if (!bytes.empty()) vterm_input_write(vt_->vt, bytes.data(), bytes.size());
    vterm_screen_flush_damage(vt_->screen);
}

void terminal_session::on_reply(const char* bytes, size_t length) { replies_.append(bytes, length); }

// Keeps the row as raw bytes of its cells, at the width the screen has now; pop_line has to cope
// with a different width later.
int terminal_session::push_line(int columns, const void* cells) {
    const char* from = static_cast<const char*>(cells);
    scrollback_.emplace_back(from, from + sizeof(VTermScreenCell) * static_cast<size_t>(columns));
    return 1;
}

// Hands back the row saved last, or 0 if there is none. A row saved at 80 columns and wanted at
// 100 fills cells 0 to 79, and the other 20 become blanks of width 1; a wider row is cut.
int terminal_session::pop_line(int columns, void* cells) {
    if (scrollback_.empty()) return 0;
    std::vector<char>& row = scrollback_.back();
    const size_t wanted = sizeof(VTermScreenCell) * static_cast<size_t>(columns);
    std::memset(cells, 0, wanted);
    std::memcpy(cells, row.data(), std::min(wanted, row.size()));
    // Cells beyond the old width are blank.
    auto* c = static_cast<VTermScreenCell*>(cells);
    for (size_t i = row.size() / sizeof(VTermScreenCell); i < static_cast<size_t>(columns); ++i) c[i].width = 1;
    scrollback_.pop_back();
    return 1;
}

// Without reflow libvterm resizes its own screen. With it, the visible text is joined to logical
// lines and written into a new emulator at the new width; only characters and the cursor's place
// are carried over, not colours. The kernel learns the size last, so the program gets SIGWINCH
// when the emulator is already in its new shape.
void terminal_session::resize(int rows, int columns, bool reflow) {
    if (!reflow) {
        vterm_set_size(vt_->vt, rows, columns);
        vterm_screen_flush_damage(vt_->screen);
    } else {
        // The screen as logical lines: a row whose last cell is filled runs on.
        std::vector<std::u32string> lines(1);
        const int cursor_row_was = cursor_row();
        const int cursor_column_was = cursor_column();
        size_t cursor_line = 0, cursor_offset = 0;
        for (int r = 1; r <= options_.rows; ++r) {
            std::u32string row;
            for (int c = 1; c <= options_.columns; ++c) {
                VTermScreenCell cell {};
                vterm_screen_get_cell(vt_->screen, VTermPos {r - 1, c - 1}, &cell);
                row += cell.chars[0] ? static_cast<char32_t>(cell.chars[0]) : U' ';
            }
            if (r == cursor_row_was) {
                cursor_line = lines.size() - 1;
                cursor_offset = lines.back().size() + static_cast<size_t>(cursor_column_was - 1);
            }
            // A row that runs on keeps its full width, so offsets in the line go on counting
            // cells. The last row has nothing to run on into.
            const bool runs_on = row.back() != U' ' && r < options_.rows;
            if (!runs_on) while (!row.empty() && row.back() == U' ') row.pop_back();
            lines.back() += row;
            if (!runs_on) lines.emplace_back();
        }
        while (lines.size() > cursor_line + 1 && lines.back().empty()) lines.pop_back();
        if (lines.back().size() < cursor_offset) lines.back().resize(lines.back().size(), U' ');
        vterm_free(vt_->vt);
        vt_->vt = vterm_new(rows, columns);
        vterm_set_utf8(vt_->vt, 1);
        vterm_output_set_callback(vt_->vt, output_callback, this);
        vt_->screen = vterm_obtain_screen(vt_->vt);
        vterm_screen_set_callbacks(vt_->screen, &screen_callbacks, this);
        vterm_screen_reset(vt_->screen, 1);
        std::string text;
        int produced = 0, cursor_at_row = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) text += "\r\n";
            std::string utf8;
            for (char32_t c : lines[i]) append_utf8(utf8, c);
            text += utf8;
            // Rounded up, and an empty line still takes a row: 85 characters at 40 columns make
            // (85 + 39) / 40 = 3 rows.
            const size_t line_rows = lines[i].empty() ? 1 : (lines[i].size() + static_cast<size_t>(columns) - 1) / static_cast<size_t>(columns);
            if (i == cursor_line) cursor_at_row = produced + static_cast<int>(cursor_offset / static_cast<size_t>(columns));
            produced += static_cast<int>(line_rows);
        }
        // Rows beyond the screen's height scroll off while the text is written, so the cursor's
        // row is counted from the first one left. With 30 rows produced on a screen of 25, top is
        // 5, and row index 27 becomes 27 - 5 + 1 = 23.
        const int top = produced > rows ? produced - rows : 0;
        text += "\x1b[" + std::to_string(cursor_at_row - top + 1) + ";" +
                std::to_string(cursor_offset % static_cast<size_t>(columns) + 1) + "H";
        feed_emulator(text);
    }
    options_.rows = rows;
    options_.columns = columns;
    winsize size {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
}

void terminal_session::on_property(int property, int value) {
    if (property == VTERM_PROP_CURSORVISIBLE) cursor_visible_ = value != 0;
    if (property == VTERM_PROP_CURSORBLINK) cursor_blink_ = value != 0;
    if (property == VTERM_PROP_CURSORSHAPE) cursor_shape_ = value;
}

// Fills the terminal's output buffer, then types the keys and sleeps without reading, so that the
// program's writes find no room. Reading resumes with the next wait. The NULs also end up in
// output().
void terminal_session::stall_output(std::string_view keys, int milliseconds) {
    const int flags = fcntl(slave_, F_GETFL);
    // This thread is also the terminal's reader, so a blocking write to the full buffer would
    // never return. The program's descriptors come from another open and keep their own flags.
    fcntl(slave_, F_SETFL, flags | O_NONBLOCK);
    const std::string nothing(256, '\0');  // NULs, which the emulator ignores
    while (write(slave_, nothing.data(), nothing.size()) > 0) {
    }
    fcntl(slave_, F_SETFL, flags);
    type(keys);
    usleep(static_cast<useconds_t>(milliseconds) * 1000);
}

void terminal_session::type(std::string_view bytes) { write_all(master_, bytes.data(), bytes.size()); }

// An exit with 3 gives status 3 and signal 0; a death by SIGKILL gives status -1 and signal 9.
// Stops and continues are only noted, until wait_stopped or wait_continued clears them.
void terminal_session::take_status(int status) {
    if (WIFSTOPPED(status)) {
        stopped_ = true;
    } else if (WIFCONTINUED(status)) {
        continued_ = true;
    } else {
        ending_.finished = true;
        ending_.exited = WIFEXITED(status);
        ending_.status = ending_.exited ? WEXITSTATUS(status) : -1;
        ending_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
}

// Reads what `fd` holds into `log` and the emulator; the last read's result.
ssize_t terminal_session::drain_to_emulator(int fd, std::string& log, bool& got) {
    char in[4096];
    ssize_t n;
    // At the end, 0 means that all writers have closed and -1 that there is nothing for now or the
    // read failed.
    while ((n = read(fd, in, sizeof in)) > 0) {
        log.append(in, static_cast<size_t>(n));
        feed_emulator(std::string_view(in, static_cast<size_t>(n)));
        got = true;
    }
    return n;
}

// One round of work, waiting at most timeout_ms for something to arrive. Returns whether output or
// a status was taken, which lets wait_exit repeat it until nothing is left.
bool terminal_session::read_available(int timeout_ms) {
    // poll skips negative descriptors, so a terminal hung up or a status pipe already closed needs
    // no special case.
    pollfd p[3] = {{master_, POLLIN, 0}, {status_pipe_, POLLIN, 0}, {pipe_read_, POLLIN, 0}};
    int ready = poll(p, pipe_read_ >= 0 ? 3 : 2, timeout_ms);
    if (ready <= 0) return false;
    bool got = false;
    if (p[0].revents & POLLIN) drain_to_emulator(master_, output_, got);
    // The pipe's reader copies what it reads to the terminal at once, after
    // what the program wrote there before; answers go out after both.
    if (pipe_read_ >= 0 && (p[2].revents & (POLLIN | POLLHUP))) {
        // The keeper holds a copy of the write end too, so the end of the pipe shows only after
        // the keeper has exited.
        if (drain_to_emulator(pipe_read_, piped_, got) == 0) {
            close(pipe_read_);
            pipe_read_ = -1;
        }
    }
    if (!replies_.empty()) {
        // Cuts out device control strings, from ESC P to the closing ESC \, and leaves other
        // answers such as the cursor position in place.
        if (!options_.answer_style)
            for (size_t at; (at = replies_.find("\x1bP")) != std::string::npos;)
                replies_.erase(at, replies_.find("\x1b\\", at) + 2 - at);
        // With answer_position off no reply at all is sent, and what has gathered is dropped
        // below.
        if (options_.answer_position) {
            std::string answer = replies_;
            // Only the first answer gets the extra keys around it, like a user typing while the
            // answer is on its way.
            if (!answered_) answer = options_.keys_before_answer + answer + options_.keys_after_answer;
            answered_ = true;
            type(answer);
        }
        replies_.clear();
    }
    if (p[1].revents & (POLLIN | POLLHUP)) {
        int status;
        ssize_t n;
        while ((n = read(status_pipe_, &status, sizeof status)) == sizeof status) {
            take_status(status);
            got = true;
        }
        if (n == 0) {  // the keeper is gone
            close(status_pipe_);
            status_pipe_ = -1;
        }
    }
    return got;
}

// The condition is checked before the time, so something already true succeeds even with a timeout
// of 0. Slices of at most 20 ms make conditions that depend on the clock come up again when no
// output arrives.
bool terminal_session::wait_for(const std::function<bool()>& condition, int timeout_ms) {
    long deadline = now_ms() + timeout_ms;
    for (;;) {
        if (condition()) return true;
        long left = deadline - now_ms();
        if (left <= 0) return false;
        read_available(static_cast<int>(left < 20 ? left : 20));
    }
}

// Searches the screen as shown: text wrapped over two rows has a line end in it and is not found,
// nor are spaces at a row's end.
bool terminal_session::wait_for_text(std::string_view text, int timeout_ms) {
    return wait_for([&] { return screen_text().find(text) != std::string::npos; }, timeout_ms);
}

void terminal_session::pump(int milliseconds) {
    wait_for([] { return false; }, milliseconds);
}

// Quiet is counted from the call and starts anew with each growth of the terminal's output; what
// comes through the pipe does not count. With quiet_ms 60 and output noticed after 50 ms, it
// returns after 110 ms at the earliest.
bool terminal_session::wait_idle(int quiet_ms, int timeout_ms) {
    long deadline = now_ms() + timeout_ms;
    size_t seen = output_.size();
    long quiet_since = now_ms();
    return wait_for(
        [&] {
            long now = now_ms();
            if (output_.size() != seen) {
                seen = output_.size();
                quiet_since = now;
            }
            return now - quiet_since >= quiet_ms && now <= deadline;
        },
        timeout_ms);
}

// On a timeout the program is killed and its end collected, but the caller gets a fresh
// session_ending, so that the kill does not pass for the program's own end.
session_ending terminal_session::wait_exit(int timeout_ms) {
    if (!wait_for([&] { return ending_.finished; }, timeout_ms)) {
        if (program_ > 0) kill(program_, SIGKILL);
        wait_for([&] { return ending_.finished; }, 2000);
        session_ending timed_out;
        return timed_out;
    }
    // The status can arrive ahead of the last output, so what is still waiting is read before
    // returning.
    while (read_available(0)) {
    }
    return ending_;
}

bool terminal_session::wait_stopped(int timeout_ms) {
    bool s = wait_for([&] { return stopped_; }, timeout_ms);
    // Cleared so that the next call waits for a new stop instead of finding this one.
    stopped_ = false;
    return s;
}

bool terminal_session::wait_continued(int timeout_ms) {
    bool c = wait_for([&] { return continued_; }, timeout_ms);
    continued_ = false;
    return c;
}

void terminal_session::send_signal(int signal_number) {
    if (program_ > 0) kill(program_, signal_number);
}

// The keeper has closed its copy of the master, so this close is the last one and the kernel hangs
// the terminal up. The -1 keeps the destructor from closing the number again.
void terminal_session::hang_up() {
    if (master_ >= 0) close(master_);
    master_ = -1;
}

// Rows and columns count from 1, libvterm's from 0. An empty cell reads as a space, so columns
// stay aligned in row_text.
std::string terminal_session::cell(int row, int column) const {
    VTermScreenCell c {};
    vterm_screen_get_cell(vt_->screen, VTermPos {row - 1, column - 1}, &c);
    std::string out;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) append_utf8(out, c.chars[i]);
    return out.empty() ? " " : out;
}

std::string terminal_session::row_text(int row) const {
    std::string out;
    for (int column = 1; column <= options_.columns; ++column) out += cell(row, column);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Blank rows at the end shrink to a single line end; an empty screen gives "\n". Blank rows above
// or between text stay.
std::string terminal_session::screen_text() const {
    std::string out;
    for (int row = 1; row <= options_.rows; ++row) out += row_text(row) + "\n";
    while (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
    return out;
}

int terminal_session::cursor_row() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_->vt), &p);
    return p.row + 1;
}

int terminal_session::cursor_column() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_->vt), &p);
    return p.col + 1;
}

// Counts typed bytes the program has not read yet, or gives -1 if the terminal cannot be asked. In
// line mode, a line not yet ended does not count.
int terminal_session::keys_unread() const {
    int waiting = 0;
    return ioctl(slave_, FIONREAD, &waiting) == 0 ? waiting : -1;
}

int terminal_session::position_queries() const {
    int count = 0;
    for (size_t at = output_.find("\x1b[6n"); at != std::string::npos; at = output_.find("\x1b[6n", at + 1))
        ++count;
    return count;
}

termios terminal_session::modes() const {
    termios t {};
    tcgetattr(slave_, &t);
    return t;
}

// The default file and directory are set first, so prepare can replace either of them before the
// program starts.
prompted_run::prompted_run(const std::string& program, session_options options, const preparation& prepare) {
    dir.write("faktor.ini", "Faktor,0.511292\r\n");
    options.directory = dir.path;
    if (prepare) prepare(options, dir);
    session = std::make_unique<terminal_session>(std::vector<std::string>{program}, options);
}

// Call before using row, which stays 0 until some row equals prompt_row in full; if several do,
// the lowest on the screen counts.
bool prompted_run::prompted() {
    return session->wait_for([&] {
        for (int r = 1; r <= 25; ++r)
            if (session->row_text(r) == prompt_row) row = r;
        return row != 0;
    });
}

// The whole row has to match, and row_text drops spaces at the end, so a text that ends in a space
// never does.
bool prompted_run::shows(int r, const std::string& text) {
    return session->wait_for([&] { return session->row_text(r) == text; });
}

// If the fifo cannot be made, no session is created, so a test has to check session before using
// it.
fifo_rate_run::fifo_rate_run(const std::string& program) {
    if (mkfifo(fifo.c_str(), 0644) != 0) return;
    session_options o;
    o.directory = dir.path;
    session = std::make_unique<terminal_session>(std::vector<std::string>{program}, o);
}
