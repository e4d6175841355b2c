// Statuses: the answer to the notify list, the notices a watcher gets in both forms, and
// going away in its three ways (not-available status, logging off, a closed connection).
#include "server_fixture.h"

namespace rawgg {
namespace {

// Ala is the one who watches; the tests put Ola or made-up numbers around her. The order of calls
// decides what she gets: a contact who is present before watcher() runs comes in the answer to her
// list, while one who appears after it comes as a notice of its own.
class Status : public ServerTest {
protected:
    // Ala, logged in and watching `numbers`; her answer to the list is returned.
    std::unique_ptr<RawClient> watcher(const std::vector<std::uint32_t>& numbers,
                                       std::optional<RawPacket>* reply = nullptr) {
        auto c = loggedIn(kAla);
        Bytes list;
        // Each entry takes five bytes, the number in little-endian order and a type byte of 3, so
        // two contacts make a payload of 10 bytes. An empty `numbers` still sends packet 16, with
        // no payload.
        for (auto n : numbers) {
            Bytes e = le32(n);
            list.insert(list.end(), e.begin(), e.end());
            list.push_back(3);
        }
        c->send(16, list);
        // Waiting for the answer makes sure the server has handled the list before the test
        // changes a status. Without it, a change could come first and never reach Ala as a notice.
        auto r = c->readType(17);
        EXPECT_TRUE(r.has_value()) << "no answer to the notify list";
        // The optional is copied even when no answer came, so callers assert that it holds a
        // packet before they read the payload.
        if (reply) *reply = r;
        return c;
    }
};

TEST_F(Status, NotifyListIsAnsweredWithRecordsOfPresentVisibleContactsInListOrder) {
    server->setPresence(2001, 2);
    server->setPresence(2002, 4, "abc");
    server->setPresence(2003, 20);
    server->setPresence(2005, 21, "pa");
    server->setPresence(2006, 22, "x");
    server->setPresence(0x01234567, 3);
    auto ola = loggedIn(kOla, 5, "hej");

    auto c = loggedIn(kAla);
    ASSERT_TRUE(
        c->sendNotation("u32:16 u32:40  u32:2006 03  u32:2005 03  u32:2004 03  u32:2003 03"
                        "  u32:2002 03  u32:2001 03  u32:1002 03  u32:0x01234567 03"));
    // Invisible with a description is listed as not available with it; invisible without
    // one, like nobody there, is not listed.
    c->expect("u32:17 u32:" + std::to_string(16 + 17 + 18 + 14 + 18 + 14) +
              "  u32:2006 15 00000000 0000 ?? ?? 00  01 \"x\""
              "  u32:2005 15 00000000 0000 ?? ?? 00  02 \"pa\""
              "  u32:2002 04 00000000 0000 ?? ?? 00  03 \"abc\""
              "  u32:2001 02 00000000 0000 ?? ?? 00"
              "  u32:1002 05 00000000 0000 20 00 00  03 \"hej\""
              "  67452300 03 00000000 0000 ?? ?? 00");
}

TEST_F(Status, NotifyListOfAbsentContactsGetsAnEmptyStatusPacket) {
    std::optional<RawPacket> reply;
    // Nobody has set 2004 and Ola has not logged in. The answer must come all the same, since
    // watcher() waits for it.
    auto c = watcher({2004, kOla}, &reply);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->payload.empty());
}

struct NoticeCase {
    const char* name;
    // True expects packet 2, with the status as four bytes; false expects packet 15, with the
    // status as one byte.
    bool oldForm;
    std::uint32_t status;
    // Sent as raw bytes right after the status, even when the status is one that carries no
    // description.
    const char* description;
    const char* expected;  // what the watcher receives
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const NoticeCase& c, std::ostream* os) {
    *os << c.name;
}

// Status is already a test fixture, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class StatusNotice : public Status, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(StatusNotice, ReachesTheWatcherInTheChosenForm) {
    server->setOldFormNotices(GetParam().oldForm);
    // Busy with a description first, so that each case's status is a change.
    auto ola = loggedIn(kOla, 5, "przed");
    auto ala = watcher({kOla});

