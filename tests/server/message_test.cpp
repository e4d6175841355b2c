// Messages: routed between two connections, kept for a user who is away and delivered at the
// next login with the class bit 0x01, refused when the mailbox is full, and echoed by an echo
// account. "Delivered" (ack 2) is said only of a message whose reader's TCP acknowledged it:
// what a connection still holds when it ends, or gets while it closes, waits for the next
// login, and its sender hears "kept" (3).
#include "server_fixture.h"

#include "gg_server.h"

#include <ctime>

namespace rawgg {
namespace {

class Message : public ServerTest {};

TEST_F(Message, IsRoutedToTheRecipientAndAcknowledgedToTheSender) {
    auto ala = loggedIn(kAla);
    auto ola = loggedIn(kOla);
    std::uint32_t before = static_cast<std::uint32_t>(std::time(nullptr));
    ASSERT_TRUE(ala->sendNotation("u32:11 u32:18 u32:1002 u32:0x1234 u32:8 \"czesc\" 00"));
    ala->expect("u32:5 u32:12 u32:2 u32:1002 u32:0x1234");

    auto m = ola->read();
    ASSERT_TRUE(m);
    EXPECT_TRUE(Pattern::parse("u32:10 u32:22 u32:1001 u32:0x1234 ?? ?? ?? ?? u32:8 \"czesc\" 00").matches(m->whole()))
        << hex(m->whole());
    std::uint32_t sent = readLe32(m->payload, 8);
    EXPECT_GE(sent, before);
    EXPECT_LE(sent, static_cast<std::uint32_t>(std::time(nullptr)));
}

// The sequence numbers of the messages (type 10) among `packets`, with their class.
std::vector<std::pair<std::uint32_t, std::uint32_t>> messagesIn(const std::vector<RawPacket>& packets) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
    for (const auto& p : packets)
        if (p.type == 10) got.emplace_back(readLe32(p.payload, 4), readLe32(p.payload, 12));
    return got;
}

// Ola logs in, pings, and returns (sequence, class) of the messages she got before the pong.
std::vector<std::pair<std::uint32_t, std::uint32_t>> receivedAtLogin(RawClient& ola) {
    EXPECT_TRUE(ola.send(8));
    EXPECT_TRUE(ola.readType(7));
    return messagesIn(ola.skipped());
}

void sendMessage(RawClient& from, std::uint32_t to, std::uint32_t sequence, std::uint32_t ack) {
    ASSERT_TRUE(
        from.send(11, bytes("u32:" + std::to_string(to) + " u32:" + std::to_string(sequence) + " u32:8 \"m\" 00")));
    from.expect("u32:5 u32:12 u32:" + std::to_string(ack) + " u32:" + std::to_string(to) +
                " u32:" + std::to_string(sequence));
}

// Ala and Ola logged in, Ola's next packet held in its payload for `hold` (so everything queued
// behind it waits on her connection).
struct HeldOla {
    std::unique_ptr<RawClient> ala, ola;
    ggserver::ConnectionId olaId = 0;
};

struct EndingCase {
    const char* name;
    bool serverCutsIt;  // the server disconnects it (a slow reader); otherwise the peer leaves
};

void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

class Held : public ServerTest {
protected:
    HeldOla holdOla(std::chrono::milliseconds hold) {
        HeldOla h{loggedIn(kAla), loggedIn(kOla)};
        auto id = server->waitForLogin(kOla, 3s);
        EXPECT_TRUE(id);
        h.olaId = id.value_or(0);
        server->splitNextPayload(h.olaId, 2, hold);
        return h;
    }
};

class HeldMessages : public Held, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(HeldMessages, StillQueuedWhenTheConnectionEndsWaitForTheNextLoginInOrder) {
    // Ola's queue is held: the first message waits 10 s inside its payload, the rest behind it.
    // None of them reached her, so none is answered "delivered"; once her connection ends they
    // are kept, and Ala hears so.
    auto [ala, ola, olaId] = holdOla(10s);
    for (std::uint32_t seq = 1; seq <= 5; ++seq)
        ASSERT_TRUE(ala->send(11, bytes("u32:1002 u32:" + std::to_string(seq) + " u32:8 \"m\" 00")));
    ASSERT_TRUE(ala->send(8));
    ASSERT_TRUE(ala->readType(7));
    EXPECT_TRUE(ala->skipped().empty()) << "a message that is still queued was acknowledged";
    if (GetParam().serverCutsIt)
        server->disconnect(olaId);
    else
        ola.reset();
    ASSERT_TRUE(server->waitForClose(olaId, 3s));
    for (std::uint32_t seq = 1; seq <= 5; ++seq) ala->expect("u32:5 u32:12 u32:3 u32:1002 u32:" + std::to_string(seq));
    sendMessage(*ala, kOla, 6, 3);

