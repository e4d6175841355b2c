// End-to-end figures of the client as a person sees them: the real program (its WinMain) on
// the headless front end, logged in to the project's server on loopback, which feeds the
// receive thread's socket. The end of a run is the first frame the display thread gives
// the front end that shows the expected rows (platform::headless::OnFrame), or, for the
// message flood, the last message's line in its archive file.
//
// - LoginBurst: one type-17 packet of 7,000 records (contacts come online in a random order)
//   on a list of 10,000 → the first frame showing the new top rows, in display order.
// - StatusNotices: the same 7,000 changes as 7,000 type-2 notices sent in one write.
// - WindowStatusNotices: the same, every frame shown in the window too (the window front end
//   under a virtual display of the run's own, Xvfb): the end is the first such frame the
//   window has put on the display.
// - MessageFlood: 10,000 messages from 100 senders, in one write, with 10 and with 10,000
//   contacts (with 10, 90 senders are new) → every message archived; checked in order
//   afterwards. The floor is the same 10,000 lines appended with open, write and close per
//   line into 100 files on the same disk, measured in the same run.
// - StartUp: the program started on a contacts file of 10 and of 10,000 lines → the About
//   window drawn, F1 pressed at once (from the frame hook), → the list's first rows drawn.
// - ArchiveScroll: the archive browser on one file of 40 kB and of 1,000 kB (the most the
//   browser reads), lines of 10 to 150 characters: "OK" on the file → its first line drawn
//   (open_ms; the view opens at its end), then 40 presses of Up, each → the first frame that
//   shows the view moved back (the median in ms).
//
// The program's state is global, so every run is a process of its own: the benchmark runs
// this binary again with --end-to-end <scenario> <argument> (see main in sortowanie_bench.cpp),
// three times, and reports the minimum, median and maximum.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/konfiguracja.h"
#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "core/ustawienia.h"
#include "gg_server.h"
#include "pakiety_bench.h"
#include "platform/front/window_frontend_internal.h"
#include "platform/headless.h"
#include "platform/platforma.h"
#include "platform/testing.h"
#include "resources/zasoby.h"
#include "tests/e2e/terminal/desktop.h"
#include "web_server.h"

int EndToEndScenario(const std::string& scenario, int argument);  // called by main

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint32_t kOwnNumber = 20001;  // not among the contacts 1..10000
constexpr int kListRows = 18;
constexpr int kBurst = 7000;
constexpr int kMessages = 10000;
constexpr int kSenders = 100;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

using bench::AppendPacket;
using bench::PutLe32;

std::string Name(int number) {
    return bench::ContactName(number);
}

// The screen's content rows as text.
std::u16string Row(const platform::Screen& screen, int row) {
    std::u16string text;
    for (int c = 0; c < platform::kScreenCols; ++c) {
        char32_t ch = screen.cells[row][c].ch;
        text += ch > 0 && ch <= 0xFFFF ? char16_t(ch) : u' ';
    }
    return text;
}

std::u16string Wide(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? char(c) : '?';
    return out;
}

// True when content row i (below the title row) shows names[i], for each of them.
bool ShowsRows(const platform::Screen& screen, const std::vector<std::u16string>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (Row(screen, int(i) + 1).find(names[i]) == std::u16string::npos) return false;
    }
    return true;
}

// Waits on the frame hook for the first frame that shows the rows; its time, or nothing.
class FrameMark {
public:
    explicit FrameMark(std::vector<std::u16string> names) : names_(std::move(names)) {
        platform::headless::OnFrame([this](const platform::Screen& screen) {
            if (seen_.load() || !ShowsRows(screen, names_)) return;
            std::lock_guard<std::mutex> lk(mu_);
            at_ = Clock::now();
            seen_ = true;
            cv_.notify_all();
        });
    }
    ~FrameMark() { platform::headless::OnFrame({}); }
    std::optional<Clock::time_point> Wait(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lk(mu_);
        if (!cv_.wait_for(lk, limit, [this] { return seen_.load(); })) return std::nullopt;
        return at_;
    }

private:
    std::vector<std::u16string> names_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::atomic<bool> seen_{false};
    Clock::time_point at_;
};

