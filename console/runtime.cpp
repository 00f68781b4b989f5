#include "runtime.h"
#include <atomic>
#include <cerrno>
#include <cfenv>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <new>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>
#include "console_output.h"
#include "text_console.h"

// Placed by the linker at the start of the program's image.
extern "C" const char __executable_start;

namespace {
constexpr uint16_t code_of(int number, int message_class) {
    return static_cast<uint16_t>(message_class << 8 | number);
}
constexpr int class_errors = 0x10;
constexpr int class_run_time = 0x80;
constexpr int class_location = 0x94;
constexpr int class_start_up = 0x98;
static_assert(message_redo_from_start == code_of(0, class_run_time));
constexpr uint16_t code_key_prompt = code_of(7, class_run_time);
constexpr uint16_t code_in = code_of(8, class_run_time);
constexpr uint16_t code_line = code_of(10, class_run_time);
constexpr uint16_t code_module = code_of(11, class_run_time);
constexpr uint16_t code_at_address = code_of(12, class_run_time);
constexpr uint16_t code_break = code_of(13, class_run_time);
constexpr uint16_t code_no_line_number = code_of(0, class_location);

struct message {
    uint16_t code;
    const char* text;
};
constexpr message message_table[] = {
    {code_of(6, class_errors), "Overflow"},
    {code_of(7, class_errors), "Out of memory"},
    {code_of(11, class_errors), "Division by zero"},
    {code_of(13, class_errors), "Type mismatch"},
    {code_of(14, class_errors), "Out of string space"},
    {code_of(24, class_errors), "Device timeout"},
    {code_of(25, class_errors), "Device fault"},
    {code_of(27, class_errors), "Out of paper"},
    {code_of(53, class_errors), "File not found"},
    {code_of(57, class_errors), "Device I/O error"},
    {code_of(62, class_errors), "Input past end of file"},
    {code_of(68, class_errors), "Device unavailable"},
    {code_of(70, class_errors), "Permission denied"},
    {code_of(71, class_errors), "Disk not ready"},
    {code_of(72, class_errors), "Disk-media error"},
    {code_of(75, class_errors), "Path/File access error"},
    {code_of(76, class_errors), "Path not found"},
    {message_redo_from_start, "Redo from start"},
    {code_key_prompt, "Hit any key to return to system"},
    {code_in, " in "},
    {code_line, "line "},
    {code_module, "module "},
    {code_at_address, " at address "},
    {code_break, "*Break*"},
    {code_no_line_number, "No line number in "},
    {code_of(0, class_start_up), "Requires DOS 2.10 or later"},
    {code_of(2, class_start_up), "Out of memory"},
};

// Less stack than this and the run could overflow it while reporting.
constexpr rlim_t minimum_stack_bytes = 64 * 1024;
constexpr long key_prompt_delay_ns = 250'000'000;

struct frame_state {
    char module_name[9] = "        ";
    void (*close_all_files)() = nullptr;
    uint16_t error_code = 0;
    bool ending = false;
    bool taking_requests = false;
};
frame_state frame;

// Keyboard requests counted as they arrive (signal handler, key decoder) and
// taken whole at a boundary, so that none arriving in between is lost.
struct keyboard_requests {
    std::atomic<unsigned> breaks{0};
    std::atomic<unsigned> pauses{0};
    std::atomic<unsigned> toggles{0};
};
keyboard_requests requests;
static_assert(std::atomic<unsigned>::is_always_lock_free);

int class_of(uint16_t code) { return code >> 8; }

// Straight to standard output; what it cannot take goes to standard error,
// so that a report is never lost with the output it is about.
void write_frame_text(std::string_view text) {
    if (standard_output_has_failed() || !write_direct(text)) write_standard_error(text);
}

void append(char*& out, const char* text) {
    while (*text) *out++ = *text++;
}

void append_hex4(char*& out, unsigned value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) *out++ = digits[value >> shift & 0xF];
}

