// The terminal session of a run: the check that there is a terminal at all, the signals
// that end the program, and putting the terminal back in order on every way out.
//
// A signal handler may do very little, so the handlers only write one byte into a pipe;
// a thread of the session reads it and asks the program to close, as the exit command
// would. The crash path cannot wait for anyone: it writes the remembered bytes that leave
// ncurses' screen modes, puts the terminal's remembered line settings back, and lets the
// signal take its usual course (the earlier handler, or the default action).
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/terminal.h"

namespace platform::terminal {

namespace {

constexpr std::array<int, 3> kCloseSignals = {SIGTERM, SIGHUP, SIGINT};
constexpr std::array<int, 6> kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
constexpr int kSignalLimit = 65;

// State read by the signal handlers: written before they are installed, or atomically.
struct termios savedModes;
std::atomic<bool> haveSavedModes{false};
char restoreBytes[256];
std::atomic<size_t> restoreLength{0};
int wakePipe[2] = {-1, -1};
std::atomic<int> closeSignals{0};
struct sigaction previous[kSignalLimit];
bool installed[kSignalLimit];

sigset_t previousMask;
std::thread watcher;
std::function<void()> onClose;

void WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        length -= static_cast<size_t>(n);
    }
}

// Async-signal-safe: write and tcsetattr only.
void RestoreTerminalNow() {
    size_t length = restoreLength.load();
    if (length > 0) WriteAll(STDOUT_FILENO, restoreBytes, length);
    WriteAll(STDOUT_FILENO, "\r\n", 2);
    if (haveSavedModes.load()) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
}

void TakeUsualCourse(int sig) {
    sigaction(sig, &previous[sig], nullptr);
    installed[sig] = false;
    // The signal is blocked while its handler runs: raised again, it is delivered to the
    // earlier handler (or kills) as soon as this one returns. A fault raised by the
    // program's own code happens again on return, with the same result.
    raise(sig);
}

void OnCrashSignal(int sig) {
    int saved = errno;
    RestoreTerminalNow();
    TakeUsualCourse(sig);
    errno = saved;
}

void OnCloseSignal(int sig) {
    int saved = errno;
    if (closeSignals.fetch_add(1) == 0) {
        char byte = 'c';
        if (write(wakePipe[1], &byte, 1) < 0) {
            // The pipe cannot take it: nothing will close the program, so end it now.
            RestoreTerminalNow();
            TakeUsualCourse(sig);
        }
    } else {
        // Asked a second time: the program did not close, end it now.
        RestoreTerminalNow();
        TakeUsualCourse(sig);
    }
    errno = saved;
}

void Install(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0) return;
    // A signal the program was started to ignore (nohup) stays ignored.
    if (old.sa_handler == SIG_IGN) return;
    previous[sig] = old;
    if (sigaction(sig, &action, nullptr) == 0) installed[sig] = true;
}

void WatchForClose() {
    for (;;) {
        char byte = 0;
        ssize_t n = read(wakePipe[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || byte != 'c') return;
        if (onClose) onClose();
    }
}

sigset_t TerminalSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGWINCH);
    sigaddset(&set, SIGTSTP);
    return set;
}

}  // namespace

bool HaveTerminal() {
    return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

void SayOnStandardError(const std::string& utf8Line) {
    // The character set of the locale the environment names, which the terminal shows, even
    // when the process keeps another (the window client keeps "C").
    locale_t named = newlocale(LC_CTYPE_MASK, "", locale_t(0));
    const char* codeset = named ? nl_langinfo_l(CODESET, named) : nl_langinfo(CODESET);
    std::string line = TextForTerminal(utf8Line, GlyphsForTerminal(codeset, nullptr)) + "\n";
    if (named) freelocale(named);
    WriteAll(STDERR_FILENO, line.data(), line.size());
}

bool RequireTerminal() {
    if (HaveTerminal()) return true;
    SayOnStandardError(
        "Mobiczat: potrzebny jest terminal (standardowe wejście i wyjście programu "
        "muszą być terminalem).");
    return false;
}

void BeginSession(std::function<void()> closeRequest) {
    onClose = std::move(closeRequest);
    if (tcgetattr(STDIN_FILENO, &savedModes) == 0) haveSavedModes = true;
    closeSignals = 0;
    if (pipe2(wakePipe, O_CLOEXEC) != 0) wakePipe[0] = wakePipe[1] = -1;
    // The signals that ncurses answers go to the front end's thread alone; the threads
    // started from here on inherit the block.
    sigset_t block = TerminalSignals();
    pthread_sigmask(SIG_BLOCK, &block, &previousMask);
    if (wakePipe[0] >= 0) watcher = std::thread(WatchForClose);
    for (int sig : kCloseSignals) Install(sig, OnCloseSignal);
    for (int sig : kCrashSignals) Install(sig, OnCrashSignal);
}

void EndSession() {
    for (int sig = 1; sig < kSignalLimit; ++sig) {
        if (installed[sig]) sigaction(sig, &previous[sig], nullptr);
        installed[sig] = false;
    }
    if (watcher.joinable()) {
        char byte = 'q';
        WriteAll(wakePipe[1], &byte, 1);
        watcher.join();
    }
    for (int& fd : wakePipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    restoreLength = 0;
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    onClose = nullptr;
}

void SetRestoreSequence(const std::string& bytes) {
    restoreLength = 0;
    size_t length = std::min(bytes.size(), sizeof restoreBytes);
    std::memcpy(restoreBytes, bytes.data(), length);
    restoreLength = length;
}

sigset_t TerminalSignalsWaitMask() {
    sigset_t set = TerminalSignals(), mask;
    pthread_sigmask(SIG_BLOCK, &set, &mask);
    sigdelset(&mask, SIGWINCH);
    sigdelset(&mask, SIGTSTP);
    return mask;
}

}  // namespace platform::terminal
