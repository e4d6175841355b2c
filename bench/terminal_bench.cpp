// End-to-end figures of the real mobiczat binary in tmux, where a person waits for them: the
// program runs in a pane of a tmux server of the benchmark's own, and what it writes is read
// as tmux hands it on, through a control-mode client (tmux -C), into a screen of the pane's
// size (libvterm). A figure ends with the arrival of the output that makes that screen show
// what the person waits for; the screen is compared with tmux's own (capture-pane) after each
// run, so the figure is of the picture tmux shows.
//
// - TerminalStart: 10,000 contacts in the contacts file. From the moment tmux is asked to
//   start the binary in the pane (respawn-pane) to the About window drawn (about_ms: its
//   title and texts; about_picture_ms: with chafa's picture in place of the picture's coarse
//   stand-in, which a frame may show while chafa is being made ready); then F1 (send-keys) at
//   once, to the first rows of the sorted list drawn.
// - TerminalLoginBurst: the program logged in to the project's server (in this process, on
//   the program's built-in address, in a network of the run's own) with the same 10,000
//   contacts; one type-17 packet brings 7,000 of them online in a random order; from the
//   server's write to the new top rows drawn.
// Beside the start, its floors through the same path: a tiny program (the shell saying the
// title) started the same way, and the answer of a tiny program (cat on a raw terminal) to
// the same F1. tmux runs a pane's single command through its default shell, which it takes
// from $SHELL: the benchmark's server is given /bin/sh, the floor's own shell, so that the
// program and the floor start through the same small shell whatever the login shell of the
// person running the benchmark (bash alone added 0.6 ms to every start).
//
// Each run is a child process of its own (the program's state, the network); the figures are
// the minimum, median and maximum of the runs.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/konfiguracja.h"
#include "core/rdzen.h"
#include "gg_server.h"
#include "pakiety_bench.h"
#include "platform/testing.h"
#include "platform/unicode.h"
#include "tests/e2e/terminal/harness.h"
#include "web_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kCols = 100, kRows = 30;
constexpr int kContacts = 10000;
constexpr int kBurst = 7000;
constexpr int kListRows = 18;
constexpr uint32_t kOwnNumber = 20001;  // not among the contacts 1..10000
constexpr const char* kPassword = "tajne";

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string Name(int number) {
    return bench::ContactName(number);
}

// The pane's screen as the program drew it.
class PaneScreen {
public:
    PaneScreen() : vt_(vterm_new(kRows, kCols)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
    }
    ~PaneScreen() { vterm_free(vt_); }
    PaneScreen(const PaneScreen&) = delete;
    PaneScreen& operator=(const PaneScreen&) = delete;

    void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
    void Reset() { vterm_screen_reset(screen_, 1); }
    // A row as UTF-8, trailing blanks removed (as capture-pane gives it).
    std::string Row(int row) const {
        std::string text;
        for (int col = 0; col < kCols; ++col) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
            if (cell.width == 0) continue;
            uint32_t ch = cell.chars[0] ? cell.chars[0] : ' ';
            Append(text, ch);
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (int r = 0; r < kRows; ++r) rows.push_back(Row(r));
        return rows;
    }

private:
    static void Append(std::string& out, uint32_t ch) {
        if (ch < 0x80) {
            out += char(ch);
        } else if (ch < 0x800) {
            out += char(0xC0 | (ch >> 6));
            out += char(0x80 | (ch & 0x3F));
        } else if (ch < 0x10000) {
            out += char(0xE0 | (ch >> 12));
            out += char(0x80 | ((ch >> 6) & 0x3F));
            out += char(0x80 | (ch & 0x3F));
        } else {
            out += char(0xF0 | (ch >> 18));
            out += char(0x80 | ((ch >> 12) & 0x3F));
            out += char(0x80 | ((ch >> 6) & 0x3F));
            out += char(0x80 | (ch & 0x3F));
        }
    }
    VTerm* vt_;
    VTermScreen* screen_;
};

