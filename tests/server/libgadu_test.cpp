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

std::string nameOf(const Cell& c) {
    return std::string(c.protocol == 0 ? "V11" : "V80") + (c.hash == GG_LOGIN_HASH_SHA1 ? "Sha1" : "Gg32") +
           (c.features == 0 ? "DefaultFeatures" : "FinchFeatures") + (c.polish ? "Polish" : "Ascii");
}

std::string cellName(const ::testing::TestParamInfo<Cell>& info) {
    return nameOf(info.param);
}

void PrintTo(const Cell& c, std::ostream* os) {
    *os << nameOf(c);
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
    auto seen = peer.WaitFor(
        [](const Event& e) { return (e.type == GG_EVENT_NOTIFY60 || e.type == GG_EVENT_STATUS60) && e.uin == kOla; });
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
    int seq =
        gg_send_message(peer.session(), GG_CLASS_CHAT, kOla, reinterpret_cast<const unsigned char*>(kMessage.c_str()));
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
    EXPECT_TRUE(peer.WaitFor([](const Event& e) { return e.type == GG_EVENT_PONG || e.type == GG_EVENT_PONG110; },
                             std::chrono::seconds(5), mark));
    EXPECT_TRUE(peer.connected());
}

// The directory and the stored list, as finch's "Get Info" and "Find buddies" and a libgadu
// program's import and export use them, in each cell: texts in UTF-8 on libgadu's side.
TEST_P(LibgaduMatrix, SearchesTheDirectoryAndKeepsItsListOnTheServerInBothForms) {
    server->addAccount({.number = 2001,
                        .password = "x",
                        .nickname = cp1250("Łusia"),
                        .firstName = cp1250("Łucja"),
                        .city = cp1250("Łódź"),
                        .birthYear = "1985"});
    server->setContactList(3001, ggserver::contactListLine(cp1250("Gęś"), kOla));
    Peer peer(server->port(), options(password()));
    ASSERT_TRUE(peer.WaitLogin()) << "the login was not accepted";
    // libgadu's sequence numbers are its clock's seconds: a reply is one that came after its request.
    auto ask = [&](int kind, const std::vector<std::pair<const char*, std::string>>& fields, int reply) {
        gg_pubdir50_t request = gg_pubdir50_new(kind);
        for (const auto& [name, value] : fields) gg_pubdir50_add(request, name, value.c_str());
        std::size_t from = peer.Mark();
        int seq = static_cast<int>(gg_pubdir50(peer.session(), request));
        gg_pubdir50_free(request);
        return peer.WaitFor([=](const Event& e) { return e.type == reply && e.seq == seq; }, 5s, from);
    };

    // "Get Info": by number.
    auto byNumber = ask(GG_PUBDIR50_SEARCH, {{GG_PUBDIR50_UIN, "1002"}}, GG_EVENT_PUBDIR50_SEARCH_REPLY);
    ASSERT_TRUE(byNumber);
    ASSERT_EQ(byNumber->records.size(), 1u);
    EXPECT_EQ(byNumber->records[0][GG_PUBDIR50_UIN], "1002");
    EXPECT_EQ(byNumber->records[0][GG_PUBDIR50_NICKNAME], "Ola");
    EXPECT_EQ(byNumber->records[0][GG_PUBDIR50_STATUS], "1");
    EXPECT_EQ(byNumber->next, 0u);
    // "Find buddies": by name and city, Polish letters in any case, answered in UTF-8.
    auto byName = ask(GG_PUBDIR50_SEARCH,
                      {{GG_PUBDIR50_FIRSTNAME, "ŁUCJA"}, {GG_PUBDIR50_CITY, "lodz"}, {GG_PUBDIR50_START, "0"}},
                      GG_EVENT_PUBDIR50_SEARCH_REPLY);
    ASSERT_TRUE(byName);
    ASSERT_EQ(byName->records.size(), 1u);
    EXPECT_EQ(byName->records[0][GG_PUBDIR50_FIRSTNAME], "Łucja");
    EXPECT_EQ(byName->records[0][GG_PUBDIR50_NICKNAME], "Łusia");
    EXPECT_EQ(byName->records[0][GG_PUBDIR50_CITY], "Łódź");
    // One's own entry, written and read back.
    ASSERT_TRUE(ask(GG_PUBDIR50_WRITE,
                    {{GG_PUBDIR50_NICKNAME, description()},
                     {GG_PUBDIR50_CITY, "Gdańsk"},
                     {GG_PUBDIR50_GENDER, GG_PUBDIR50_GENDER_SET_FEMALE}},
                    GG_EVENT_PUBDIR50_WRITE));
    auto own = ask(GG_PUBDIR50_READ, {}, GG_EVENT_PUBDIR50_READ);
    ASSERT_TRUE(own);
    ASSERT_EQ(own->records.size(), 1u);
    EXPECT_EQ(own->records[0][GG_PUBDIR50_NICKNAME], description());
    EXPECT_EQ(own->records[0][GG_PUBDIR50_CITY], "Gdańsk");
    EXPECT_EQ(own->records[0][GG_PUBDIR50_GENDER], GG_PUBDIR50_GENDER_SET_FEMALE);

    // The old form: the accounts file's list in UTF-8; a put of several parts, the same back.
    auto userlist = [&](int reply, std::size_t from) {
        return peer.WaitFor([=](const Event& e) { return e.type == GG_EVENT_USERLIST && e.status == reply; }, 5s,
                            from);
    };
    std::size_t mark = peer.Mark();
    ASSERT_EQ(gg_userlist_request(peer.session(), GG_USERLIST_GET, nullptr), 0);
    auto fromFile = userlist(GG_USERLIST_GET_REPLY, mark);
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->text, ggserver::contactListLine("Gęś", kOla));
    std::string many;
    for (std::uint32_t n = 5000; n < 5150; ++n) many += ggserver::contactListLine("Źdźbło " + std::to_string(n), n);
    ASSERT_GT(many.size(), 2u * 2047) << "three parts at least";
    mark = peer.Mark();
    ASSERT_EQ(gg_userlist_request(peer.session(), GG_USERLIST_PUT, many.c_str()), 0);
    ASSERT_TRUE(userlist(GG_USERLIST_PUT_REPLY, mark));
    mark = peer.Mark();
    ASSERT_EQ(gg_userlist_request(peer.session(), GG_USERLIST_GET, nullptr), 0);
    auto back = userlist(GG_USERLIST_GET_REPLY, mark);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text, many);

    // The newer form: the same list, at the version the puts reached; an XML put on that
    // version is taken (and the new version announced), a put on an older one is not.
    auto list100 = [&](int reply, std::size_t from) {
        return peer.WaitFor(
            [=](const Event& e) { return e.type == GG_EVENT_USERLIST100_REPLY && e.status == reply; }, 5s, from);
    };
    mark = peer.Mark();
    ASSERT_EQ(gg_userlist100_request(peer.session(), GG_USERLIST100_GET, 0, GG_USERLIST100_FORMAT_TYPE_GG70, nullptr),
              0);
    auto current = list100(GG_USERLIST100_REPLY_LIST, mark);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->text, many);
    EXPECT_EQ(current->format, GG_USERLIST100_FORMAT_TYPE_GG70);
    std::uint32_t version = current->version;
    EXPECT_GT(version, 0u);
    const std::string xml =
        "<ContactBook><Groups/><Contacts><Contact><Guid>a</Guid><GGNumber>1002</GGNumber>"
        "<ShowName>Żaneta</ShowName></Contact></Contacts></ContactBook>";
    mark = peer.Mark();
    ASSERT_EQ(gg_userlist100_request(peer.session(), GG_USERLIST100_PUT, version, GG_USERLIST100_FORMAT_TYPE_GG100,
                                     xml.c_str()),
              0);
    auto accepted = list100(GG_USERLIST100_REPLY_ACK, mark);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->version, version + 1);
    auto announced = peer.WaitForType(GG_EVENT_USERLIST100_VERSION, 5s, mark);
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->version, version + 1);
    mark = peer.Mark();
    ASSERT_EQ(gg_userlist100_request(peer.session(), GG_USERLIST100_PUT, version, GG_USERLIST100_FORMAT_TYPE_GG100,
                                     xml.c_str()),
              0);
    auto rejected = list100(GG_USERLIST100_REPLY_REJECT, mark);
    ASSERT_TRUE(rejected);
    EXPECT_EQ(rejected->version, version + 1);
    mark = peer.Mark();
    ASSERT_EQ(gg_userlist100_request(peer.session(), GG_USERLIST100_GET, version + 1,
                                     GG_USERLIST100_FORMAT_TYPE_GG100, nullptr),
              0);
    ASSERT_TRUE(list100(GG_USERLIST100_REPLY_UPTODATE, mark));
    mark = peer.Mark();
    ASSERT_EQ(
        gg_userlist100_request(peer.session(), GG_USERLIST100_GET, 0, GG_USERLIST100_FORMAT_TYPE_GG100, nullptr), 0);
    auto asXml = list100(GG_USERLIST100_REPLY_LIST, mark);
    ASSERT_TRUE(asXml);
    EXPECT_EQ(asXml->text, xml);

    // Our client, logging in to the same number, imports the XML's contact in Windows-1250.
    RawClient ours(server->port());
    ASSERT_EQ(ours.login(3001, cp1250(password())), 3u);
    ASSERT_TRUE(ours.send(22, {0x02}));
    std::string imported;
    for (;;) {
        auto part = ours.readType(16);
        ASSERT_TRUE(part) << "the list did not end";
        ASSERT_FALSE(part->payload.empty());
        imported.append(part->payload.begin() + 1, part->payload.end());
        if (part->payload[0] == 0x06) break;
        ASSERT_EQ(part->payload[0], 0x04);
    }
    EXPECT_EQ(imported, cp1250(ggserver::contactListLine("Żaneta", kOla)));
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
                    if (protocol != 0 || hash == GG_LOGIN_HASH_SHA1)
                        cells.push_back({protocol, hash, features, polish});
    return cells;
}

