// Reads faktor.ini of the current directory as the conversion run does and
// prints what came of it: "label=[...] rate=XXXXXXXX" (the bits of the
// single) or "error N". A SIGINT only sets a flag, as in the programs.
#include "input_statement.h"
#include "rate_file.h"
#include "base/run_time_errors.h"
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
volatile sig_atomic_t break_requested = 0;
void note_break(int) { break_requested = 1; }
}  // namespace

int main() {
    struct sigaction action {};
    action.sa_handler = note_break;  // no SA_RESTART: a slow read sees EINTR
    sigaction(SIGINT, &action, nullptr);
    try {
        std::string label;
        float rate = 0.0f;
        open_for_input("faktor.ini", 1);
        select_input_file(1);
        read_text_item(label);
        read_single_item(rate);
        end_input();
        close_file(1);
        uint32_t bits;
        std::memcpy(&bits, &rate, sizeof bits);
        std::printf("label=[%s] rate=%08X\n", label.c_str(), bits);
    } catch (const run_time_error& failure) {
        std::printf("error %d\n", failure.number);
        try {
            close_all_files();
        } catch (const run_time_error& closing) {
            std::printf("error %d\n", closing.number);
        }
    }
    return 0;
}
