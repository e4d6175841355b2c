// Hand-overs of waiting messages: they stream to a reader as fast as it reads, however many
// and however long, and each leaves the store once it reached its reader whole. What a
// connection had not delivered when it ended, cut off by the server or stopped with it, waits
// again in its order; nothing comes twice. Readers: our 6.0 bytes with a small receive buffer
// (so the server has to wait for them) and libgadu's version 11, which confirms every message.
#include "server_fixture.h"

#include "support/libgadu_peer.h"
#include "support/temp_folder.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <mutex>
#include <thread>

namespace rawgg {
namespace {

using support::libgadu::Event;
using support::libgadu::Options;
using support::libgadu::Peer;

constexpr std::uint32_t kEwa = 1003;  // the libgadu reader

// The text of message `n`: its number, then filler up to `size` bytes.
std::string textOf(std::uint32_t n, std::size_t size) {
    std::string t = std::to_string(n) + ":";
    t.resize(size, static_cast<char>('a' + n % 26));
    return t;
}

// The message number a type-10 payload carries (sender, sequence, time, class, text).
std::uint32_t numberIn(const RawPacket& p) {
    return readLe32(p.payload, 4);
}

class HandOverTest : public ServerTest {
protected:
    void SetUp() override {
        config.mailboxLimit = 400;
        startServer();
        server->addAccount({.number = kEwa, .password = "ewa789"});
    }
    // Ala sends messages first .. first + count - 1 to `to`, who is away: each is kept (ack 3).
    void keep(std::uint32_t to, std::uint32_t first, std::uint32_t count, std::size_t size) {
        auto ala = loggedIn(kAla);
        for (std::uint32_t n = first; n < first + count; ++n) {
            Bytes m = le32(to);
            Bytes tail = le32(n);
            m.insert(m.end(), tail.begin(), tail.end());
            tail = le32(8);
            m.insert(m.end(), tail.begin(), tail.end());
            std::string text = textOf(n, size);
            m.insert(m.end(), text.begin(), text.end());
            m.push_back(0);
            ASSERT_TRUE(ala->send(11, m));
            ASSERT_TRUE(ala->expect("u32:5 u32:12 u32:3 u32:" + std::to_string(to) + " u32:" + std::to_string(n), 5s))
                << "message " << n;
        }
    }
    // Reads type-10 messages until `count` came or nothing comes for a while; checks each
    // text whole. Returns their numbers in arrival order.
    static std::vector<std::uint32_t> readMessages(RawClient& c, std::size_t count, std::size_t size) {
        std::vector<std::uint32_t> got;
        while (got.size() < count) {
            auto p = c.readType(10, 5s);
            if (!p) break;
            std::uint32_t n = numberIn(*p);
            std::string text(p->payload.begin() + 16, p->payload.end() - 1);
            EXPECT_EQ(text, textOf(n, size)) << "message " << n << " came damaged";
            got.push_back(n);
        }
        return got;
    }
    static std::vector<std::uint32_t> range(std::uint32_t first, std::uint32_t count) {
        std::vector<std::uint32_t> v;
        for (std::uint32_t n = first; n < first + count; ++n) v.push_back(n);
        return v;
    }
    // What waits for `number`: the messages a fresh login gets before the answer to a ping
    // (a short hand-over leaves before anything queued after the login).
    std::vector<std::uint32_t> stillWaiting(std::uint32_t number, const char* password) {
        RawClient again(server->port());
        EXPECT_EQ(again.login(number, password), 3u);
        EXPECT_TRUE(again.send(8));
        EXPECT_TRUE(again.readType(7, 5s));
        std::vector<std::uint32_t> got;
        for (const auto& p : again.skipped())
            if (p.type == 10) got.push_back(numberIn(p));
        return got;
    }
};

struct StreamCase {
    const char* name;
    std::uint32_t messages;
    std::size_t text;
    bool libgadu;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

class Stream : public HandOverTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(Stream, AReaderAtItsOwnPaceGetsEveryWaitingMessageWholeInOrderAndOnce) {
    const auto& k = GetParam();
    std::uint32_t reader = k.libgadu ? kEwa : kOla;
    keep(reader, 1, k.messages, k.text);
    ASSERT_EQ(server->queuedMessages(reader), k.messages);
    std::vector<std::uint32_t> got;
    if (k.libgadu) {
        Options o;
        o.uin = kEwa;
        o.password = "ewa789";
        Peer ewa(server->port(), o);
        ASSERT_TRUE(ewa.WaitLogin());
        auto count = [&] {
            std::size_t n = 0;
            for (const auto& e : ewa.events()) n += e.type == GG_EVENT_MSG;
            return n;
        };
        ewa.WaitFor([&](const Event&) { return count() >= k.messages; }, 20s);
        for (const auto& e : ewa.events()) {
            if (e.type != GG_EVENT_MSG) continue;
            std::uint32_t n = static_cast<std::uint32_t>(e.seq);
            EXPECT_EQ(e.text, textOf(n, k.text)) << "message " << n << " came damaged";
            got.push_back(n);
        }
    } else {
        RawClient ola(server->port());
        ola.shrinkReceiveBuffer(16 * 1024);
        ASSERT_EQ(ola.login(kOla, "ola456"), 3u);
        got = readMessages(ola, k.messages, k.text);
    }
    EXPECT_EQ(got, range(1, k.messages));
    // The reader has left (libgadu after its receipts): nothing of the hand-over waits again.
    ASSERT_TRUE(server->waitUntil([&] { return !server->waitForLogin(reader, 0ms); }, 3s));
    EXPECT_EQ(server->queuedMessages(reader), 0u);
    EXPECT_EQ(stillWaiting(reader, reader == kOla ? "ola456" : "ewa789"), std::vector<std::uint32_t>{});
}

INSTANTIATE_TEST_SUITE_P(Sizes, Stream,
                         ::testing::Values(StreamCase{"Ours20Of60kB", 20, 60000, false},
                                           StreamCase{"Ours200Of20kB", 200, 20000, false},
                                           StreamCase{"Libgadu11_20Of30kB", 20, 30000, true},
                                           StreamCase{"Libgadu11_200Of20kB", 200, 20000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A reader that stops in the middle is cut off once it took nothing for a while. What reached
// it before stays readable on its side; everything else comes at its next login, in order,
// and nothing twice.
TEST_F(HandOverTest, AReaderCutOffInTheMiddleGetsTheRestAtItsNextLoginAndNothingTwice) {
    config.sendDrainTimeout = 300ms;
    server->stop();
    startServer();
    constexpr std::uint32_t kCount = 100;
    constexpr std::size_t kText = 20000;
    keep(kOla, 1, kCount, kText);
    RawClient first(server->port());
    first.shrinkReceiveBuffer(16 * 1024);
    ASSERT_EQ(first.login(kOla, "ola456"), 3u);
    auto got = readMessages(first, 10, kText);
    auto id = server->waitForLogin(kOla, 1s);
    ASSERT_TRUE(id);
    ASSERT_TRUE(server->waitForClose(*id, 5s)) << "a reader that stopped was not cut off";
    // What its side holds still reads after the cut (a piece of a message at the end does not).
    auto held = readMessages(first, kCount, kText);
    got.insert(got.end(), held.begin(), held.end());
    ASSERT_LT(got.size(), kCount) << "the cut came after everything was written";

    RawClient again(server->port());
    ASSERT_EQ(again.login(kOla, "ola456"), 3u);
    auto rest = readMessages(again, kCount - got.size(), kText);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, range(1, kCount));
}

// The server stops while a hand-over streams and messages come live: what the reader got on
// the first connection and at its login after the restart are every acknowledged message,
// each once.
class StopUnderLoad : public HandOverTest {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        dir = support::MakeTempFolder();
        ASSERT_FALSE(dir.empty());
        config.storePath = (dir / "server.db").string();
        HandOverTest::SetUp();
    }
    void TearDown() override {
        if (server) server->stop();
        server.reset();
        support::RemoveFolder(dir);
    }
};

TEST_F(StopUnderLoad, ACleanStopRepeatsNothingAndLosesNothingAcknowledged) {
    constexpr std::size_t kText = 8000;
    std::map<std::uint32_t, int> received;
    std::set<std::uint32_t> acknowledged;
    std::uint32_t next = 1;
    for (int round = 0; round < 4; ++round) {
        keep(kOla, next, 60, kText);
        for (std::uint32_t n = next; n < next + 60; ++n) acknowledged.insert(n);
        next += 60;
        auto ala = loggedIn(kAla);
        RawClient ola(server->port());
        ola.shrinkReceiveBuffer(16 * 1024);
        ASSERT_EQ(ola.login(kOla, "ola456"), 3u);
        for (auto n : readMessages(ola, 5, kText)) ++received[n];
        // Ala keeps sending live; the server stops meanwhile.
        std::atomic<bool> sending{true};
        std::vector<std::uint32_t> acked;
        std::thread sender([&, first = next] {
            std::uint32_t n = first;
            while (sending) {
                Bytes m = le32(kOla);
                for (std::uint32_t v : {n, 8u}) {
                    Bytes b = le32(v);
                    m.insert(m.end(), b.begin(), b.end());
                }
                std::string text = textOf(n, kText);
                m.insert(m.end(), text.begin(), text.end());
                m.push_back(0);
                if (!ala->send(11, m)) break;
                auto ack = ala->readType(5, 2s);
                if (!ack) break;
                std::uint32_t status = readLe32(ack->payload, 0);
                if (status == 2 || status == 3) acked.push_back(readLe32(ack->payload, 8));
                ++n;
            }
        });
        std::thread stopper([&] { server->stop(); });
        for (auto n : readMessages(ola, 100000, kText)) ++received[n];
        stopper.join();
        sending = false;
        sender.join();
        for (auto n : acked) acknowledged.insert(n);
        next += 1000;
        ala.reset();
        server.reset();
        server = std::make_unique<ggserver::Server>(config);
        server->start();
    }
    std::size_t left = server->queuedMessages(kOla);
    RawClient ola(server->port());
    ASSERT_EQ(ola.login(kOla, "ola456"), 3u);
    for (auto n : readMessages(ola, left, kText)) ++received[n];
    for (auto n : acknowledged) EXPECT_EQ(received[n], 1) << "message " << n << " acknowledged";
    for (auto [n, times] : received) EXPECT_LE(times, 1) << "message " << n << " came twice";
}

}  // namespace
}  // namespace rawgg
