// The bell, on the keys' terminal.
#include <unistd.h>
#include "text_console/bell.h"
#include "text_console/terminal.h"
#include "retry.h"
#include "terminal_inner.h"

void ring_terminal_bell() {
    flush_screen();  // the bell after what the screen shows so far
    const int fd = terminal_key_fd();
    const uint8_t bell = 7;
    // A bell that cannot be written is simply not heard.
    if (fd < 0) return;
    retry_interrupted([&] { return write(fd, &bell, 1); });
}