INSTANTIATE_TEST_SUITE_P(Cells, LibgaduMatrix, ::testing::ValuesIn(allCells()), cellName);
INSTANTIATE_TEST_SUITE_P(Cells, LibgaduRefusal,
                         ::testing::Values(Cell{0, GG_LOGIN_HASH_SHA1, 0, true},
                                           Cell{0x2e, GG_LOGIN_HASH_SHA1, 0, true},
                                           Cell{0x2e, GG_LOGIN_HASH_GG32, 0, true}),
                         cellName);

}  // namespace
}  // namespace rawgg

namespace rawgg {
namespace {

// Two libgadu users, and what passes between them and our 6.0 client.
class LibgaduPair : public ServerTest {
protected:
    static constexpr std::uint32_t kFirst = 3001;
    static constexpr std::uint32_t kSecond = 3002;
    void SetUp() override {
        ServerTest::SetUp();
        server->addAccount({.number = kFirst, .password = "pierwszy"});
        server->addAccount({.number = kSecond, .password = "drugi"});
    }
    std::unique_ptr<Peer> peer(std::uint32_t uin, int protocol, int features = kFinchFeatures,
                               int status = GG_STATUS_AVAIL, const std::string& description = {}) {
        auto p = std::make_unique<Peer>(server->port(), Options{.uin = uin,
                                                                .password = uin == kFirst ? "pierwszy" : "drugi",
                                                                .protocol = protocol,
                                                                .features = features,
                                                                .status = status,
                                                                .description = description});
        EXPECT_TRUE(p->WaitLogin());
        return p;
    }
    static void watch(Peer& p, std::uint32_t uin) {
        uin_t contacts[] = {uin};
        char kinds[] = {GG_USER_NORMAL};
        ASSERT_EQ(gg_notify_ex(p.session(), contacts, kinds, 1), 0);
    }
    static std::optional<Event> statusOf(Peer& p, std::uint32_t uin, int status, std::size_t from = 0,
                                         std::chrono::milliseconds timeout = 5s) {
        return p.WaitFor(
            [&](const Event& e) {
                return (e.type == GG_EVENT_NOTIFY60 || e.type == GG_EVENT_STATUS60) && e.uin == uin &&
                       e.status == status;
            },
            timeout, from);
    }
};

// Characters Windows-1250 cannot hold, between every pair of newer versions.
const std::string kBeyond = "Жук ☺ → zażółć <i>&amp;</i>";

struct PairCase {
    const char* name;
    int from;
    int to;
};

class LibgaduNewerPair : public LibgaduPair, public ::testing::WithParamInterface<PairCase> {};

TEST_P(LibgaduNewerPair, KeepsTextAndDescriptionsBeyondWindows1250Whole) {
    auto sender = peer(kFirst, GetParam().from, kFinchFeatures, GG_STATUS_AVAIL_DESCR, kBeyond);
    auto recipient = peer(kSecond, GetParam().to);
    watch(*recipient, kFirst);
    auto seen = statusOf(*recipient, kFirst, GG_STATUS_AVAIL_DESCR);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->text, kBeyond);

