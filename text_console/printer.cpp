// The printer: a print queue of the system's spooler, or the device or file
// that KURS_PRINTER names, written without blocking, with its refusals
// turned into run-time errors.
//
// KURS_PRINTER holding a '/' is a path (a device or a file); any other
// name is a queue; unset or empty, the spooler's default queue when it has
// one, else /dev/lp0. A queue gets the echo through the spooler's own lp,
// started at a fixed path with the queue as an argument of its own (no
// shell, so a queue name is never interpreted), the bytes on a pipe as they
// come: lp spools them and prints them as one job when its input ends. So
// the job is printed whatever ends it: the echo switched off, the run's
// end, or the process ended by a signal (the pipe closes with it; lp lives
// in a session of its own, out of reach of the terminal's signals). The
// programs link no spooler library: they stay static.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include "base/run_time_errors.h"
#include "text_console/printer.h"
#include "text_console/process.h"
#include "retry.h"
#include "signal_mask.h"

extern char** environ;

namespace {

constexpr const char* printer_variable = "KURS_PRINTER";
constexpr const char* default_printer = "/dev/lp0";
constexpr const char* lp_program = "/usr/bin/lp";
constexpr const char* lpstat_program = "/usr/bin/lpstat";
// A printer that takes no byte for this long is not ready; a spooler that
// does not answer for this long neither.
constexpr int printer_timeout_ms = 5000;
// Queue names are short; a longer one is no queue of the spooler.
constexpr size_t queue_name_capacity = 128;

// The job's lp is reaped the moment it ends, whatever the run waits for
// then (an entry, the key prompt): SIGCHLD reaps it and keeps its status.
// An lp that did not finish in time goes on alone and is reaped the same way.
constexpr int still_running = -2;
struct job_process {
    volatile sig_atomic_t pid = -1;
    volatile sig_atomic_t status = still_running;  // its exit status, -1 when it did not exit normally
};

struct printer_state {
    int fd = -1;            // the device or file, or the pipe into the job's lp
    job_process job;        // the job's lp while a job is open
    job_process left_over;  // an lp that did not hand its job in within the wait
    bool job_failed = false;  // a write into the job failed: reported then, not again at its end
};
printer_state printer;

// Reaps `p` if it has ended; only calls that are safe in a signal handler.
void reap(job_process& p) {
    if (p.pid <= 0 || p.status != still_running) return;
    int status = 0;
    if (waitpid(p.pid, &status, WNOHANG) == p.pid) p.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void child_ended(int) {
    const int saved_errno = errno;
    reap(printer.job);
    reap(printer.left_over);
    errno = saved_errno;
}

void reap_on_child_signal() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = child_ended;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    retry_interrupted([&] { return sigaction(SIGCHLD, &action, nullptr); });
}

[[noreturn]] void raise_printer_error(int error) {
    switch (error) {
    case ENOSPC: raise_error(error_out_of_paper);
    case EAGAIN: case EBUSY: case ETIMEDOUT: raise_error(error_device_timeout);
    case EIO: raise_error(error_device_fault);
    default: raise_error(error_device_io);
    }
}

// Starts `program` in a session of its own with the signals' defaults and
// none blocked: standard input `in` (-1: /dev/null), standard output `out`
// (-1: /dev/null), standard error /dev/null. -1 when it cannot start.
pid_t spawn(const char* program, char* const* args, int in, int out, char* const* env) {
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attributes);
    if (in >= 0) posix_spawn_file_actions_adddup2(&files, in, STDIN_FILENO);
    else posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out >= 0) posix_spawn_file_actions_adddup2(&files, out, STDOUT_FILENO);
    else posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    if (posix_spawn(&pid, program, &files, &attributes, args, env) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// Waits for `pid` at most `ms`: its exit status, -1 when it did not exit
// normally, -2 when it is still running.
int wait_exit_status(pid_t pid, int ms) {
    for (int waited = 0;; waited += 10) {
        int status = 0;
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (got < 0 && errno != EINTR) return -1;
        if (waited >= ms) return -2;
        pause_milliseconds(10);
    }
}

// Runs the spooler's lpstat with the given arguments, in the C locale so
// that its words are the ones read here. Its standard output, at most
// `capacity` - 1 bytes and ended by a NUL, in `out`: the exit status, -1
// when it cannot run, -2 when it did not answer in time (then it is ended).
int ask_spooler(const char* first, const char* second, char* out, size_t capacity) {
    size_t count = 0;
    for (char** e = environ; *e; ++e) ++count;
    char** env = static_cast<char**>(std::malloc((count + 2) * sizeof(char*)));
    if (!env) return -1;
    char c_locale[] = "LC_ALL=C";
    size_t n = 0;
    env[n++] = c_locale;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LC_ALL=", 7) != 0) env[n++] = *e;
    env[n] = nullptr;
    char name[] = "lpstat";
    char* args[] = {name, const_cast<char*>(first), const_cast<char*>(second), nullptr};
    int answer[2];
    int status = -1;
    if (pipe2(answer, O_CLOEXEC) == 0) {
        const pid_t pid = spawn(lpstat_program, args, -1, answer[1], env);
        close(answer[1]);
        size_t got = 0;
        int waited = 0;
        if (pid > 0) {
            for (;;) {
                pollfd p{answer[0], POLLIN, 0};
                const int ready = poll(&p, 1, 100);
                if (ready < 0 && errno != EINTR) break;
                if (ready <= 0) {
                    if ((waited += 100) >= printer_timeout_ms) break;
                    continue;
                }
                const ssize_t r = read(answer[0], out + got, capacity - 1 - got);
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) break;
                got += static_cast<size_t>(r);
                if (got == capacity - 1) break;
            }
            status = wait_exit_status(pid, waited >= printer_timeout_ms ? 0 : printer_timeout_ms);
            if (status == -2) {
                kill(pid, SIGKILL);
                wait_exit_status(pid, printer_timeout_ms);
            }
        }
        close(answer[0]);
        out[got] = '\0';
    }
    std::free(env);
    return status;
}

