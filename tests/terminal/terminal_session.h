// A program on a pseudo-terminal, read through a terminal emulator: the
// screen as a user would see it, the keys as a terminal sends them, and
// every wait bounded so that a hung program fails instead of hanging.
#pragma once
#include "scratch_files.h"
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <functional>
#include <vector>

struct session_options {
    int rows = 25;
    int columns = 80;
    std::string setup;               // output fed to the emulator before the program starts
    bool answer_position = true;     // answer CSI 6 n from the emulator's cursor
    bool answer_style = true;        // answer the cursor style query (DECRQSS) as the emulator does
    std::string keys_before_answer;  // typed just ahead of the answer, in the same write
    std::string keys_after_answer;   // typed just behind it, in the same write
    std::string stdin_path;          // empty: the terminal
    std::string stdout_path;         // empty: the terminal
    bool stdout_piped_back = false;  // standard output a pipe whose reader copies it to the terminal (tee)
    bool nonblocking_terminal = false;  // the terminal's file description left non-blocking
    bool controlling_terminal = true;   // false: the terminal controls no session (no /dev/tty)
    std::string stderr_path;         // empty: /dev/null
    std::string directory;           // empty: the test's current directory
    std::vector<std::string> environment;  // NAME=value on top of LANG=C.UTF-8 and TERM=xterm-256color
};

struct session_ending {
    bool finished = false;  // false: timed out (the program was killed)
    bool exited = false;
    int status = -1;        // exit status when exited
    int signal = 0;         // the signal that ended it otherwise
};

struct vterm_parts;

class terminal_session {
public:
    terminal_session(const std::vector<std::string>& argv, session_options options = {});
    ~terminal_session();
    terminal_session(const terminal_session&) = delete;
    terminal_session& operator=(const terminal_session&) = delete;

    void type(std::string_view bytes);
    // Reads the program's output until `condition` holds or the time is up.
    bool wait_for(const std::function<bool()>& condition, int timeout_ms = 5000);
    bool wait_for_text(std::string_view text, int timeout_ms = 5000);
    void pump(int milliseconds);  // reads output for a while, whatever comes
    // Reads output until none has come for `quiet_ms`: the program waits.
    bool wait_idle(int quiet_ms = 150, int timeout_ms = 5000);
    session_ending wait_exit(int timeout_ms = 5000);
    bool finished() const { return ending_.finished; }  // as far as the output read so far tells
    bool wait_stopped(int timeout_ms = 5000);
    bool wait_continued(int timeout_ms = 5000);
    void send_signal(int signal_number);
    // The terminal hangs up: its other end is closed, and the screen is
    // what it was then.
    void hang_up();
    void answer_positions(bool on) { options_.answer_position = on; }

    // The screen, rows and columns from 1.
    std::string row_text(int row) const;  // trailing blanks dropped
    std::string cell(int row, int column) const;
    std::string screen_text() const;      // rows joined by '\n', trailing empty rows dropped
    int cursor_row() const;
    int cursor_column() const;
    bool cursor_visible() const { return cursor_visible_; }
    int cursor_shape() const { return cursor_shape_; }  // VTERM_PROP_CURSORSHAPE_*
    bool cursor_blinking() const { return cursor_blink_; }
    int bells() const { return bells_; }
    const std::string& output() const { return output_; }  // every byte the program wrote
    const std::string& piped() const { return piped_; }    // what came through the pipe
    // Fills the terminal's output buffer from the test's side, types
    // `keys` and takes nothing from the terminal for `milliseconds`: the
    // program's writes meanwhile find no room.
    void stall_output(std::string_view keys, int milliseconds);
    int position_queries() const;
    // Typed bytes the program has not read yet (FIONREAD on the terminal).
    int keys_unread() const;
    void feed_emulator(std::string_view bytes);  // as if more output came, after the program
    // The terminal takes a new size, and the program gets SIGWINCH. Rows
    // that leave at the top go to the scrollback, and come back from there
    // when the screen grows (as xterm does). With `reflow`, rows that were
    // wrapped are joined and wrapped again at the new width, the cursor
    // staying with its character (as VTE, kitty and konsole do).
    void resize(int rows, int columns, bool reflow = false);

    termios modes() const;           // the terminal's modes now
    const termios& modes_at_start() const { return modes_at_start_; }
    pid_t pid() const { return program_; }

    // Callbacks of the emulator.
    void on_reply(const char* bytes, size_t length);
    void on_property(int property, int value);
    void on_bell() { ++bells_; }
    int push_line(int columns, const void* cells);
    int pop_line(int columns, void* cells);

private:
    bool read_available(int timeout_ms);
    ssize_t drain_to_emulator(int fd, std::string& log, bool& got);
    void take_status(int status);

    session_options options_;
    vterm_parts* vt_ = nullptr;
    int master_ = -1;
    int slave_ = -1;          // kept open: the modes stay readable and output drains after exit
    int status_pipe_ = -1;
    pid_t keeper_ = -1;       // session leader; the program's parent
    pid_t program_ = -1;
    termios modes_at_start_ {};
    std::string output_;
    std::string piped_;
    int pipe_read_ = -1;
    std::string replies_;
    bool answered_ = false;
    bool cursor_visible_ = true;
    bool cursor_blink_ = true;
    int cursor_shape_ = 1;
    int bells_ = 0;
    bool stopped_ = false;
    bool continued_ = false;
    session_ending ending_;
    std::vector<std::vector<char>> scrollback_;  // raw VTermScreenCell rows
};

// A fresh temporary directory, removed with its files when the test ends.
struct temporary_directory {
    scratch::temp_dir scratch_dir;
    std::string path = scratch_dir.path.string();
    std::string file(std::string_view name) const { return path + "/" + std::string(name); }
    void write(std::string_view name, std::string_view content) const {
        scratch::write_file(file(name), std::string(content));
    }
    std::string read(std::string_view name) const { return scratch::read_file(file(name)); }
};

// A program on a pseudo-terminal in a directory of its own whose faktor.ini
// is a FIFO nobody has opened yet: once the banner shows, the run waits for
// the rate file's other end.
struct fifo_rate_run {
    temporary_directory dir;
    std::string fifo = dir.file("faktor.ini");
    std::unique_ptr<terminal_session> session;

    explicit fifo_rate_run(const std::string& program);
    terminal_session* operator->() { return session.get(); }
    bool banner_shown() { return session && session->wait_for_text("Umrechnung DM in EURO"); }
};

// KURSHIN on a pseudo-terminal in a directory of its own, with the rate
// 0.511292, up to its amount prompt.
struct prompted_run {
    static constexpr const char* prompt_row = "Bitte Betrag in DM eingeben:";  // as a row shows it

    temporary_directory dir;
    std::unique_ptr<terminal_session> session;
    int row = 0;  // where the prompt stands, once prompted

    // `prepare` may complete the options once the directory exists.
    using preparation = std::function<void(session_options&, const temporary_directory&)>;
    prompted_run(const std::string& program, session_options options, const preparation& prepare = {});
    terminal_session* operator->() { return session.get(); }

    // Waits for the prompt; false when it never comes.
    bool prompted();
    // Waits until row r shows text; false when it never does.
    bool shows(int r, const std::string& text);
};