    gg_send_message(sender->session(), GG_CLASS_CHAT, kSecond, reinterpret_cast<const unsigned char*>(kBeyond.c_str()));
    auto m = recipient->WaitForType(GG_EVENT_MSG);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->uin, kFirst);
    EXPECT_EQ(m->text, kBeyond);
}

INSTANTIATE_TEST_SUITE_P(Versions, LibgaduNewerPair,
                         ::testing::Values(PairCase{"V11ToV11", 0, 0}, PairCase{"V11ToV80", 0, 0x2e},
                                           PairCase{"V80ToV11", 0x2e, 0}, PairCase{"V80ToV80", 0x2e, 0x2e}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LibgaduPair, TypingPassesBetweenClientsThatAnnouncedItAndNeverToOurs) {
    auto first = peer(kFirst, 0x2e, kFinchFeatures);
    auto second = peer(kSecond, 0);
    ASSERT_EQ(gg_typing_notification(first->session(), kSecond, 5), 0);
    auto typing = second->WaitForType(GG_EVENT_TYPING_NOTIFICATION);
    ASSERT_TRUE(typing);
    EXPECT_EQ(typing->uin, kFirst);
    EXPECT_EQ(typing->length, 5);

    // Without the feature announced, nothing goes either way (no features at all would be
    // libgadu's default, which has it).
    auto quiet = peer(kFirst, 0x2e, GG_FEATURE_DND_FFC);
    std::size_t mark = second->Mark();
    ASSERT_EQ(gg_typing_notification(quiet->session(), kSecond, 3), 0);
    ASSERT_EQ(gg_typing_notification(second->session(), kFirst, 3), 0);
    // A ping answered after the notification shows that it was not passed on.
    ASSERT_EQ(gg_ping(quiet->session()), 0);
    EXPECT_TRUE(quiet->WaitForType(GG_EVENT_PONG));
    EXPECT_FALSE(quiet->WaitForType(GG_EVENT_TYPING_NOTIFICATION, 0ms));
    EXPECT_FALSE(second->WaitForType(GG_EVENT_TYPING_NOTIFICATION, 0ms, mark));

    // Our 6.0 client gets none: its next packet is the answer to its ping.
    auto ola = loggedIn(kOla);
    ASSERT_EQ(gg_typing_notification(second->session(), kOla, 4), 0);
    ASSERT_EQ(gg_ping(second->session()), 0);
    EXPECT_TRUE(second->WaitForType(GG_EVENT_PONG, 5s, mark));
    EXPECT_TRUE(converse(*ola, {send("u32:8 u32:0"), expect("u32:7 u32:0")}));
}

TEST_F(LibgaduPair, DoNotDisturbIsBusyForOurClientAndForNewerOnesThatDoNotKnowIt) {
    auto ola = loggedIn(kOla);
    ASSERT_TRUE(ola->send(16, listOf(kFirst)));
    ASSERT_TRUE(ola->readType(17));
    auto knows = peer(kSecond, 0x2e, kFinchFeatures);
    watch(*knows, kFirst);
    auto first = peer(kFirst, 0x2e, kFinchFeatures, GG_STATUS_DND_DESCR, "nie teraz");

    auto notice = ola->readType(15);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->payload[4], 5) << "busy with a description";
    EXPECT_TRUE(statusOf(*knows, kFirst, GG_STATUS_DND_DESCR));
    knows.reset();

    auto doesNot = peer(kSecond, 0x2e, GG_FEATURE_TYPING_NOTIFICATION);
    watch(*doesNot, kFirst);
    EXPECT_TRUE(statusOf(*doesNot, kFirst, GG_STATUS_BUSY_DESCR));
}

