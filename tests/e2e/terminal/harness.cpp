// Running programs and tmux for the terminal tests.
#include "harness.h"

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Starts child programs, collects their output and drives a tmux server through tmux's own command
// line. Each Tmux method that talks to the server builds an argument list and passes it to
// Command, which runs a short-lived client with Run; the socket name kept in the object ties these
// calls to one server. Start has to come before the other session calls, and the destructor kills
// the server it made. Screens come back as rows of UTF-8 text, which the free functions search,
// join or print.
extern char** environ;

namespace harness {

namespace {

// The environment of everything the tests start, without the variables that would tie
// tmux to a server the tests did not start.
std::vector<std::string> CleanEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // The "=" belongs to the match, so a longer name such as TMUX_TMPDIR is kept.
        if (entry.rfind("TMUX=", 0) == 0 || entry.rfind("TMUX_PANE=", 0) == 0) continue;
        env.push_back(entry);
    }
    return env;
}

// Builds the null-terminated array that the spawn calls expect. The pointers borrow from the
// strings, so the vector must outlive them and stay unchanged until the spawn returns.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

std::string RTrim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
    return s;
}

}  // namespace

// Returns as soon as the child is started, with 0 for failure; waiting for the child is left to
// the caller. The first argument must be a path, as posix_spawn does not search PATH, and the
// child gets this process's environment unfiltered.
pid_t SpawnLogged(const std::vector<std::string>& argv, const std::string& log) {
    std::vector<std::string> args = argv;
    std::vector<char*> pointers = Pointers(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
}

// Since C++20 u8 literals are made of char8_t, which std::string does not take. The bytes are
// copied as they are, so the text is UTF-8 whatever encoding plain literals have.
std::string Utf8(const char8_t* text) {
    return std::string(reinterpret_cast<const char*>(text));
}

// Both must be on the same row with the glyph first. Positions are byte offsets of the first
// match: in "● Ala" the glyph is at 0 and the name at 4, so the row counts; "Ala ●" does not.
bool RowShows(const std::vector<std::string>& screen, const std::string& glyph, const std::string& name) {
    for (const std::string& row : screen) {
        size_t at = row.find(name), icon = row.find(glyph);
        if (at != std::string::npos && icon != std::string::npos && icon < at) return true;
    }
    return false;
}

// Moves the calling process itself into the new namespace, so programs it starts later are inside
// too. The ids are read first because in a new user namespace they show as unmapped until the maps
// are written.
bool PrivateNetwork() {
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWNET) != 0) {
        // Without the privilege for a network namespace alone, a user namespace made in the same
        // call grants it. The kernel refuses this to a process with several threads.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
        // The same numbers inside as outside, so files and tmux sockets stay the user's.
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
        // An unprivileged process may write the group map only after setgroups has been denied,
        // hence the order.
        std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
    }
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(s, SIOCGIFFLAGS, &request) == 0;
    // A new network namespace starts with its loopback down. The flags were read first so that the
    // others are kept.
    request.ifr_flags |= IFF_UP;
    up = up && ioctl(s, SIOCSIFFLAGS, &request) == 0;
    close(s);
    return up;
}

std::string SelfPath() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

