// mobiczat-server: the project's Gadu-Gadu server and version-check web service as a program.
// Accounts come from a file (format in accounts_file.h and README.md); what happens is logged
// on standard error; SIGINT and SIGTERM end it cleanly; SIGHUP reads the accounts file again.
// It raises its descriptor limit at the start, serves its metrics when asked (--metrics), and
// answers a second run of itself on its control socket: --backup copies the store while it
// serves, --check-accounts compares an accounts file with the accounts it holds.
#include "accounts_file.h"
#include "control_socket.h"
#include "gg_server.h"
#include "metrics.h"
#include "operator_commands.h"
#include "tcp_service.h"
#include "web_server.h"

#include <pthread.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

constexpr const char* kUsage =
    "usage: mobiczat-server --accounts FILE [options]\n"
    "       mobiczat-server --store FILE --backup DEST\n"
    "       mobiczat-server --check-accounts FILE [--store FILE]\n"
    "       mobiczat-server --help | --version\n"
    "  --accounts FILE        accounts (one per line, see mobiczat-server(8))\n"
    "  --store FILE           the SQLite store of accounts and waiting messages\n"
    "                         (default: beside the accounts file, its name ending .db)\n"
    "  --gg ADDRESS:PORT      Gadu-Gadu side (default 127.0.0.1:8074; port 0 = any free port)\n"
    "  --web ADDRESS:PORT     version-check web side (default 127.0.0.1:8075)\n"
    "  --version-reply TEXT   body of the version-check answer (default *OK)\n"
    "  --advertise            answer the version check with the built-in advertisement\n"
    "  --old-notices          report status changes in the old form (packet type 2)\n"
    "  --no-disconnect-ack    keep a connection open when its user goes not available\n"
    "  --idle SECONDS         close connections silent this long (default 300)\n"
    "  --max-packet BYTES     largest payload accepted (default 65535)\n"
    "  --list-part BYTES      text bytes per part of a stored contact list (default 2048)\n"
    "  --metrics ADDRESS:PORT serve Prometheus metrics at /metrics there (default: off)\n"
    "  --backup DEST          copy the store of the server running on it to DEST, and end\n"
    "  --check-accounts FILE  say what a reload of FILE would change, and end\n"
    "Signals: SIGTERM and SIGINT stop it cleanly, SIGHUP reloads the accounts file.\n"
    "See mobiczat-server(8).\n";

// The log: lines are stamped and appended to a buffer by whichever thread logs, and a thread of
// its own writes the buffer to standard error, one write for all that gathered meanwhile (it
// looks every 50 ms, or at once when 64 kB wait). So logging never waits for the terminal or a
// slow disk and wakes no thread per line: a busy loop costs one append per line. The stamp is
// formatted once per second. Until the server is ready, every line goes out at once.
class LogWriter {
public:
    LogWriter() : thread_([this] { run(); }) {}
    ~LogWriter() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    void line(const std::string& text) {
        // One call is one line of the log whatever it holds: texts from peers come escaped
        // (logText), and a control byte that slipped by anyway is escaped here.
        bool controls = std::any_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        });
        if (controls) return line(ggserver::logText(text, text.size()));
        std::time_t now = std::time(nullptr);
        std::lock_guard lock(mutex_);  // also keeps the time zone set-up to one thread at a time
        if (now != stampTime_) {
            std::tm local{};
            ::localtime_r(&now, &local);
            char stamp[32];
            std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
            stamp_ = stamp;
            stampTime_ = now;
        }
        pending_ += stamp_;
        pending_ += text;
        pending_ += '\n';
        // The writer looks every kPause by itself; a full buffer, or a line of the start and
        // end, wakes it at once.
        if (pending_.size() >= kWakeAt || soon_) wake_.notify_one();
    }
    // Waits until everything logged so far is written.
    void flush() {
        std::unique_lock lock(mutex_);
        soon_ = true;  // and every line after it goes out at once: the server is ending
        wake_.notify_one();
        written_.wait(lock, [&] { return pending_.empty() && !writing_; });
    }
    // From now on lines may wait up to kPause: the server is serving.
    void relaxed() {
        std::lock_guard lock(mutex_);
        soon_ = false;
    }

private:
    static constexpr std::size_t kWakeAt = 64 * 1024;
    static constexpr auto kPause = std::chrono::milliseconds(50);

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait_for(lock, kPause,
                           [&] { return stopping_ || pending_.size() >= kWakeAt || (soon_ && !pending_.empty()); });
            if (pending_.empty() && !stopping_) continue;
            if (pending_.empty() && stopping_) return;
            std::string out;
            out.swap(pending_);
            writing_ = true;
            lock.unlock();
            for (std::size_t done = 0; done < out.size();) {
                ssize_t n = ::write(2, out.data() + done, out.size() - done);
                if (n <= 0) {
                    if (n < 0 && errno == EINTR) continue;
                    break;  // standard error is gone: the lines are dropped, the server goes on
                }
                done += static_cast<std::size_t>(n);
            }
            lock.lock();
            writing_ = false;
            written_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::string pending_;
    std::string stamp_;
    std::time_t stampTime_ = 0;
    bool writing_ = false;
    bool stopping_ = false;
    bool soon_ = true;
    std::thread thread_;
};

