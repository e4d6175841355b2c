// The store outlives the server: a message acknowledged as kept (ack 3) waits in the file
// through a restart and is handed over exactly once; the accounts come back from it; and the
// mailbox limit counts what the file holds. Its faults: a full disk (the fault VFS), a store
// deleted under the running server, a server killed during hand-overs (a child process), and
// the rights of its files.
#include "gg_store.h"
#include "server_fixture.h"
#include "store_faults.h"
#include "support/temp_folder.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace rawgg {
namespace {

class Store : public ServerTest {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        dir = support::MakeTempFolder();
        ASSERT_FALSE(dir.empty());
        config.storePath = (dir / "server.db").string();
        startServer();
    }
    void TearDown() override {
        ggserver::storefaults::setDiskFull(false);
        if (server) ServerTest::TearDown();
        server.reset();
        support::RemoveFolder(dir);
    }
    std::string storeFile(const char* suffix = "") const { return config.storePath + suffix; }
    // A new server on the same file, with no accounts added: they come from the store.
    void restart() {
        server->stop();
        server.reset();
        server = std::make_unique<ggserver::Server>(config);
        server->start();
    }
    void sendToOla(RawClient& ala, std::uint32_t sequence, std::uint32_t ack) {
        ASSERT_TRUE(ala.send(11, bytes("u32:1002 u32:" + std::to_string(sequence) + " u32:8 \"m\" 00")));
        ala.expect("u32:5 u32:12 u32:" + std::to_string(ack) + " u32:1002 u32:" + std::to_string(sequence));
    }
    // Ola logs in, pings, and returns the sequence numbers of the messages she got first.
    std::vector<std::uint32_t> olaReceives() {
        auto ola = loggedIn(kOla);
        EXPECT_TRUE(ola->send(8));
        EXPECT_TRUE(ola->readType(7));
        std::vector<std::uint32_t> got;
        for (const auto& p : ola->skipped())
            if (p.type == 10) got.push_back(readLe32(p.payload, 4));
        return got;
    }
};

TEST_F(Store, QueuedMessageSurvivesARestartAndIsHandedOverOnce) {
    {
        auto ala = loggedIn(kAla);
        sendToOla(*ala, 41, 3);
    }
    restart();
    EXPECT_EQ(server->queuedMessages(kOla), 1u);
    EXPECT_EQ(olaReceives(), std::vector<std::uint32_t>{41});
    ASSERT_TRUE(server->waitUntil([&] { return server->queuedMessages(kOla) == 0; }, 3s));
    restart();
    EXPECT_EQ(olaReceives(), std::vector<std::uint32_t>{});
}

