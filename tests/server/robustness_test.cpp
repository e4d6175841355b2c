// Bad peers harm only themselves: a client that stops reading cannot hold up another session
// and is disconnected once its queue passes its bound or it takes none of it for a while; a
// packet left unfinished is cut off; wrong passwords in a row are answered ever later, to the guesser's
// address and never to the owner's; connections that never log in are closed and capped per
// address; and many connect-and-leave rounds leave no memory behind when nothing is recorded.
#include "server_fixture.h"

#include <malloc.h>

#include <algorithm>
#include <map>

namespace rawgg {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kEwa = 1003;

struct SlowReaderCase {
    const char* name;
    std::size_t queueLimit;
    std::chrono::milliseconds drainTimeout;
    const char* logged;
};

class SlowReader : public ServerTest, public ::testing::WithParamInterface<SlowReaderCase> {
protected:
    std::mutex logMutex;
    std::vector<std::string> lines;
    void SetUp() override {
        config.sendQueueLimit = GetParam().queueLimit;
        config.sendDrainTimeout = GetParam().drainTimeout;
        config.log = [this](const std::string& l) {
            std::lock_guard lock(logMutex);
            lines.push_back(l);
        };
        startServer();
        server->addAccount({.number = kEwa, .password = "ewa789"});
    }
    bool logged(const std::string& what) {
        std::lock_guard lock(logMutex);
        for (const auto& l : lines)
            if (l.find(what) != std::string::npos) return true;
        return false;
    }
};

TEST_P(SlowReader, IsDisconnectedWhileOthersAreServedAtOnce) {
    auto ala = loggedIn(kAla);  // never reads from here on
    auto alaId = server->waitForLogin(kAla, 3s);
    ASSERT_TRUE(alaId);
    auto ola = loggedIn(kOla);
    auto ewa = connect();
    ASSERT_EQ(ewa->login(kEwa, "ewa789"), 3u);

    // Ola floods Ala with 60 kB messages, and her ping is answered between them, until the
    // server gives up on Ala.
    int sent = 0;
    while (!server->waitForClose(*alaId, 0ms) && sent < 600) {
        Bytes message = bytes("u32:1001 u32:" + std::to_string(++sent) + " u32:8");
        message.insert(message.end(), 60000, 'x');
        message.push_back(0);
        ASSERT_TRUE(ola->send(11, message));
        if (sent % 20 == 0) {
            ASSERT_TRUE(ola->send(8));
            ASSERT_TRUE(ola->readType(7, 2s)) << "ping after message " << sent << " was not answered";
        }
    }
    EXPECT_TRUE(server->waitForClose(*alaId, 10s))
        << "the slow reader is still connected after " << sent << " messages";
    EXPECT_TRUE(server->waitUntil([&] { return logged(GetParam().logged); }, 3s));
    // Every message is answered: delivered for what Ala's system took before she was cut off,
    // then kept for the rest (or refused once her mailbox is full), never delivered after one
    // that was not.
    std::map<std::uint32_t, std::uint32_t> statusOf;  // by sequence number
    for (const auto& p : ola->skipped())
        if (p.type == 5) statusOf[readLe32(p.payload, 8)] = readLe32(p.payload, 0);
    while (statusOf.size() < static_cast<std::size_t>(sent)) {
        auto ack = ola->readType(5, 3s);
        ASSERT_TRUE(ack) << statusOf.size() << " of " << sent << " messages answered";
        statusOf[readLe32(ack->payload, 8)] = readLe32(ack->payload, 0);
    }
    std::vector<std::uint32_t> statuses;
    for (const auto& [sequence, status] : statusOf) statuses.push_back(status);
    EXPECT_TRUE(std::is_sorted(statuses.begin(), statuses.end()));
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), 3u), statuses.end()) << "nothing was kept";

    // The others talk on as before.
    ASSERT_TRUE(ewa->send(11, bytes("u32:1002 u32:7 u32:8 \"hej\" 00")));
    ewa->expect("u32:5 u32:12 u32:2 u32:1002 u32:7");
    EXPECT_TRUE(ola->readType(10, 2s));
    ASSERT_TRUE(ola->send(8));
    EXPECT_TRUE(ola->readType(7, 2s));
}

INSTANTIATE_TEST_SUITE_P(Bounds, SlowReader,
                         ::testing::Values(SlowReaderCase{"QueueAbove1MB", 1024 * 1024, 30s, "bytes wait to be sent"},
                                           SlowReaderCase{"PeerTakesNothing", 256 * 1024 * 1024, 300ms,
                                                          "took nothing of its queue"}),
                         [](const auto& info) { return std::string(info.param.name); });