LogWriter* logWriter = nullptr;

void logLine(const std::string& line) {
    logWriter->line(line);
}

struct Options {
    std::string accountsFile;
    std::string storeFile;
    ggserver::net::Endpoint gg{"127.0.0.1", 8074};
    ggserver::net::Endpoint web{"127.0.0.1", 8075};
    std::string versionReply = "*OK";
    bool advertise = false;
    std::optional<ggserver::net::Endpoint> metrics;
    std::string backupTo;       // --backup: a command, not a server
    std::string accountsToCheck;  // --check-accounts: a command too
    ggserver::Config config;
};

// "dir/accounts.txt" -> "dir/accounts.db": the store lives beside the file that declares the
// accounts.
std::string defaultStore(const std::string& accountsFile) {
    std::string base = accountsFile;
    auto slash = base.rfind('/');
    auto dot = base.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) base.resize(dot);
    return base + ".db";
}

unsigned long parseCount(const std::string& option, const std::string& text) {
    std::size_t used = 0;
    unsigned long v = 0;
    try {
        v = std::stoul(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || text.empty() || text[0] == '-')
        throw std::invalid_argument(option + " expects a number, got \"" + text + "\"");
    return v;
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--accounts")
            o.accountsFile = value();
        else if (arg == "--store")
            o.storeFile = value();
        else if (arg == "--gg")
            o.gg = ggserver::net::parseEndpoint(value());
        else if (arg == "--web")
            o.web = ggserver::net::parseEndpoint(value());
        else if (arg == "--version-reply")
            o.versionReply = value();
        else if (arg == "--advertise")
            o.advertise = true;
        else if (arg == "--old-notices")
            o.config.oldFormNotices = true;
        else if (arg == "--no-disconnect-ack")
            o.config.disconnectAck = false;
        else if (arg == "--idle")
            o.config.idleTimeout = std::chrono::seconds(parseCount(arg, value()));
        else if (arg == "--max-packet")
            o.config.maxPacketLength = parseCount(arg, value());
        else if (arg == "--list-part")
            o.config.contactListPartSize = std::max(1ul, parseCount(arg, value()));
        else if (arg == "--metrics")
            o.metrics = ggserver::net::parseEndpoint(value());
        else if (arg == "--backup")
            o.backupTo = value();
        else if (arg == "--check-accounts")
            o.accountsToCheck = value();
        else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else if (arg == "--version") {
            std::cout << "mobiczat-server " MOBICZAT_VERSION "\n";
            std::exit(0);
        } else {
            throw std::invalid_argument("unknown option " + arg);
        }
    }
    if (!o.backupTo.empty() && !o.accountsToCheck.empty())
        throw std::invalid_argument("--backup and --check-accounts are two commands: one at a time");
    if (!o.accountsToCheck.empty()) {
        if (o.storeFile.empty()) o.storeFile = defaultStore(o.accountsToCheck);
        return o;
    }
    if (!o.backupTo.empty() && o.storeFile.empty() && o.accountsFile.empty())
        throw std::invalid_argument("--backup needs the store: --store FILE (or the server's --accounts FILE)");
    if (o.accountsFile.empty() && o.backupTo.empty()) throw std::invalid_argument("--accounts FILE is required");
    if (o.storeFile.empty()) o.storeFile = defaultStore(o.accountsFile);
    return o;
}

// SIGHUP: the accounts file again. A faulty file, or one without any account, changes nothing
// (the log names its fault); otherwise the store takes the new set, as at a start. Connections stay; an account that is
// gone can no longer log in.
void reloadAccounts(ggserver::Server& server, const std::string& accountsFile) {
    std::vector<ggserver::Account> accounts;
    try {
        accounts = ggserver::loadAccounts(accountsFile);
    } catch (const std::exception& e) {
        logLine(std::string("SIGHUP: accounts not reloaded, keeping the old ones: ") + e.what());
        return;
    }
    // A file caught empty (being rewritten, say) would lock everybody out and count every
    // login meanwhile as a wrong password.
    if (accounts.empty()) {
        logLine("SIGHUP: accounts not reloaded, keeping the old ones: no account in the file");
        return;
    }
    std::size_t count = accounts.size();
    try {
        server.replaceAccounts(std::move(accounts));
    } catch (const std::exception& e) {
        logLine(std::string("SIGHUP: the store did not take the accounts: ") + e.what());
        return;
    }
    logLine("SIGHUP: accounts reloaded from " + accountsFile + ", " + std::to_string(count) + " accounts");
}

}  // namespace

