// The floor with the system calls a redirected KURSHIN run from a file
// makes beyond it (doc/developers.md lists them with their reasons), in the
// same order but for the two limits, which the programs' entry point asks
// before the C library's start-up and this program after it; nothing else.
// Set against the floor it is what those calls cost, set against KURSHIN
// what the programs' own work costs.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <csignal>

namespace {
constexpr char transcript[] =
    "\r\nUmrechnung DM in EURO\r\n\r\nBitte Betrag in DM eingeben: 100\r\n\r\n 100 DM sind 51.1292 EURO\r\n\r\n";

void ignore(int) {}
}  // namespace

int main() {
    rlimit limit{};
    getrlimit(RLIMIT_STACK, &limit);
    getrlimit(RLIMIT_AS, &limit);
    pollfd handles[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    poll(handles, 3, 0);
    struct sigaction action{};
    action.sa_handler = ignore;
    sigfillset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    termios modes{};
    ioctl(0, TCGETS, &modes);
    ioctl(1, TCGETS, &modes);
    const int faults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT};
    for (int fault : faults) sigaction(fault, &action, nullptr);
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    char buffer[512];
    struct stat facts{};
    const int rate = open("faktor.ini", O_RDONLY);
    if (rate >= 0) {
        fstat(rate, &facts);
        struct flock lock{};
        lock.l_type = F_RDLCK;
        fcntl(rate, F_OFD_GETLK, &lock);
        flock(rate, LOCK_SH | LOCK_NB);
        if (read(rate, buffer, sizeof buffer) < 0) return 1;  // one block holds the rate file
        close(rate);
    }
    fstat(STDIN_FILENO, &facts);
    if (read(STDIN_FILENO, buffer, sizeof buffer) < 0) return 1;  // the amount from a file
    lseek(STDIN_FILENO, -1, SEEK_CUR);
    const bool written = write(STDOUT_FILENO, transcript, sizeof transcript - 1) == sizeof transcript - 1;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return written ? 0 : 1;
}
