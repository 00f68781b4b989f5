// The keyboard half of the terminal: keys read from the terminal with poll()
// and decoded, a type-ahead queue, the keyboard requests found among them,
// and the key waits with the pause that holds them.
#include <cerrno>
#include <ctime>
#include <linux/keyboard.h>
#include <linux/tiocl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include "keys/key_decoder.h"
#include "base/keyboard_requests.h"
#include "base/run_time_errors.h"
#include "text_console/keyboard.h"
#include "text_console/terminal.h"
#include "retry.h"
#include "signal_mask.h"
#include "terminal_inner.h"
#include "terminal_kind.h"
#include "typed_ahead.h"

namespace {

// The rest of an escape sequence comes from the terminal within a few
// milliseconds; an Esc with nothing behind it for this long is the Esc key.
constexpr int esc_delay_ms = 50;
// How often a key wait looks at the keyboard requests (SIGINT among them).
constexpr int request_check_ms = 100;
constexpr int queue_capacity = 512;
constexpr int read_chunk = 64;

struct keyboard_state {
    bool started = false;
    int fd = -1;
    bool hung_up = false;     // poll saw a hang-up: once the bytes are read, no key will come
    bool gone = false;        // the terminal hung up or fails: no key will come
    bool failed = false;      // a read or a query failed before any hang-up
    bool keys_wanted = false; // an entry or a prompt waits for keys, so Ctrl+C is a key
    bool asks_modifiers = false;  // the Linux console: it tells which modifiers are held
    timespec last_byte{};
    key queue[queue_capacity];
    int head = 0;
    int count = 0;
    // A pause key came: the next key that releases it ends it and is seen by
    // nobody, whatever came before it. It is looked for however full the
    // queue is, so that a long paste ahead of the pause cannot hold it.
    bool pause_waits = false;
    bool pause_released = false;
};
keyboard_state keyboard;

// Where terminals' keys collide, TERM tells them apart.
key_terminal keys_of_this_terminal() {
    const terminal_kind& kind = the_terminal_kind();
    return {kind.linux_console, kind.multiplexer};
}

// The terminal's erase character, which is Backspace; 127 when unknown.
uint8_t erase_character() {
    termios modes{};
    return retry_interrupted([&] { return tcgetattr(keyboard.fd, &modes); }) == 0 ? modes.c_cc[VERASE] : uint8_t{0x7F};
}

void start_keyboard() {
    if (keyboard.started) return;
    keyboard.started = true;
    keyboard.fd = terminal_key_fd();
    // Without a keyboard no terminal's keys are decoded: TERM is not asked.
    if (keyboard.fd < 0)
        key_decoder_start(uint8_t{0x7F}, key_terminal{});
    else
        key_decoder_start(erase_character(), keys_of_this_terminal());
    keyboard.asks_modifiers = keyboard.fd >= 0 && keys_of_this_terminal().linux_console;
}

// The Linux console's keymap sends the same bytes with and without Ctrl or
// Shift; the console tells which of them are held (TIOCLINUX), so that the
// keys just read get them. Keys typed ahead get those held when they are
// read. Anything that is no virtual console refuses, and is not asked again.
void note_held_modifiers() {
    if (!keyboard.asks_modifiers) return;
    char request = TIOCL_GETSHIFTSTATE;
    if (ioctl(keyboard.fd, TIOCLINUX, &request) != 0) {
        keyboard.asks_modifiers = false;
        return;
    }
    const unsigned held = static_cast<unsigned char>(request);
    key_decoder_modifiers_held(held & (1u << KG_SHIFT | 1u << KG_SHIFTL | 1u << KG_SHIFTR),
                               held & (1u << KG_CTRL | 1u << KG_CTRLL | 1u << KG_CTRLR));
}

// A terminal that hung up fails its reads and queries too: that is the end
// of the keys; any other failure is a fault.
void lose_keyboard(bool failure) {
    keyboard.gone = true;
    if (!failure || keyboard.hung_up) return;
    pollfd p{keyboard.fd, POLLIN, 0};
    const int r = retry_interrupted([&] { return poll(&p, 1, 0); });
    keyboard.failed = !(r > 0 && (p.revents & POLLHUP));
}

// How many bytes the terminal holds; -1 when it cannot tell.
int bytes_waiting() {
    int waiting = 0;
    return retry_interrupted([&] { return ioctl(keyboard.fd, FIONREAD, &waiting); }) == 0 ? waiting : -1;
}

// Keys are taken only while the queue has room for all a read may bring.
bool queue_has_room() { return queue_capacity - keyboard.count >= read_chunk * decoded_keys_at_most; }

void queue_key(const key& k) {
    if (keyboard.count == queue_capacity) return;
    keyboard.queue[(keyboard.head + keyboard.count) % queue_capacity] = k;
    ++keyboard.count;
}

key& queued(int i) { return keyboard.queue[(keyboard.head + i) % queue_capacity]; }

// Takes the key at position `i` of the queue.
key take_key(int i) {
    key k = queued(i);
    for (int j = i; j > 0; --j) queued(j) = queued(j - 1);
    keyboard.head = (keyboard.head + 1) % queue_capacity;
    --keyboard.count;
    return k;
}

bool pause_waits_for_its_key() { return keyboard.pause_waits && !keyboard.pause_released; }

void take_decoded(const decoded_key* keys, int n) {
    for (int i = 0; i < n; ++i) {
        const decoded_key& d = keys[i];
        if (d.is_request) note_keyboard_request(d.request);
        if (d.is_request && d.request == keyboard_request::pause_request && !pause_waits_for_its_key()) {
            keyboard.pause_waits = true;
            keyboard.pause_released = false;
        }
        // A break request ends the pause too, and the keys behind it are keys.
        if (d.is_request && d.request == keyboard_request::break_request && keyboard.pause_waits)
            keyboard.pause_released = true;
        if (!d.to_queue) continue;
        // Ctrl+C typed ahead while a statement runs is the break request;
        // while keys are wanted it is the editor's own break key.
        if (d.k.action == key_action::break_key && !keyboard.keys_wanted) {
            note_keyboard_request(keyboard_request::break_request);
            keyboard.pause_released = keyboard.pause_released || keyboard.pause_waits;
            continue;
        }
        if (pause_waits_for_its_key()) {  // Ins does not release it, and goes too
            keyboard.pause_released = key_releases_pause(d.k);
            continue;
        }
        queue_key(d.k);
    }
}

void decode_bytes(const uint8_t* bytes, size_t count) {
    decoded_key keys[decoded_keys_at_most];
    for (size_t i = 0; i < count; ++i) take_decoded(keys, key_decoder_byte(bytes[i], keys));
    clock_gettime(CLOCK_MONOTONIC, &keyboard.last_byte);
}

int ms_since_last_byte() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int>((now.tv_sec - keyboard.last_byte.tv_sec) * 1000 +
                            (now.tv_nsec - keyboard.last_byte.tv_nsec) / 1000000);
}