int main(int argc, char** argv) {
    auto started = std::chrono::steady_clock::now();
    Options options;
    std::vector<ggserver::Account> accounts;
    try {
        options = parseOptions(argc, argv);
        if (!options.accountsToCheck.empty())
            return ggserver::runCheckAccountsCommand(options.accountsToCheck, options.storeFile);
        if (!options.backupTo.empty()) return ggserver::runBackupCommand(options.storeFile, options.backupTo);
        accounts = ggserver::loadAccounts(options.accountsFile);
    } catch (const std::exception& e) {
        std::cerr << "mobiczat-server: " << e.what() << "\n" << kUsage;
        return 2;
    }

    // Every thread started from here on inherits the blocked signals; main takes them with
    // sigwait, so a signal never interrupts a server thread.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    LogWriter writer;  // after the mask: its thread takes no signal; outlives the servers below
    logWriter = &writer;

    // Every connection is a descriptor: the limit the system grants is taken whole.
    auto limit = ggserver::net::raiseDescriptorLimit();
    logLine("descriptors: at most " + std::to_string(limit.after) + " open" +
            (limit.after != limit.before ? " (raised from " + std::to_string(limit.before) + ")" : ""));

    options.config.address = options.gg.address;
    options.config.port = options.gg.port;
    options.config.log = logLine;
    options.config.storePath = options.storeFile;
    std::unique_ptr<ggserver::Server> server;
    try {
        server = std::make_unique<ggserver::Server>(options.config);
        // The accounts file declares the accounts: the store takes exactly its set.
        for (const auto& a : accounts)
            logLine("account " + std::to_string(a.number) + (a.echo ? " (echo)" : "") +
                    (a.contactList.empty() ? "" : ", with a stored contact list"));
        std::size_t changed = server->replaceAccounts(std::move(accounts));
        logLine(changed ? std::to_string(changed) + " accounts written to the store"
                        : "the store's accounts are up to date");
    } catch (const std::exception& e) {
        logLine(std::string("cannot open the store: ") + e.what());
        return 1;
    }
    logLine("store " + options.storeFile);
    ggserver::Server& gg = *server;

    // For --backup and --check-accounts, which cannot open the store while it is held here.
    std::unique_ptr<ggserver::control::Listener> control;
    try {
        control = std::make_unique<ggserver::control::Listener>(
            ggserver::control::socketPath(options.storeFile),
            [&gg, &options](const std::string& command) {
                return ggserver::answerOperator(gg, options.storeFile, command, logLine);
            },
            logLine);
        logLine("control socket " + ggserver::control::socketPath(options.storeFile));
    } catch (const std::exception& e) {
        logLine(std::string("no control socket (--backup and --check-accounts cannot reach this server): ") +
                e.what());
    }

    ggserver::WebServer* webSide = nullptr;
    auto metricsText = [&gg, &webSide, started] {
        return ggserver::processMetricsText(started) + gg.metricsText() + webSide->metricsText();
    };
    // The metrics have an address of their own, unless it is the version check's (port 0 is
    // a free port each time, never the same).
    bool metricsOnWeb = options.metrics && options.metrics->address == options.web.address &&
                        options.metrics->port == options.web.port && options.web.port != 0;
    ggserver::WebServer web({.address = options.web.address,
                             .port = options.web.port,
                             .versionReply = options.versionReply,
                             .log = logLine,
                             .metrics = metricsOnWeb ? std::function<std::string()>(metricsText) : nullptr});
    webSide = &web;
    std::unique_ptr<ggserver::WebServer> metrics;
    if (options.metrics && !metricsOnWeb)
        metrics = std::make_unique<ggserver::WebServer>(ggserver::WebConfig{.address = options.metrics->address,
                                                                            .port = options.metrics->port,
                                                                            .log = logLine,
                                                                            .maxConnections = 16,
                                                                            .maxPerAddress = 4,
                                                                            .versionCheck = false,
                                                                            .metrics = metricsText});
    try {
        gg.start();
        web.start();
        if (metrics) metrics->start();
    } catch (const std::exception& e) {
        logLine(std::string("cannot start: ") + e.what());
        return 1;
    }
    if (options.advertise) web.setVersionReply(web.advertisementReply());
    logLine("ready");
    writer.relaxed();

    int received = 0;
    while (sigwait(&signals, &received) == 0 && received == SIGHUP) reloadAccounts(gg, options.accountsFile);
    writer.flush();
    logLine(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
    control.reset();
    if (metrics) metrics->stop();
    web.stop();
    gg.stop();
    logLine("stopped");
    return 0;
}
