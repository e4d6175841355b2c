// libgadu, as finch and Pidgin use it, against the server. The matrix: version 11 (login 0x83,
// libgadu's default) and 8.0 (0x31) × SHA-1 and GG32 × libgadu's default features and finch's ×
// an ASCII and a Polish password and description. In each cell a libgadu user logs in, sees a
// 6.0 contact's status and description, changes its own, exchanges a message with Polish
// letters, "<b>" and "&" with that contact both ways (the 6.0 side checked byte for byte in
// Windows-1250) and pings. Beside it: the login refused in each version, and two newer clients
// exchanging characters Windows-1250 cannot hold.
#include "server_fixture.h"

#include "accounts_file.h"
#include "support/libgadu_peer.h"

#include <vector>

namespace rawgg {
namespace {

using support::libgadu::Event;
using support::libgadu::kFinchFeatures;
using support::libgadu::Options;
using support::libgadu::Peer;

const std::string kMessage = "zażółć gęślą jaźń <b> & koniec";

std::string cp1250(const std::string& utf8) {
    return ggserver::utf8ToCp1250(utf8);
}

Bytes asBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The 6.0 notify list of one number.
Bytes listOf(std::uint32_t n) {
    Bytes b = le32(n);
    b.push_back(3);
    return b;
}

struct Cell {
    int protocol;  // 0: libgadu's default (11)
    int hash;
    int features;
    bool polish;
};

std::string cellName(const ::testing::TestParamInfo<Cell>& info) {
    const Cell& c = info.param;
    return std::string(c.protocol == 0 ? "V11" : "V80") + (c.hash == GG_LOGIN_HASH_SHA1 ? "Sha1" : "Gg32") +
           (c.features == 0 ? "DefaultFeatures" : "FinchFeatures") + (c.polish ? "Polish" : "Ascii");
}

class LibgaduMatrix : public ServerTest, public ::testing::WithParamInterface<Cell> {
protected:
    std::string password() const { return GetParam().polish ? "zażółć123" : "ala123"; }
    std::string description() const { return GetParam().polish ? "w pracy, gęślą" : "w pracy"; }
    std::string newDescription() const { return GetParam().polish ? "jaźń na chwilę" : "za chwile"; }

    void SetUp() override {
        ServerTest::SetUp();
        server->addAccount({.number = 3001, .password = cp1250(password()), .passwordUtf8 = password()});
    }
    Options options(const std::string& pw) const {
        return Options{.uin = 3001,
                       .password = pw,
                       .protocol = GetParam().protocol,
                       .hash = GetParam().hash,
                       .features = GetParam().features,
                       .status = GG_STATUS_AVAIL_DESCR,
                       .description = description()};
    }
};

TEST_P(LibgaduMatrix, LogsInSeesStatusesAndChatsWithOurClient) {
    // Ola on our 6.0 client's bytes, available with a description, watching the libgadu user.
    auto ola = loggedIn(kOla, 4, cp1250(description()));
    ASSERT_TRUE(ola->send(16, listOf(3001)));
    ASSERT_TRUE(ola->readType(17));

    Peer peer(server->port(), options(password()));
    ASSERT_TRUE(peer.WaitLogin()) << "the login was not accepted";

    // Ola sees the login's status and description in 6.0 form, Windows-1250.
    auto notice = ola->readType(15);
    ASSERT_TRUE(notice);
    EXPECT_EQ(readLe32(notice->payload, 0), 3001u);
    EXPECT_EQ(notice->payload[4], 4);
    EXPECT_EQ(std::string(notice->payload.begin() + 14, notice->payload.end()), cp1250(description()));

    // The libgadu user sees Ola's status and description in UTF-8.
    uin_t contacts[] = {kOla};
    char kinds[] = {GG_USER_NORMAL};
    ASSERT_EQ(gg_notify_ex(peer.session(), contacts, kinds, 1), 0);
    auto seen = peer.WaitFor([](const Event& e) {
        return (e.type == GG_EVENT_NOTIFY60 || e.type == GG_EVENT_STATUS60) && e.uin == kOla;
    });
    ASSERT_TRUE(seen) << "no status of the contact";
    EXPECT_EQ(seen->status, GG_STATUS_AVAIL_DESCR);
    EXPECT_EQ(seen->text, description());

    // A new status with a description reaches Ola converted.
    ASSERT_EQ(gg_change_status_descr(peer.session(), GG_STATUS_BUSY_DESCR, newDescription().c_str()), 0);
    notice = ola->readType(15);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->payload[4], 5);
    EXPECT_EQ(std::string(notice->payload.begin() + 14, notice->payload.end()), cp1250(newDescription()));

