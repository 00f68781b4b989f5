// Prints how many bytes KURSHIN writes to the terminal while 255 characters
// are entered: pasted in one piece, and typed one key at a time.
#include "terminal_session.h"
#include <cstdio>

namespace {

long bytes_for_entry(bool pasted) {
    temporary_directory dir;
    dir.write("faktor.ini", "Faktor,0.511292\r\n");
    session_options options;
    options.directory = dir.path;
    terminal_session s({KURSHIN}, options);
    if (!s.wait_for_text("Bitte Betrag in DM eingeben:")) return -1;
    s.pump(100);
    size_t before = s.output().size();
    if (pasted) {
        s.type(std::string(255, '1'));
    } else {
        for (int typed = 1; typed <= 255; ++typed) {
            s.type("1");
            int column = (29 + typed) % 80 + 1;
            if (!s.wait_for([&] { return s.cursor_column() == column; })) return -1;
        }
    }
    if (!s.wait_for([&] { return s.row_text(7).size() == 44; })) return -1;
    s.pump(100);
    long bytes = static_cast<long>(s.output().size() - before);
    s.type("\r");
    s.wait_exit();
    return bytes;
}

}  // namespace

int main() {
    std::printf("255 characters pasted:       %ld bytes to the terminal\n", bytes_for_entry(true));
    std::printf("255 characters typed singly: %ld bytes to the terminal\n", bytes_for_entry(false));
}