// The line of `text` that starts with `start`, or null.
const char* line_starting(const char* text, const char* start) {
    const size_t length = std::strlen(start);
    for (const char* line = text; *line;) {
        if (std::strncmp(line, start, length) == 0) return line;
        const char* end = std::strchr(line, '\n');
        if (!end) break;
        line = end + 1;
    }
    return nullptr;
}

// The spooler's default queue into `queue`; false when there is none (or no
// spooler).
bool default_queue(char* queue) {
    char answer[512];
    if (ask_spooler("-d", nullptr, answer, sizeof answer) != 0) return false;
    constexpr const char* said = "system default destination: ";
    const char* line = line_starting(answer, said);
    if (!line) return false;
    line += std::strlen(said);
    const size_t length = std::strcspn(line, "\n");
    if (length == 0 || length >= queue_name_capacity) return false;
    std::memcpy(queue, line, length);
    queue[length] = '\0';
    return true;
}

// `before`, the first `length` bytes of `name` and `after` into `out`.
const char* joined(char* out, const char* before, const char* name, size_t length, const char* after) {
    const size_t b = std::strlen(before), a = std::strlen(after);
    std::memcpy(out, before, b);
    std::memcpy(out + b, name, length);
    std::memcpy(out + b + length, after, a + 1);
    return out;
}

// Raises 57 when the spooler or the queue is missing, 24 when the queue is
// stopped or refuses jobs.
void check_queue(const char* queue) {
    // An instance (queue/instance) is a setting of its queue.
    const size_t length = std::strcspn(queue, "/");
    // Each name glued to its option, so that it is never taken for one.
    char printers[queue_name_capacity + 2], acceptance[queue_name_capacity + 2];
    char answer[2048];
    const int status = ask_spooler(joined(printers, "-p", queue, length, ""),
                                   joined(acceptance, "-a", queue, length, ""), answer, sizeof answer);
    if (status == -2) raise_printer_error(ETIMEDOUT);
    if (status != 0) raise_printer_error(ENODEV);
    char stopped[queue_name_capacity + 32], refusing[queue_name_capacity + 32];
    if (line_starting(answer, joined(stopped, "printer ", queue, length, " disabled")) ||
        line_starting(answer, joined(refusing, "", queue, length, " not accepting")))
        raise_printer_error(EBUSY);
}