// A file that cannot be opened gives no lines, just like an empty one. A last line without a
// newline still counts.
std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs a program to its end with stdin from a file and both outputs collected. If the pipes or the
// spawn fail, the result is returned with its initial values.
RunResult Run(const std::vector<std::string>& argv, const std::string& stdinPath,
              const std::vector<std::string>& extraEnv, std::chrono::milliseconds timeout) {
    RunResult result;
    int out[2], err[2];
    // Close-on-exec keeps the pipe ends out of the child except for the copies that dup2 makes as
    // its stdout and stderr.
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<std::string> args = argv, env = CleanEnvironment();
    for (const std::string& extra : extraEnv) {
        // The prefix keeps the "=": "LC_ALL=C.UTF-8" gives "LC_ALL=", which removes the inherited
        // value and no longer-named variable. Each extra must contain "=", as an empty prefix
        // would match the whole environment.
        std::string name = extra.substr(0, extra.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(extra);
    }
    std::vector<char*> argp = Pointers(args), envp = Pointers(env);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must go, or the reads below would never see end of file.
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        return result;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    // Counts the streams not yet at end of file. Both are polled together, so a child that fills
    // one pipe cannot block while the other is being read.
    int open = 2;
    while (open > 0) {
        // Worked out afresh each round, so steady output does not push the deadline back.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // Output collected so far is kept, and the wait below then reports SIGKILL as the
            // signal.
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // A finished stream has fd -1, which poll ignores. POLLHUP counts as readable because
            // end of file can arrive without POLLIN.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& f : fds) {
        if (f.fd >= 0) close(f.fd);
    }
    int status = 0;
    // Reaps the child so that no zombie stays, trying again when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

// Turns text with escape sequences into rows of characters, each with the style in force there.
// "ESC[1;31mA" followed by "ESC[0mb" gives A with "bold;fg31" and b with "". Style carries over
// line ends, and a final newline leaves an empty last row. A cell is one code point, so an index
// is not a screen column where wide or combining characters occur.
std::vector<std::vector<StyledCell>> ParseStyled(const std::string& captured) {
    std::vector<std::vector<StyledCell>> lines(1);
    bool bold = false, dim = false, italic = false, underline = false, blink = false, reverse = false;
    std::string fg, bg;
    // The parts have a fixed order, so the same attributes give the same string however the
    // terminal ordered its codes.
    auto style = [&] {
        std::string s;
        auto add = [&s](const std::string& part) { s += (s.empty() ? "" : ";") + part; };
        if (bold) add("bold");
        if (dim) add("dim");
        if (italic) add("italic");
        if (underline) add("underline");
        if (blink) add("blink");
        if (reverse) add("reverse");
        if (!fg.empty()) add("fg" + fg);
        if (!bg.empty()) add("bg" + bg);
        return s;
    };
    for (size_t i = 0; i < captured.size();) {
        unsigned char c = static_cast<unsigned char>(captured[i]);
        if (c == '\n') {
            lines.emplace_back();
            ++i;
            continue;
        }
        if (c == 0x1B && i + 1 < captured.size() && captured[i + 1] == '[') {
            size_t end = i + 2;
            while (end < captured.size() && !(captured[end] >= 0x40 && captured[end] <= 0x7E)) ++end;
            // Sequences with another final byte are skipped and change nothing.
            if (end < captured.size() && captured[end] == 'm') {
                std::vector<std::string> params;
                std::stringstream list(captured.substr(i + 2, end - i - 2));
                for (std::string p; std::getline(list, p, ';');) params.push_back(p);
                // "ESC[m" without parameters means reset, the same as "ESC[0m".
                if (params.empty()) params.push_back("0");
                for (size_t k = 0; k < params.size(); ++k) {
                    int p = params[k].empty() ? 0 : std::atoi(params[k].c_str());
                    if (p == 0) {
                        bold = dim = italic = underline = blink = reverse = false;
                        fg.clear();
                        bg.clear();
                    } else if (p == 1)
                        bold = true;
                    else if (p == 2)
                        dim = true;
                    else if (p == 3)
                        italic = true;
                    else if (p == 4)
                        underline = true;
                    else if (p == 5)
                        blink = true;
                    else if (p == 7)
                        reverse = true;
                    else if (p == 22)
                        bold = dim = false;
                    else if (p == 23)
                        italic = false;
                    else if (p == 24)
                        underline = false;
                    else if (p == 25)
                        blink = false;
                    else if (p == 27)
                        reverse = false;
                    else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97))
                        fg = std::to_string(p);
                    else if (p == 39)
                        fg.clear();
                    else if ((p >= 40 && p <= 47) || (p >= 100 && p <= 107))
                        bg = std::to_string(p);
                    else if (p == 49)
                        bg.clear();
                    else if ((p == 38 || p == 48) && k + 2 < params.size() && params[k + 1] == "5") {
                        (p == 38 ? fg : bg) = "5:" + params[k + 2];
                        // Skips the two parameters just used: in "38;5;208" the fg becomes
                        // "5:208", and the 5 must not be read again as blink.
                        k += 2;
                    }
                }
            }
            // For a sequence cut off at the end of the text this passes the size, which ends the
            // loop.
            i = end + 1;
            continue;
        }
        // The lead byte gives the UTF-8 length: 0xC5, the first byte of "ż", masks to 0xC0 and so
        // means 2. substr stops at the end of the text if the character is cut short.
        size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        lines.back().push_back({captured.substr(i, length), style()});
        i += length;
    }
    return lines;
}