TEST_F(LibgaduPair, KeptMessagesAreHandedOverInTheRecipientsVersion) {
    {
        auto first = peer(kFirst, 0);
        gg_send_message(first->session(), GG_CLASS_CHAT, kSecond,
                        reinterpret_cast<const unsigned char*>(kBeyond.c_str()));
        gg_send_message(first->session(), GG_CLASS_CHAT, kOla,
                        reinterpret_cast<const unsigned char*>(kMessage.c_str()));
        auto kept = [](const Event& e) { return e.type == GG_EVENT_ACK && e.status == GG_ACK_QUEUED; };
        ASSERT_TRUE(first->WaitFor(kept));
        ASSERT_TRUE(first->WaitFor([&](const Event& e) { return kept(e) && e.uin == kOla; }));
    }
    // Our client gets the text in Windows-1250, marked as waited.
    auto ola = loggedIn(kOla);
    auto m = ola->readType(10);
    ASSERT_TRUE(m);
    EXPECT_EQ(readLe32(m->payload, 12), static_cast<std::uint32_t>(GG_CLASS_CHAT | 0x01));
    EXPECT_EQ(std::string(m->payload.begin() + 16, m->payload.end()), cp1250(kMessage) + '\0');

    // Our client's kept message reaches a newer client in UTF-8; the newer one's stays whole.
    Bytes payload = le32(kSecond);
    for (auto part : {le32(5), le32(8)}) payload.insert(payload.end(), part.begin(), part.end());
    std::string text = cp1250(kMessage);
    payload.insert(payload.end(), text.begin(), text.end());
    payload.push_back(0);
    ASSERT_TRUE(ola->send(11, payload));
    ola->expect("u32:5 u32:12 u32:3 u32:3002 u32:5");
    auto second = peer(kSecond, 0x2e);
    auto beyond = second->WaitFor([](const Event& e) { return e.type == GG_EVENT_MSG && e.uin == kFirst; });
    ASSERT_TRUE(beyond);
    EXPECT_EQ(beyond->text, kBeyond);
    auto polish = second->WaitFor([](const Event& e) { return e.type == GG_EVENT_MSG && e.uin == kOla; });
    ASSERT_TRUE(polish);
    EXPECT_EQ(polish->text, kMessage);
}

