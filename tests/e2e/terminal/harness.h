// Helpers of the terminal tests: running a program with its output captured, a tmux server
// of a test's own in which a program runs in a pane of a fixed size, and reading a pane's
// screen as text, with its styles when a test needs them.
//
// Source files of the tests are compiled with the program's 8-bit code page for narrow
// literals, so every text compared with a terminal is written as u8"..." and turned into
// a std::string with Utf8().
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

namespace harness {

std::string Utf8(const char8_t* text);

// The contact icons as the terminal draws them in a UTF-8 locale.
inline std::string AvailableGlyph() {
    return Utf8(u8"☀");
}
inline std::string NotAvailableGlyph() {
    return Utf8(u8"✖");
}
inline std::string EnvelopeGlyph() {
    return Utf8(u8"✉");
}
// True when a row of the screen holds the name with the glyph before it.
bool RowShows(const std::vector<std::string>& screen, const std::string& glyph, const std::string& name);

// This test program's own path, to start it again in its demo mode.
std::string SelfPath();

// Moves this process (and what it starts from now on) into a network of its own with its
// loopback up, so that a server can listen on the program's built-in address (127.0.0.1:8074)
// without meeting another test's or another program's; the user keeps their numbers. False,
// with nothing changed, when the kernel does not allow it (the host's loopback is used then).
// Call it while the process has one thread.
bool PrivateNetwork();

using support::TempFolder;
inline std::string ReadFile(const std::string& path) {
    return support::ReadWholeFile(path);
}
std::vector<std::string> ReadLines(const std::string& path);

struct RunResult {
    int exitCode = -1;  // -1 when it did not end normally
    int signal = 0;
    std::string out, err;
};
// Runs argv with standard input from stdinPath and both outputs captured; waits at most
// timeout for it to end (then kills it).
// Extra environment variables are given as "NAME=value".
RunResult Run(const std::vector<std::string>& argv, const std::string& stdinPath,
              const std::vector<std::string>& extraEnv = {},
              std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Starts argv (a path, not looked up) with its standard error appended to the file log;
// the child's pid, 0 when it did not start. The caller waits for it.
pid_t SpawnLogged(const std::vector<std::string>& argv, const std::string& log);

// The terminal's checks mostly start a tmux command, so they are polled every 20 ms.
inline bool WaitUntil(const std::function<bool()>& check,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return support::WaitUntil(check, timeout, std::chrono::milliseconds(20));
}

// One character cell of a pane, with the style it was drawn in.
struct StyledCell {
    std::string ch;     // UTF-8
    std::string style;  // the SGR state, e.g. "1;4;fg33", empty for plain
};
// Splits capture-pane -e output into lines of styled cells.
std::vector<std::vector<StyledCell>> ParseStyled(const std::string& captured);

class Tmux {
public:
    Tmux();
    ~Tmux();
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    static bool Available();

    // A session of cols × rows whose first window runs argv with the extra environment
    // variables ("NAME=value"). A pane whose program ended stays, with its last screen.
    bool Start(int cols, int rows, const std::vector<std::string>& env, const std::vector<std::string>& argv);
    // Another session of the same server (after Start), of the first one's size.
    bool NewSession(const std::string& name, const std::vector<std::string>& env, const std::vector<std::string>& argv);
    // Another window of the session (it becomes the current one).
    bool NewWindow(const std::vector<std::string>& env, const std::vector<std::string>& argv,
                   const std::string& session = "demo");
    // Makes the target window the current one of its session.
    bool SelectWindow(const std::string& target);

    // The target's screen, one string per row, trailing blanks removed.
    std::vector<std::string> Screen(const std::string& target = "");
    std::string ScreenWithStyles(const std::string& target = "");
    // Waits until the screen satisfies check; the last screen seen is kept in last.
    bool WaitForScreen(const std::function<bool(const std::vector<std::string>&)>& check,
                       std::vector<std::string>* last = nullptr,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool WaitForText(const std::string& utf8, std::vector<std::string>* last = nullptr,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

    void Keys(const std::vector<std::string>& keys, const std::string& target = "");
    void Literal(const std::string& utf8, const std::string& target = "");
    // Pastes the text as a terminal does (paste-buffer -p): between bracketed-paste marks
    // when the program asked for them, with each line end as CR.
    void Paste(const std::string& utf8, const std::string& target = "");
    void Resize(int cols, int rows);
    // A tmux format of the target, e.g. "#{alternate_on}".
    std::string Format(const std::string& format, const std::string& target = "");

private:
    RunResult Command(std::vector<std::string> args);
    std::string Target(const std::string& target) const;

    std::string socket_;
    bool started_ = false;
};

// The screen as one text, rows joined by newlines, for failure messages.
std::string Dump(const std::vector<std::string>& screen);
// The screen's words as one line: each row without its leading blanks, rows joined by a blank.
std::string Joined(const std::vector<std::string>& screen);
// True when the screen's words (Joined) hold the text.
bool Shows(const std::vector<std::string>& screen, const std::string& utf8);

// A shell command line that runs a program the way a person's shell would and then
// records how the terminal was left: the line settings before and after (stty -g) and
// the program's exit code ("rc=N" on the screen). The shell stays afterwards, as at a
// person's terminal (tmux may drop the last output of a pane whose processes all ended).
struct ShellAround {
    explicit ShellAround(const TempFolder& folder)
        : before(folder.File("stty-before")), after(folder.File("stty-after")) {}
    std::vector<std::string> Command(const std::vector<std::string>& program) const;
    std::string before, after;
};

}  // namespace harness
