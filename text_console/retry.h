// A system call that a signal cut short (EINTR) is made again: every call
// retried here may be repeated as it was. Safe in signal handlers.
#pragma once
#include <cerrno>

inline bool call_failed(long result) { return result < 0; }
template <class T> bool call_failed(T* result) { return result == nullptr; }

// `call`'s result, once it fails with anything but EINTR or succeeds. A
// failure is a negative number, or a null pointer.
template <class Call> auto retry_interrupted(Call call) {
    for (;;) {
        auto result = call();
        if (!call_failed(result) || errno != EINTR) return result;
    }
}