// A tmux server of the run's own with one pane, and a control-mode client of it: commands go
// in on its standard input, the pane's output comes back as %output notifications.
class ControlledTmux {
public:
    ~ControlledTmux() {
        if (pid_ > 0) {
            close(in_);
            close(out_);
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        harness::Run({"tmux", "-L", socket_, "kill-server"}, "/dev/null");
    }
    bool Start() {
        socket_ = "mobiczat-bench-" + std::to_string(getpid());
        // The shell first: a pane keeps the shell it was made with, respawned too.
        if (harness::Run({"tmux", "-L", socket_, "-f", "/dev/null", "set-option", "-g", "default-shell", "/bin/sh",
                          ";", "new-session", "-d", "-s", "b", "-x", std::to_string(kCols), "-y", std::to_string(kRows),
                          "sleep", "100000"},
                         "/dev/null")
                    .exitCode != 0)
            return false;
        int toTmux[2], fromTmux[2];
        if (pipe2(toTmux, O_CLOEXEC) != 0 || pipe2(fromTmux, O_CLOEXEC) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(toTmux[0], 0);
            dup2(fromTmux[1], 1);
            execlp("tmux", "tmux", "-L", socket_.c_str(), "-C", "attach", "-t", "b", nullptr);
            _exit(127);
        }
        close(toTmux[0]);
        close(fromTmux[1]);
        in_ = toTmux[1];
        out_ = fromTmux[0];
        return WaitForLine([](const std::string& line) { return line.rfind("%session-changed", 0) == 0; }, 5s);
    }
    // Sends a command; the time it was handed to tmux.
    Clock::time_point Command(const std::string& command) {
        std::string line = command + "\n";
        Clock::time_point at = Clock::now();
        if (write(in_, line.data(), line.size()) != ssize_t(line.size())) return at;
        return at;
    }
    // Reads the pane's output into the screen until the check holds; the time the output
    // that made it hold arrived, or nothing after the limit.
    std::optional<Clock::time_point> WaitForScreen(PaneScreen& screen,
                                                   const std::function<bool(const PaneScreen&)>& check,
                                                   std::chrono::milliseconds limit) {
        Clock::time_point end = Clock::now() + limit;
        std::optional<Clock::time_point> seen;
        WaitForLine(
            [&](const std::string& line) {
                if (line.rfind("%output ", 0) != 0) return false;
                size_t data = line.find(' ', 8);
                if (data == std::string::npos) return false;
                screen.Feed(Unescape(line.substr(data + 1)));
                if (!check(screen)) return false;
                seen = lastRead_;
                return true;
            },
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
        return seen;
    }
    std::vector<std::string> Capture() {
        harness::RunResult r = harness::Run({"tmux", "-L", socket_, "capture-pane", "-p", "-t", "b"}, "/dev/null");
        std::vector<std::string> rows;
        std::istringstream in(r.out);
        for (std::string row; std::getline(in, row);) {
            while (!row.empty() && row.back() == ' ') row.pop_back();
            rows.push_back(row);
        }
        rows.resize(kRows);
        return rows;
    }
    const std::string& Socket() const { return socket_; }

private:
    // tmux writes a byte below a blank, and the backslash, as a backslash and three octal digits.
    static std::string Unescape(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 3 < text.size()) {
                out += char(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0'));
                i += 3;
            } else {
                out += text[i];
            }
        }
        return out;
    }
    bool WaitForLine(const std::function<bool(const std::string&)>& take, std::chrono::milliseconds limit) {
        Clock::time_point end = Clock::now() + limit;
        for (;;) {
            for (size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (take(line)) return true;
            }
            long left = long(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
            if (left <= 0) return false;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, int(left)) <= 0) continue;
            char chunk[65536];
            ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0) return false;
            lastRead_ = Clock::now();
            buffer_.append(chunk, size_t(n));
        }
    }

    std::string socket_;
    pid_t pid_ = 0;
    int in_ = -1, out_ = -1;
    std::string buffer_;
    Clock::time_point lastRead_;
};