    Bytes change = le32(GetParam().status);
    std::string d = GetParam().description;
    change.insert(change.end(), d.begin(), d.end());
    ASSERT_TRUE(ola->send(2, change));
    ala->expect(GetParam().expected);
}

// In the new form a notice is 14 bytes plus the text, with no length byte before it: "abc" gives
// 17. In the old form it is 8 plus the text, so 11. Invisible is shown to others as not available:
// 20 turns into 1, and 22 with a description into 21 (hex 15).
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusNotice,
    ::testing::Values(
        NoticeCase{"NewAvailable", false, 2, "", "u32:15 u32:14 u32:1002 02 00000000 0000 20 00 00"},
        NoticeCase{"NewBusyDropsAStrayDescription", false, 3, "zz", "u32:15 u32:14 u32:1002 03 00000000 0000 20 00 00"},
        NoticeCase{"NewDescribed", false, 4, "abc", "u32:15 u32:17 u32:1002 04 00000000 0000 20 00 00 \"abc\""},
        NoticeCase{"NewNotAvailableDescribed", false, 21, "pa",
                   "u32:15 u32:16 u32:1002 15 00000000 0000 20 00 00 \"pa\""},
        NoticeCase{"NewInvisibleIsNotAvailable", false, 20, "", "u32:15 u32:14 u32:1002 01 00000000 0000 20 00 00"},
        NoticeCase{"NewInvisibleDescribed", false, 22, "x", "u32:15 u32:15 u32:1002 15 00000000 0000 20 00 00 \"x\""},
        NoticeCase{"NewNotAvailable", false, 1, "", "u32:15 u32:14 u32:1002 01 00000000 0000 20 00 00"},
        NoticeCase{"OldDescribed", true, 4, "abc", "u32:2 u32:11 u32:1002 u32:4 \"abc\""},
        NoticeCase{"OldAvailable", true, 2, "", "u32:2 u32:8 u32:1002 u32:2"},
        NoticeCase{"OldNotAvailableDescribed", true, 21, "pa", "u32:2 u32:10 u32:1002 u32:21 \"pa\""},
        NoticeCase{"OldInvisibleIsNotAvailable", true, 20, "", "u32:2 u32:8 u32:1002 u32:1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Status, DescriptionIsCutTo70Bytes) {
    auto ola = loggedIn(kOla);
    auto ala = watcher({kOla});
    Bytes change = le32(4);
    // resize keeps the four status bytes and adds 100 letters after them, 30 more than are let
    // through.
    change.resize(4 + 100, 'd');
    ASSERT_TRUE(ola->send(2, change));
    // The length is 14 + 70 = 84, and hex 64 is the letter d.
    std::string pattern = "u32:15 u32:84 u32:1002 04 00000000 0000 20 00 00";
    for (int i = 0; i < 70; ++i) pattern += " 64";
    ala->expect(pattern);
}

TEST_F(Status, GoingNotAvailableIsAcknowledgedAndClosed) {
    auto ola = loggedIn(kOla);
    auto ala = watcher({kOla});
    ASSERT_TRUE(ola->sendNotation("u32:2 u32:4 u32:1"));
    // The acknowledgement, packet 13 with no payload, has to come before the close.
    ola->expect("u32:13 u32:0");
    EXPECT_TRUE(ola->waitClosed());
    // One notice only: the close after going away adds nothing.
    ala->expect("u32:15 u32:14 u32:1002 01 *");
    // A second notice would arrive ahead of the answer to the ping and fail this exchange.
    EXPECT_TRUE(converse(*ala, {send("u32:8 u32:0"), expect("u32:7 u32:0")}));
}

TEST_F(Status, WithoutTheAcknowledgementTheConnectionStaysOpen) {
    server->setDisconnectAck(false);
    auto ola = loggedIn(kOla);
    // The ping is sent after the not-available status, so its answer shows that the connection
    // outlived the change.
    EXPECT_TRUE(converse(*ola, {send("u32:2 u32:6 u32:21 \"pa\""), send("u32:8 u32:0"), expect("u32:7 u32:0")}));
}

TEST_F(Status, ClosedConnectionIsReportedAsNotAvailable) {
    auto ola = loggedIn(kOla, 4, "jestem");
    auto ala = watcher({kOla});
    // Destroying the client closes its connection without a status packet. The notice is the plain
    // 14 bytes: the description "jestem" does not stay behind.
    ola.reset();
    ala->expect("u32:15 u32:14 u32:1002 01 00000000 0000 ?? ?? 00");
}

TEST_F(Status, LoginIsReportedToWatchers) {
    // Ala has to watch first here; otherwise Ola would be in the list answer and no notice would
    // follow.
    auto ala = watcher({kOla});
    auto ola = loggedIn(kOla, 4, "hej");
    ala->expect("u32:15 u32:17 u32:1002 04 00000000 0000 20 00 00 \"hej\"");
}

TEST_F(Status, AddedContactIsReportedAtOnceAndARemovedOneNoLonger) {
    auto ola = loggedIn(kOla, 3);
    // With an empty list, the notice below can only come from the add, packet 13. Packet 14 takes
    // the contact off again.
    auto ala = watcher({});
    EXPECT_TRUE(
        converse(*ala, {send("u32:13 u32:5 u32:1002 03"), expect("u32:15 u32:14 u32:1002 03 00000000 0000 20 00 00"),
                        send("u32:14 u32:5 u32:1002 03"),
                        // Answered after the removal was handled.
                        send("u32:8 u32:0"), expect("u32:7 u32:0")}));
    ASSERT_TRUE(ola->sendNotation("u32:2 u32:4 u32:2"));
    // Ola's change is not reported: the next packet is the answer to the ping.
    EXPECT_TRUE(converse(*ala, {send("u32:8 u32:0"), expect("u32:7 u32:0")}));
}

TEST_F(Status, ANotifyListHoldsAtMostItsCap) {
    // The server gets the configuration when it is constructed, so the one started by SetUp is
    // stopped and replaced for the new cap to count.
    config.maxWatched = 2;
    server->stop();
    startServer();
    // A whole list of three: the third is not watched.
    auto ala = watcher({2001, 2002, 2003});
    // 2003 changes first on purpose: if it were watched, its notice would come before the one for
    // 2002 and the next check would fail.
    server->setPresence(2003, 2);
    server->setPresence(2002, 2);
    ala->expect("u32:15 u32:14 u32:2002 02 *");
    // An add beyond the cap is refused, no notice at once; after a removal it is taken.
    EXPECT_TRUE(converse(*ala, {send("u32:13 u32:5 u32:2003 03"), send("u32:8 u32:0"), expect("u32:7 u32:0"),
                                send("u32:14 u32:5 u32:2001 03"), send("u32:13 u32:5 u32:2003 03"),
                                expect("u32:15 u32:14 u32:2003 02 *")}));
}

TEST_F(Status, ANotifyListLongerThanAnyOtherPacketIsTakenWithinItsOwnLimit) {
    config.maxPacketLength = 100;
    config.maxNotifyListLength = 200;
    server->stop();
    startServer();
    server->setPresence(2002, 2);
    server->setPresence(2035, 2);
    // 40 entries (200 bytes) in one packet: taken and answered.
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t n = 2001; n <= 2040; ++n) numbers.push_back(n);
    std::optional<RawPacket> reply;
    auto ala = watcher(numbers, &reply);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload.size(), 2 * 14u) << "2002 and 2035 are present";
    server->setPresence(2040, 4);
    ala->expect("u32:15 u32:14 u32:2040 04 *");
    // One entry more than the notify list's limit, or any other packet above the limit, ends
    // the connection.
    for (const char* notation : {"u32:16 u32:205", "u32:15 u32:205", "u32:13 u32:105"}) {
        auto c = loggedIn(kOla);
        ASSERT_TRUE(c->sendNotation(notation));
        EXPECT_TRUE(c->waitClosed()) << notation;
    }
}

