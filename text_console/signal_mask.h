// The signal mask, for the files of the text console that must not be cut
// short by a signal handler.
#pragma once
#include <csignal>
#include <cstddef>
#include <sys/types.h>

// Every signal waits while this lives.
struct signals_held {
    signals_held();
    ~signals_held();
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;
    sigset_t before;
};

// One write with SIGPIPE held back, so that a reader gone away is an error
// of the writer (errno EPIPE) and does not end the process.
ssize_t write_holding_sigpipe(int fd, const void* bytes, size_t count);