// Reads what the terminal holds, as much as the queue can take, without
// blocking: never more than FIONREAD tells, whatever VMIN says. A pause
// that waits for its key reads on, a byte at a time, when the queue is full.
void read_available() {
    for (;;) {
        const bool room = queue_has_room();
        if (keyboard.gone || !(room || pause_waits_for_its_key())) return;
        const int chunk = room ? read_chunk : 1;
        int waiting = bytes_waiting();
        if (waiting < 0) {
            lose_keyboard(true);
            return;
        }
        if (waiting == 0) {
            keyboard.gone = keyboard.hung_up;
            return;
        }
        uint8_t bytes[read_chunk];
        ssize_t n = 0;
        int error = 0;
        {
            // The stop handler takes what the terminal holds: counted again
            // with it held off, so that the read never waits for a key.
            signals_held held;
            waiting = bytes_waiting();
            if (waiting > 0) n = read(keyboard.fd, bytes, static_cast<size_t>(waiting < chunk ? waiting : chunk));
            error = errno;
        }
        errno = error;
        if (waiting <= 0) continue;
        if (n > 0) {
            note_held_modifiers();
            decode_bytes(bytes, static_cast<size_t>(n));
        } else if (n == 0) {
            lose_keyboard(false);
        } else if (errno != EINTR && errno != EAGAIN) {
            lose_keyboard(true);
        }
    }
}

// Waits up to `ms` for bytes; true when some are there. A hang-up counts as
// bytes, so that the caller reads what is left and learns of it.
bool bytes_arrive(int ms) {
    pollfd p{keyboard.fd, POLLIN, 0};
    int r = poll(&p, 1, ms);
    if (r < 0) return false;  // a signal: the caller looks at the requests
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) keyboard.hung_up = true;
    return r > 0;
}

// What the stop handler and the probe kept goes first, before anything
// read after it.
void take_kept_bytes() {
    if (!typed_ahead_kept()) return;
    signals_held held;
    size_t count = 0;
    const uint8_t* bytes = typed_ahead_bytes(count);
    decode_bytes(bytes, count);
    typed_ahead_taken();
}