// A tmux command's argument, quoted for its parser.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string RespawnCommand(const std::vector<std::string>& env, const std::vector<std::string>& argv) {
    std::string command = "respawn-pane -k -t b";
    for (const std::string& e : env) command += " -e " + Quoted(e);
    for (const std::string& a : argv) command += " " + Quoted(a);
    return command;
}

bool Shows(const PaneScreen& screen, const std::string& text) {
    for (int r = 0; r < kRows; ++r)
        if (screen.Row(r).find(text) != std::string::npos) return true;
    return false;
}

// The names of the list's rows, top to bottom: the first "k" followed by five digits of each
// row that has one.
std::vector<std::string> ListedNames(const PaneScreen& screen) {
    std::vector<std::string> names;
    for (int r = 0; r < kRows; ++r) {
        std::string row = screen.Row(r);
        for (size_t at = row.find('k'); at != std::string::npos; at = row.find('k', at + 1)) {
            if (at + 6 <= row.size() && std::all_of(row.begin() + long(at) + 1, row.begin() + long(at) + 6, ::isdigit)) {
                names.push_back(row.substr(at, 6));
                break;
            }
        }
    }
    return names;
}

bool ListShows(const PaneScreen& screen, const std::vector<std::string>& expected) {
    std::vector<std::string> names = ListedNames(screen);
    return names.size() >= expected.size() && std::equal(expected.begin(), expected.end(), names.begin());
}

bool AboutShown(const PaneScreen& screen) {
    return Shows(screen, "O programie") && Shows(screen, "ver. 2.0") && Shows(screen, "nieznany");
}

// chafa's picture is on the screen: a block element that the coarse stand-in, drawn in the
// four shades, never uses (the windows' frames are line drawing, not blocks).
bool ChafaPictureShown(const PaneScreen& screen) {
    for (int r = 0; r < kRows; ++r) {
        std::u32string row = platform::DecodeUtf8(screen.Row(r));
        for (char32_t ch : row)
            if (ch >= U'\u2580' && ch <= U'\u259F' && ch != U'░' && ch != U'▒' && ch != U'▓' && ch != U'█') return true;
    }
    return false;
}

// The data folder: the configuration written by the program's own writer, and the contacts
// file of contacts 1..10000 named k00001...
void PrepareData(const std::string& folder, int32_t flags) {
    platform::testing::SetAppDataFolder(folder.c_str());
    MojUin = static_cast<int32_t>(kOwnNumber);
    Flagi = flags;
    KopiujTekst(Haslo, ROZMIAR_HASLA, kPassword);
    ZapiszKonfiguracje();
    std::string text;
    for (int i = 1; i <= kContacts; ++i) text += ";;;" + Name(i) + ";;;" + std::to_string(i) + ";;0;;0;\r\n";
    std::ofstream(folder + "/Mobiczat/kontakty.txt", std::ios::binary) << text;
}

std::vector<std::string> FirstNames(int first, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(Name(first + i));
    return names;
}

std::string Figures(const std::vector<std::pair<std::string, double>>& figures) {
    std::ostringstream out;
    out << "ok";
    for (const auto& [name, value] : figures) out << " " << name << "=" << value;
    return out.str();
}

// The vterm screen and tmux's agree (the figure is of the picture tmux shows).
std::string Compare(const PaneScreen& screen, ControlledTmux& tmux) {
    std::vector<std::string> ours = screen.Rows(), theirs = tmux.Capture();
    for (int r = 0; r < kRows; ++r)
        if (ours[size_t(r)] != theirs[size_t(r)])
            return "error the screens differ at row " + std::to_string(r) + ": [" + ours[size_t(r)] + "] [" +
                   theirs[size_t(r)] + "]";
    return {};
}