TEST_F(Store, MailboxLimitCountsWhatWaitedThroughARestart) {
    config.mailboxLimit = 2;
    restart();
    {
        auto ala = loggedIn(kAla);
        sendToOla(*ala, 1, 3);
        sendToOla(*ala, 2, 3);
    }
    restart();
    auto ala = loggedIn(kAla);
    sendToOla(*ala, 3, 4);
    ala.reset();
    EXPECT_EQ(olaReceives(), (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(Store, FullDiskNeitherHandsOverTwiceNorStopsARestart) {
    config.storeVfs = ggserver::storefaults::vfsName();
    restart();
    {
        auto ala = loggedIn(kAla);
        sendToOla(*ala, 1, 3);
        sendToOla(*ala, 2, 3);
    }
    ggserver::storefaults::setDiskFull(true);
    // Handed over, but the delete fails: the next login gets nothing again.
    EXPECT_EQ(olaReceives(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(olaReceives(), std::vector<std::uint32_t>{});
    {
        // Nothing can be kept meanwhile: refused, not acknowledged as kept.
        auto ala = loggedIn(kAla);
        sendToOla(*ala, 3, 4);
    }
    // A restart on the full disk writes nothing: the accounts have not changed.
    server->stop();
    server.reset();
    server = std::make_unique<ggserver::Server>(config);
    EXPECT_EQ(server->replaceAccounts({{.number = kAla,
                                        .password = "ala123",
                                        .nickname = "Ala",
                                        .firstName = "Alicja",
                                        .city = "Krakow",
                                        .birthYear = "1990"},
                                       {.number = kOla, .password = "ola456", .nickname = "Ola"}}),
              0u);
    server->start();
    ggserver::storefaults::setDiskFull(false);
    // The stop gave the deletes up: after a restart on a full disk the last hand-over may come
    // once more (never lost); with room again the retried delete takes it away for good.
    auto got = olaReceives();
    EXPECT_TRUE(got.empty() || got == (std::vector<std::uint32_t>{1, 2}));
    restart();
    EXPECT_EQ(olaReceives(), std::vector<std::uint32_t>{});
}

TEST_F(Store, DeletedUnderTheServerIsWrittenAnewWithWhatWaited) {
    config.log = [](const std::string&) {};
    {
        auto ala = loggedIn(kAla);
        sendToOla(*ala, 1, 3);
        std::filesystem::remove(storeFile());
        std::filesystem::remove(storeFile("-wal"));
        sendToOla(*ala, 2, 3);
    }
    EXPECT_TRUE(std::filesystem::exists(storeFile()));
    restart();
    EXPECT_EQ(olaReceives(), (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(Store, FilesAreTheOwnersAloneAndNoSharedMemoryFileExists) {
    auto mode = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000u;
    };
    {
        auto ala = loggedIn(kAla);
        sendToOla(*ala, 1, 3);
    }
    EXPECT_EQ(mode(storeFile()), 0600u);
    EXPECT_EQ(mode(storeFile("-wal")), 0600u);
    EXPECT_FALSE(std::filesystem::exists(storeFile("-shm")));
    // An existing store that others could read is tightened when opened.
    server->stop();
    server.reset();
    ::chmod(storeFile().c_str(), 0644);
    ::chmod(storeFile("-wal").c_str(), 0644);
    server = std::make_unique<ggserver::Server>(config);
    EXPECT_EQ(mode(storeFile()), 0600u);
    EXPECT_EQ(mode(storeFile("-wal")), 0600u);
}

// A server in a child process, killed with SIGKILL right after it handed 20 messages over:
// the hand-over is deleted in one commit, so after the kill either all 20 wait again or none;
// a message acknowledged as kept (ack 3) just before the kill is in the store.
TEST_F(Store, KilledDuringHandOversLosesNothingAndRepeatsOnlyTheWholeLastHandOver) {
    server->stop();
    server.reset();
    constexpr std::uint32_t kEwa = 1003;
    std::int64_t id = 1;
    {
        ggserver::Store s(config.storePath);
        s.putAccount({.number = kEwa, .password = "ewa789"});
    }
    int partial = 0, repeated = 0;
    for (int round = 0; round < 8; ++round) {
        {
            ggserver::Store s(config.storePath);
            std::vector<ggserver::StoredMessage> refill;
            auto all = s.loadMessages();
            for (const auto& m : all) id = std::max(id, m.id + 1);
            if (std::none_of(all.begin(), all.end(), [](const auto& m) { return m.recipient == kOla; }))
                for (std::uint32_t seq = 1; seq <= 20; ++seq) refill.push_back({id++, kOla, kAla, seq, 0, 8, "m"});
            s.commit(refill, {});
        }
        int ports[2];
        ASSERT_EQ(::pipe(ports), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Syncs take 2 ms each: twenty deletes of their own would take 40 ms.
            ggserver::storefaults::setSyncDelay(std::chrono::milliseconds(2));
            ggserver::Config c = config;
            c.storeVfs = ggserver::storefaults::vfsName();
            c.recordPackets = false;
            ggserver::Server own(c);
            own.start();
            std::uint16_t port = own.port();
            (void)!::write(ports[1], &port, sizeof port);
            for (;;) ::pause();
        }
        ::close(ports[1]);
        std::uint16_t port = 0;
        ASSERT_EQ(::read(ports[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
        ::close(ports[0]);
        {
            RawClient ola(port);
            ASSERT_EQ(ola.login(kOla, "ola456"), 3u);
            int got = 0;
            while (got < 20 && ola.readType(10)) ++got;
            EXPECT_EQ(got, 20);
            RawClient ewa(port);
            ASSERT_EQ(ewa.login(kEwa, "ewa789"), 3u);
            ASSERT_TRUE(ewa.send(11, bytes("u32:1001 u32:" + std::to_string(round) + " u32:8 \"k\" 00")));
            ewa.expect("u32:5 u32:12 u32:3 u32:1001 u32:" + std::to_string(round));
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        ggserver::Store s(config.storePath);
        std::size_t forOla = 0, forAla = 0;
        for (const auto& m : s.loadMessages()) (m.recipient == kOla ? forOla : forAla) += 1;
        EXPECT_EQ(forAla, static_cast<std::size_t>(round + 1)) << "a kept message was lost";
        if (forOla != 0 && forOla != 20) ++partial;
        if (forOla == 20) ++repeated;
    }
    EXPECT_EQ(partial, 0) << "a hand-over came back in part (" << repeated << " came back whole)";
}

}  // namespace
}  // namespace rawgg