void collect() {
    terminal_claim();
    start_keyboard();
    if (keyboard.fd < 0) return;
    take_kept_bytes();
    read_available();
    // A sequence cut short: its rest is on the way, or it was a lone Esc.
    while (key_decoder_partial() && !keyboard.gone && (queue_has_room() || pause_waits_for_its_key())) {
        int left = esc_delay_ms - ms_since_last_byte();
        if (left > 0 && bytes_arrive(left)) {
            read_available();
            continue;
        }
        if (left > 0 && ms_since_last_byte() < esc_delay_ms) continue;  // a signal cut the wait short
        decoded_key keys[decoded_keys_at_most];
        take_decoded(keys, key_decoder_timeout(keys));
    }
    if (keyboard.gone && key_decoder_partial()) {
        decoded_key keys[decoded_keys_at_most];
        take_decoded(keys, key_decoder_timeout(keys));
    }
}

// Keys are wanted for the length of one keyboard call.
struct wanting_keys {
    bool before = keyboard.keys_wanted;
    wanting_keys() { keyboard.keys_wanted = true; }
    ~wanting_keys() { keyboard.keys_wanted = before; }
    wanting_keys(const wanting_keys&) = delete;
    wanting_keys& operator=(const wanting_keys&) = delete;
};

// Nothing more will come: the end of the keys, or a fault of the terminal.
[[noreturn]] void raise_keyboard_lost() {
    raise_error(keyboard.failed ? error_device_io : error_input_past_end);
}

// The next key; false when a break request came first (taken) or no key
// can come any more.
bool wait_for_free_key(key& k) {
    for (;;) {
        collect();
        if (take_break_request()) return false;
        if (keyboard.count > 0 && !pause_waits_for_its_key()) {
            k = take_key(0);
            return true;
        }
        if (keyboard.fd < 0 || keyboard.gone) return false;
        bytes_arrive(request_check_ms);
    }
}

// Held until a key that releases the pause, or a break request, which ends
// the pause without breaking. Pause keys pressed meanwhile do nothing.
void hold_pause() {
    wanting_keys wanting;  // Ctrl+C too is a key that releases it
    keyboard.pause_waits = true;  // also for a request noted before the keys were discarded
    for (;;) {
        collect();
        if (take_break_request() || keyboard.pause_released) break;
        if (keyboard.fd < 0 || keyboard.gone) break;
        bytes_arrive(request_check_ms);
    }
    take_pause_request();
    keyboard.pause_waits = keyboard.pause_released = false;
}

}  // namespace

void collect_typed_ahead() { collect(); }

bool key_waiting() {
    wanting_keys wanting;
    collect();
    return keyboard.count > 0 && !pause_waits_for_its_key();
}

// A break request outranks a pause; one that comes during the pause only
// ends it.
void act_on_pause_and_break_requests() {
    if (!break_request_pending() && take_pause_request()) hold_pause();
    act_on_break_request();
}

key read_key() {
    wanting_keys wanting;
    for (;;) {
        if (terminal_resized()) return {key_action::screen_resized};
        collect();
        act_on_pause_and_break_requests();
        if (keyboard.count > 0) return take_key(0);
        if (keyboard.fd < 0 || keyboard.gone) raise_keyboard_lost();
        bytes_arrive(request_check_ms);
    }
}

void discard_typed_ahead() {
    terminal_claim();  // never a flush of the shell's input from the background
    start_keyboard();
    take_kept_bytes();  // decoded, so that the requests among them count
    keyboard.head = keyboard.count = 0;
    keyboard.pause_waits = keyboard.pause_released = false;
    if (keyboard.fd < 0) return;
    key_decoder_start(erase_character(), keys_of_this_terminal());
    retry_interrupted([&] { return tcflush(keyboard.fd, TCIFLUSH); });
    // Whatever tcflush left (not a terminal, or bytes racing in): read and drop.
    for (int rounds = 0; rounds < 1024 && !keyboard.gone; ++rounds) {
        int waiting = bytes_waiting();
        if (waiting <= 0) return;
        uint8_t bytes[read_chunk];
        ssize_t n = read(keyboard.fd, bytes, static_cast<size_t>(waiting < read_chunk ? waiting : read_chunk));
        if (n == 0) lose_keyboard(false);
        if (n < 0 && errno != EINTR && errno != EAGAIN) lose_keyboard(true);
    }
}

key wait_for_key_without_echo() {
    wanting_keys wanting;
    key k;
    return wait_for_free_key(k) ? k : key{};
}

bool keyboard_hung_up() {
    start_keyboard();
    if (keyboard.fd < 0) return false;
    if (keyboard.hung_up) return true;
    pollfd p{keyboard.fd, 0, 0};
    return retry_interrupted([&] { return poll(&p, 1, 0); }) > 0 && (p.revents & POLLHUP);
}

// The terminal sends nothing for Shift, Ctrl, Alt and the lock keys; of the
// keys that do not end a pause only Ins remains.
bool key_releases_pause(const key& k) {
    return !(k.action == insert_key.action && k.character == insert_key.character);
}
