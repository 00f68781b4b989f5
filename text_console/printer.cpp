// The printer: the device or file that KURS_PRINTER names, written without
// blocking, with its refusals turned into run-time errors.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include "base/run_time_errors.h"
#include "text_console/printer.h"
#include "internal.h"

namespace {

constexpr const char* printer_variable = "KURS_PRINTER";
constexpr const char* default_printer = "/dev/lp0";
// A printer that takes no byte for this long is not ready.
constexpr int printer_timeout_ms = 5000;

struct printer_state {
    int fd = -1;
};
printer_state printer;

[[noreturn]] void raise_printer_error(int error) {
    switch (error) {
    case ENOSPC: raise_error(error_out_of_paper);
    case EAGAIN: case EBUSY: case ETIMEDOUT: raise_error(error_device_timeout);
    case EIO: raise_error(error_device_fault);
    default: raise_error(error_device_io);
    }
}

void open_printer() {
    const char* named = std::getenv(printer_variable);
    const char* path = named && *named ? named : default_printer;
    int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // A file the user names is made when missing; nothing is ever made in /dev.
    if (named && *named && std::strncmp(path, "/dev/", 5) != 0) flags |= O_CREAT;
    int fd;
    do fd = open(path, flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) raise_printer_error(errno);
    printer.fd = fd;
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
        if (n < 0 && error != EAGAIN && error != EWOULDBLOCK) raise_printer_error(error);
        if (waited_ms >= printer_timeout_ms) raise_printer_error(EAGAIN);
        pollfd p{printer.fd, POLLOUT, 0};
        poll(&p, 1, 100);
        waited_ms += 100;
    }
}