class Limits : public ServerTest {};

// The kernel takes only part of what waits for a reader that has paused: the rest leaves
// later from where the kernel's part ended, so every message comes whole and in order once the
// reader reads again.
TEST_F(Limits, PausedReaderGetsEveryMessageWholeAndInOrder) {
    // More than the kernel's buffers hold, within the queue's bound.
    config.sendQueueLimit = 64 * 1024 * 1024;
    server->stop();
    startServer();
    auto ala = loggedIn(kAla);  // reads only at the end
    auto ola = loggedIn(kOla);
    constexpr int kMessages = 150;
    constexpr std::size_t kText = 60000;
    for (int i = 1; i <= kMessages; ++i) {
        Bytes message = bytes("u32:1001 u32:" + std::to_string(i) + " u32:8");
        message.insert(message.end(), kText, static_cast<std::uint8_t>('a' + i % 26));
        message.push_back(0);
        ASSERT_TRUE(ola->send(11, message));
    }
    for (int i = 1; i <= kMessages; ++i) {
        auto got = ala->readType(10, 5s);
        ASSERT_TRUE(got) << "message " << i << " did not come";
        ASSERT_EQ(got->payload.size(), 16 + kText + 1) << "message " << i;
        // sender, sequence, time, class, then the text
        EXPECT_EQ(Bytes(got->payload.begin() + 4, got->payload.begin() + 8), le32(static_cast<std::uint32_t>(i)));
        EXPECT_EQ(std::count(got->payload.begin() + 16, got->payload.end() - 1, static_cast<std::uint8_t>('a' + i % 26)),
                  static_cast<std::ptrdiff_t>(kText))
            << "message " << i;
    }
    // Each is answered "delivered" as Ala's system takes it, in order.
    for (int i = 1; i <= kMessages; ++i)
        ola->expect("u32:5 u32:12 u32:2 u32:1001 u32:" + std::to_string(i), 5s);
}

TEST_F(Limits, PacketWhoseHeaderCameMustBeCompleteInTime) {
    config.packetTimeout = 200ms;
    server->stop();
    startServer();
    auto ala = loggedIn(kAla);
    ASSERT_TRUE(ala->sendNotation("u32:8 u32:0"));
    ala->expect("u32:7 u32:0");
    ASSERT_TRUE(ala->sendNotation("u32:11 u32:20 u32:1002"));  // 16 bytes announced, 4 sent
    EXPECT_TRUE(ala->waitClosed(3s));
}

TEST_F(Limits, WrongPasswordsInARowHoldBackThePairAndTheAddress) {
    config.loginFreeFailures = 2;
    config.loginDelay = 300ms;
    server->stop();
    startServer();
    // The time from before the login was sent until its answer.
    auto attempt = [&](std::uint32_t number, const char* password, Clock::time_point& sent) {
        auto c = connect();
        sent = Clock::now();
        return c->login(number, password);
    };
    Clock::time_point sent;
    EXPECT_EQ(attempt(kAla, "zle", sent), 9u);
    EXPECT_EQ(attempt(kAla, "zle", sent), 9u);
    // The pause counts from that second failure.
    auto secondSent = sent;
    EXPECT_EQ(attempt(kAla, "zle", sent), 9u);
    EXPECT_GE(Clock::now() - secondSent, 300ms);
    // The address is held back too: another number from it waits (twice as long now).
    auto thirdAnswered = Clock::now();
    EXPECT_EQ(attempt(kOla, "ola456", sent), 3u);
    EXPECT_GE(Clock::now() - thirdAnswered, 300ms);
}

// The time from before the login was sent from `from` until its answer, and the answer.
std::pair<std::uint32_t, Clock::duration> timedLogin(std::uint16_t port, const char* from, std::uint32_t number,
                                                     const char* password) {
    RawClient c(port, "127.0.0.1", from);
    auto sent = Clock::now();
    std::uint32_t answer = c.login(number, password);
    return {answer, Clock::now() - sent};
}