// First group: where the image lies; second: the place after the failing
// call within it, the same on every run of a build.
void append_address(char*& out, uintptr_t return_address) {
    uintptr_t image_start = reinterpret_cast<uintptr_t>(&__executable_start);
    append_hex4(out, static_cast<unsigned>(image_start >> 16 & 0xFFFF));
    *out++ = ':';
    append_hex4(out, static_cast<unsigned>((return_address - image_start) & 0xFFFF));
}

void write_error_report(uint16_t code, uintptr_t return_address) {
    char report[192];
    char* out = report;
    const char* text = message_text(code);
    append(out, "\r\n");
    append(out, text ? text : "");
    if (class_of(code) < class_start_up) {
        for (uint16_t piece : {code_in, code_line, code_no_line_number, code_module}) append(out, message_text(piece));
        append(out, frame.module_name);
        append(out, message_text(code_at_address));
        append_address(out, return_address);
    }
    append(out, "\r\n");
    write_frame_text(std::string_view(report, static_cast<size_t>(out - report)));
}

void pause_briefly() {
    timespec left{0, key_prompt_delay_ns};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void key_prompt() {
    write_frame_text("\r\n");
    write_frame_text(message_text(code_key_prompt));
    pause_briefly();
    try {
        discard_typed_ahead();
        wait_for_key_without_echo();
    } catch (const run_time_error&) {
        // A keyboard that fails now has nothing left to answer.
    }
    write_frame_text("\r\n");
}

// A closing that fails reports itself; the file is closed by then, so the
// next round goes on with the others.
void close_files_reporting() {
    if (!frame.close_all_files) return;
    for (int round = 0; round < 256; ++round) {
        try {
            frame.close_all_files();
            return;
        } catch (const run_time_error& e) {
            frame.error_code = e.number;
            write_error_report(e.number, e.return_address);
        }
    }
}

[[noreturn]] void finish_run(uint16_t code) {
    frame.ending = true;
    frame.error_code = code;
    close_files_reporting();
    if (frame.error_code != 0 && class_of(frame.error_code) < class_start_up &&
        !console_output.stdin_redirected && !console_output.stdout_redirected)
        key_prompt();
    finish_console_output();
    terminal_give_back();
    exit_process(0);
}

[[noreturn]] void start_up_fault(const char* code, const char* text) {
    char report[96];
    char* out = report;
    append(out, "\r\nrun-time error ");
    append(out, code);
    append(out, "\r\n");
    append(out, text);
    append(out, "\r\n");
    std::string_view whole(report, static_cast<size_t>(out - report));
    bool written = true;
    for (char c : whole) written = written && write_standard_output_byte_quietly(static_cast<uint8_t>(c));
    if (!written) write_standard_error(whole);
    exit_process(255);
}

// The layer below the run: a stack too small to report in, or an
// arithmetic unit that does not take round-to-nearest.
void check_lowest_layer() {
    rlimit stack{};
    if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY &&
        stack.rlim_cur < minimum_stack_bytes)
        start_up_fault("R6000", "- stack overflow");
    if (std::fesetround(FE_TONEAREST) != 0) start_up_fault("R6002", "- floating point not loaded");
}

// Through console output like any text: on the screen its control bytes
// show as symbols and never reach the terminal raw.
void write_no87_value() {
    const char* value = std::getenv("NO87");
    if (!value) return;
    while (*value == ' ') ++value;
    if (!*value) return;
    write_text(value);
    end_line();
}

