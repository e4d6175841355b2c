// The store outlives the server: a message acknowledged as kept (ack 3) waits in the file
// through a restart and is handed over exactly once; the accounts come back from it; and the
// mailbox limit counts what the file holds.
#include "server_fixture.h"
#include "support/temp_folder.h"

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
        ServerTest::TearDown();
        server.reset();
        support::RemoveFolder(dir);
    }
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

}  // namespace
}  // namespace rawgg
