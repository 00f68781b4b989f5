// Signals held back around what a handler must not cut in two.
#include <cerrno>
#include <csignal>
#include <ctime>
#include <unistd.h>
#include "retry.h"
#include "signal_mask.h"

namespace {

void set_mask(int how, const sigset_t* set, sigset_t* old) {
    retry_interrupted([&] { return sigprocmask(how, set, old); });
}

}  // namespace

signals_held::signals_held() {
    sigset_t all;
    sigfillset(&all);
    set_mask(SIG_BLOCK, &all, &before);
}

signals_held::~signals_held() { set_mask(SIG_SETMASK, &before, nullptr); }

// The write's own SIGPIPE is taken back before the mask is; one that was
// held back already (blocked before) stays pending.
ssize_t write_holding_sigpipe(int fd, const void* bytes, size_t count) {
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    set_mask(SIG_BLOCK, &pipe_signal, &previous);
    ssize_t n = write(fd, bytes, count);
    const int error = errno;
    if (n < 0 && error == EPIPE && sigismember(&previous, SIGPIPE) == 0) {
        timespec none{0, 0};
        retry_interrupted([&] { return sigtimedwait(&pipe_signal, nullptr, &none); });
    }
    set_mask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return n;
}