TEST_F(Status, PresenceSetByTheTestReachesWatchers) {
    auto ala = watcher({2001});
    // No client is logged in as 2001; a presence set on the server is enough. The length is 14
    // plus the five letters of "zaraz", and clearing the presence is reported as status 1.
    server->setPresence(2001, 5, "zaraz");
    ala->expect("u32:15 u32:19 u32:2001 05 00000000 0000 ?? ?? 00 \"zaraz\"");
    server->clearPresence(2001);
    ala->expect("u32:15 u32:14 u32:2001 01 *");
}

TEST_F(Status, InvisibleUserIsNotListedButSeenWhenVisible) {
    auto ola = loggedIn(kOla, 20);
    std::optional<RawPacket> reply;
    auto ala = watcher({kOla}, &reply);
    ASSERT_TRUE(reply);
    // Ola is logged in, yet the answer is as empty as for an absent contact. She stays on the
    // list, which is why her change to status 2 is reported.
    EXPECT_TRUE(reply->payload.empty());
    ASSERT_TRUE(ola->sendNotation("u32:2 u32:4 u32:2"));
    ala->expect("u32:15 u32:14 u32:1002 02 *");
}

}  // namespace
}  // namespace rawgg

namespace rawgg {
namespace {

// Notices a watcher gets until the answer to its ping, which comes after everything queued
// for it before.
std::vector<RawPacket> noticesUntilPong(RawClient& c) {
    std::vector<RawPacket> notices;
    EXPECT_TRUE(c.send(8));
    for (;;) {
        auto p = c.read();
        EXPECT_TRUE(p) << "no pong";
        if (!p || p->type == 7) return notices;
        if (p->type == 15 || p->type == 2) notices.push_back(*p);
    }
}

// Everything the user sent so far has been handled once its ping is answered.
void handled(RawClient& c) {
    EXPECT_TRUE(converse(c, {send("u32:8 u32:0"), expect("u32:7 u32:0")}));
}

// Our client logs in with its status and sends the same status at once: its watchers get one
// notice, and a repeated description none either; a real change still gets one.
TEST_F(Status, AStatusThatChangesNothingAWatcherSeesIsNotSentAgain) {
    for (bool oldForm : {false, true}) {
        server->setOldFormNotices(oldForm);
        auto ala = watcher({kOla});
        auto ola = loggedIn(kOla, 2);
        ASSERT_TRUE(ola->sendNotation("u32:2 u32:4 u32:2"));
        ASSERT_TRUE(ola->sendNotation("u32:2 u32:6 u32:4 \"ab\""));
        ASSERT_TRUE(ola->sendNotation("u32:2 u32:6 u32:4 \"ab\""));
        handled(*ola);
        auto notices = noticesUntilPong(*ala);
        ASSERT_EQ(notices.size(), 2u) << (oldForm ? "old form" : "new form");
        EXPECT_EQ(notices[0].payload[4], 2);
        EXPECT_EQ(notices[1].payload[4], 4);
    }
}

// A user seen as not available with a description stays so after the connection ends, for
// watchers who were watching and for those who come later; invisible with a description is
// listed the same way. Both until the user logs in again.
TEST_F(Status, ALateWatcherSeesTheDescriptionOfOneWhoLeftOrHides) {
    auto ola = loggedIn(kOla, 2);
    ASSERT_TRUE(ola->sendNotation("u32:2 u32:6 u32:21 \"pa\""));
    ASSERT_TRUE(ola->waitClosed());
    server->addAccount({.number = 2001, .password = "x"});
    RawClient hidden(server->port());
    ASSERT_EQ(hidden.login(2001, "x", 22, "ukryta"), 3u);

    std::optional<RawPacket> reply;
    auto ala = watcher({kOla, 2001}, &reply);
    ASSERT_TRUE(reply);
    EXPECT_EQ(hex(reply->payload), hex(bytes("u32:1002 15 00000000 0000 20 00 00 02 \"pa\""
                                             "  u32:2001 15 00000000 0000 20 00 00 06 \"ukryta\"")));
    // Back again: seen as the login says, and not left over after it.
    ola = loggedIn(kOla, 2);
    ala->expect("u32:15 u32:14 u32:1002 02 00000000 0000 20 00 00");
    ola.reset();
    ala->expect("u32:15 u32:14 u32:1002 01 *");
    server->addAccount({.number = 2002, .password = "y"});
    RawClient late(server->port());
    ASSERT_EQ(late.login(2002, "y"), 3u);
    EXPECT_TRUE(converse(late, {send("u32:16 u32:5 u32:1002 03"), expect("u32:17 u32:0")}));
}

}  // namespace
}  // namespace rawgg