TEST_F(Limits, AGuesserNeverHoldsTheOwnerBack) {
    config.loginFreeFailures = 2;
    config.loginDelay = 1s;
    config.idleTimeout = 500ms;
    server->stop();
    startServer();
    // Wrong logins for Ala from the guesser's address, the last one held back...
    std::vector<std::unique_ptr<RawClient>> guesses;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(timedLogin(server->port(), "127.0.0.2", kAla, "zle").first, 9u);
    // ...then 20 connections at once, each with one wrong login, left waiting.
    for (int i = 0; i < 20; ++i) {
        guesses.push_back(std::make_unique<RawClient>(server->port(), "127.0.0.1", "127.0.0.2"));
        ASSERT_TRUE(guesses.back()->sendRaw(guesses.back()->loginPacket(kAla, "zle")));
    }
    // Ala from her own address is answered at once, again and again.
    for (int i = 0; i < 3; ++i) {
        auto [answer, took] = timedLogin(server->port(), "127.0.0.3", kAla, "ala123");
        EXPECT_EQ(answer, 3u);
        EXPECT_LT(took, 500ms);
    }
    // A login the server holds back is not closed by its idle limit (500 ms) meanwhile: after
    // two wrong ones from another address, the right one is answered, late.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(timedLogin(server->port(), "127.0.0.4", kOla, "zle").first, 9u);
    auto [answer, took] = timedLogin(server->port(), "127.0.0.4", kOla, "ola456");
    EXPECT_EQ(answer, 3u);
    EXPECT_GE(took, 800ms);  // held past its idle limit
}

// A login held back after wrong passwords is answered only when its client still waits for
// the answer in silence: one that left, or sent anything first, is dropped at the moment of
// answering. It takes none of the waiting messages and replaces nobody's session.
struct HeldLoginCase {
    const char* name;
    bool speaks;  // sends a status change (not available) before its answer
    bool leaves;  // closes its socket before its answer
};

void PrintTo(const HeldLoginCase& c, std::ostream* os) {
    *os << c.name;
}

class HeldLogin : public ServerTest, public ::testing::WithParamInterface<HeldLoginCase> {
protected:
    std::mutex logMutex;
    std::vector<std::string> lines;
    void SetUp() override {
        config.loginDelay = 300ms;
        config.log = [this](const std::string& l) {
            std::lock_guard lock(logMutex);
            lines.push_back(l);
        };
        startServer();
    }
    std::string logText() {
        std::lock_guard lock(logMutex);
        std::string all;
        for (const auto& l : lines) all += l + "\n";
        return all;
    }
    std::size_t dropped() {
        std::lock_guard lock(logMutex);
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find("held login of") != std::string::npos; });
    }
    // Three wrong logins of `number` from `from`, then a right one, held back, and what its
    // client does meanwhile.
    void heldLogin(std::uint32_t number, const char* password, const char* from, std::size_t droppedBefore) {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(timedLogin(server->port(), from, number, "zle").first, 9u);
        auto c = std::make_unique<RawClient>(server->port(), "127.0.0.1", from);
        ASSERT_TRUE(c->send(21, c->loginPacket(number, password)));
        if (GetParam().speaks) {
            ASSERT_TRUE(c->send(2, le32(1)));
        }
        if (GetParam().leaves) c.reset();
        ASSERT_TRUE(server->waitUntil([&] { return dropped() > droppedBefore; }, 3s))
            << "the held login was answered; the log:\n" << logText();
        if (c) {
            EXPECT_TRUE(c->waitClosed(3s));
            EXPECT_TRUE(c->skipped().empty()) << "the held login was answered";
        }
    }
};

TEST_P(HeldLogin, WhoseClientLeftOrSpokeIsDroppedTakingNothingAndReplacingNobody) {
    {
        auto ala = loggedIn(kAla);
        for (std::uint32_t seq : {1u, 2u, 3u}) {
            ASSERT_TRUE(ala->send(11, bytes("u32:1002 u32:" + std::to_string(seq) + " u32:8 \"x\" 00")));
            ala->expect("u32:5 u32:12 u32:3 u32:1002 u32:" + std::to_string(seq));
        }
    }
    heldLogin(kOla, "ola456", "127.0.0.50", 0);
    EXPECT_EQ(server->queuedMessages(kOla), 3u) << "a dropped login took the waiting messages";

    // Ala is logged in elsewhere: a dropped login of hers leaves that session alone.
    RawClient ala(server->port(), "127.0.0.1", "127.0.0.3");
    ASSERT_EQ(ala.login(kAla, "ala123"), 3u);
    auto alaId = server->waitForLogin(kAla, 1s);
    ASSERT_TRUE(alaId);
    heldLogin(kAla, "ala123", "127.0.0.51", 1);
    EXPECT_EQ(server->waitForLogin(kAla, 0ms), alaId) << "a dropped login replaced the session";
    ASSERT_TRUE(ala.send(8));
    ASSERT_TRUE(ala.readType(7));
    for (const auto& p : ala.skipped()) EXPECT_NE(p.type, 11u) << "the session was told it was replaced";

    // The owner's next login from her own address gets every waiting message.
    RawClient ola(server->port(), "127.0.0.1", "127.0.0.4");
    ASSERT_EQ(ola.login(kOla, "ola456"), 3u);
    for (std::uint32_t seq : {1u, 2u, 3u}) {
        auto m = ola.readType(10);
        ASSERT_TRUE(m);
        EXPECT_EQ(readLe32(m->payload, 4), seq);
    }
}