// A job of its own for what the echo prints from now on.
void open_job(const char* queue) {
    check_queue(queue);
    int job[2];
    if (pipe2(job, O_CLOEXEC) != 0) raise_printer_error(errno);
    char name[] = "lp", quiet[] = "-s", destination[] = "-d", options_end[] = "--";
    char* args[] = {name, quiet, destination, const_cast<char*>(queue), options_end, nullptr};
    reap_on_child_signal();
    pid_t pid;
    {
        // The pid is known to the reaper before the child can end.
        signals_held held;
        pid = spawn(lp_program, args, job[0], -1, environ);
        printer.job.status = still_running;
        printer.job.pid = pid;
    }
    close(job[0]);
    if (pid < 0) {
        close(job[1]);
        raise_printer_error(ENODEV);
    }
    fcntl(job[1], F_SETFL, O_NONBLOCK);
    printer.fd = job[1];
    printer.job_failed = false;
}

void open_printer() {
    const char* named = std::getenv(printer_variable);
    char queue[queue_name_capacity];
    if (named && *named && !std::strchr(named, '/')) {
        if (std::strlen(named) >= queue_name_capacity) raise_printer_error(ENODEV);
        return open_job(named);
    }
    if (!(named && *named) && default_queue(queue)) return open_job(queue);
    const char* path = named && *named ? named : default_printer;
    int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // A file the user names is made when missing; nothing is ever made in /dev.
    if (named && *named && std::strncmp(path, "/dev/", 5) != 0) flags |= O_CREAT;
    const int fd = retry_interrupted([&] { return open(path, flags, 0666); });
    if (fd < 0) raise_printer_error(errno);
    printer.fd = fd;
}

// The job's lp: its exit status once it has ended (still_running until
// then), reaped here or by the signal, whichever comes first.
int job_status() {
    signals_held held;
    reap(printer.job);
    return printer.job.status;
}

// The job's input ends: lp hands it to the spooler. 0, or the error number
// when lp fails or does not finish in time.
int close_job() {
    if (printer.job.pid <= 0) return 0;
    close(printer.fd);
    printer.fd = -1;
    int status = job_status();
    for (int waited = 0; status == still_running && waited < printer_timeout_ms; waited += 10) {
        pause_milliseconds(10);
        status = job_status();
    }
    {
        signals_held held;
        if (status == still_running) {  // it goes on alone
            printer.left_over.status = still_running;
            printer.left_over.pid = printer.job.pid;
        }
        printer.job.pid = -1;
    }
    if (printer.job_failed) return 0;
    if (status == still_running) return error_device_timeout;
    return status == 0 ? 0 : error_device_io;
}

}  // namespace

void write_printer_byte(uint8_t b) {
    if (printer.fd < 0) open_printer();
    int waited_ms = 0;
    for (;;) {
        const ssize_t n = write_holding_sigpipe(printer.fd, &b, 1);
        const int error = errno;
        if (n == 1) return;
        if (n < 0 && error == EINTR) continue;
        if (n < 0 && error != EAGAIN && error != EWOULDBLOCK) {
            printer.job_failed = printer.job.pid > 0;
            raise_printer_error(error);
        }
        if (waited_ms >= printer_timeout_ms) {
            printer.job_failed = printer.job.pid > 0;
            raise_printer_error(EAGAIN);
        }
        pollfd p{printer.fd, POLLOUT, 0};
        poll(&p, 1, 100);
        waited_ms += 100;
    }
}

void end_printer_job() {
    if (const int error = close_job()) raise_error(static_cast<uint16_t>(error));
}