TEST_F(LibgaduPair, GoingNotAvailableIsAcknowledgedAndClosed) {
    auto ola = loggedIn(kOla);
    ASSERT_TRUE(ola->send(16, listOf(kFirst)));
    ASSERT_TRUE(ola->readType(17));
    for (int protocol : {0, 0x2e}) {
        auto first = peer(kFirst, protocol);
        ASSERT_TRUE(ola->readType(15));
        ASSERT_EQ(gg_change_status_descr(first->session(), GG_STATUS_NOT_AVAIL_DESCR, "pa"), 0);
        EXPECT_TRUE(first->WaitForType(GG_EVENT_DISCONNECT_ACK)) << "version " << protocol;
        auto away = ola->readType(15);
        ASSERT_TRUE(away);
        EXPECT_EQ(away->payload[4], 21);
        EXPECT_EQ(std::string(away->payload.begin() + 14, away->payload.end()), "pa");
        EXPECT_TRUE(server->waitUntil([&] { return !server->waitForLogin(kFirst, 0ms); }, 3s)) << "the session ended";
    }
}

}  // namespace
}  // namespace rawgg

namespace rawgg {
namespace {

class LibgaduLists : public LibgaduPair, public ::testing::WithParamInterface<int> {};

// libgadu sends a list of more than 400 in several packets (0x0f… 0x10, or 0x77… 0x78): the
// reply covers the whole list; then one contact is added (0x0d / 0x7b) and removed (0x0e / 0x7c).
TEST_P(LibgaduLists, LongListsAddsAndRemovesAreServed) {
    server->setPresence(4999, 4, "ostatni");
    std::vector<uin_t> many;
    for (uin_t n = 4000; n < 5000; ++n) many.push_back(n);
    std::vector<char> kinds(many.size(), GG_USER_NORMAL);
    auto first = peer(kFirst, GetParam());
    ASSERT_EQ(gg_notify_ex(first->session(), many.data(), kinds.data(), static_cast<int>(many.size())), 0);
    auto last = statusOf(*first, 4999, GG_STATUS_AVAIL_DESCR);
    ASSERT_TRUE(last) << "the end of a long list was not answered";
    EXPECT_EQ(last->text, "ostatni");

    auto second = peer(kSecond, 0x2e);
    std::size_t mark = first->Mark();
    ASSERT_EQ(gg_add_notify_ex(first->session(), kSecond, GG_USER_NORMAL), 0);
    EXPECT_TRUE(statusOf(*first, kSecond, GG_STATUS_AVAIL, mark)) << "an added contact is reported at once";
    ASSERT_EQ(gg_remove_notify_ex(first->session(), kSecond, GG_USER_NORMAL), 0);
    ASSERT_EQ(gg_ping(first->session()), 0);
    ASSERT_TRUE(first->WaitFor([](const Event& e) { return e.type == GG_EVENT_PONG || e.type == GG_EVENT_PONG110; }));
    mark = first->Mark();
    ASSERT_EQ(gg_change_status(second->session(), GG_STATUS_BUSY), 0);
    ASSERT_EQ(gg_ping(second->session()), 0);
    ASSERT_TRUE(second->WaitFor([](const Event& e) { return e.type == GG_EVENT_PONG || e.type == GG_EVENT_PONG110; }));
    ASSERT_EQ(gg_ping(first->session()), 0);
    ASSERT_TRUE(
        first->WaitFor([](const Event& e) { return e.type == GG_EVENT_PONG || e.type == GG_EVENT_PONG110; }, 5s, mark));
    // The pong came after anything queued before it: a notice would be there already.
    EXPECT_FALSE(statusOf(*first, kSecond, GG_STATUS_BUSY, mark, 0ms)) << "a removed contact is no longer reported";
}

INSTANTIATE_TEST_SUITE_P(Versions, LibgaduLists, ::testing::Values(0, 0x2e),
                         [](const auto& info) { return info.param == 0 ? std::string("V11") : std::string("V80"); });

}  // namespace
}  // namespace rawgg