std::vector<std::u16string> Names(int first, int count) {
    std::vector<std::u16string> names;
    for (int i = 0; i < count; ++i) names.push_back(Wide(Name(first + i)));
    return names;
}

// A data folder with the configuration (written by the program's own writer) and a contacts
// file of contacts 1..contacts named k00001...
std::string AppData;  // removed when the run ends

std::string PrepareData(int contacts, int32_t flags) {
    char pattern[] = "/tmp/mobiczat-e2e-XXXXXX";
    std::string appData = mkdtemp(pattern);
    AppData = appData;
    platform::testing::SetAppDataFolder(appData.c_str());
    MojUin = static_cast<int32_t>(kOwnNumber);
    Flagi = flags;
    KopiujTekst(Haslo, ROZMIAR_HASLA, "tajne");
    ZapiszKonfiguracje();
    MojUin = 0;
    Flagi = 0;
    Haslo[0] = 0;
    std::string text;
    for (int i = 1; i <= contacts; ++i) text += ";;;" + Name(i) + ";;;" + std::to_string(i) + ";;0;;0;\r\n";
    std::ofstream(appData + "/Mobiczat/kontakty.txt", std::ios::binary) << text;
    return appData;
}

// Counts the messages delivered (the archive line of each is written before this entry) and
// the type-17 packets handled (the server answers the login's list with one).
std::atomic<int> Delivered{0};
std::atomic<int> StatusPackets{0};
void CountEntries(PoziomLogu, const char* message, const char*, int32_t) {
    if (strcmp(message, "GGPokazWiadomosc(): Wiadomość wpisana do pamięci kontaktu bo nie jest otwarte okno rozmowy") ==
        0)
        Delivered.fetch_add(1, std::memory_order_relaxed);
    else if (strcmp(message, "GGObslugaPolaczenia(): Odebrano powiadomienie o statusach") == 0)
        StatusPackets.fetch_add(1, std::memory_order_relaxed);
}

// The front end that shows the frames too (WindowStatusNotices), none when empty.
std::function<std::unique_ptr<platform::FrontEnd>()> Mirror;

// The server, the program started on its data and logged in, its list drawn and the
// server's answer to the list handled, so that a run starts on a quiet connection.
struct Session {
    ggserver::Server server{{.port = 0, .recordPackets = true}};
    ggserver::WebServer web{{.port = 0}};
    ggserver::ConnectionId connection = 0;
    std::string appData;
    std::string error;

    Session(int contacts, int32_t flags, int firstRows) {
        ObserwatorLogu = CountEntries;
        server.addAccount({.number = kOwnNumber, .password = "tajne"});
        server.start();
        web.start();
        snprintf(UstawieniaSerwerGG, sizeof UstawieniaSerwerGG, "127.0.0.1");
        UstawieniaPortGG = server.port();
        snprintf(UstawieniaSerwerWersji, sizeof UstawieniaSerwerWersji, "127.0.0.1");
        UstawieniaPortWersji = web.port();
        setenv("BROWSER", "true", 1);
        appData = PrepareData(contacts, flags | FlagaAutopolaczenie);
        FrameMark listed(Names(1, std::min(firstRows, kListRows)));
        platform::headless::Options options;
        options.appDataFolder = appData;
        options.mirror = Mirror;
        if (!platform::headless::Start(WinMain, &ZasobyMobiczata, options)) {
            error = "the program did not start";
            return;
        }
        if (!platform::headless::WaitFor([] { return platform::headless::TopWindowTitle() == u"O programie"; },
                                         10000)) {
            error = "no About window";
            return;
        }
        platform::headless::PressSoftKey(1);
        std::optional<ggserver::ConnectionId> c = server.waitForLogin(kOwnNumber, 20s);
        if (!c) {
            error = "no login";
            return;
        }
        connection = *c;
        if (!server.waitForPacket(connection, 16, 20s)) {
            error = "no contact list sent";
            return;
        }
        if (!listed.Wait(20s)) {
            error = "the list was not drawn";
            return;
        }
        if (!platform::headless::WaitFor([] { return StatusPackets.load() > 0; }, 20000))
            error = "no answer to the login's list";
    }
};

