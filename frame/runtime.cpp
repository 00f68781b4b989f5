#include "frame/runtime.h"
#include <cfenv>
#include <cstdlib>
#include <exception>
#include <new>
#include <unistd.h>
#include "console_state.h"
#include "text_console/keyboard.h"
#include "text_console/printer.h"
#include "text_console/process.h"
#include "text_console/signals.h"
#include "text_console/stream.h"
#include "text_console/terminal.h"
#include "text_console/terminal_messages.h"

// Placed by the linker at the start of the program's image.
extern "C" const char __executable_start;

namespace {

// Less stack than this and the run could overflow it while reporting.
constexpr size_t minimum_stack_bytes = 64 * 1024;
constexpr int key_prompt_delay_ms = 250;

struct frame_state {
    char module_name[9] = "        ";
    void (*close_all_files)() = nullptr;
    uint16_t error_code = 0;
    // Both standard handles are the console: someone there reads the
    // report and answers the key prompt, whatever became of the screen.
    bool user_at_console = false;
};
frame_state frame;

int class_of(uint16_t code) { return code >> 8; }

// Straight to standard output; what it cannot take goes to standard error,
// so that a report is never lost with the output it is about. A screen
// that refuses it (a terminal hung up) says so by an error, which here
// changes nothing: the run ends as it was ending, whatever fails after.
void write_frame_text(std::string_view text) {
    bool written = false;
    try {
        written = !standard_output_has_failed() && write_direct(text);
    } catch (const run_time_error&) {
    }
    if (!written) write_standard_error(text);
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
    if (class_of(code) < message_class_start_up) {
        for (uint16_t piece : {message_in, message_line, message_no_line_number, message_module})
            append(out, message_text(piece));
        append(out, frame.module_name);
        append(out, message_text(message_at_address));
        append_address(out, return_address);
    }
    append(out, "\r\n");
    write_frame_text(std::string_view(report, static_cast<size_t>(out - report)));
}

// A break request now ends the wait, as a key would. The prompt is out
// before the wait: frame texts go out as they are written.
void key_prompt() {
    write_frame_text("\r\n");
    write_frame_text(message_text(message_key_prompt));
    pause_milliseconds(key_prompt_delay_ms);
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

// The printer echo's job is handed in however the run ends (a signal's
// ending closes its pipe with the process, which hands it in too); one that
// the spooler does not take is reported as at the echo's switching off, and
// the run ends with that error.
void end_printer_job_reporting() {
    try {
        end_printer_job();
    } catch (const run_time_error& e) {
        frame.error_code = e.number;
        write_error_report(e.number, e.return_address);
    }
}

int exit_status_of(uint16_t code, int normal_status) {
    if (code == 0) return normal_status;
    if (code == message_break) return exit_break;
    return code & 0xFF;
}

// Ending is never left for running again: nothing here acts on a request.
[[noreturn]] void finish_run(uint16_t code, int normal_status = exit_converted) {
    frame.error_code = code;
    close_files_reporting();
    end_printer_job_reporting();
    // A terminal that hung up has no one to answer the key prompt.
    if (frame.error_code != 0 && class_of(frame.error_code) < message_class_start_up && frame.user_at_console &&
        !keyboard_hung_up())
        key_prompt();
    try {
        finish_console_output();
    } catch (const run_time_error&) {
        // The screen refused the cursor's last place: nothing is left to show.
    }
    terminal_give_back();
    exit_process(exit_status_of(frame.error_code, normal_status));
}

// The run's output, held until now, goes out before the ending's own text.
// Refused, it had been refused as it was written: the run ends with that
// error rather than the one it was ending with.
bool run_output_handed_out(run_time_error& refusal) {
    try {
        hand_out_console_output();
        return true;
    } catch (const run_time_error& e) {
        refusal = e;
        return false;
    }
}

[[noreturn]] void end_with_error(run_time_error error) {
    run_output_handed_out(error);
    write_error_report(error.number, error.return_address);
    finish_run(error.number);
}

[[noreturn]] void end_with_break() {
    run_time_error refusal{};
    if (!run_output_handed_out(refusal)) end_with_error(refusal);
    try {
        discard_typed_ahead();
    } catch (const run_time_error&) {
    }
    write_frame_text(message_text(message_break));
    finish_run(message_break);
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
    if (!write_standard_output_quietly(whole)) write_standard_error(whole);
    exit_process(exit_start_up_fault);
}

// The layer below the run: a stack too small to report in, or an
// arithmetic unit that does not take round-to-nearest.
void check_lowest_layer() {
    if (stack_limit_below(minimum_stack_bytes)) start_up_fault("R6000", "- stack overflow");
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

// A handle that contradicts itself ends the run before it starts.
bool is_console(int fd) {
    const handle_answer answer = handle_is_console(fd);
    if (answer.kind == handle_kind::contradictory) terminal_cannot_be_set_up(answer.refusal);
    return answer.kind == handle_kind::terminal;
}

// The console mode, once: what standard input and output are, and whether
// a terminal shows a screen.
void start_up() {
    install_break_handler();
    const bool keys_from_stream = !is_console(STDIN_FILENO);
    const bool output_to_stream = !is_console(STDOUT_FILENO);
    frame.user_at_console = !keys_from_stream && !output_to_stream;
    screen_facts facts{};
    console_mode mode = console_mode::stream;
    if (keys_from_stream && output_to_stream) {
        install_fault_handlers();  // no terminal to give back: only the output held needs them
    } else {
        install_terminal_signal_handlers();
        if (terminal_start(!keys_from_stream, !output_to_stream, facts)) {
            if (!output_to_stream)
                mode = console_mode::screen;
            else
                mode = handle_is_pipe(STDOUT_FILENO) ? console_mode::stream_to_reader : console_mode::stream_with_echo;
        }
    }
    start_console_output(mode, keys_from_stream, facts);
    write_no87_value();
}
}  // namespace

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
        end_with_error(e);
    } catch (const break_requested&) {
        end_with_break();
    } catch (const std::bad_alloc&) {
        end_with_error({error_out_of_memory, 0});
    }
}

// The printer echo toggle first, then a pause, then a break. A pause shows
// what the run wrote before it.
void statement_boundary() {
    collect_typed_ahead();
    take_printer_echo_toggles();
    if (pause_request_pending()) hand_out_console_output();
    act_on_pause_and_break_requests();
}

// A refusal of the output held until now is the run's error.
void end_run(int exit_status) {
    hand_out_console_output();
    finish_run(0, exit_status);
}


// Every exception ends in run_program, so a terminate is a fault of the
// programs themselves: it ends by SIGABRT, whose handler gives the terminal
// back. Defined here, the library's own handler, which names the exception
// and brings a demangler into every run's pages, is not linked. Measured:
// 52 KiB of text less, a redirected run's peak RSS about 600 KiB instead of
// 676 (/usr/bin/time -f %M, median of 30).
void __gnu_cxx::__verbose_terminate_handler() { std::abort(); }
