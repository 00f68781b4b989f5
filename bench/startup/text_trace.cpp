// Every instruction a redirected run executes in the program's own image,
// as offsets from where the image is loaded, one a line in hexadecimal:
// the program is stepped one instruction at a time under ptrace from its
// exec to its exit. Standard input comes from INPUT, through a pipe when
// the third argument is "pipe"; standard output goes to /dev/null.
// run_order.py maps the offsets to the linked sections (x86-64 only).
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

extern char** environ;

namespace {
void fail(const char* what) {
    std::perror(what);
    std::exit(1);
}

// The lowest mapping of the program's file: offset 0 is the image's start.
unsigned long image_base(pid_t pid, const std::string& program) {
    std::string path = "/proc/" + std::to_string(pid) + "/maps";
    FILE* maps = std::fopen(path.c_str(), "r");
    if (!maps) fail("maps");
    std::string name = program.substr(program.rfind('/') + 1);
    char line[1024];
    unsigned long base = 0;
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long low = 0, offset = 0;
        if (std::sscanf(line, "%lx-%*x %*s %lx", &low, &offset) != 2) continue;
        const char* file = std::strrchr(line, '/');
        if (offset == 0 && file && std::strncmp(file + 1, name.c_str(), name.size()) == 0 &&
            file[1 + name.size()] == '\n') {
            base = low;
            break;
        }
    }
    std::fclose(maps);
    if (!base) fail("image not found");
    return base;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: startup_text_trace PROGRAM INPUT [pipe]\n");
        return 2;
    }
    const bool through_pipe = argc > 3 && std::strcmp(argv[3], "pipe") == 0;
    pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        int in = open(argv[2], O_RDONLY);
        int out = open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0) _exit(126);
        if (through_pipe) {
            int ends[2];
            if (pipe(ends) != 0) _exit(126);
            if (fork() == 0) {
                char block[4096];
                ssize_t n;
                while ((n = read(in, block, sizeof block)) > 0)
                    if (write(ends[1], block, static_cast<size_t>(n)) != n) break;
                _exit(0);
            }
            close(ends[1]);
            close(in);
            in = ends[0];
        }
        dup2(in, 0);
        dup2(out, 1);
        close(in);
        close(out);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        char* args[] = {argv[1], nullptr};
        execve(argv[1], args, environ);
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) fail("exec");
    const unsigned long base = image_base(pid, argv[1]);
    std::set<unsigned long> seen;
    for (;;) {
        user_regs_struct regs{};
        if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) fail("registers");
        if (regs.rip >= base) seen.insert(regs.rip - base);
        if (ptrace(PTRACE_SINGLESTEP, pid, nullptr, nullptr) != 0) fail("step");
        if (waitpid(pid, &status, 0) != pid) fail("wait");
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    }
    for (unsigned long offset : seen) std::printf("%lx\n", offset);
    return 0;
}