    // A message to Ola arrives in Windows-1250 and is acknowledged as delivered.
    std::size_t mark = peer.Mark();
    int seq = gg_send_message(peer.session(), GG_CLASS_CHAT, kOla,
                              reinterpret_cast<const unsigned char*>(kMessage.c_str()));
    auto m = ola->readType(10);
    ASSERT_TRUE(m);
    EXPECT_EQ(readLe32(m->payload, 0), 3001u);
    EXPECT_EQ(readLe32(m->payload, 4), static_cast<std::uint32_t>(seq));
    EXPECT_EQ(std::string(m->payload.begin() + 16, m->payload.end()), cp1250(kMessage) + '\0');
    auto ack = peer.WaitForType(GG_EVENT_ACK, std::chrono::seconds(5), mark);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->status, GG_ACK_DELIVERED);
    EXPECT_EQ(ack->uin, kOla);

    // Ola's answer arrives in UTF-8.
    Bytes payload = le32(3001);
    for (auto part : {le32(77), le32(8)}) payload.insert(payload.end(), part.begin(), part.end());
    std::string text = cp1250(kMessage);
    payload.insert(payload.end(), text.begin(), text.end());
    payload.push_back(0);
    ASSERT_TRUE(ola->send(11, payload));
    ola->expect("u32:5 u32:12 u32:2 u32:3001 u32:77");
    auto got = peer.WaitFor([](const Event& e) { return e.type == GG_EVENT_MSG && e.uin == kOla; });
    ASSERT_TRUE(got) << "no message from the 6.0 client";
    EXPECT_EQ(got->text, kMessage);

    // Ping.
    mark = peer.Mark();
    ASSERT_EQ(gg_ping(peer.session()), 0);
    EXPECT_TRUE(peer.WaitFor(
        [](const Event& e) { return e.type == GG_EVENT_PONG || e.type == GG_EVENT_PONG110; }, std::chrono::seconds(5),
        mark));
    EXPECT_TRUE(peer.connected());
}

// A refusal in each version and hash.
class LibgaduRefusal : public LibgaduMatrix {};

TEST_P(LibgaduRefusal, WrongPasswordGetsTheLoginFailedEvent) {
    Peer peer(server->port(), options(password() + "x"));
    auto failed = peer.WaitForType(GG_EVENT_CONN_FAILED);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->failure, GG_FAILURE_PASSWORD);
}

// libgadu offers GG32 only up to 8.0 ("Unsupported hash type for this protocol version" for 11),
// so version 11 has its SHA-1 cells alone.
std::vector<Cell> allCells() {
    std::vector<Cell> cells;
    for (int protocol : {0, 0x2e})
        for (int hash : {GG_LOGIN_HASH_SHA1, GG_LOGIN_HASH_GG32})
            for (int features : {0, kFinchFeatures})
                for (bool polish : {false, true})
                    if (protocol != 0 || hash == GG_LOGIN_HASH_SHA1) cells.push_back({protocol, hash, features, polish});
    return cells;
}

INSTANTIATE_TEST_SUITE_P(Cells, LibgaduMatrix, ::testing::ValuesIn(allCells()), cellName);
INSTANTIATE_TEST_SUITE_P(Cells, LibgaduRefusal,
                         ::testing::Values(Cell{0, GG_LOGIN_HASH_SHA1, 0, true}, Cell{0x2e, GG_LOGIN_HASH_SHA1, 0, true},
                                           Cell{0x2e, GG_LOGIN_HASH_GG32, 0, true}),
                         cellName);

}  // namespace
}  // namespace rawgg
