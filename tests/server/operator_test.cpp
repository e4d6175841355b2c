// mobiczat-server as its operators run it: the man page's backup recipe run word for word
// while clients send messages (the copy holds every message acknowledged as kept before it
// began) and the copy restored; the accounts check before a reload; the descriptor limit
// raised at the start; the metrics scraped during the same load, adding up, and read by
// Prometheus's Python client.
#include "program_fixture.h"
#include "raw_client.h"
#include "support/wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#ifdef MOBICZAT_SERVER_BIN

namespace rawgg {
namespace {

constexpr std::uint32_t kOnline = 1100;    // logged in and reading: messages to it are delivered
constexpr std::uint32_t kFirstAway = 2000;  // accounts that never log in: messages are kept
constexpr int kAway = 25;
constexpr std::uint32_t kNobody = 9000;  // no account: refused
constexpr int kSenders = 4;

std::string password(std::uint32_t number) {
    return "haslo" + std::to_string(number);
}

std::string loadAccounts() {
    std::string text;
    for (std::uint32_t n = 1; n <= kSenders; ++n) text += std::to_string(1000 + n) + ";" + password(1000 + n) + ";;;;\n";
    text += std::to_string(kOnline) + ";" + password(kOnline) + ";;;;\n";
    for (int i = 0; i < kAway; ++i)
        text += std::to_string(kFirstAway + i) + ";" + password(kFirstAway + i) + ";;;;\n";
    return text;
}

// Clients of the program sending messages as fast as their acknowledgements come: to a user
// who is logged in, to users who are away (until their mailboxes are full) and to numbers
// nobody has, round and round. Every acknowledgement is counted by its status; those of kept
// messages are remembered with the time they came.
class Load {
public:
    struct Kept {
        std::uint32_t sender, sequence;
        std::chrono::steady_clock::time_point at;
    };

    explicit Load(std::uint16_t port) : port_(port) {
        reader_ = std::thread([this] {
            RawClient online(port_);
            if (online.login(kOnline, password(kOnline)) != 3) ADD_FAILURE() << "the reader cannot log in";
            ready_ += 1;
            while (reading_) online.read(50ms);
        });
        for (int s = 0; s < kSenders; ++s) senders_.emplace_back([this, s] { send(1001 + s); });
    }
    ~Load() {
        stopSending();
        reading_ = false;
        if (reader_.joinable()) reader_.join();
    }

    // The senders stop, each once its last message was acknowledged; the reader stays logged
    // in (what is on its queue when it leaves goes back to the store).
    void stopSending() {
        stop_ = true;
        for (auto& t : senders_)
            if (t.joinable()) t.join();
    }
    std::uint64_t sent() const { return sent_; }
    std::uint64_t acked(std::uint32_t status) const { return acks_[status & 7]; }
    std::vector<Kept> keptBefore(std::chrono::steady_clock::time_point t) const {
        std::lock_guard lock(mutex_);
        std::vector<Kept> before;
        for (const auto& k : kept_)
            if (k.at < t) before.push_back(k);
        return before;
    }

private:
    void send(std::uint32_t me) {
        RawClient c(port_);
        if (c.login(me, password(me)) != 3) {
            ADD_FAILURE() << me << " cannot log in";
            return;
        }
        support::WaitUntil([this] { return ready_ > 0 || stop_; });  // the reader first
        for (std::uint32_t sequence = 1; !stop_; ++sequence) {
            std::uint32_t to = sequence % 4 == 0   ? kOnline
                               : sequence % 4 == 1 ? kNobody
                                                   : kFirstAway + (sequence / 4 * kSenders + me) % kAway;
            Bytes payload = le32(to);
            for (std::uint32_t v : {sequence, 4u}) {
                Bytes b = le32(v);
                payload.insert(payload.end(), b.begin(), b.end());
            }
            for (char ch : std::string("wiadomosc")) payload.push_back(static_cast<std::uint8_t>(ch));
            payload.push_back(0);
            c.send(11, payload);
            ++sent_;
            auto ack = c.readType(5, 5s);
            if (!ack || ack->payload.size() < 12) {
                ADD_FAILURE() << me << ": no acknowledgement of message " << sequence;
                return;
            }
            std::uint32_t status = readLe32(ack->payload, 0);
            ++acks_[status & 7];
            if (status == 3) {
                std::lock_guard lock(mutex_);
                kept_.push_back({me, sequence, std::chrono::steady_clock::now()});
            }
        }
    }

