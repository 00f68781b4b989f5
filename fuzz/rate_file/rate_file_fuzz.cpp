// The bytes of faktor.ini in, through the real file in a directory of its
// own: the label and the rate field's text, or the error number, out.
#include "numbers/number_scan.h"
#include "rate_file.h"
#include "base/run_time_errors.h"
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

std::string directory;

void remove_directory() {
    unlink((directory + "/faktor.ini").c_str());
    rmdir(directory.c_str());
}

void write_rate_file(const uint8_t* data, size_t size) {
    const int out = open("faktor.ini", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(out, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    close(out);
}

bool holds_dropped_bytes(std::string_view text) {
    return text.find('\0') != std::string_view::npos || text.find('\x1A') != std::string_view::npos;
}

// Made on the first input, not at start-up, so that a parent process that
// only runs jobs leaves its current directory (and the job logs) alone.
void enter_own_directory() {
    // A file system in memory when there is one: rewriting a file on a disk
    // file system can cost milliseconds each time.
    const char* const parents[] = {"/dev/shm", std::getenv("TMPDIR"), "/tmp"};
    for (const char* parent : parents) {
        if (parent == nullptr) continue;
        std::string pattern = std::string(parent) + "/rate_file_fuzz_XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            directory = pattern;
            break;
        }
    }
    if (directory.empty() || chdir(directory.c_str()) != 0) std::abort();
    std::atexit(remove_directory);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (directory.empty()) enter_own_directory();
    write_rate_file(data, size);
    std::string label;
    try {
        open_for_input("faktor.ini", 1);
        read_text_field(label);
        if (label.size() > text_storage_capacity || holds_dropped_bytes(label)) std::abort();
        const std::string_view number_text = read_number_field_text();
        if (number_text.size() > text_storage_capacity || holds_dropped_bytes(number_text)) std::abort();
        const scanned_number rate =
            scan_number_item(reinterpret_cast<const uint8_t*>(number_text.data()), number_text.size(), 0);
        if (!std::isfinite(rate.value)) std::abort();
        close_file(1);
    } catch (const run_time_error& failure) {
        // Only a field too long, a file too short or the number scan's own
        // failures; the file itself is always there and readable.
        if (failure.number != error_out_of_string_space && failure.number != error_input_past_end &&
            failure.number != error_overflow && failure.number != error_type_mismatch) {
            std::fprintf(stderr, "unexpected error %d\n", failure.number);
            std::abort();
        }
        close_all_files();
    }
    return 0;
}