// The process id separates test processes running at once, and the counter separates objects
// within one process.
Tmux::Tmux() {
    static std::atomic<int> counter{0};
    socket_ = "mobiczat-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

Tmux::~Tmux() {
    if (started_) Command({"kill-server"});
}

bool Tmux::Available() {
    RunResult r = Run({"tmux", "-V"}, "/dev/null", {}, std::chrono::seconds(10));
    return r.exitCode == 0;
}

// -L selects this object's own server, and -f /dev/null keeps the user's tmux configuration from
// changing what the tests see.
RunResult Tmux::Command(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
    return Run(args, "/dev/null");
}

// An empty target means "demo", the session that Start creates.
std::string Tmux::Target(const std::string& target) const {
    return target.empty() ? "demo" : target;
}

namespace {

// A tmux command that starts a program: the command's own arguments, then the program's
// environment ("-e NAME=value" each) and its argument vector.
std::vector<std::string> StartingProgram(std::vector<std::string> args, const std::vector<std::string>& env,
                                         const std::vector<std::string>& argv) {
    for (const std::string& e : env) {
        args.push_back("-e");
        args.push_back(e);
    }
    // Ends tmux's own options, so that options of the program are not taken for them.
    args.push_back("--");
    args.insert(args.end(), argv.begin(), argv.end());
    return args;
}

}  // namespace

bool Tmux::Start(int cols, int rows, const std::vector<std::string>& env, const std::vector<std::string>& argv) {
    std::vector<std::string> args = StartingProgram(
        {"new-session", "-d", "-s", "demo", "-x", std::to_string(cols), "-y", std::to_string(rows)}, env, argv);
    // Set at once, in the same command list: the pane stays when its program ends.
    args.insert(args.end(), {";", "set-option", "-g", "remain-on-exit", "on"});
    RunResult r = Command(args);
    // Set even on failure, since the session may exist although set-option failed, and the
    // destructor must then still kill the server.
    started_ = true;
    return r.exitCode == 0;
}

bool Tmux::NewSession(const std::string& name, const std::vector<std::string>& env,
                      const std::vector<std::string>& argv) {
    // The size is asked from the running session, so Start has to come first.
    return Command(StartingProgram(
                       {"new-session", "-d", "-s", name, "-x", Format("#{window_width}"), "-y", Format("#{window_height}")},
                       env, argv))
               .exitCode == 0;
}

bool Tmux::NewWindow(const std::vector<std::string>& env, const std::vector<std::string>& argv,
                     const std::string& session) {
    return Command(StartingProgram({"new-window", "-t", session}, env, argv)).exitCode == 0;
}

bool Tmux::SelectWindow(const std::string& target) {
    return Command({"select-window", "-t", Target(target)}).exitCode == 0;
}

// Trailing spaces and blank rows at the bottom are dropped, but blank rows above text stay, so an
// index is still the row on the screen. Check the size before using an index, as a half-empty
// screen gives fewer rows than the pane has.
std::vector<std::string> Tmux::Screen(const std::string& target) {
    RunResult r = Command({"capture-pane", "-p", "-t", Target(target)});
    std::vector<std::string> lines;
    std::stringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(RTrim(line));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// The raw capture with its escape sequences, untrimmed, in the form ParseStyled reads.
std::string Tmux::ScreenWithStyles(const std::string& target) {
    return Command({"capture-pane", "-p", "-e", "-t", Target(target)}).out;
}

bool Tmux::WaitForScreen(const std::function<bool(const std::vector<std::string>&)>& check,
                         std::vector<std::string>* last, std::chrono::milliseconds timeout) {
    std::vector<std::string> screen;
    bool ok = WaitUntil(
        [&] {
            screen = Screen();
            return check(screen);
        },
        timeout);
    // Filled on timeout as well, with the screen that the last check saw, so a failed test can
    // print it.
    if (last) *last = screen;
    return ok;
}

// Looks within single rows, so text that wraps is not found; Shows searches the joined rows
// instead.
bool Tmux::WaitForText(const std::string& utf8, std::vector<std::string>* last, std::chrono::milliseconds timeout) {
    return WaitForScreen(
        [&](const std::vector<std::string>& screen) {
            for (const std::string& line : screen) {
                if (line.find(utf8) != std::string::npos) return true;
            }
            return false;
        },
        last, timeout);
}

// tmux looks up names such as "F1", "Up" or "M-n" and sends the key; Literal is for text to be
// typed as it stands.
void Tmux::Keys(const std::vector<std::string>& keys, const std::string& target) {
    std::vector<std::string> args = {"send-keys", "-t", Target(target)};
    args.insert(args.end(), keys.begin(), keys.end());
    Command(args);
}

void Tmux::Literal(const std::string& utf8, const std::string& target) {
    // With -l the name lookup is off, so "Enter" would be typed as five letters.
    Command({"send-keys", "-t", Target(target), "-l", utf8});
}

void Tmux::Paste(const std::string& utf8, const std::string& target) {
    Command({"set-buffer", "-b", "test-paste", "--", utf8});
    // -p adds the bracketed paste marks if the program has asked for them, and -d deletes the
    // buffer afterwards.
    Command({"paste-buffer", "-p", "-d", "-b", "test-paste", "-t", Target(target)});
}

void Tmux::Resize(int cols, int rows) {
    Command({"resize-window", "-t", "demo", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

std::string Tmux::Format(const std::string& format, const std::string& target) {
    // tmux ends its answer with a newline, which is removed so that callers can compare with a
    // plain "1".
    std::string out = Command({"display-message", "-p", "-t", Target(target), format}).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Undoes wrapping and indentation: the rows "  Ala:", "" and " hej" become "Ala: hej". A word
// split between two rows gets a space in the middle.
std::string Joined(const std::vector<std::string>& screen) {
    std::string out;
    for (const std::string& line : screen) {
        size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        out += (out.empty() ? "" : " ") + line.substr(start);
    }
    return out;
}

bool Shows(const std::vector<std::string>& screen, const std::string& utf8) {
    return Joined(screen).find(utf8) != std::string::npos;
}

// Wraps the program in a shell that saves the terminal settings before and after it. The exit code
// is echoed first, as stty would replace $?, so "rc=" can be on the screen before the second file
// is written. The final cat keeps the pane's process alive. Arguments and paths stand in single
// quotes and must not contain one themselves.
std::vector<std::string> ShellAround::Command(const std::vector<std::string>& program) const {
    std::string line = "ulimit -c 0; stty -g > '" + before + "';";
    for (const std::string& arg : program) line += " '" + arg + "'";
    line += "; echo rc=$?; stty -g > '" + after + "'; exec cat";
    return {"sh", "-c", line};
}

// The leading newline sets the screen apart from the test's message, and the bars make spaces at
// the row ends visible.
std::string Dump(const std::vector<std::string>& screen) {
    std::string out = "\n";
    for (const std::string& line : screen) out += "|" + line + "\n";
    return out;
}

}  // namespace harness