    auto again = loggedIn(kOla);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
    for (std::uint32_t seq = 1; seq <= 6; ++seq) expected.emplace_back(seq, 9);
    EXPECT_EQ(receivedAtLogin(*again), expected);
    EXPECT_EQ(server->queuedMessages(kOla), 0u);
}

INSTANTIATE_TEST_SUITE_P(Endings, HeldMessages,
                         ::testing::Values(EndingCase{"CutByTheServer", true}, EndingCase{"PeerLeft", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Held, MessageToAConnectionThatIsClosingIsKeptNotDelivered) {
    auto [ala, ola, olaId] = holdOla(300ms);
    sendMessage(*ala, kOla, 1, 2);
    // Ola goes not available: the server answers 13 and closes once her queue is written.
    ASSERT_TRUE(ola->send(2, le32(1)));
    ASSERT_TRUE(server->waitForPacket(olaId, 2, 3s));
    sendMessage(*ala, kOla, 2, 3);

    EXPECT_TRUE(ola->waitClosed(3s));
    EXPECT_EQ(messagesIn(ola->skipped()), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 8}}));
    auto again = loggedIn(kOla);
    EXPECT_EQ(receivedAtLogin(*again), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 9}}));
}

// A newer client (login 0x31, GG32, features with receipts 0x0400) confirms a kept message
// with 0x46: only then does the message leave the store. Without the receipt it waits again.
struct ReceiptCase {
    const char* name;
    bool confirms;
};

void PrintTo(const ReceiptCase& c, std::ostream* os) {
    *os << c.name;
}

class Receipts : public ServerTest, public ::testing::WithParamInterface<ReceiptCase> {};

