// What an idle Mobiczat costs the machine: the real binary, logged in to the real
// mobiczat-server and left alone for a minute: the terminal client (mobiczat) in a tmux pane
// (window:0), and the window client (mobiczat-okno) under a virtual display of its own, Xvfb
// (window:1). Reported: the CPU time it used (user and system, from /proc/<pid>/stat, in clock
// ticks) as a share of one core, the same from the scheduler's nanosecond run times of its
// threads (schedstat), its wake-ups per second (the voluntary and involuntary context switches
// of all its threads, from /proc/<pid>/task/*/status), with the threads that woke most in the
// label, and its memory and threads at the end (resident and proportional set sizes, from
// /proc/<pid>/status and smaps_rollup). The keep-alive ping (61 s after the last packet) falls
// inside the window, which starts 30 s after the login: it and its answer account for a few
// wake-ups.
//
// The run happens in a network namespace of its own, so the server can listen on the
// program's built-in default address (127.0.0.1:8074) beside anything else on the machine;
// where no namespace can be made, the host's loopback is used when that port is free.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>

#include "tests/e2e/terminal/desktop.h"
#include "tests/e2e/terminal/harness.h"
#include "tests/e2e/terminal/server_program.h"

void PrepareIdleDataFolder(const std::string& folder);  // idle_data.cpp

namespace {

constexpr int kIdleSeconds = 60;
// The window starts this long after the login, so the first keep-alive ping (61 s after the
// login's last packet) falls inside it.
constexpr int kSettleSeconds = 30;

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

struct Sample {
    double cpuSeconds = 0;                  // from /proc/<pid>/stat, in clock ticks
    std::map<std::string, long> switches;   // per thread: "tid name"
    std::map<std::string, double> runtime;  // per thread, seconds on a CPU (schedstat, in ns)
    long rssKb = 0, pssKb = 0;              // VmRSS of status, Pss of smaps_rollup
};

// The value in kB of a "Name:   1234 kB" line of a /proc file, 0 when there is none.
long KilobytesOf(const std::string& path, const std::string& name) {
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);)
        if (l.rfind(name + ":", 0) == 0) return std::stol(l.substr(name.size() + 1));
    return 0;
}

bool Read(pid_t pid, Sample& out) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The fields after the command name, which is in parentheses and may hold blanks.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;) fields.push_back(f);
    if (fields.size() < 13) return false;
    out.cpuSeconds = double(std::stol(fields[11]) + std::stol(fields[12])) / double(sysconf(_SC_CLK_TCK));
    out.rssKb = KilobytesOf("/proc/" + std::to_string(pid) + "/status", "VmRSS");
    out.pssKb = KilobytesOf("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss");
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream status(task.path() / "status");
        std::string name;
        long n = 0;
        for (std::string l; std::getline(status, l);) {
            if (l.rfind("Name:", 0) == 0) name = l.substr(l.find_first_not_of(" \t", 5));
            if (l.rfind("voluntary_ctxt_switches:", 0) == 0 || l.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                n += std::stol(l.substr(l.find(':') + 1));
        }
        std::string thread = task.path().filename().string() + " " + name;
        out.switches[thread] = n;
        std::ifstream schedstat(task.path() / "schedstat");
        double ns = 0;
        if (schedstat >> ns) out.runtime[thread] = ns / 1e9;
    }
    return true;
}

