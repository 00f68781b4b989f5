// Random terminal bytes through the key decoder into the line editor model;
// the entry line must stay well formed after every key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "keys/key_decoder.h"
#include "keys/line_editor.h"

namespace {

// Bytes that are never valid UTF-8 and so never reach the editor stand for
// the reader's events: the Esc delay passing, and no further key waiting.
constexpr uint8_t esc_delay_passes = 0xF8;
constexpr uint8_t no_key_waiting = 0xF9;

void check_line() {
    const entry_line_state& line = entry_line;
    if (line.length < 0 || line.length > entry_line_capacity) std::abort();
    if (line.cursor < 0 || line.cursor > line.length) std::abort();
    if (line.text[line.length] != 0) std::abort();
    for (int i = 0; i < line.length; ++i)
        if (line.text[i] == 0) std::abort();
    if (line.batch_length < 0 || line.batch_length >= echo_batch_capacity) std::abort();
    if (line.changed && (line.first_changed < 0 || line.first_changed > line.longest_length)) std::abort();
    if (line.longest_length < line.length) std::abort();
}

void take(const decoded_key* keys, int n) {
    if (n < 0 || n > decoded_keys_at_most) std::abort();
    for (int i = 0; i < n; ++i) {
        if (!keys[i].to_queue) continue;
        editor_key(keys[i].k);
        check_line();
        if (entry_line.done) editor_start();
        if (keys[i].k.action != key_action::character) editor_take_change();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    key_decoder_start(data[0]);
    editor_start();
    decoded_key keys[decoded_keys_at_most];
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == esc_delay_passes) {
            take(keys, key_decoder_timeout(keys));
        } else if (data[i] == no_key_waiting) {
            editor_put_batch();
            check_line();
            editor_take_change();
        } else {
            take(keys, key_decoder_byte(data[i], keys));
        }
    }
    take(keys, key_decoder_timeout(keys));
    if (key_decoder_partial()) std::abort();
    editor_put_batch();
    check_line();
    return 0;
}