    std::uint16_t port_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> reading_{true};
    std::atomic<int> ready_{0};
    std::atomic<std::uint64_t> sent_{0};
    std::array<std::atomic<std::uint64_t>, 8> acks_{};
    mutable std::mutex mutex_;
    std::vector<Kept> kept_;
    std::thread reader_;
    std::vector<std::thread> senders_;
};

// The lines of the first example in the man page's section `section` that holds `holding`,
// as a shell reads them (roff's escapes undone).
std::string manRecipe(const std::string& section, const std::string& holding) {
    std::istringstream page(support::ReadWholeFile(MOBICZAT_TEST_SOURCE_DIR "/../man/mobiczat-server.8"));
    bool inSection = false, inExample = false;
    std::string example;
    for (std::string line; std::getline(page, line);) {
        if (line.rfind(".SH ", 0) == 0) inSection = line == ".SH " + section;
        if (!inSection) continue;
        if (line == ".nf") {
            inExample = true;
            example.clear();
        } else if (line == ".fi") {
            inExample = false;
            if (example.find(holding) != std::string::npos) return example;
        } else if (inExample) {
            for (std::size_t at; (at = line.find("\\(rs")) != std::string::npos;) line.replace(at, 4, "\\");
            for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
            example += line + "\n";
        }
    }
    ADD_FAILURE() << "no example holding " << holding << " in the man page's " << section;
    return {};
}

// `recipe` with the program and the service's paths in it replaced by this test's.
std::string forThisTest(std::string recipe, const std::map<std::string, std::string>& paths) {
    EXPECT_EQ(recipe.rfind("mobiczat-server ", 0), 0u) << recipe;
    recipe.replace(0, std::string("mobiczat-server").size(), MOBICZAT_SERVER_BIN);
    for (const auto& [from, to] : paths)
        for (std::size_t at = recipe.find(from); at != std::string::npos; at = recipe.find(from, at + to.size()))
            recipe.replace(at, from.size(), to);
    return recipe;
}

// (sender, sequence) of every message a store holds, or of the copy of one.
std::set<std::pair<std::uint32_t, std::uint32_t>> messagesIn(const std::string& path, std::string* check = nullptr) {
    std::set<std::pair<std::uint32_t, std::uint32_t>> all;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db);
        sqlite3_close(db);
        return all;
    }
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT sender, sequence FROM messages", -1, &s, nullptr) == SQLITE_OK)
        while (sqlite3_step(s) == SQLITE_ROW)
            all.emplace(static_cast<std::uint32_t>(sqlite3_column_int64(s, 0)),
                        static_cast<std::uint32_t>(sqlite3_column_int64(s, 1)));
    else
        ADD_FAILURE() << path << ": " << sqlite3_errmsg(db);
    sqlite3_finalize(s);
    if (check && sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK) {
        if (sqlite3_step(s) == SQLITE_ROW) *check = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return all;
}

TEST_F(Program, TheManPagesBackupCopiesTheStoreDuringLoadAndTheCopyRestores) {
    writeAccounts(loadAccounts());
    start();
    std::string copy = dir + "/backup/store.db";
    ASSERT_EQ(::mkdir((dir + "/backup").c_str(), 0700), 0);
    {
        Load load(ggPort);
        ASSERT_TRUE(support::WaitUntil([&] { return load.acked(3) >= 300; }, 20s)) << "kept: " << load.acked(3);
        auto began = std::chrono::steady_clock::now();
        auto keptBefore = load.keptBefore(began);
        Ran backup = run(forThisTest(manRecipe("BACKUP", "--backup"), {{"/var/lib/mobiczat-server/store.db", storePath},
                                                                        {"/backup/store.db", copy}}));
        std::uint64_t keptDuring = load.acked(3) - keptBefore.size();
        load.stopSending();
        ASSERT_EQ(backup.status, 0) << backup.out << backup.err << log;
        EXPECT_NE(backup.out.find("backup of " + storePath + " written to " + copy), std::string::npos) << backup.out;
        EXPECT_GT(keptDuring, 0u) << "no message was kept while the copy was made";

        std::string integrity;
        auto inCopy = messagesIn(copy, &integrity);
        EXPECT_EQ(integrity, "ok");
        std::size_t missing = 0;
        for (const auto& k : keptBefore) missing += !inCopy.count({k.sender, k.sequence});
        EXPECT_EQ(missing, 0u) << "of " << keptBefore.size() << " messages kept before the backup began";
        struct stat st {};
        ASSERT_EQ(::stat(copy.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    ASSERT_TRUE(readLogUntil("backup: a copy of the store")) << log;
    // Nothing of the copy is left beside the store or the destination.
    std::string beside = run("ls -a '" + dir + "'").out;
    EXPECT_EQ(beside.find(".backup"), std::string::npos) << beside;
    EXPECT_EQ(run("ls -a '" + dir + "/backup'").out, ".\n..\nstore.db\n");

    // Restored as the man page says: stopped, the copy in the store's place, started.
    std::uint32_t recipient = kFirstAway + 1;
    std::size_t forRecipient = 0;
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM messages WHERE recipient = ?1", -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, recipient);
        if (sqlite3_step(s) == SQLITE_ROW) forRecipient = static_cast<std::size_t>(sqlite3_column_int64(s, 0));
        sqlite3_finalize(s);
        sqlite3_close(db);
    }
    ASSERT_GT(forRecipient, 0u);
    ::kill(pid, SIGTERM);
    ASSERT_EQ(waitExit(10s), 0) << log;
    ASSERT_EQ(run("cp '" + copy + "' '" + storePath + "' && rm -f '" + storePath + "-wal'").status, 0);
    start();
    RawClient c(ggPort);
    ASSERT_EQ(c.login(recipient, password(recipient)), 3u);
    std::size_t handed = 0;
    while (handed < forRecipient && c.readType(10, 5s)) ++handed;
    EXPECT_EQ(handed, forRecipient) << "messages handed over from the restored copy";
    EXPECT_TRUE(readLogUntil("(" + std::to_string(recipient) + "): " + std::to_string(forRecipient) +
                             " waiting messages handed over"))
        << log;
}

TEST_F(Program, TheAccountsCheckSaysWhatAReloadWouldChangeAndNamesAFaultyLine) {
    writeAccounts("1001;tajne-haslo;Ala;Alicja;Kraków;1990\n1002;haslo;Ola;;;\ncontact;1001;Ola;1002\n");
    start();
    std::string edited = dir + "/edited.txt";
    std::ofstream(edited) << "1001;inne-haslo;Ala;Alicja;Kraków;1990\n1003;nowe;Ela;;;\ncontact;1001;Ela;1003\n";
    std::string check =
        forThisTest(manRecipe("ACCOUNTS FILE", "--check-accounts"),
                    {{"/etc/mobiczat-server/accounts.txt", edited}, {"/var/lib/mobiczat-server/store.db", storePath}});
    for (int round = 0; round < 2; ++round) {
        // First against the running server, then, once it is stopped, against its store.
        std::string against = round == 0 ? "compared with the server running on " + storePath
                                         : "compared with the store " + storePath + " (no server runs on it)";
        Ran r = run(check);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, edited + ": 2 accounts, no fault\n" + against +
                             ":\n"
                             "  added 1003\n"
                             "  removed 1002\n"
                             "  changed 1001 (password, stored contact list)\n"
                             "1 added, 1 removed, 1 changed\n")
            << r.err;
        Ran same = run(std::string(MOBICZAT_SERVER_BIN) + " --check-accounts '" + accountsPath + "'");
        EXPECT_EQ(same.status, 0) << same.err;
        EXPECT_NE(same.out.find("\nno change\n"), std::string::npos) << same.out;
        if (round == 0) {
            ::kill(pid, SIGTERM);
            ASSERT_EQ(waitExit(), 0) << log;
        }
    }
    EXPECT_EQ(log.find("inne-haslo"), std::string::npos) << "a password reached the server's log";

    std::ofstream(edited) << "1001;tajne-haslo;Ala;;;\n\n1004;;Bez hasla;;;\n";
    Ran faulty = run(check);
    EXPECT_EQ(faulty.status, 2);
    EXPECT_NE(faulty.err.find(edited + ": line 3: empty password"), std::string::npos) << faulty.err;
    EXPECT_EQ(faulty.out, edited + ": faulty, a reload would change nothing\n");
}

TEST_F(Program, RaisesItsDescriptorLimitToTheHardOneAndSizesTheWebTableByIt) {
    start({}, std::make_pair(rlim_t{512}, rlim_t{2048}));
    EXPECT_NE(log.find("descriptors: at most 2048 open (raised from 512)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("(at most 512 connections at once, 16 from one address)"), std::string::npos) << log;
}

// The samples of an exposition text, by name and labels as written ("name{labels}").
std::map<std::string, double> samples(const std::string& text) {
    std::map<std::string, double> all;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        auto space = line.rfind(' ');
        all[line.substr(0, space)] = std::stod(line.substr(space + 1));
    }
    return all;
}

// GET /metrics on the port; the body, or empty (and a test failure) when it fails.
std::string scrape(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
        std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/plain\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1) break;
            char buffer[4096];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    auto body = answer.find("\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.0 200 OK\r\n") && body != std::string::npos) << answer;
    return body == std::string::npos ? std::string() : answer.substr(body + 4);
}

TEST_F(Program, MetricsScrapedDuringLoadAddUpAndPrometheusReadsThem) {
    writeAccounts(loadAccounts());
    start({"--metrics", "127.0.0.1:0"});
    auto metricsPort = portAfter("metrics listening on 127.0.0.1:");
    ASSERT_NE(metricsPort, 0) << log;
    std::string last;
    std::uint64_t sent = 0;
    std::array<std::uint64_t, 5> acked{};  // by status: 2 delivered, 3 kept, 4 and 1 refused
    {
        Load load(ggPort);
        // Scraped while the messages come: every figure only grows, and no message is counted
        // twice.
        std::map<std::string, double> before;
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(support::WaitUntil([&] { return load.sent() >= 300u * (i + 1); }, 20s));
            auto now = samples(scrape(metricsPort));
            double outcomes = now["mobiczat_messages_delivered_total"] + now["mobiczat_messages_kept_total"];
            for (const char* reason : {"mailbox_full", "no_such_user", "not_stored", "group_chat", "stranger_link"})
                outcomes += now[std::string("mobiczat_messages_refused_total{reason=\"") + reason + "\"}"];
            EXPECT_LE(outcomes, now["mobiczat_messages_received_total"]);
            EXPECT_GE(now["mobiczat_messages_received_total"], 300.0 * (i + 1) - kSenders);
            for (const auto& [name, value] : before) {
                if (name.find("_total") != std::string::npos || name.find("_bucket") != std::string::npos) {
                    EXPECT_GE(now[name], value) << name;
                }
            }
            before = now;
        }
        load.stopSending();
        sent = load.sent();
        for (std::uint32_t status : {1u, 2u, 3u, 4u}) acked[status] = load.acked(status);
        last = scrape(metricsPort);
    }
    // Every message sent was acknowledged, and the server's counts are the clients'.
    auto m = samples(last);
    EXPECT_EQ(m["mobiczat_messages_received_total"], static_cast<double>(sent));
    EXPECT_EQ(acked[1] + acked[2] + acked[3] + acked[4], sent);
    EXPECT_EQ(m["mobiczat_messages_delivered_total"], static_cast<double>(acked[2]));
    EXPECT_EQ(m["mobiczat_messages_kept_total"], static_cast<double>(acked[3]));
    // Refused: a full mailbox with 4, nobody with 1 ("not delivered", so no client waits).
    EXPECT_EQ(m["mobiczat_messages_refused_total{reason=\"mailbox_full\"}"], static_cast<double>(acked[4]));
    EXPECT_EQ(m["mobiczat_messages_refused_total{reason=\"no_such_user\"}"], static_cast<double>(acked[1]));
    EXPECT_GT(m["mobiczat_messages_refused_total{reason=\"mailbox_full\"}"], 0);
    EXPECT_GT(m["mobiczat_messages_refused_total{reason=\"no_such_user\"}"], 0);
    // Nobody who is away logged in: every kept message waits, at most 20 for each.
    EXPECT_EQ(m["mobiczat_messages_waiting"], static_cast<double>(acked[3]));
    EXPECT_LE(acked[3], 20u * kAway);
    EXPECT_EQ(m["mobiczat_logins_total"], kSenders + 1.0);
    EXPECT_EQ(m["mobiczat_store_commit_seconds_count"], m["mobiczat_store_commit_seconds_bucket{le=\"+Inf\"}"]);
    EXPECT_GT(m["mobiczat_store_commit_seconds_count"], 0);
    EXPECT_GT(m["process_max_fds"], m["process_open_fds"]);
    EXPECT_GT(m["mobiczat_uptime_seconds"], 0);
    EXPECT_EQ(m["mobiczat_store_writer_queue"], 0);

