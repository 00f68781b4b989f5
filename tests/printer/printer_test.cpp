// The printer is the file or device named by KURS_PRINTER; each case runs in
// a child process of its own, as the printer is opened once per run.
#include <gtest/gtest.h>
#include "scratch_files.h"
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include "base/run_time_errors.h"
#include "text_console/printer.h"

namespace {

// 0 when all bytes went out, else the number of the run-time error.
int print(const std::string& printer, std::string_view bytes) {
    setenv("KURS_PRINTER", printer.c_str(), 1);
    try {
        for (char c : bytes) write_printer_byte(static_cast<uint8_t>(c));
    } catch (const run_time_error& e) {
        return e.number;
    }
    return 0;
}

class Printer : public testing::Test {
protected:
    scratch::temp_dir scratch_dir;
    std::string dir = scratch_dir.path.string();
    std::string contents(const std::string& path) { return scratch::read_file(path); }
};

TEST_F(Printer, NamedFileIsMadeAndAppendedTo) {
    const std::string file = dir + "/print.txt";
    EXPECT_EXIT(std::_Exit(print(file, "AB\r\n")), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::_Exit(print(file, "CD\r\n")), testing::ExitedWithCode(0), "");
    EXPECT_EQ(contents(file), "AB\r\nCD\r\n");
}

TEST_F(Printer, FailuresBecomeRunTimeErrors) {
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EXIT(std::_Exit(print("/dev/full", "x")), testing::ExitedWithCode(error_out_of_paper), "");
    EXPECT_EXIT(std::_Exit(print(dir + "/missing/print.txt", "x")), testing::ExitedWithCode(error_device_io), "");
    EXPECT_EXIT(std::_Exit(print(dir, "x")), testing::ExitedWithCode(error_device_io), "");
    EXPECT_EXIT(std::_Exit(print(fifo, "x")), testing::ExitedWithCode(error_device_io), "");  // no one reads
    // A reader that goes away: an error, not the end of the process by SIGPIPE.
    EXPECT_EXIT(
        {
            int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            int first = print(fifo, "x");
            close(reader);
            std::_Exit(first == 0 ? print(fifo, "y") : 100);
        },
        testing::ExitedWithCode(error_device_io), "");
}

// Nothing takes the bytes: the printer is not ready (this waits the printer's timeout).
TEST_F(Printer, PrinterThatTakesNothingTimesOut) {
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EXIT(
        {
            open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            std::_Exit(print(fifo, std::string(1 << 20, 'x')));
        },
        testing::ExitedWithCode(error_device_timeout), "");
}

}  // namespace
