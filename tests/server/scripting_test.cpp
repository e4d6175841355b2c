// The library's face for the client's end-to-end tests: the record of received packets, the
// waits, the packet hook and the scripted faults on a connection.
#include "server_fixture.h"

#include <future>

namespace rawgg {
namespace {

class Scripting : public ServerTest {};

TEST_F(Scripting, EveryReceivedPacketIsRecordedAndCanBeWaitedFor) {
    auto ala = loggedIn(kAla);
    auto id = server->waitForLogin(kAla, 3s);
    ASSERT_TRUE(id);
    // Two entries of five bytes each, a number and one further byte, which make the announced
    // length of 10.
    ala->sendNotation("u32:16 u32:10 u32:1002 03 u32:2001 03");

    auto list = server->waitForPacket(*id, 16, 3s);
    ASSERT_TRUE(list);
    // 1002 is 0x3ea and 2001 is 0x7d1, each with its low byte first.
    EXPECT_EQ(hex(list->payload), "ea 03 00 00 03 d1 07 00 00 03");
    auto all = server->received(*id);
    // The login and the list. The welcome packet went the other way and is not part of this
    // record.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].type, 21u);
    EXPECT_EQ(all[0].payload.size(), 31u);
    // Eleven characters are four bytes in hex with three blanks between them: the number 1001 that
    // opens the login payload.
    EXPECT_EQ(hex(all[0].payload).substr(0, 11), "e9 03 00 00");
    // Looking only after the list: no second list within the limit.
    EXPECT_FALSE(server->waitForPacket(*id, 16, 50ms, 2));

    auto info = server->connection(*id);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->number, kAla);
    EXPECT_TRUE(info->loggedIn && info->open);
    EXPECT_EQ(info->status, 2);
}

TEST_F(Scripting, ConnectionsAreNumberedInAcceptOrderAndKeptAfterClosing) {
    auto first = connect();
    auto a = server->waitForConnection(3s);
    auto second = connect();
    // Passing the first id asks for a connection after it; the first one would otherwise satisfy
    // the wait again.
    auto b = server->waitForConnection(3s, *a);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*b, *a + 1);
    server->disconnect(*a);
    EXPECT_TRUE(first->waitClosed());
    EXPECT_TRUE(server->waitForClose(*a, 3s));
    EXPECT_FALSE(server->connection(*a)->open);
    // The closed connection still counts, so its id can be looked up after the close.
    EXPECT_EQ(server->connections().size(), 2u);
}

TEST_F(Scripting, PayloadSplitIntoPiecesArrivesHeaderFirstThenPieceByPiece) {
    auto ala = loggedIn(kAla);
    auto id = server->waitForLogin(kAla, 3s);
    // The pause between pieces keeps them apart on the wire; sent back to back, they could reach
    // the client in a single receive call.
    server->splitNextPayload(*id, 3, 60ms);
    // The send returns after the last piece; the client reads meanwhile.
    auto sent = std::async(std::launch::async, [&] {
        return server->sendPacket(*id, 10, bytes("u32:1002 u32:1 u32:0 u32:8 \"abcdefgh\" 00"));
    });
    // 8 header bytes plus a payload of four 32-bit numbers, 8 letters and a zero: 16 + 8 + 1 = 25.
    auto chunks = ala->readChunks(8 + 25);
    EXPECT_TRUE(sent.get());
    // One chunk for the header and one for each of the three pieces. Only the sum of the piece
    // sizes is checked below, not how the 25 bytes are divided.
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(hex(chunks[0]), hex(bytes("u32:10 u32:25")));
    EXPECT_EQ(chunks[1].size() + chunks[2].size() + chunks[3].size(), 25u);
    // Only the next payload is split.
    EXPECT_TRUE(converse(*ala, {send("u32:8 u32:0"), expect("u32:7 u32:0")}));
}