// The floors, through the same path: a shell (dash, as small as a program gets) started as
// the program is, saying the About window's title; then, with the terminal raw, cat's
// answer to the same F1.
std::string Floors(ControlledTmux& tmux, double* execMs, double* keyMs) {
    PaneScreen screen;
    Clock::time_point asked =
        tmux.Command(RespawnCommand({}, {"sh", "-c", "echo O programie; stty raw -echo; echo ready; exec cat -v"}));
    auto shown = tmux.WaitForScreen(screen, [](const PaneScreen& s) { return Shows(s, "O programie"); }, 10s);
    if (!shown) return "error the tiny program's text did not come";
    *execMs = Ms(*shown - asked);
    if (!tmux.WaitForScreen(screen, [](const PaneScreen& s) { return Shows(s, "ready"); }, 10s))
        return "error cat did not start";
    Clock::time_point pressed = tmux.Command("send-keys -t b F1");
    auto answered = tmux.WaitForScreen(screen, [](const PaneScreen& s) { return Shows(s, "^[O"); }, 10s);
    if (!answered) return "error cat did not answer F1";
    *keyMs = Ms(*answered - pressed);
    return {};
}

std::string StartRun() {
    if (!harness::Tmux::Available()) return "error tmux is not installed";
    harness::TempFolder data;
    PrepareData(data.Path(), FlagaDzwiekDostepnosci | FlagaDzwiekWiadomosci);  // no automatic connection
    ControlledTmux tmux;
    if (!tmux.Start()) return "error no tmux control client";
    double execFloor = 0, keyFloor = 0;
    std::string failed = Floors(tmux, &execFloor, &keyFloor);
    if (!failed.empty()) return failed;
    PaneScreen screen;
    Clock::time_point asked =
        tmux.Command(RespawnCommand({"XDG_DATA_HOME=" + data.Path(), "LC_ALL=C.UTF-8"}, {MOBICZAT_BIN}));
    auto about = tmux.WaitForScreen(screen, AboutShown, 20s);
    if (!about) return "error no About window";
    std::optional<Clock::time_point> picture = about;
    if (!ChafaPictureShown(screen)) picture = tmux.WaitForScreen(screen, ChafaPictureShown, 20s);
    if (!picture) return "error the About window's picture was not drawn";
    Clock::time_point pressed = tmux.Command("send-keys -t b F1");
    std::vector<std::string> first = FirstNames(1, kListRows);
    auto listed = tmux.WaitForScreen(
        screen, [&](const PaneScreen& s) { return !Shows(s, "O programie") && ListShows(s, first); }, 20s);
    if (!listed) return "error the list was not drawn";
    failed = Compare(screen, tmux);
    if (!failed.empty()) return failed;
    return Figures({{"about_ms", Ms(*about - asked)},
                    {"about_picture_ms", Ms(*picture - asked)},
                    {"list_ms", Ms(*listed - pressed)},
                    {"about_floor_ms", execFloor},
                    {"key_floor_ms", keyFloor}});
}

using bench::AppendPacket;
using bench::PutLe32;

