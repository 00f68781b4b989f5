// Every signal the programs handle, in one table: what each one does to the
// run. A signal whose default action ends the process gives the terminal
// back first and then ends the process by that default action, so that the
// parent sees which signal it was. A signal ignored at start-up stays
// ignored (nohup). The handlers are in place before the terminal's modes
// change, so no signal finds the terminal taken without a handler; a run
// that takes no terminal has nothing to give back: beside the break
// request's, it handles only the faults, for the output held (stream.h),
// and holds the other ending signals while output is held.
#include <cerrno>
#include <csignal>
#include "base/keyboard_requests.h"
#include "text_console/signals.h"
#include "text_console/stream.h"
#include "text_console/terminal.h"
#include "retry.h"
#include "terminal_inner.h"

namespace {

enum class signal_action : uint8_t {
    end,        // give the terminal back, then the default action ends the process
    interrupt,  // the break request; a second one while the first waits ends the process
    stop,       // give the terminal back while stopped, take it again after
    resume,     // continued after a stop that gave nothing back (SIGSTOP)
    resize,     // the terminal has a new size: looked at by the next output or key wait
};

struct signal_row {
    int number;
    signal_action action;
};

constexpr signal_row signal_table[] = {
    {SIGHUP, signal_action::end},     {SIGINT, signal_action::interrupt}, {SIGQUIT, signal_action::end},
    {SIGILL, signal_action::end},     {SIGTRAP, signal_action::end},      {SIGABRT, signal_action::end},
    {SIGBUS, signal_action::end},     {SIGFPE, signal_action::end},       {SIGUSR1, signal_action::end},
    {SIGSEGV, signal_action::end},    {SIGUSR2, signal_action::end},      {SIGPIPE, signal_action::end},
    {SIGALRM, signal_action::end},    {SIGTERM, signal_action::end},
#ifdef SIGSTKFLT  // not on every architecture (MIPS has none)
    {SIGSTKFLT, signal_action::end},
#endif
    {SIGXCPU, signal_action::end},    {SIGXFSZ, signal_action::end},      {SIGVTALRM, signal_action::end},
    {SIGPROF, signal_action::end},    {SIGIO, signal_action::end},        {SIGPWR, signal_action::end},
    {SIGSYS, signal_action::end},     {SIGTSTP, signal_action::stop},     {SIGCONT, signal_action::resume},
    {SIGWINCH, signal_action::resize},
};
// The real-time signals too end the process by default.

signal_action action_of(int signal_number) {
    for (const signal_row& row : signal_table)
        if (row.number == signal_number) return row.action;
    return signal_action::end;
}

bool change_action(int signal_number, const struct sigaction* action, struct sigaction* old) {
    return retry_interrupted([&] { return sigaction(signal_number, action, old); }) == 0;
}

void set_mask(int how, const sigset_t* set, sigset_t* old) {
    retry_interrupted([&] { return sigprocmask(how, set, old); });
}

void handle(int signal_number);

struct sigaction handling(int signal_number) {
    struct sigaction action {};
    action.sa_handler = handle;
    sigfillset(&action.sa_mask);  // one handler at a time: giving back is never cut in two
    // The break request interrupts a read that blocks; the rest restart it.
    action.sa_flags = action_of(signal_number) == signal_action::interrupt ? 0 : SA_RESTART;
    return action;
}

void install(int signal_number) {
    struct sigaction action = handling(signal_number);
    change_action(signal_number, &action, nullptr);
}

// Raised again with the default action: it takes effect once unblocked.
void raise_by_default_action(int signal_number) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    change_action(signal_number, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    raise(signal_number);
    set_mask(SIG_UNBLOCK, &unblock, nullptr);
}

[[noreturn]] void end_by_default_action(int signal_number) {
    raise_by_default_action(signal_number);
    // Only a fault signal that comes back from its instruction gets here.
    for (;;) raise(signal_number);
}

// Stops in raise_by_default_action; carries on once continued.
void stop_by_default_action(int signal_number) {
    raise_by_default_action(signal_number);
    install(signal_number);
}

void handle(int signal_number) {
    int saved_errno = errno;
    switch (action_of(signal_number)) {
    case signal_action::end:
        hand_on_standard_output_from_handler();
        terminal_give_back();
        end_by_default_action(signal_number);
    case signal_action::interrupt:
        if (break_request_pending()) {  // the first could not end a read that blocks for good
            hand_on_standard_output_from_handler();
            terminal_give_back();
            end_by_default_action(signal_number);
        }
        note_keyboard_request(keyboard_request::break_request);
        break;
    case signal_action::stop:
        terminal_suspend();
        stop_by_default_action(signal_number);
        terminal_resume();
        break;
    case signal_action::resume:
        terminal_resume();
        break;
    case signal_action::resize:
        terminal_note_resize();
        break;
    }
    errno = saved_errno;
}

// Left alone: a signal ignored since start-up, or one handled already. One
// call each in the usual case; the rare other puts the old action back.
void install_if_default(int signal_number) {
    struct sigaction action = handling(signal_number);
    struct sigaction old {};
    if (!change_action(signal_number, &action, &old)) return;
    if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) change_action(signal_number, &old, nullptr);
}

}  // namespace

void install_break_handler() { install_if_default(SIGINT); }

void install_terminal_signal_handlers() {
    for (const signal_row& row : signal_table)
        if (row.action != signal_action::interrupt) install_if_default(row.number);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) install_if_default(s);
}

void install_fault_handlers() {
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT}) install_if_default(s);
    hold_ending_signals_while_output_waits();
}