// A second interrupt while the first still waits for a statement boundary
// (a read that blocks for good) ends the program the usual way.
extern "C" void on_interrupt(int) {
    int saved_errno = errno;
    if (requests.breaks.load() != 0) {
        terminal_give_back();
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
    note_keyboard_request(keyboard_request::break_request);
    errno = saved_errno;
}

// Restarted system calls: an interrupted read of the rate file goes on, and
// the break is taken at the next boundary.
void watch_interrupts() {
    struct sigaction old_action{};
    sigaction(SIGINT, nullptr, &old_action);
    if (old_action.sa_handler == SIG_IGN) return;  // started to ignore it: keep that
    struct sigaction action{};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

void start_up() {
    console_output.stdin_redirected = !handle_is_console(STDIN_FILENO);
    console_output.stdout_redirected = !handle_is_console(STDOUT_FILENO);
    watch_interrupts();
    if (!console_output.stdin_redirected || !console_output.stdout_redirected) {
        screen_facts facts{};
        if (terminal_start(!console_output.stdin_redirected, !console_output.stdout_redirected, facts)) {
            console_output.screen_present = true;
            start_console_output(facts.columns, facts.rows, facts.cursor_row, facts.cursor_column);
        }
    }
    write_no87_value();
}

void take_toggles() {
    if (requests.toggles.exchange(0) % 2 != 0) console_output.printer_echo = !console_output.printer_echo;
}

// Held until a key that releases the pause, or a break request, which ends
// the pause without breaking. SIGINT stays blocked between the look at the
// flags and the wait, so that one arriving in between wakes the wait.
void hold_pause() {
    sigset_t interrupt, previous;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    for (;;) {
        sigprocmask(SIG_BLOCK, &interrupt, &previous);
        collect_typed_ahead();
        take_toggles();
        requests.pauses.store(0);
        if (requests.breaks.exchange(0) != 0) {
            sigprocmask(SIG_SETMASK, &previous, nullptr);
            return;
        }
        if (key_waiting()) {
            sigprocmask(SIG_SETMASK, &previous, nullptr);
            if (key_releases_pause(wait_for_key_without_echo())) return;
            continue;
        }
        int fd = terminal_key_fd();
        pollfd wait{fd, POLLIN, 0};
        bool lost = fd < 0 || (ppoll(&wait, 1, nullptr, &previous) > 0 && (wait.revents & (POLLHUP | POLLERR | POLLNVAL)));
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (lost) return;  // no keyboard left to release it
    }
}
}  // namespace

[[gnu::noinline]] void raise_error(int number) {
    uintptr_t return_address = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    throw run_time_error{static_cast<uint8_t>(number), return_address};
}

void run_program(const char* module_name, void (*run)(), void (*close_all_files)()) {
    secure_standard_handles();
    check_lowest_layer();
    for (int i = 0; i < 8 && module_name[i]; ++i) frame.module_name[i] = module_name[i];
    frame.close_all_files = close_all_files;
    try {
        start_up();
        run();
        end_run();
    } catch (const run_time_error& e) {
        write_error_report(e.number, e.return_address);
        finish_run(e.number);
    } catch (const std::bad_alloc&) {
        write_error_report(error_out_of_memory, 0);
        finish_run(error_out_of_memory);
    }
}

// A key wait has just collected what came in; a statement boundary takes it here.
void statement_boundary() {
    collect_typed_ahead();
    act_on_keyboard_requests();
}

void end_run() { finish_run(0); }

void break_run() {
    if (frame.ending) {  // ending is never left for running
        terminal_give_back();
        exit_process(0);
    }
    try {
        discard_typed_ahead();
    } catch (const run_time_error&) {
    }
    write_frame_text(message_text(code_break));
    finish_run(code_break);
}

const char* message_text(uint16_t code) {
    if (class_of(code) == 0) code = code_of(code & 0xFF, class_errors);
    for (const message& m : message_table)
        if (m.code == code) return m.text;
    return nullptr;
}

void note_keyboard_request(keyboard_request request) {
    switch (request) {
    case keyboard_request::break_request: requests.breaks.fetch_add(1); break;
    case keyboard_request::pause_request: requests.pauses.fetch_add(1); break;
    case keyboard_request::printer_echo_toggle: requests.toggles.fetch_add(1); break;
    }
}

void act_on_keyboard_requests() {
    if (frame.taking_requests) return;  // a key wait inside the pause
    if (frame.ending) return;
    frame.taking_requests = true;
    take_toggles();
    bool broken = requests.breaks.exchange(0) != 0;
    bool paused = requests.pauses.exchange(0) != 0;
    if (!broken && paused) hold_pause();
    frame.taking_requests = false;
    if (broken) break_run();
}