TEST_P(Receipts, AKeptMessageLeavesTheStoreOnlyOnItsReceipt) {
    {
        auto ala = loggedIn(kAla);
        sendMessage(*ala, kOla, 41, 3);
    }
    {
        auto ola = connect();
        Bytes login = le32(kOla);
        login.insert(login.end(), {'p', 'l', 1});
        Bytes hash = le32(ggserver::loginHash("ola456", ola->seed()));
        hash.resize(64, 0);
        login.insert(login.end(), hash.begin(), hash.end());
        for (std::uint32_t v : {2u, 0u, 0x0400u, 0u}) {
            Bytes b = le32(v);
            login.insert(login.end(), b.begin(), b.end());
        }
        login.insert(login.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x64});
        ASSERT_EQ(login.size(), 97u);
        ASSERT_TRUE(ola->send(0x31, login));
        ASSERT_TRUE(ola->readType(0x35));
        auto m = ola->readType(0x2e);
        ASSERT_TRUE(m);
        EXPECT_EQ(readLe32(m->payload, 4), 41u);
        if (GetParam().confirms) {
            ASSERT_TRUE(ola->send(0x46, le32(41)));
        }
        ASSERT_TRUE(ola->send(8));
        ASSERT_TRUE(ola->readType(7));
        EXPECT_EQ(server->queuedMessages(kOla), 0u);
    }
    auto again = loggedIn(kOla);
    auto expected = GetParam().confirms ? std::vector<std::pair<std::uint32_t, std::uint32_t>>{}
                                        : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{41, 9}};
    EXPECT_EQ(receivedAtLogin(*again), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Receipts,
                         ::testing::Values(ReceiptCase{"Confirmed", true}, ReceiptCase{"Unconfirmed", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Message, EmptyTextWithoutItsZeroArrivesAsAnEmptyText) {
    auto ala = loggedIn(kAla);
    auto ola = loggedIn(kOla);
    EXPECT_TRUE(
        converse(*ala, {send("u32:11 u32:12 u32:1002 u32:7 u32:8"), expect("u32:5 u32:12 u32:2 u32:1002 u32:7")}));
    ola->expect("u32:10 u32:17 u32:1001 u32:7 ?? ?? ?? ?? u32:8 00");
}

TEST_F(Message, AwayUserGetsQueuedMessagesAtLoginMarkedAsWaiting) {
    auto ala = loggedIn(kAla);
    EXPECT_TRUE(converse(
        *ala, {send("u32:11 u32:15 u32:1002 u32:1 u32:8 \"ab\" 00"), expect("u32:5 u32:12 u32:3 u32:1002 u32:1"),
               send("u32:11 u32:15 u32:1002 u32:2 u32:8 \"cd\" 00"), expect("u32:5 u32:12 u32:3 u32:1002 u32:2")}));
    EXPECT_EQ(server->queuedMessages(kOla), 2u);

    auto ola = loggedIn(kOla);
    ola->expect("u32:10 u32:19 u32:1001 u32:1 ?? ?? ?? ?? u32:9 \"ab\" 00");
    ola->expect("u32:10 u32:19 u32:1001 u32:2 ?? ?? ?? ?? u32:9 \"cd\" 00");
    EXPECT_EQ(server->queuedMessages(kOla), 0u);
    // Delivered once: a second login finds nothing waiting.
    ola.reset();
    auto again = loggedIn(kOla);
    EXPECT_TRUE(converse(*again, {send("u32:8 u32:0"), expect("u32:7 u32:0")}));
}

TEST_F(Message, MailboxBeyondItsLimitRefusesWithStatus4) {
    config.mailboxLimit = 2;
    server->stop();
    startServer();
    auto ala = loggedIn(kAla);
    for (std::uint32_t seq : {1u, 2u}) {
        ala->send(11, bytes("u32:1002 u32:" + std::to_string(seq) + " u32:8 \"x\" 00"));
        ala->expect("u32:5 u32:12 u32:3 u32:1002 u32:" + std::to_string(seq));
    }
    ala->send(11, bytes("u32:1002 u32:3 u32:8 \"x\" 00"));
    ala->expect("u32:5 u32:12 u32:4 u32:1002 u32:3");
    EXPECT_EQ(server->queuedMessages(kOla), 2u);
}

// Refused as "blocked" (1), not as "mailbox full" (4): there is nobody to wait for.
TEST_F(Message, UnknownRecipientIsRefusedAsBlocked) {
    auto ala = loggedIn(kAla);
    EXPECT_TRUE(converse(
        *ala, {send("u32:11 u32:14 u32:777 u32:5 u32:8 \"x\" 00"), expect("u32:5 u32:12 u32:1 u32:777 u32:5")}));
}

TEST_F(Message, EchoAccountAnswersWithTheSameText) {
    server->addAccount({.number = 1000, .echo = true});
    auto ala = loggedIn(kAla);
    EXPECT_TRUE(
        converse(*ala, {send("u32:11 u32:22 u32:1000 u32:9 u32:8 \"za\xBF\xF3\xB3\xE6\" 00 \"!!\" 00"),
                        expect("u32:5 u32:12 u32:2 u32:1000 u32:9"),
                        expect("u32:10 u32:23 u32:1000 ?? ?? ?? ?? ?? ?? ?? ?? u32:8 \"za\xBF\xF3\xB3\xE6\" 00")}));
}

TEST_F(Message, EchoAccountIsPresentForWatchers) {
    server->addAccount({.number = 1000, .echo = true});
    auto ala = loggedIn(kAla);
    EXPECT_TRUE(converse(*ala, {send("u32:16 u32:5 u32:1000 03"), expect("u32:17 u32:14 u32:1000 02 *")}));
}

}  // namespace
}  // namespace rawgg
