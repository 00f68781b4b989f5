// Wall time and peak resident set of complete redirected runs, each program
// started the same way (posix_spawn, stdin and stdout redirected to files,
// the same working directory), taking turns run by run.
#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {
struct sample {
    double micros;
    double cpu_micros;  // user and system time of the run
    long max_rss_kib;  // VmHWM of the program's own image
};

enum class destination { file, pipe, null };

struct series {
    std::string name;
    std::string program;
    std::string rate_file;
    std::vector<sample> samples;
    const char* output = "output";  // where standard output goes: a file, or /dev/null
    destination to = destination::file;
    int exit_status = 0;            // how the run must end
};

// A pipe with a live reader: the bench holds the reading end and drains it
// after each run.
int pipe_ends[2] = {-1, -1};

double now_micros() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

void fail(const char* what) {
    std::fprintf(stderr, "startup_bench: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

void link_rate_file(const std::string& rate_file) {
    unlink("faktor.ini");
    if (!rate_file.empty() && symlink(rate_file.c_str(), "faktor.ini") != 0) fail("symlink");
}

long high_water_kib(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) fail("status");
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    std::fclose(f);
    return kib;
}

// Peak resident set of one run, read at its exit. The rusage figure would
// not do: the kernel folds the spawning process's own peak into it at exec.
long peak_rss_once(const series& s) {
    link_rate_file(s.rate_file);
    pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        int in = open("input", O_RDONLY);
        int out = open(s.output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        close(in);
        close(out);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        char* argv[] = {const_cast<char*>(s.program.c_str()), nullptr};
        execve(s.program.c_str(), argv, environ);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);  // stopped at the exec
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    long kib = -1;
    for (;;) {
        waitpid(pid, &status, 0);
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) kib = high_water_kib(pid);
        ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    }
    return kib;
}

// One run with faktor.ini linked to `rate_file`, stdin from "input",
// stdout into "output". The previous run's output is dropped before the
// clock starts: truncating a file that holds data costs the spawn time of
// its own, which would fall on whichever series comes after a writing one.
sample run_once(const series& s) {
    link_rate_file(s.rate_file);
    if (s.to == destination::file && truncate(s.output, 0) != 0 && errno != ENOENT) fail("truncate");
    if (s.to == destination::pipe && pipe_ends[0] < 0 && pipe2(pipe_ends, O_CLOEXEC) != 0) fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "input", O_RDONLY, 0);
    if (s.to == destination::pipe)
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, s.output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char* argv[] = {const_cast<char*>(s.program.c_str()), nullptr};
    double start = now_micros();
    pid_t pid;
    if (posix_spawn(&pid, s.program.c_str(), &actions, nullptr, argv, environ) != 0) fail("posix_spawn");
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR) fail("wait4");
    double end = now_micros();
    if (s.to == destination::pipe) {
        char drained[4096];
        fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK);
        while (read(pipe_ends[0], drained, sizeof drained) > 0) {
        }
    }
    double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != s.exit_status) {
        std::fprintf(stderr, "startup_bench: %s did not end with status %d\n", s.name.c_str(), s.exit_status);
        std::exit(1);
    }
    return {end - start, cpu, 0};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct medians {
    double micros, cpu_micros, rss_kib, max_rss_kib;
};

medians medians_of(const series& s) {
    std::vector<double> micros, cpu, rss;
    for (const sample& x : s.samples) {
        micros.push_back(x.micros);
        cpu.push_back(x.cpu_micros);
        if (x.max_rss_kib > 0) rss.push_back(static_cast<double>(x.max_rss_kib));
    }
    if (rss.empty()) return {median(micros), median(cpu), 0, 0};  // not taken for this series
    return {median(micros), median(cpu), median(rss), *std::max_element(rss.begin(), rss.end())};
}

void report(const series& s) {
    const medians m = medians_of(s);
    std::printf("%-30s runs %4zu  wall median %7.1f us  cpu median %6.1f us  peak RSS (VmHWM) median %5.0f KiB  max %5.0f KiB\n",
                s.name.c_str(), s.samples.size(), m.micros, m.cpu_micros, m.rss_kib, m.max_rss_kib);
}

void write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) fail("write");
        p += w;
        n -= static_cast<size_t>(w);
    }
}

void make_file(const char* name, const std::string& head, size_t fill, char fill_byte, const std::string& tail) {
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) fail(name);
    write_all(fd, head.data(), head.size());
    std::string block(1 << 20, fill_byte);
    for (size_t left = fill; left > 0;) {
        size_t n = std::min(left, block.size());
        write_all(fd, block.data(), n);
        left -= n;
    }
    write_all(fd, tail.data(), tail.size());
    close(fd);
}