// The program started, past its About window and logged in (the echo account shown as
// available); its pid, or 0 with the reason in *error. The terminal client runs in the tmux
// session, the window client on the desktop.
// *loggedIn is set to a look at whether it still is.
pid_t StartLoggedIn(bool window, const std::string& data, const harness::TempFolder& folder, harness::Tmux& tmux,
                    harness::Desktop& desktop, std::function<bool()>* loggedIn, std::string* error) {
    if (!window) {
        std::vector<std::string> screen;
        if (!tmux.Start(80, 24, {"LC_ALL=C.UTF-8", "XDG_DATA_HOME=" + data}, {MOBICZAT_BIN}) ||
            !tmux.WaitForText(harness::Utf8(u8"O programie"), &screen)) {
            *error = "the program did not start";
            return 0;
        }
        tmux.Keys({"F1"});
        auto echoAvailable = [](const std::vector<std::string>& s) {
            return harness::RowShows(s, harness::AvailableGlyph(), "Echo");
        };
        if (!tmux.WaitForScreen(echoAvailable, &screen, std::chrono::seconds(20))) {
            *error = "no login: " + harness::Dump(screen);
            return 0;
        }
        *loggedIn = [&tmux, echoAvailable] { return echoAvailable(tmux.Screen()); };
        return std::stoi(tmux.Format("#{pane_pid}"));
    }
    if (!desktop.Start()) {
        *error = "Xvfb did not start";
        return 0;
    }
    setenv("DISPLAY", desktop.Display().c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    pid_t pid = harness::SpawnLogged({MOBICZAT_OKNO_BIN}, folder.File("mobiczat.log"));
    std::string id;
    if (pid <= 0 || !harness::WaitUntil([&] { return !(id = desktop.WindowId()).empty(); }, std::chrono::seconds(20))) {
        *error = "no window: " + harness::ReadFile(folder.File("mobiczat.log"));
        return 0;
    }
    std::string shot = folder.File("shot.png");
    auto shows = [&desktop, id, shot](int x, int y, int r, int g, int b) {
        return harness::WaitUntil(
            [&] {
                auto screen = desktop.Screen(id, shot);
                return screen && harness::PixelNear(*screen, x, y, r, g, b);
            },
            std::chrono::seconds(20));
    };
    // About (its blue title bar), closed with F1; then the echo account's yellow sun.
    if (!shows(2, 2, 40, 100, 200)) {
        *error = "no About window";
        return 0;
    }
    desktop.Keys(id, {"F1"});
    if (!shows(10, platform::kTitleBarPx + 8, 250, 200, 20)) {
        *error = "no login";
        return 0;
    }
    *loggedIn = [shows] { return shows(10, platform::kTitleBarPx + 8, 250, 200, 20); };
    return pid;
}

// The whole run, in the forked child: its result as "cpu runtime switches seconds rss_kb
// pss_kb label", or "error <why>".
std::string IdleRun(bool window) {
    if (!harness::PrivateNetwork()) {
        int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(MOBICZAT_PORT_GG));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool free = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(probe);
        if (!free) return "error no private network and the default port is taken";
    }
    if (!window && !harness::Tmux::Available()) return "error tmux is not installed";
    for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "import"})
        if (window && !harness::HaveProgram(tool)) return std::string("error ") + tool + " is not installed";
    harness::TempFolder data, folder;
    WriteText(folder.File("accounts.txt"), "1001;ala123;Ala;Alicja;Krakow;1990\n1000;;Echo;Echo;Serwer;2024;echo\n");
    // The program's built-in addresses (the benchmarks run before this one set the program's
    // settings in this process to servers of their own).
    std::string gg = std::string(MOBICZAT_SERWER_GG) + ":" + std::to_string(MOBICZAT_PORT_GG);
    std::string web = std::string(MOBICZAT_SERWER_WERSJI) + ":" + std::to_string(MOBICZAT_PORT_WERSJI);
    harness::ServerProgram server;
    if (!server.Start(folder.File("accounts.txt"), folder.File("server.log"), gg, web))
        return "error mobiczat-server did not start: " + harness::ReadFile(folder.File("server.log"));

    PrepareIdleDataFolder(data.Path());

    harness::Tmux tmux;
    harness::Desktop desktop;
    std::string error;
    std::function<bool()> loggedIn;
    pid_t pid = StartLoggedIn(window, data.Path(), folder, tmux, desktop, &loggedIn, &error);
    if (pid <= 0) return "error " + error;
    std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
    Sample before, after;
    if (!Read(pid, before)) return "error /proc unreadable";
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string result;
    if (!Read(pid, after) || !loggedIn()) {
        result = "error the program ended or lost its login";
    } else {
        // Threads that ended within the window are not counted; new ones count whole.
        std::vector<std::pair<long, std::string>> woke;
        long switches = 0;
        double runtime = 0;
        for (const auto& [thread, n] : after.switches) {
            auto it = before.switches.find(thread);
            woke.push_back({n - (it == before.switches.end() ? 0 : it->second), thread});
            switches += woke.back().first;
            auto was = before.runtime.find(thread);
            runtime += after.runtime[thread] - (was == before.runtime.end() ? 0 : was->second);
        }
        std::sort(woke.rbegin(), woke.rend());
        std::string label = std::to_string(woke.size()) + " threads;";
        for (size_t i = 0; i < woke.size() && i < 4; i++)
            label += " " + woke[i].second + ":" + std::to_string(woke[i].first);
        std::ostringstream out;
        out << after.cpuSeconds - before.cpuSeconds << " " << runtime << " " << switches << " " << seconds << " "
            << after.rssKb << " " << after.pssKb << " " << woke.size() << " " << label;
        result = out.str();
    }
    if (window) kill(pid, SIGTERM);
    return result;
}

void Bezczynnosc(benchmark::State& state) {
    for (auto _ : state) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        pid_t child = fork();
        if (child == 0) {
            close(pipeFds[0]);
            WriteAll(pipeFds[1], IdleRun(state.range(0) != 0));
            _exit(0);
        }
        close(pipeFds[1]);
        std::string answer;
        char buffer[512];
        for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, size_t(n));
        close(pipeFds[0]);
        waitpid(child, nullptr, 0);
        std::istringstream in(answer);
        double cpu = 0, runtime = 0, seconds = 0;
        long switches = 0, rssKb = 0, pssKb = 0, threads = 0;
        std::string label;
        if (answer.rfind("error", 0) == 0 || !(in >> cpu >> runtime >> switches >> seconds >> rssKb >> pssKb >> threads) ||
            seconds <= 0) {
            state.SkipWithError(answer.empty() ? "the run gave no answer" : answer.c_str());
            return;
        }
        std::getline(in >> std::ws, label);
        state.SetIterationTime(seconds);
        state.counters["cpu_pct_of_core"] = 100.0 * cpu / seconds;
        state.counters["run_pct_of_core"] = 100.0 * runtime / seconds;
        state.counters["wakeups_per_s"] = double(switches) / seconds;
        state.counters["rss_mb"] = double(rssKb) / 1024;
        state.counters["pss_mb"] = double(pssKb) / 1024;
        state.counters["threads"] = double(threads);
        state.SetLabel("logged in, idle " + std::to_string(kIdleSeconds) + " s with one keep-alive; wake-ups of " +
                       label);
    }
}
BENCHMARK(Bezczynnosc)->ArgName("window")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
