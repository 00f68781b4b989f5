// Writes its argument to the printer; the exit status is the run-time error
// number, 0 when everything went out.
#include <cstring>
#include "base/run_time_errors.h"
#include "text_console/printer.h"

int main(int argc, char** argv) {
    if (argc < 2) return 100;
    try {
        for (const char* p = argv[1]; *p; ++p) write_printer_byte(static_cast<uint8_t>(*p));
    } catch (const run_time_error& e) {
        return e.number;
    }
    return 0;
}