std::string read_output() {
    std::string text;
    int fd = open("output", O_RDONLY);
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

// Runs the series in turns, `runs` timed rounds, then a few more for the
// peak resident set. Each round starts one series later, so that no
// series always follows the same one.
void take_turns(std::vector<series*> all, int runs) {
    for (int i = 0; i < runs; ++i)
        for (size_t k = 0; k < all.size(); ++k) {
            series* s = all[(static_cast<size_t>(i) + k) % all.size()];
            s->samples.push_back(run_once(*s));
        }
    for (int i = 0; i < 15; ++i)
        for (series* s : all) s->samples[static_cast<size_t>(i)].max_rss_kib = peak_rss_once(*s);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_bench KURSHIN [runs] [floor] [work-dir]\n");
        return 2;
    }
    std::string kurshin = argv[1];
    if (kurshin[0] != '/') kurshin = std::string(getcwd(nullptr, 0)) + "/" + kurshin;
    int runs = argc > 2 ? std::atoi(argv[2]) : 400;
    std::string floor_program = argc > 3 ? argv[3] : kurshin.substr(0, kurshin.rfind("/converter/")) + "/bench/startup/startup_floor";
    if (floor_program[0] != '/') floor_program = std::string(getcwd(nullptr, 0)) + "/" + floor_program;
    const char* base = argc > 4 ? argv[4] : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    std::string dir = std::string(base) + "/startup-bench-XXXXXX";
    if (!mkdtemp(dir.data())) fail("mkdtemp");
    if (chdir(dir.c_str()) != 0) fail("chdir");
    make_file("input", "100\r\n", 0, ' ', "");
    make_file("small.ini", "Faktor,0.511292\r\n", 0, ' ', "");

    series truth{"/bin/true", "/bin/true", "small.ini", {}};
    series run{"KURSHIN, redirected run", kurshin, "small.ini", {}};
    // The same run with its output thrown away: the difference is what the
    // one write a character costs on a file.
    series run_to_null{"KURSHIN, output to /dev/null", kurshin, "small.ini", {}, "/dev/null", destination::null};
    take_turns({&truth, &run, &run_to_null}, runs);
    report(truth);
    report(run);
    report(run_to_null);
    const medians t = medians_of(truth), r = medians_of(run), n = medians_of(run_to_null);
    std::printf("KURSHIN / true: wall %.2f, peak RSS %.2f; to /dev/null: wall %.2f\n\n", r.micros / t.micros,
                r.rss_kib / t.rss_kib, n.micros / t.micros);

    // Against the floor, for each destination, in ABBA order; each program
    // has an output file of its own.
    struct destination_case {
        const char* name;
        destination to;
        const char* kurshin_output;
        const char* floor_output;
    } destinations[] = {
        {"file", destination::file, "output", "floor-output"},
        {"pipe", destination::pipe, "", ""},
        {"/dev/null", destination::null, "/dev/null", "/dev/null"},
    };
    for (const destination_case& d : destinations) {
        series program{std::string("KURSHIN to ") + d.name, kurshin, "small.ini", {}, d.kurshin_output, d.to};
        series base{std::string("floor to ") + d.name, floor_program, "small.ini", {}, d.floor_output, d.to};
        for (int i = 0; i < runs; ++i)
            for (series* s : i % 2 == 0 ? std::vector<series*>{&program, &base} : std::vector<series*>{&base, &program})
                s->samples.push_back(run_once(*s));
        if (d.to != destination::pipe)
            for (int i = 0; i < 15; ++i)
                for (series* s : {&program, &base}) s->samples[static_cast<size_t>(i)].max_rss_kib = peak_rss_once(*s);
        report(base);
        report(program);
        const medians p = medians_of(program), b = medians_of(base);
        std::printf("KURSHIN / floor to %s: wall %.3f", d.name, p.micros / b.micros);
        if (d.to != destination::pipe) std::printf(", peak RSS %.2f", p.rss_kib / b.rss_kib);
        std::printf("\n");
    }
    std::printf("\n");
    run_once(run);
    std::string normal = read_output();

    // Label lengths up to the text storage and far beyond it.
    constexpr size_t gib = size_t{1} << 30;
    const size_t label_lengths[] = {1024, 8192, 16384, 32767, 32768, gib};
    std::vector<series> labels;
    for (size_t length : label_lengths) {
        std::string file = "label-" + std::to_string(length) + ".ini";
        make_file(file.c_str(), "", length, 'A', ",0.511292\r\n");
        labels.push_back({"label field " + std::to_string(length) + " bytes", kurshin, file, {}});
        if (length > 32767) labels.back().exit_status = 14;  // "Out of string space"
    }
    sync();  // no write-back of the big files while timing
    series label_baseline{"/bin/true", "/bin/true", "small.ini", {}};
    std::vector<series*> turns{&label_baseline};
    for (series& s : labels) turns.push_back(&s);
    take_turns(turns, std::max(runs / 4, 51));
    report(label_baseline);
    for (const series& s : labels) report(s);
    run_once(labels.back());
    std::string overlong = read_output();
    std::printf("1 GiB label: %s\n\n",
                overlong.find("Out of string space") != std::string::npos ? "Out of string space" : "NO ERROR 14");

    make_file("tail.ini", "Faktor,0.511292\r\n", gib, 'A', "");
    series tail{"1 GiB after the rate field", kurshin, "tail.ini", {}};
    sync();
    series small{"small rate file", kurshin, "small.ini", {}};
    series tail_baseline{"/bin/true", "/bin/true", "small.ini", {}};
    take_turns({&tail_baseline, &small, &tail}, std::max(runs / 2, 51));
    report(tail_baseline);
    report(small);
    report(tail);
    run_once(tail);
    std::printf("1 GiB after the rate field: %s\n",
                read_output() == normal ? "same transcript as the small file" : "TRANSCRIPT DIFFERS");

    for (const char* f : {"faktor.ini", "input", "output", "floor-output", "small.ini", "tail.ini"}) unlink(f);
    for (size_t length : label_lengths) unlink(("label-" + std::to_string(length) + ".ini").c_str());
    chdir("/");
    rmdir(dir.c_str());
    return 0;
}
