// Messages: routed between two connections, kept for a user who is away and delivered at the
// next login with the class bit 0x01, refused when the mailbox is full, and echoed by an echo
// account.
#include "server_fixture.h"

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

TEST_F(Message, UnknownRecipientIsRefused) {
    auto ala = loggedIn(kAla);
    EXPECT_TRUE(converse(
        *ala, {send("u32:11 u32:14 u32:777 u32:5 u32:8 \"x\" 00"), expect("u32:5 u32:12 u32:4 u32:777 u32:5")}));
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