INSTANTIATE_TEST_SUITE_P(Clients, HeldLogin,
                         ::testing::Values(HeldLoginCase{"Leaves", false, true},
                                           HeldLoginCase{"SpeaksAndLeaves", true, true},
                                           HeldLoginCase{"SpeaksAndStays", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Limits, ARightLoginClearsOnlyItsOwnNumberAndAddress) {
    config.loginFreeFailures = 2;
    config.loginDelay = 400ms;
    server->stop();
    startServer();
    // Two guesses at Ola, one login to one's own account, a guess again: held back, as the
    // address's failures stay.
    EXPECT_EQ(timedLogin(server->port(), "127.0.0.2", kOla, "zle").first, 9u);
    EXPECT_EQ(timedLogin(server->port(), "127.0.0.2", kOla, "zle").first, 9u);
    EXPECT_EQ(timedLogin(server->port(), "127.0.0.2", kAla, "ala123").first, 3u);
    auto [answer, took] = timedLogin(server->port(), "127.0.0.2", kOla, "zle");
    EXPECT_EQ(answer, 9u);
    EXPECT_GE(took, 300ms);  // what is left of the pause that began with the second guess
}

TEST_F(Limits, ConnectionsThatNeverLogInAreClosedAndCappedPerAddress) {
    config.loginTimeout = 300ms;
    config.maxPendingLogins = 3;
    server->stop();
    startServer();
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 3; ++i) silent.push_back(std::make_unique<RawClient>(server->port(), "127.0.0.1", "127.0.0.2"));
    // The fourth from that address is turned away at once; another address is served.
    RawClient fourth(server->port(), "127.0.0.1", "127.0.0.2", false);
    EXPECT_TRUE(fourth.waitClosed(1s));
    EXPECT_EQ(timedLogin(server->port(), "127.0.0.3", kAla, "ala123").first, 3u);
    // The silent ones are closed once their time to log in is over; then the address may
    // connect again, and a logged-in connection outlives that limit.
    for (auto& c : silent) EXPECT_TRUE(c->waitClosed(3s));
    RawClient again(server->port(), "127.0.0.1", "127.0.0.2");
    EXPECT_EQ(again.login(kOla, "ola456"), 3u);
    auto olaId = server->waitForLogin(kOla, 1s);
    ASSERT_TRUE(olaId);
    EXPECT_FALSE(server->waitForClose(*olaId, 600ms));
}

TEST_F(Limits, ConnectAndLeaveRoundsKeepNoMemoryWithoutTheRecord) {
    config.recordPackets = false;
    server->stop();
    startServer();
    auto round = [&] {
        auto ala = loggedIn(kAla);
        ASSERT_TRUE(ala->send(11, bytes("u32:1002 u32:1 u32:8 \"x\" 00")));
        ala->expect("u32:5 u32:12 u32:3 u32:1002 u32:1");  // kept for Ola
        ASSERT_TRUE(ala->send(8));
        ASSERT_TRUE(ala->readType(7));
        ala.reset();
        auto ola = loggedIn(kOla);
        ASSERT_TRUE(ola->readType(10));
        ola.reset();
        ASSERT_TRUE(server->waitUntil([&] { return server->connections().empty(); }, 3s));
    };
    for (int i = 0; i < 50; ++i) round();
    std::size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 400; ++i) round();
    std::size_t after = mallinfo2().uordblks;
    EXPECT_EQ(server->queuedMessages(kOla), 0u);
    // 400 rounds that each kept a connection and its packets would leave well over 100 kB.
    EXPECT_LT(after, before + 48 * 1024) << "grew from " << before << " to " << after;
}

}  // namespace
}  // namespace rawgg