TEST_F(Scripting, HookCanArmASplitForTheAnswerToTheNotifyList) {
    server->setPresence(2001, 2);
    server->setPacketHook([](ggserver::Server& s, ggserver::ConnectionId id, const ggserver::Packet& p) {
        // The hook runs before the server answers the list, so the split is armed in time for that
        // answer. Returning proceed leaves the answering to the server.
        if (p.type == 16) s.splitNextPayload(id, 2, 60ms);
        return ggserver::HookVerdict::proceed;
    });
    auto ala = loggedIn(kAla);
    ala->sendNotation("u32:16 u32:5 u32:2001 03");
    auto chunks = ala->readChunks(8 + 14);
    // The header, then the 14 payload bytes in two pieces.
    EXPECT_EQ(chunks.size(), 3u);
}

TEST_F(Scripting, HookThatHandlesAPacketReplacesTheServersAnswer) {
    server->setPacketHook([](ggserver::Server& s, ggserver::ConnectionId id, const ggserver::Packet& p) {
        if (p.type != 8) return ggserver::HookVerdict::proceed;
        s.sendPacket(id, 0x42, {1, 2});
        return ggserver::HookVerdict::handled;
    });
    auto ala = loggedIn(kAla);
    // converse() checks the very next packet, so a usual type 7 answer sent ahead of the hook's
    // packet would fail the test.
    EXPECT_TRUE(converse(*ala, {send("u32:8 u32:0"), expect("u32:0x42 u32:2 01 02")}));
}

TEST_F(Scripting, TruncatedPacketIsFollowedByTheClose) {
    auto ala = loggedIn(kAla);
    auto id = server->waitForLogin(kAla, 3s);
    ASSERT_TRUE(server->sendTruncatedAndClose(*id, 10, Bytes(20, 0x61), 5));
    // The header announces 20 bytes but only 5 follow, so this asks for 28 and ends at the close
    // with 13. The chunks are joined because their number does not matter here.
    auto chunks = ala->readChunks(8 + 20);
    Bytes all;
    for (auto& c : chunks) all.insert(all.end(), c.begin(), c.end());
    EXPECT_EQ(hex(all), hex(bytes("u32:10 u32:20 6161616161")));
    EXPECT_TRUE(ala->waitClosed());
}

TEST_F(Scripting, OversizedHeaderAndUnknownTypeAndRawBytesGoOutAsAsked) {
    auto ala = loggedIn(kAla);
    auto id = server->waitForLogin(kAla, 3s);
    ASSERT_TRUE(server->sendUnknownType(*id));
    ala->expect("u32:0x63 u32:0");
    ASSERT_TRUE(server->sendRaw(*id, bytes("u32:3 u32:0")));
    ala->expect("u32:3 u32:0");
    ASSERT_TRUE(server->sendOversizedHeader(*id));
    // Only the header is read, as raw bytes: read() would reject or wait for a payload of 102401
    // bytes that is not sent.
    EXPECT_EQ(hex(ala->readChunks(8)[0]), hex(bytes("u32:10 u32:102401")));
}

TEST_F(Scripting, LoginRepliesCanBeScriptedForEveryLogin) {
    // With -1 the reply is not used up by the first login: both rounds get 9 despite the right
    // password, until the replies are cleared.
    server->scriptLoginReply(9, -1);
    for (int i = 0; i < 2; ++i) {
        auto c = connect();
        EXPECT_EQ(c->login(kAla, "ala123"), 9u);
    }
    server->clearLoginReplies();
    auto c = connect();
    EXPECT_EQ(c->login(kAla, "ala123"), 3u);
}

TEST_F(Scripting, WaitUntilReturnsFalseWhenTheConditionNeverHolds) {
    // No client has connected yet, so the wait runs its full 50 ms. The same condition holds once
    // one connects, which shows that the false came from the time limit.
    EXPECT_FALSE(server->waitUntil([&] { return server->connections().size() == 1; }, 50ms));
    auto c = connect();
    EXPECT_TRUE(server->waitUntil([&] { return server->connections().size() == 1; }, 3s));
}

}  // namespace
}  // namespace rawgg
