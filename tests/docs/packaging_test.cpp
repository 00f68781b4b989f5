// The installed layout and the Debian package, looked at from outside: what
// `cmake --install` and `cpack` leave behind, and the programs run from it.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include "scratch_files.h"
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using scratch::read_file;
using scratch::temp_dir;
using scratch::write_file;
struct run_result {
    int status = -1;  // exit status, or -1 when the process did not exit
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs a program with the given bytes as its standard input (a file, so the
// program sees redirected input) and its output caught in files.
run_result run(const std::vector<std::string>& argv, const std::string& input = "",
               const fs::path& cwd = {}, const std::vector<std::pair<std::string, std::string>>& env = {}) {
    temp_dir io;
    write_file(io.path / "in", input);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open((io.path / "in").c_str(), O_RDONLY);
        int out = open((io.path / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open((io.path / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    run_result r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.out = read_file(io.path / "out");
    r.err = read_file(io.path / "err");
    return r;
}

// The text of a file compressed with gzip.
std::string uncompressed(const fs::path& file) {
    const auto r = run({"gzip", "-dc", file.string()});
    EXPECT_EQ(r.status, 0) << file << ": " << r.err;
    return r.out;
}

// What every installation holds below its prefix: each name of a program is
// the program, each name of the page is the page, and links are relative so
// that they survive DESTDIR and packaging. The page and the changelog are
// compressed, as Debian keeps them.
void expect_layout(const fs::path& prefix) {
    const std::vector<std::pair<const char*, const char*>> names = {
        {"bin/kurshin", "bin/kurshin"},
        {"bin/kursher", "bin/kursher"},
        {"bin/KURSHIN", "bin/kurshin"},
        {"bin/KURSHER", "bin/kursher"},
        {"share/man/man1/kurshin.1.gz", "share/man/man1/kurshin.1.gz"},
        {"share/man/man1/kursher.1.gz", "share/man/man1/kurshin.1.gz"},
        {"share/man/man1/KURSHIN.1.gz", "share/man/man1/kurshin.1.gz"},
        {"share/man/man1/KURSHER.1.gz", "share/man/man1/kurshin.1.gz"},
        {"share/doc/kurs/examples/faktor.ini", "share/doc/kurs/examples/faktor.ini"},
        {"share/doc/kurs/changelog.gz", "share/doc/kurs/changelog.gz"},
        {"share/doc/kurs/copyright", "share/doc/kurs/copyright"},
    };
    for (const auto& [name, file] : names) {
        SCOPED_TRACE(name);
        const fs::path path = prefix / name;
        ASSERT_TRUE(fs::is_regular_file(path));  // follows a link
        EXPECT_TRUE(fs::equivalent(path, prefix / file));
        if (fs::is_symlink(path)) {
            EXPECT_TRUE(fs::read_symlink(path).is_relative());
        }
    }
    for (const char* program : {"bin/kurshin", "bin/kursher"}) {
        EXPECT_EQ(access((prefix / program).c_str(), X_OK), 0) << program;
    }
    EXPECT_EQ(uncompressed(prefix / "share/man/man1/kurshin.1.gz"), read_file(SOURCE_DIR "/doc/kurshin.1"));
    EXPECT_EQ(uncompressed(prefix / "share/doc/kurs/changelog.gz"), read_file(SOURCE_DIR "/debian/changelog"));
    EXPECT_EQ(read_file(prefix / "share/doc/kurs/examples/faktor.ini"), read_file(SOURCE_DIR "/examples/faktor.ini"));
}

// The newest changelog entry is the version being built: a new version
// needs its entry.
TEST(Install, ChangelogNamesThisVersion) {
    const std::string changelog = read_file(SOURCE_DIR "/debian/changelog");
    EXPECT_EQ(changelog.substr(0, changelog.find('\n')),
              "kurs (" PROJECT_VERSION_TEXT ") unstable; urgency=medium");
}

TEST(Install, HonoursDestdirAndThePrefixGivenAtInstallTime) {
    temp_dir root;
    const std::string prefix = "/kurs-install-test-" + std::to_string(getpid()) + "/usr";
    const auto r = run({CMAKE_PROGRAM, "--install", BUILD_DIR, "--prefix", prefix}, "", {},
                       {{"DESTDIR", (root.path / "stage").string()}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_layout(root.path / "stage" / prefix.substr(1));
    EXPECT_FALSE(fs::exists(fs::path(prefix).parent_path())) << "written outside DESTDIR";
}

fs::path the_package() {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(PACKAGE_DIR)) {
        if (entry.path().extension() == ".deb") found.push_back(entry.path());
    }
    if (found.size() != 1) throw std::runtime_error("expected exactly one package in " PACKAGE_DIR);
    return found.front();
}

// The package unpacked into a folder of its own.
struct unpacked_package {
    temp_dir dir;
    fs::path usr = dir.path / "usr";
    unpacked_package() {
        const auto r = run({"dpkg-deb", "-x", the_package().string(), dir.path.string()});
        if (r.status != 0) throw std::runtime_error("dpkg-deb -x failed: " + r.err);
    }
};

bool dynamically_linked(const fs::path& program) {
    const std::string image = read_file(program);
    Elf64_Ehdr header;
    if (image.size() < sizeof header) return false;
    std::memcpy(&header, image.data(), sizeof header);
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        const size_t at = header.e_phoff + size_t(i) * header.e_phentsize;
        if (at + sizeof segment > image.size()) return false;
        std::memcpy(&segment, image.data() + at, sizeof segment);
        if (segment.p_type == PT_INTERP) return true;
    }
    return false;
}

std::map<std::string, std::string> control_fields(const fs::path& package) {
    const auto r = run({"dpkg-deb", "--field", package.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> fields;
    std::istringstream lines(r.out);
    std::string line, name;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == ' ') {
            fields[name] += "\n" + line;  // continuation of the field before
        } else if (const auto colon = line.find(": "); colon != std::string::npos) {
            name = line.substr(0, colon);
            fields[name] = line.substr(colon + 2);
        }
    }
    return fields;
}

TEST(Package, CarriesItsMetadata) {
    const fs::path package = the_package();
    auto fields = control_fields(package);
    EXPECT_EQ(fields["Package"], "kurs");
    EXPECT_EQ(fields["Version"], PROJECT_VERSION_TEXT);
    EXPECT_EQ(fields["Section"], "utils");
    EXPECT_EQ(fields["Priority"], "optional");
    EXPECT_TRUE(std::regex_match(fields["Maintainer"], std::regex(R"([^<>]+ <[^<>@ ]+@[^<>@ ]+>)")))
        << fields["Maintainer"];
    EXPECT_EQ(fields["Architecture"] + "\n", run({"dpkg", "--print-architecture"}).out);
    // A summary line, then a longer text on continuation lines.
    EXPECT_TRUE(std::regex_search(fields["Description"], std::regex(R"(^[^\n]+\n [^\n]+)")))
        << fields["Description"];
    EXPECT_EQ(package.filename(),
              "kurs_" PROJECT_VERSION_TEXT "_" + fields["Architecture"] + ".deb");

    // The dependencies are what the programs need, found from their libraries.
    unpacked_package unpacked;
    if (dynamically_linked(unpacked.usr / "bin/kurshin")) {
        EXPECT_TRUE(std::regex_search(fields["Depends"], std::regex(R"(\blibc6\b)"))) << fields["Depends"];
    } else {
        EXPECT_EQ(fields.count("Depends"), 0u) << fields["Depends"];
    }

    const auto info = run({"dpkg-deb", "--info", package.string()});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find(" Package: kurs\n"), std::string::npos) << info.out;
}

TEST(Package, InstallsEverythingBelowUsr) {
    unpacked_package unpacked;
    expect_layout(unpacked.usr);
    for (const auto& entry : fs::directory_iterator(unpacked.dir.path)) {
        EXPECT_EQ(entry.path().filename(), "usr");
    }
}

// The unpacked programs convert 100 at the rate of the sample rate file that
// the package carries, with redirected input and output.
TEST(Package, ProgramsConvertAtTheSampleRate) {
    unpacked_package unpacked;
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"bin/kurshin", " 100 DM sind 51.1292 EURO"},
        {"bin/kursher", " 100 EURO sind 195.583 DM"},
        {"bin/KURSHIN", " 100 DM sind 51.1292 EURO"},
        {"bin/KURSHER", " 100 EURO sind 195.583 DM"},
    };
    for (const auto& [program, result_line] : cases) {
        SCOPED_TRACE(program);
        temp_dir work;
        fs::copy_file(unpacked.usr / "share/doc/kurs/examples/faktor.ini", work.path / "faktor.ini");
        const auto r = run({(unpacked.usr / program).string()}, "100\r", work.path);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string("\r\n") + result_line + "\r\n"), std::string::npos) << r.out;
    }
}

}  // namespace
