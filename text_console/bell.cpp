#include <cerrno>
#include <unistd.h>
#include "text_console/terminal.h"
#include "internal.h"

void ring_terminal_bell() {
    flush_screen();  // the bell after what the screen shows so far
    const int fd = terminal_key_fd();
    const uint8_t bell = 7;
    // A bell that cannot be written is simply not heard.
    if (fd < 0) return;
    while (write(fd, &bell, 1) < 0 && errno == EINTR) {
    }
}