std::string Result(const std::vector<std::pair<std::string, double>>& figures) {
    std::ostringstream out;
    out << "ok";
    for (const auto& [name, value] : figures) out << " " << name << "=" << value;
    return out.str();
}

// LoginBurst (type 17) and StatusNotices (type 2): contacts 3001..10000 come online in a
// random order; the new top rows are 3001..3018.
std::string StatusRun(bool oneRecordPacket) {
    constexpr int kContacts = 10000;
    constexpr int kFirstOnline = kContacts - kBurst + 1;
    Session session(kContacts, FlagaDzwiekDostepnosci | FlagaDzwiekWiadomosci, kListRows);
    if (!session.error.empty()) return "error " + session.error;
    std::vector<int> order = bench::BurstOrder(kFirstOnline, kContacts);
    std::vector<uint8_t> bytes;
    if (oneRecordPacket) {
        bytes = bench::BurstPacket(order);
    } else {
        for (int n : order) {
            std::vector<uint8_t> payload;
            PutLe32(payload, static_cast<uint32_t>(n));
            PutLe32(payload, 2);  // status: available
            AppendPacket(bytes, 0x02, payload);
        }
    }
    FrameMark drawn(Names(kFirstOnline, kListRows));
    uint64_t framesBefore = platform::headless::FrameCount();
    Clock::time_point start = Clock::now();
    if (!session.server.sendRaw(session.connection, bytes)) return "error send";
    std::optional<Clock::time_point> end = drawn.Wait(60s);
    if (!end) return "error the new rows were not drawn: " + Narrow(platform::headless::ScreenText());
    return Result({{"ms", Ms(*end - start)},
                   {"frames", double(platform::headless::FrameCount() - framesBefore)}});
}


// Every sender's archive holds its messages, all of them, in the order they were sent.
bool ArchivedInOrder(const std::string& dataFolder) {
    int all = 0;
    for (int s = 1; s <= kSenders; ++s) {
        std::string folder = dataFolder + "/Archiwum/" + std::to_string(s);
        std::error_code ec;
        for (const auto& file : std::filesystem::directory_iterator(folder, ec)) {
            std::ifstream in(file.path(), std::ios::binary);
            int next = s - 1;  // message k comes from sender k % 100 + 1
            for (std::string line; std::getline(in, line);) {
                if (line.size() < 8 || line[5] != '>' || std::atoi(line.c_str() + 6) != next) return false;
                next += kSenders;
                ++all;
            }
        }
    }
    return all == kMessages;
}

// The same lines appended with open, write and close per line into 100 files: messages per second.
double FloorRate(const std::string& folder) {
    std::filesystem::create_directories(folder);
    std::vector<std::string> files;
    for (int s = 1; s <= kSenders; ++s) files.push_back(folder + "/" + std::to_string(s));
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kMessages; ++i) {
        char line[64];
        int length = snprintf(line, sizeof line, "09:05>%d wiadomość\r\n", i);
        int fd = open(files[size_t(i % kSenders)].c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return 0;
        if (write(fd, line, size_t(length)) != length) length = 0;
        close(fd);
    }
    return kMessages / std::chrono::duration<double>(Clock::now() - start).count();
}