namespace rawgg {
namespace {

// A user who shows the status to its own contacts only (flag 0x8000): a contact of its list
// sees it, anybody else sees it not available; adding someone to the list shows it to them.
TEST_F(LibgaduPair, FriendsOnlyStatusIsSeenByTheUsersOwnContactsAlone) {
    auto ola = loggedIn(kOla);
    ASSERT_TRUE(ola->send(16, listOf(kFirst)));
    ASSERT_TRUE(ola->readType(17));
    auto second = peer(kSecond, 0x2e);
    watch(*second, kFirst);

    // libgadu leaves the flag out of its login; it sends it with a change of status.
    auto first = peer(kFirst, 0, kFinchFeatures);
    watch(*first, kSecond);
    std::size_t mark = second->Mark();
    ASSERT_EQ(gg_change_status_descr(first->session(), GG_STATUS_AVAIL_DESCR | GG_STATUS_FRIENDS_MASK, "dla swoich"),
              0);
    EXPECT_TRUE(statusOf(*second, kFirst, GG_STATUS_AVAIL_DESCR, mark)) << "a contact of the list sees the status";

    // Ola is not on the list: after seeing the login, she is told "not available".
    auto login = ola->readType(15);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->payload[4], 2);
    auto hidden = ola->readType(15);
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->payload[4], 1) << "Ola saw more than not available";
    EXPECT_EQ(hidden->payload.size(), 14u) << "and no description";