std::string BurstRun() {
    if (!harness::PrivateNetwork()) return "error no network of the run's own for the built-in address";
    if (!harness::Tmux::Available()) return "error tmux is not installed";
    ggserver::Server server{{.port = MOBICZAT_PORT_GG, .recordPackets = true}};
    ggserver::WebServer web{{.port = MOBICZAT_PORT_WERSJI}};
    server.addAccount({.number = kOwnNumber, .password = kPassword});
    server.start();
    web.start();
    harness::TempFolder data;
    PrepareData(data.Path(), FlagaDzwiekDostepnosci | FlagaDzwiekWiadomosci | FlagaAutopolaczenie);
    ControlledTmux tmux;
    if (!tmux.Start()) return "error no tmux control client";
    PaneScreen screen;
    tmux.Command(RespawnCommand({"XDG_DATA_HOME=" + data.Path(), "LC_ALL=C.UTF-8", "BROWSER=true"}, {MOBICZAT_BIN}));
    if (!tmux.WaitForScreen(screen, AboutShown, 20s)) return "error no About window";
    tmux.Command("send-keys -t b F1");
    std::optional<ggserver::ConnectionId> connection = server.waitForLogin(kOwnNumber, 20s);
    if (!connection) return "error no login";
    // A notice of its own first: once it is drawn, everything the server sent before it
    // (its answer to the list) has been handled, and the run starts on a quiet connection.
    std::vector<uint8_t> marker, payload;
    PutLe32(payload, 1);
    PutLe32(payload, 2);  // contact 1: available
    AppendPacket(marker, 0x02, payload);
    if (!server.waitForPacket(*connection, 16, 20s) || !server.sendRaw(*connection, marker))
        return "error no contact list from the program";
    std::string sun = harness::AvailableGlyph();
    if (!tmux.WaitForScreen(
            screen,
            [&](const PaneScreen& s) {
                for (int r = 0; r < kRows; ++r) {
                    std::string row = s.Row(r);
                    if (row.find(sun) != std::string::npos && row.find(Name(1)) != std::string::npos) return true;
                }
                return false;
            },
            20s))
        return "error the marker notice was not drawn";
    // Contacts 3001..10000 come online in a random order: the new top rows are 1, 3001...
    constexpr int kFirstOnline = kContacts - kBurst + 1;
    std::vector<uint8_t> bytes = bench::BurstPacket(bench::BurstOrder(kFirstOnline, kContacts));
    std::vector<std::string> top = {Name(1)};
    for (const std::string& name : FirstNames(kFirstOnline, kListRows - 1)) top.push_back(name);
    Clock::time_point sent = Clock::now();
    if (!server.sendRaw(*connection, bytes)) return "error send";
    auto drawn = tmux.WaitForScreen(screen, [&](const PaneScreen& s) { return ListShows(s, top); }, 60s);
    if (!drawn) return "error the new rows were not drawn";
    std::string failed = Compare(screen, tmux);
    if (!failed.empty()) return failed;
    return Figures({{"ms", Ms(*drawn - sent)}});
}

// ---- The benchmarks: runs of a scenario, each in a child process of its own ----

std::string InChild(const std::function<std::string()>& run) {
    int fds[2];
    if (pipe(fds) != 0) return "error pipe";
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string answer = run();
        (void)!write(fds[1], answer.data(), answer.size());
        _exit(0);
    }
    close(fds[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, size_t(n));
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return answer.empty() ? "error the run gave no answer" : answer;
}

void Repeat(benchmark::State& state, const std::function<std::string()>& run, const std::string& main, int runs) {
    std::map<std::string, std::vector<double>> figures;
    for (auto _ : state) {
        for (int i = 0; i < runs; ++i) {
            std::string answer = InChild(run);
            // tmux, on a machine others share, now and then loses a pane's first output: a run
            // that failed is made once more before the benchmark gives up.
            if (answer.rfind("ok", 0) != 0) answer = InChild(run);
            if (answer.rfind("ok", 0) != 0) {
                state.SkipWithError(answer.c_str());
                return;
            }
            std::istringstream in(answer.substr(2));
            for (std::string pair; in >> pair;) {
                size_t eq = pair.find('=');
                if (eq != std::string::npos) figures[pair.substr(0, eq)].push_back(std::stod(pair.substr(eq + 1)));
            }
        }
        std::vector<double> sorted = figures[main];
        std::sort(sorted.begin(), sorted.end());
        state.SetIterationTime(sorted.empty() ? 0 : sorted[sorted.size() / 2] / 1000);
    }
    for (auto& [name, values] : figures) {
        std::sort(values.begin(), values.end());
        state.counters[name + "_min"] = values.front();
        state.counters[name + "_med"] = values[values.size() / 2];
        state.counters[name + "_max"] = values.back();
    }
}

void TerminalStart(benchmark::State& state) {
    Repeat(state, StartRun, "about_ms", 7);
    state.SetLabel("exec to About, F1 to the list of 10,000; floors: sh saying the title, cat answering F1");
}
void TerminalLoginBurst(benchmark::State& state) {
    Repeat(state, BurstRun, "ms", 5);
    state.SetLabel("7,000 of 10,000 online in one packet, to the new top rows drawn");
}

BENCHMARK(TerminalStart)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TerminalLoginBurst)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