std::string FloodRun(int contacts) {
    Session session(contacts, FlagaDzwiekDostepnosci | FlagaDzwiekWiadomosci, std::min(contacts, kListRows));
    if (!session.error.empty()) return "error " + session.error;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < kMessages; ++i) {
        std::vector<uint8_t> payload;
        PutLe32(payload, static_cast<uint32_t>(i % kSenders + 1));  // sender
        PutLe32(payload, 1);                                         // sequence
        PutLe32(payload, 0);                                         // time
        PutLe32(payload, 8);                                         // class
        std::string text = std::to_string(i) + " wiadomosc";
        payload.insert(payload.end(), text.begin(), text.end());
        payload.push_back(0);
        AppendPacket(bytes, 0x0A, payload);
    }
    Clock::time_point start = Clock::now();
    if (!session.server.sendRaw(session.connection, bytes)) return "error send";
    Clock::time_point limit = start + 120s;
    while (Delivered.load() < kMessages && Clock::now() < limit) usleep(100);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (Delivered.load() < kMessages) return "error only " + std::to_string(Delivered.load()) + " delivered";
    double rate = kMessages / seconds;
    bool inOrder = ArchivedInOrder(session.appData + "/Mobiczat");
    double floor = FloorRate(session.appData + "/floor");
    return Result({{"msgs_per_s", rate}, {"floor_msgs_per_s", floor}, {"in_order", inOrder ? 1.0 : 0.0}});
}

std::string StartUpRun(int contacts) {
    constexpr int32_t kFlags = FlagaDzwiekDostepnosci | FlagaDzwiekWiadomosci;  // no automatic connection
    std::string appData = PrepareData(contacts, kFlags);
    std::vector<std::u16string> first = Names(1, std::min(contacts, kListRows));
    std::mutex mu;
    std::condition_variable cv;
    Clock::time_point about{}, pressed{}, listed{};
    bool aboutSeen = false, listSeen = false;
    platform::headless::OnFrame([&](const platform::Screen& screen) {
        std::lock_guard<std::mutex> lk(mu);
        if (!aboutSeen && Row(screen, 0).find(u"O programie") != std::u16string::npos) {
            about = Clock::now();
            aboutSeen = true;
            platform::headless::PressSoftKey(1);  // as soon as it is seen
            pressed = Clock::now();
        } else if (aboutSeen && !listSeen && ShowsRows(screen, first)) {
            listed = Clock::now();
            listSeen = true;
            cv.notify_all();
        }
    });
    platform::headless::Options options;
    options.appDataFolder = appData;
    Clock::time_point start = Clock::now();
    if (!platform::headless::Start(WinMain, &ZasobyMobiczata, options)) return "error the program did not start";
    std::unique_lock<std::mutex> lk(mu);
    bool done = cv.wait_for(lk, 20s, [&] { return listSeen; });
    lk.unlock();
    platform::headless::OnFrame({});  // the hook refers to this function's variables
    if (!done) return std::string("error ") + (aboutSeen ? "the list was not drawn" : "no About window");
    double total = Ms(about - start) + Ms(listed - pressed);
    return Result({{"ms", total}, {"about_ms", Ms(about - start)}, {"list_ms", Ms(listed - pressed)}});
}

// An archive of about kilobytes kB: numbered lines of 10 to 150 characters, as the archive
// writes them (time, direction, text, CR LF).
std::string ArchiveText(int kilobytes) {
    static const char* const kWords[] = {"no", "to", "jutro", "spotkanie", "o", "dziesiatej", "przy", "kawie",
                                         "dobrze", "a", "co", "z", "projektem", "wyslalem", "poprawki", "wczoraj"};
    std::string text;
    unsigned seed = 12345;
    for (int n = 0; text.size() < size_t(kilobytes) * 1000; ++n) {
        char head[32];
        snprintf(head, sizeof head, "%02d:%02d%cwiadomosc %06d", 8 + n / 600 % 12, n % 60, n % 3 ? '>' : '<', n);
        std::string line = head;
        seed = seed * 1103515245 + 12345;
        size_t length = 10 + (seed >> 16) % 141;
        for (int w = 0; line.size() < length; ++w) line += std::string(" ") + kWords[(seed >> 8 ^ unsigned(w)) % 16];
        text += line + "\r\n";
    }
    return text;
}