    // Added to the list, Ola sees the status and its description.
    ASSERT_EQ(gg_add_notify_ex(first->session(), kOla, GG_USER_NORMAL), 0);
    auto notice = ola->readType(15);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->payload[4], 4);
    EXPECT_EQ(std::string(notice->payload.begin() + 14, notice->payload.end()), "dla swoich");
}

}  // namespace
}  // namespace rawgg

namespace rawgg {
namespace {

// Numbers above 2^24 keep all their bits for newer clients (6.0 records have 24).
TEST_F(LibgaduPair, NumbersAbove24BitsArriveWhole) {
    constexpr std::uint32_t kBig = 0x01234567;
    server->setPresence(kBig, 4, "duzy");
    for (int protocol : {0, 0x2e}) {
        auto first = peer(kFirst, protocol);
        watch(*first, kBig);
        auto seen = statusOf(*first, kBig, GG_STATUS_AVAIL_DESCR);
        ASSERT_TRUE(seen) << "version " << protocol;
        EXPECT_EQ(seen->text, "duzy");
    }
}

}  // namespace
}  // namespace rawgg

namespace rawgg {
namespace {

class LibgaduVersions : public LibgaduPair, public ::testing::WithParamInterface<int> {};

// A watcher who comes after a user left not available with a description, or hid with one,
// is told the description as those who watched all along were; one whom "only my contacts"
// hides it from is told nothing.
TEST_P(LibgaduVersions, ALateWatcherSeesTheDescriptionsOfThoseWhoAreAway) {
    auto ola = loggedIn(kOla, 2);
    ASSERT_TRUE(ola->sendNotation("u32:2 u32:6 u32:21 \"pa\""));
    ASSERT_TRUE(ola->waitClosed());
    auto hidden = peer(kSecond, 0x2e, kFinchFeatures, GG_STATUS_INVISIBLE_DESCR, "ukryta");
    // 2001 leaves with a description for its own contacts (Ola) alone.
    server->addAccount({.number = 2001, .password = "x"});
    {
        Peer secret(server->port(), Options{.uin = 2001, .password = "x", .protocol = 0x2e});
        ASSERT_TRUE(secret.WaitLogin());
        watch(secret, kOla);
        // Its reply first: libgadu takes no reply once it is leaving.
        ASSERT_TRUE(statusOf(secret, kOla, GG_STATUS_NOT_AVAIL_DESCR));
        ASSERT_EQ(gg_change_status_descr(secret.session(), GG_STATUS_NOT_AVAIL_DESCR | GG_STATUS_FRIENDS_MASK,
                                         "dla swoich"),
                  0);
        ASSERT_TRUE(secret.WaitForType(GG_EVENT_DISCONNECT_ACK));
    }

    auto late = peer(kFirst, GetParam());
    uin_t contacts[] = {kOla, kSecond, 2001};
    char kinds[] = {GG_USER_NORMAL, GG_USER_NORMAL, GG_USER_NORMAL};
    ASSERT_EQ(gg_notify_ex(late->session(), contacts, kinds, 3), 0);
    auto olaSeen = statusOf(*late, kOla, GG_STATUS_NOT_AVAIL_DESCR);
    ASSERT_TRUE(olaSeen) << "no entry for the user who left";
    EXPECT_EQ(olaSeen->text, "pa");
    auto hiddenSeen = statusOf(*late, kSecond, GG_STATUS_NOT_AVAIL_DESCR);
    ASSERT_TRUE(hiddenSeen) << "no entry for the invisible user";
    EXPECT_EQ(hiddenSeen->text, "ukryta");
    // The reply is one packet: what it holds has come.
    EXPECT_FALSE(late->WaitFor([](const Event& e) { return e.uin == 2001; }, 0ms)) << "2001 shows it to its contacts";
    // Ola, one of them, sees it when she comes back.
    auto back = loggedIn(kOla);
    EXPECT_TRUE(converse(*back, {send("u32:16 u32:5 u32:2001 03"),
                                 expect("u32:17 u32:25 u32:2001 15 00000000 0000 2e 00 00 0a \"dla swoich\"")}));
}

// Our client logs in with its status and sends the same one at once: a newer watcher gets one
// notice of it, then one of a real change.
TEST_P(LibgaduVersions, AStatusThatChangesNothingIsNotNoticedTwice) {
    auto watcher = peer(kFirst, GetParam());
    watch(*watcher, kOla);
    auto ola = loggedIn(kOla, 2);
    ASSERT_TRUE(ola->sendNotation("u32:2 u32:4 u32:2"));
    ASSERT_TRUE(ola->sendNotation("u32:2 u32:6 u32:4 \"ab\""));
    EXPECT_TRUE(converse(*ola, {send("u32:8 u32:0"), expect("u32:7 u32:0")}));
    std::size_t mark = watcher->Mark();
    ASSERT_EQ(gg_ping(watcher->session()), 0);
    ASSERT_TRUE(watcher->WaitFor([](const Event& e) { return e.type == GG_EVENT_PONG || e.type == GG_EVENT_PONG110; },
                                 5s, mark));
    std::vector<int> seen;
    for (const Event& e : watcher->events())
        if ((e.type == GG_EVENT_STATUS60 || e.type == GG_EVENT_NOTIFY60) && e.uin == kOla) seen.push_back(e.status);
    EXPECT_EQ(seen, (std::vector<int>{GG_STATUS_AVAIL, GG_STATUS_AVAIL_DESCR}));
}

// A message to a number that does not exist is reported as blocked, which libgadu's users see
// as not delivered; so is one with a link from a stranger to an 8.0 user who does not take
// those (libgadu's default takes them; version 11 has no such flag).
TEST_P(LibgaduVersions, RefusedMessagesAreReportedAsBlocked) {
    auto sender = peer(kFirst, GetParam());
    auto sent = [&](std::uint32_t to, const char* text) {
        std::size_t mark = sender->Mark();
        int seq = gg_send_message(sender->session(), GG_CLASS_CHAT, to, reinterpret_cast<const unsigned char*>(text));
        auto ack = sender->WaitFor([&](const Event& e) { return e.type == GG_EVENT_ACK && e.seq == seq; }, 5s, mark);
        return ack ? ack->status : -1;
    };
    EXPECT_EQ(sent(4242, "halo"), GG_ACK_BLOCKED);

    auto careful = std::make_unique<Peer>(server->port(), Options{.uin = kSecond,
                                                                  .password = "drugi",
                                                                  .protocol = 0x2e,
                                                                  .statusFlags = GG_STATUS_FLAG_UNKNOWN});
    ASSERT_TRUE(careful->WaitLogin());
    EXPECT_EQ(sent(kSecond, "zobacz http://example.com"), GG_ACK_BLOCKED);
    EXPECT_EQ(sent(kSecond, "bez linku"), GG_ACK_DELIVERED);
    watch(*careful, kFirst);
    EXPECT_TRUE(statusOf(*careful, kFirst, GG_STATUS_AVAIL));
    EXPECT_EQ(sent(kSecond, "znajomy: www.example.com"), GG_ACK_DELIVERED);
    std::vector<std::string> got;
    careful->WaitFor([&](const Event& e) {
        if (e.type == GG_EVENT_MSG) got.push_back(e.text);
        return got.size() == 2;
    });
    EXPECT_EQ(got, (std::vector<std::string>{"bez linku", "znajomy: www.example.com"}));
}

INSTANTIATE_TEST_SUITE_P(Versions, LibgaduVersions, ::testing::Values(0, 0x2e),
                         [](const auto& info) { return info.param == 0 ? std::string("V11") : std::string("V80"); });

}  // namespace
}  // namespace rawgg