    // Prometheus's own client reads the text, family by family, with the types it declares.
    std::ofstream(dir + "/scrape.txt") << last;
    std::ofstream(dir + "/read.py") << "import sys\n"
                                       "from prometheus_client.parser import text_string_to_metric_families\n"
                                       "for f in text_string_to_metric_families(sys.stdin.read()):\n"
                                       "    print(f.name, f.type, len(f.samples))\n";
    Ran read = run("/usr/bin/python3 '" + dir + "/read.py' < '" + dir + "/scrape.txt'");
    ASSERT_EQ(read.status, 0) << read.err << last;
    std::string declared;
    std::istringstream lines(last);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("# TYPE ", 0) == 0) {
            std::string name = line.substr(7, line.rfind(' ') - 7), type = line.substr(line.rfind(' ') + 1);
            // The client names a counter family without its _total.
            if (type == "counter") name.resize(name.size() - 6);
            std::size_t count = 0;
            for (const auto& [sample, value] : m) count += sample.rfind(name, 0) == 0 &&
                                                           (sample.size() == name.size() || sample[name.size()] == '{' ||
                                                            sample[name.size()] == '_');
            declared += name + " " + type + " " + std::to_string(count) + "\n";
        }
    EXPECT_EQ(read.out, declared);
}

}  // namespace
}  // namespace rawgg

#endif