std::string ArchiveScrollRun(int kilobytes) {
    constexpr int32_t kFlags = FlagaDzwiekDostepnosci | FlagaDzwiekWiadomosci;  // no automatic connection
    constexpr int kPresses = 40;
    std::string appData = PrepareData(10, kFlags);
    namespace headless = platform::headless;
    headless::Options options;
    options.appDataFolder = appData;
    if (!headless::Start(WinMain, &ZasobyMobiczata, options)) return "error the program did not start";
    if (!headless::WaitFor([] { return headless::TopWindowTitle() == u"O programie"; }, 10000)) return "error no About";
    headless::PressSoftKey(1);
    if (!headless::WaitFor([] { return headless::SoftKeyLabel(2) == u"Menu"; }, 10000)) return "error no list";
    // The list selects its first row by itself; the archive goes to the contact selected.
    headless::WaitForIdle(10000);
    if (WybranyKontakt.load() == 0) {
        headless::PressKey(VK_DOWN);
        headless::WaitForIdle(10000);
    }
    if (WybranyKontakt.load() == 0) return "error no contact selected";
    std::string folder = appData + "/Mobiczat/Archiwum/" + std::to_string(WybranyKontakt.load());
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/2026-05-05 9.05", std::ios::binary) << ArchiveText(kilobytes);
    if (!headless::ChooseMenu({u"Kontakty", u"Archiwum"})) return "error no archive command";
    if (!headless::WaitFor([] { return headless::SoftKeyLabel(2) == u"OK"; }, 10000))
        return "error no archive list: " + Narrow(headless::ScreenText());

    // The frames' content rows; a press waits for the first frame after it whose rows satisfy
    // its check (given the rows shown before it).
    using Check = std::function<bool(const std::u16string& rows, const std::u16string& before)>;
    std::mutex mu;
    std::condition_variable cv;
    std::u16string shown, before;
    Check awaited;
    Clock::time_point seen{};
    headless::OnFrame([&](const platform::Screen& screen) {
        std::u16string rows;
        for (int r = 1; r < platform::kScreenRows - 1; ++r) rows += Row(screen, r);
        std::lock_guard<std::mutex> lk(mu);
        shown = rows;
        if (awaited && awaited(rows, before)) {
            seen = Clock::now();
            awaited = nullptr;
            cv.notify_all();
        }
    });
    auto press = [&](const std::function<void()>& key, Check check) -> std::optional<double> {
        std::unique_lock<std::mutex> lk(mu);
        before = shown;
        awaited = std::move(check);
        Clock::time_point start = Clock::now();
        lk.unlock();
        key();
        lk.lock();
        if (!cv.wait_for(lk, 10s, [&] { return !awaited; })) return std::nullopt;
        return Ms(seen - start);
    };
    std::optional<double> open = press([] { headless::PressSoftKey(2); },
                                       [](const std::u16string& rows, const std::u16string&) {
                                           return rows.find(u"wiadomosc") != std::u16string::npos;
                                       });
    std::vector<double> scrolls;
    for (int i = 0; open && i < kPresses; ++i) {
        headless::WaitForIdle(10000);
        std::optional<double> ms = press([] { headless::PressKey(VK_UP); },
                                         [](const std::u16string& rows, const std::u16string& was) { return rows != was; });
        if (!ms) break;
        scrolls.push_back(*ms);
    }
    headless::OnFrame({});  // the hook refers to this function's variables
    if (!open) return "error the archive was not shown: " + Narrow(headless::ScreenText());
    if (int(scrolls.size()) < kPresses) return "error the view did not move: " + Narrow(headless::ScreenText());
    std::sort(scrolls.begin(), scrolls.end());
    return Result({{"ms", scrolls[scrolls.size() / 2]}, {"open_ms", *open}, {"scroll_max_ms", scrolls.back()}});
}

// ---- The benchmarks: three runs of a scenario, each in a process of its own ----

std::string RunChild(const std::string& scenario, int argument) {
    // popen's shell would be /proc/self/exe there: the path is read here.
    std::error_code ec;
    std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    std::string command = "'" + self + "' --end-to-end " + scenario + " " + std::to_string(argument);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "error popen";
    std::string answer;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) answer += buffer;
    pclose(pipe);
    size_t at = answer.rfind("ok ");
    if (at == std::string::npos) at = answer.rfind("error");
    return at == std::string::npos ? "error no answer: " + answer : answer.substr(at);
}

void Repeat(benchmark::State& state, const std::string& scenario) {
    constexpr int kRuns = 3;
    int argument = int(state.range(0));
    std::map<std::string, std::vector<double>> figures;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            std::string answer = RunChild(scenario, argument);
            if (answer.rfind("ok ", 0) != 0) {
                state.SkipWithError(answer.c_str());
                return;
            }
            std::istringstream in(answer.substr(3));
            for (std::string pair; in >> pair;) {
                size_t eq = pair.find('=');
                if (eq != std::string::npos) figures[pair.substr(0, eq)].push_back(std::stod(pair.substr(eq + 1)));
            }
        }
        std::vector<double>& main = figures.count("ms") ? figures["ms"] : figures["msgs_per_s"];
        std::vector<double> sorted = main;
        std::sort(sorted.begin(), sorted.end());
        state.SetIterationTime(sorted.empty() ? 0 : (figures.count("ms") ? sorted[1] / 1000 : kMessages / sorted[1]));
    }
    for (auto& [name, values] : figures) {
        std::sort(values.begin(), values.end());
        if (values.empty()) continue;
        state.counters[name + "_min"] = values.front();
        state.counters[name + "_med"] = values[values.size() / 2];
        state.counters[name + "_max"] = values.back();
    }
    if (figures.count("msgs_per_s") && figures.count("floor_msgs_per_s")) {
        state.counters["floor_ratio_med"] = figures["floor_msgs_per_s"][1] / figures["msgs_per_s"][1];
    }
}

void LoginBurst(benchmark::State& state) {
    Repeat(state, "burst");
}
void StatusNotices(benchmark::State& state) {
    Repeat(state, "notices");
}
void WindowStatusNotices(benchmark::State& state) {
    Repeat(state, "window-notices");
}
void MessageFlood(benchmark::State& state) {
    Repeat(state, "flood");
}
void StartUp(benchmark::State& state) {
    Repeat(state, "start");
}
void ArchiveScroll(benchmark::State& state) {
    Repeat(state, "archive");
}

BENCHMARK(LoginBurst)->ArgName("records")->Arg(kBurst)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StatusNotices)
    ->ArgName("notices")
    ->Arg(kBurst)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(WindowStatusNotices)
    ->ArgName("notices")
    ->Arg(kBurst)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(MessageFlood)
    ->ArgName("contacts")
    ->Arg(10)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(StartUp)->ArgName("contacts")->Arg(10)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(ArchiveScroll)->ArgName("kB")->Arg(40)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

// The window's run: a virtual display of its own, and the window front end as the mirror.
std::string WindowStatusRun(std::unique_ptr<harness::Desktop>& desktop) {
    for (const char* tool : {"Xvfb", "xwininfo"})
        if (!harness::HaveProgram(tool)) return std::string("error ") + tool + " is not installed";
    desktop = std::make_unique<harness::Desktop>();
    if (!desktop->Start()) return "error Xvfb did not start";
    setenv("DISPLAY", desktop->Display().c_str(), 1);
    static std::string why = "";
    static bool opened = false;
    Mirror = [] {
        auto window = platform::window::CreateFrontEnd(&why);
        opened = window != nullptr;
        return window;
    };
    std::string result = StatusRun(false);
    return opened ? result : "error no window: " + why;
}

int EndToEndScenario(const std::string& scenario, int argument) {
    std::unique_ptr<harness::Desktop> desktop;
    std::string result = scenario == "window-notices" ? WindowStatusRun(desktop)
                         : scenario == "burst"     ? StatusRun(true)
                         : scenario == "notices" ? StatusRun(false)
                         : scenario == "flood"   ? FloodRun(argument)
                         : scenario == "start"   ? StartUpRun(argument)
                         : scenario == "archive" ? ArchiveScrollRun(argument)
                                                 : "error unknown scenario";
    printf("%s\n", result.c_str());
    fflush(stdout);
    desktop.reset();  // the window's display goes once the figure is out
    std::error_code ignored;
    if (!AppData.empty()) std::filesystem::remove_all(AppData, ignored);
    _exit(0);  // the program's threads are left running; nothing of theirs needs to end
}
