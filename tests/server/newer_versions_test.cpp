// The newer versions byte for byte, as a raw client of 8.0 sends and reads them (the layouts
// of login 0x31, the 28-byte status records, messages 0x2d / 0x2e, receipts 0x46), beside a
// 6.0 client that must keep its own bytes; and the packets the server closes on.
#include "server_fixture.h"

#include "accounts_file.h"

#include <openssl/sha.h>

namespace rawgg {
namespace {

// Builds raw 8.0 packets by hand and checks the bytes the server answers with, or that it closes
// the connection. Logins go through one packet builder, and the shared fixture adds an account
// whose password is held in both Windows-1250 and UTF-8. Most tests pair an 8.0 client with an
// older one and check what crosses between them: descriptions, messages, list records and
// receipts. Replies are read in the order they arrive, so a reply that must come first is read
// before the next step is sent.
const std::string kPolish = "zażółć";  // UTF-8, as the accounts file and newer clients hold it

// The password's bytes come first and the seed follows in little-endian order. The encoding
// matters: kPolish is 10 bytes in UTF-8 but 6 in Windows-1250, so the two forms give different
// digests for the same seed.
Bytes sha1Hash(const std::string& password, std::uint32_t seed) {
    Bytes input(password.begin(), password.end());
    Bytes s = le32(seed);
    input.insert(input.end(), s.begin(), s.end());
    Bytes digest(20);
    SHA1(input.data(), input.size(), digest.data());
    return digest;
}

enum class Hash { gg32Signed, gg32Unsigned, sha1 };

// The 97-byte login of 8.0 with its two length-prefixed texts.
Bytes login80(std::uint32_t number, Hash hash, const std::string& password, std::uint32_t seed, std::uint32_t status,
              std::uint32_t features, const std::string& description = {}, std::uint32_t flags = 0) {
    // The fixed part adds up as 4 (number) + 2 (language) + 1 (hash type) + 64 (hash field) + 12
    // (status, flags, features) + 14 (the constant tail) = 97 bytes.
    Bytes p = le32(number);
    auto append = [&](const Bytes& b) { p.insert(p.end(), b.begin(), b.end()); };
    append(bytes("\"pl\""));
    // The field is 64 bytes whichever hash is used: SHA-1 fills 20 of them, the 32-bit hash 4, and
    // the rest stay zero. A shorter field would shift everything after it.
    Bytes field(64, 0);
    if (hash == Hash::sha1) {
        p.push_back(2);
        Bytes h = sha1Hash(password, seed);
        std::copy(h.begin(), h.end(), field.begin());
    } else {
        p.push_back(1);
        // Both 32-bit variants go out under the same type byte 1, so the packet does not say which
        // arithmetic produced the value.
        Bytes h = le32(hash == Hash::gg32Signed ? ggserver::loginHash(password, seed) : gg32Unsigned(password, seed));
        std::copy(h.begin(), h.end(), field.begin());
    }
    append(field);
    append(le32(status));
    append(le32(flags));
    append(le32(features));
    append(bytes("00000000 0000 00000000 0000 00 64"));
    const std::string version = "Gadu-Gadu Client build 8.0";
    append(le32(static_cast<std::uint32_t>(version.size())));
    append(Bytes(version.begin(), version.end()));
    // The length counts UTF-8 bytes, not letters: "gęś" is sent as 5.
    append(le32(static_cast<std::uint32_t>(description.size())));
    append(Bytes(description.begin(), description.end()));
    return p;
}

class NewerVersions : public ServerTest {
protected:
    static constexpr std::uint32_t kNewer = 3001;
    void SetUp() override {
        ServerTest::SetUp();
        // The account must exist before any client logs in as kNewer. Both forms of the password
        // are given because a hash can be made from either.
        server->addAccount({.number = kNewer, .password = ggserver::utf8ToCp1250(kPolish), .passwordUtf8 = kPolish});
    }
    // An 8.0 client logged in as kNewer.
    std::unique_ptr<RawClient> newer(std::uint32_t status = 2, std::uint32_t features = 0,
                                     const std::string& description = {}) {
        // Consumes the login reply before returning, so a test's next read starts with what
        // follows the login. The checks are EXPECT because gtest's ASSERT macros cannot be used in
        // a function that returns a value.
        auto c = connect();
        EXPECT_TRUE(c->send(0x31, login80(kNewer, Hash::sha1, kPolish, c->seed(), status, features, description)));
        EXPECT_TRUE(c->expect("u32:0x35 u32:4 u32:1"));
        return c;
    }
};

struct HashCase {
    const char* name;
    Hash hash;
    bool utf8Form;  // the password's UTF-8 bytes, else its Windows-1250 ones
};

class NewerLogin : public NewerVersions, public ::testing::WithParamInterface<HashCase> {};

TEST_P(NewerLogin, EitherFormOfThePasswordWithEitherHashIsAccepted) {
    const HashCase& h = GetParam();
    auto c = connect();
    std::string password = h.utf8Form ? kPolish : ggserver::utf8ToCp1250(kPolish);
    ASSERT_TRUE(c->send(0x31, login80(kNewer, h.hash, password, c->seed(), 2, 0)));
    c->expect("u32:0x35 u32:4 u32:1");
    EXPECT_TRUE(server->waitForLogin(kNewer, 3s).has_value());
}

// The third argument turns each case's name into the test's suffix, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Hashes, NewerLogin,
                         ::testing::Values(HashCase{"Sha1Utf8", Hash::sha1, true},
                                           HashCase{"Sha1Cp1250", Hash::sha1, false},
                                           HashCase{"Gg32SignedUtf8", Hash::gg32Signed, true},
                                           HashCase{"Gg32UnsignedUtf8", Hash::gg32Unsigned, true},
                                           HashCase{"Gg32SignedCp1250", Hash::gg32Signed, false},
                                           HashCase{"Gg32UnsignedCp1250", Hash::gg32Unsigned, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NewerVersions, WrongPasswordGetsTheVersionsLoginFailedBeforeTheClose) {
    auto c = connect();
    // The same word without its Polish letters, so the hash matches neither stored form. The
    // refusal is read first and only then the close.
    ASSERT_TRUE(c->send(0x31, login80(kNewer, Hash::sha1, "zazolc", c->seed(), 2, 0)));
    c->expect("u32:0x43 u32:4 u32:1");
    EXPECT_TRUE(c->waitClosed());
}

TEST_F(NewerVersions, RecordsCarryTheUtf8DescriptionAndTheFullNumber) {
    // The number's top byte is not zero, so a record that kept only the low 24 bits would show
    // 0x234567 and fail the comparison below.
    server->setPresence(0x01234567, 2);
    auto ola = loggedIn(kOla, 4, ggserver::utf8ToCp1250("gęś"));
    auto c = newer();
    // Two list entries of 5 bytes each, a number and a type byte. The answer's 61 bytes are two
    // 28-byte records plus the 5 bytes of "gęś", which Ola sent as 3 bytes of Windows-1250.
    ASSERT_TRUE(c->sendNotation("u32:0x10 u32:10 u32:1002 03 u32:0x01234567 03"));
    // uin, status, features, address, port, image size, 0, flags, description length, text
    c->expect(
        "u32:0x37 u32:61  u32:1002 u32:4 u32:0 u32:0 u16:0 00 00 u32:0 u32:5 \"gęś\""
        "  u32:0x01234567 u32:2 u32:0 u32:0 u16:0 00 00 u32:0 u32:0");
    // A change reaches the newer watcher as one record.
    ASSERT_TRUE(ola->send(2, bytes("u32:5 \"ab\"")));
    c->expect("u32:0x36 u32:30 u32:1002 u32:5 u32:0 u32:0 u16:0 00 00 u32:0 u32:2 \"ab\"");
}

TEST_F(NewerVersions, OurClientGetsANewerDescriptionInWindows1250CutTo70) {
    auto ala = loggedIn(kAla);
    ASSERT_TRUE(ala->sendNotation("u32:16 u32:5 u32:3001 03"));
    // The list's answer is read before the 8.0 client logs in, so the notice of type 15 read later
    // reports that login.
    ASSERT_TRUE(ala->readType(17));
    std::string longer = "Жук ąę " + std::string(100, 'x');
    auto c = newer(4, 0, longer);
    std::string expected = "??? " + ggserver::utf8ToCp1250("ąę") + " " + std::string(70 - 7, 'x');
    auto notice = ala->readType(15);
    ASSERT_TRUE(notice);
    EXPECT_EQ(readLe32(notice->payload, 0), 3001u);
    EXPECT_EQ(notice->payload[4], 4);
    // The description starts at byte 14 of the notice and runs to its end, so this also checks the
    // cut length.
    EXPECT_EQ(std::string(notice->payload.begin() + 14, notice->payload.end()), expected);
}

TEST_F(NewerVersions, HtmlOfA80MessageReachesOurClientAsPlainWindows1250) {
    auto ala = loggedIn(kAla);
    auto c = newer();
    // recipient, sequence, class, plain offset, attributes offset; HTML at 20; plain; none
    std::string html = "<span style=\"x\">a &amp; b &lt;3 Ж<br>ż</span>";
    // Deliberately unlike the HTML: if the server passed on the plain part, the recipient would
    // get "stale" and the comparison would fail.
    std::string plain = "stale";
    Bytes p = le32(kAla);
    auto append = [&](const Bytes& b) { p.insert(p.end(), b.begin(), b.end()); };
    append(le32(7));
    append(le32(8));
    append(le32(static_cast<std::uint32_t>(20 + html.size() + 1)));
    // The attributes offset equals the payload's size, which means there are none. Both offsets
    // count the zero byte that ends each text.
    append(le32(static_cast<std::uint32_t>(20 + html.size() + 1 + plain.size() + 1)));
    append(Bytes(html.begin(), html.end()));
    p.push_back(0);
    append(Bytes(plain.begin(), plain.end()));
    p.push_back(0);
    ASSERT_TRUE(c->send(0x2d, p));
    c->expect("u32:5 u32:12 u32:2 u32:1001 u32:7");
    auto m = ala->readType(10);
    ASSERT_TRUE(m);
    // The text follows four 32-bit fields, hence byte 16. The tags are gone, the entities decoded,
    // the line break is "\n", and the Cyrillic letter is "?".
    EXPECT_EQ(std::string(m->payload.begin() + 16, m->payload.end()),
              "a & b <3 ?\n" + ggserver::utf8ToCp1250("ż") + std::string(1, '\0'));
}

TEST_F(NewerVersions, OurMessageReaches80WithEscapedHtmlAndTheWindows1250Plain) {
    auto c = newer();
    auto ala = loggedIn(kAla);
    std::string text = ggserver::utf8ToCp1250("<ż&>");
    ASSERT_TRUE(ala->send(11, [&] {
        Bytes p = le32(kNewer);
        for (auto part : {le32(9), le32(8)}) p.insert(p.end(), part.begin(), part.end());
        p.insert(p.end(), text.begin(), text.end());
        p.push_back(0);
        return p;
    }()));
    // sender, sequence, time, class, plain offset, attributes offset; HTML; plain
    const std::string html = "&lt;ż&amp;&gt;";  // 15 bytes, ż in UTF-8
    c->expect("u32:0x2e u32:" + std::to_string(24 + html.size() + 1 + text.size() + 1) +
              " u32:1001 u32:9 ?? ?? ?? ?? u32:8 u32:" + std::to_string(24 + html.size() + 1) +
              " u32:" + std::to_string(24 + html.size() + 1 + text.size() + 1) +
              " \"&lt;\" c5bc \"&amp;&gt;\" 00 \"<\" bf \"&>\" 00");
}

TEST_F(NewerVersions, KeptMessageOfAClientWithReceiptsLeavesTheStoreOnlyOnItsReceipt) {
    auto ala = loggedIn(kAla);
    ASSERT_TRUE(ala->sendNotation("u32:11 u32:15 u32:3001 u32:44 u32:8 \"ab\" 00"));
    ala->expect("u32:5 u32:12 u32:3 u32:3001 u32:44");
    ASSERT_EQ(server->queuedMessages(kNewer), 1u);

    // Handed over, but the connection ends before a receipt: it waits again.
    {
        auto c = newer(2, 0x0400);
        ASSERT_TRUE(c->readType(0x2e));
    }
    // Waits for the logout as well as the count: a count of 1 alone would not show that the first
    // connection has ended.
    EXPECT_TRUE(server->waitUntil(
        [&] { return server->queuedMessages(kNewer) == 1u && !server->waitForLogin(kNewer, 0ms); }, 3s));

    auto c = newer(2, 0x0400);
    auto m = c->readType(0x2e);
    ASSERT_TRUE(m);
    EXPECT_EQ(readLe32(m->payload, 4), 44u);
    // The receipt names the message by its sequence, 44, the same value just read at byte 4.
    ASSERT_TRUE(c->sendNotation("u32:0x46 u32:4 u32:44"));
    EXPECT_TRUE(server->waitUntil([&] { return server->queuedMessages(kNewer) == 0u; }, 3s));
}

struct ClosingCase {
    const char* name;
    bool loggedIn;
    std::string packet;
};

class NewerClosing : public NewerVersions, public ::testing::WithParamInterface<ClosingCase> {};

// The ping at the end, on a new connection, shows that the bad packet cost only its own sender the
// connection.
TEST_P(NewerClosing, ClosesTheConnectionAndServesOthers) {
    std::unique_ptr<RawClient> c = GetParam().loggedIn ? newer() : connect();
    ASSERT_TRUE(c->sendNotation(GetParam().packet));
    EXPECT_TRUE(c->waitClosed());
    auto other = loggedIn(kAla);
    EXPECT_TRUE(converse(*other, {send("u32:8 u32:0"), expect("u32:7 u32:0")}));
}

// "ff ff ff" and "0a ff" end in the middle of a protobuf varint. ShortLogin80 and SecondLogin send
// identical bytes and differ only in whether a login came before. The status packet is complete,
// so its only fault is its timing.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewerClosing,
    ::testing::Values(ClosingCase{"GarbledProtobufLogin", false, "u32:0x83 u32:3 ff ff ff"},
                      ClosingCase{"LoginWithoutItsHash", false, "u32:0x83 u32:8 12 06 01 04 \"3001\""},
                      ClosingCase{"StatusBeforeTheLogin", false, "u32:0x38 u32:12 u32:2 u32:0 u32:0"},
                      ClosingCase{"ShortLogin80", false, "u32:0x31 u32:4 u32:3001"},
                      ClosingCase{"SecondLogin", true, "u32:0x31 u32:4 u32:3001"},
                      ClosingCase{"GarbledProtobufMessage", true, "u32:0x7d u32:2 0a ff"},
                      ClosingCase{"ListEntryWithoutDigits", true, "u32:0x78 u32:3 00 00 03"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rawgg

namespace rawgg {
namespace {

TEST_F(NewerVersions, AListInPartsKeepsAtMost10000Entries) {
    auto c = newer();
    // Three parts of 4000 entries, numbers 200000 on: 12,000 in all, the last 2,000 dropped.
    for (std::uint32_t part = 0; part < 3; ++part) {
        Bytes entries;
        for (std::uint32_t n = 0; n < 4000; ++n) {
            Bytes e = le32(200000 + part * 4000 + n);
            entries.insert(entries.end(), e.begin(), e.end());
            entries.push_back(3);
        }
        // Each part is 4000 entries of 5 bytes. Type 0x0f leaves the list open, and the empty 0x10
        // after the loop ends it.
        ASSERT_TRUE(c->send(0x0f, entries));
    }
    ASSERT_TRUE(c->sendNotation("u32:0x10 u32:0"));
    ASSERT_TRUE(converse(*c, {send("u32:8 u32:0"), expect("u32:7 u32:0")}));  // the list is in
    // The kept number changes first, then the dropped one, then a ping is sent. If 210000 were
    // still on the list, its record would come between the one for 209999 and the ping's answer.
    server->setPresence(200000 + 9999, 2);                                    // the last entry kept
    server->setPresence(200000 + 10000, 2);                                   // the first one dropped
    ASSERT_TRUE(
        converse(*c, {expect("u32:0x36 u32:28 u32:209999 u32:2 *"), send("u32:8 u32:0"), expect("u32:7 u32:0")}));
}

}  // namespace
}  // namespace rawgg

namespace rawgg {
namespace {

// The status flags of 8.0: a phone (0x00100000) reaches newer watchers in their records'
// flags; without "links from strangers" (0x00800000) a message with a link from a sender who
// is not on the recipient's list is refused as blocked (1), and nothing reaches the recipient.
TEST_F(NewerVersions, StatusFlagsShowAPhoneAndKeepLinksFromStrangersOut) {
    server->addAccount({.number = 3002, .password = "drugi"});
    auto first = connect();
    // Sets the phone flag but not the one for links from strangers, so this client is both the
    // phone being watched and the recipient that refuses links.
    ASSERT_TRUE(first->send(0x31, login80(kNewer, Hash::sha1, kPolish, first->seed(), 2, 0, {}, 0x00100001)));
    ASSERT_TRUE(first->expect("u32:0x35 u32:4 u32:1"));
    auto second = connect();
    ASSERT_TRUE(second->send(0x31, login80(3002, Hash::sha1, "drugi", second->seed(), 2, 0, {}, 0x00800001)));
    ASSERT_TRUE(second->expect("u32:0x35 u32:4 u32:1"));
    // Only 0x00100000 appears in the record; the low bit the phone also sent is not passed on.
    EXPECT_TRUE(converse(*second, {send("u32:0x10 u32:5 u32:3001 03"),
                                   expect("u32:0x37 u32:28 u32:3001 u32:2 u32:0 u32:0 u16:0 00 00 u32:0x00100000 u32:0")}));

    auto ala = loggedIn(kAla);
    auto message = [&](std::uint32_t seq, const std::string& text) {
        Bytes m = le32(kNewer);
        for (const Bytes& part : {le32(seq), le32(8)}) m.insert(m.end(), part.begin(), part.end());
        m.insert(m.end(), text.begin(), text.end());
        m.push_back(0);
        EXPECT_TRUE(ala->send(11, m));
    };
    // An address without a scheme, in capitals, still counts as a link.
    message(1, "zobacz WWW.example.com");
    EXPECT_TRUE(ala->expect("u32:5 u32:12 u32:1 u32:3001 u32:1"));
    message(2, "hej");
    EXPECT_TRUE(ala->expect("u32:5 u32:12 u32:2 u32:3001 u32:2"));
    // The first message to arrive has sequence 2, so sequence 1 was not delivered ahead of it.
    auto got = first->readType(0x2e);
    ASSERT_TRUE(got);
    EXPECT_EQ(readLe32(got->payload, 4), 2u) << "the refused message never came";
    // Ala on the list is no stranger.
    EXPECT_TRUE(converse(*first, {send("u32:0x0d u32:5 u32:1001 03"), expect("u32:0x36 *")}));
    // The recipient's flags have not changed since the refusal; only its list has, and now the
    // link is delivered with status 2.
    message(3, "https://example.com");
    EXPECT_TRUE(ala->expect("u32:5 u32:12 u32:2 u32:3001 u32:3"));

    // Flags alone changed: the watcher is told, the phone gone.
    ASSERT_TRUE(first->sendNotation("u32:0x38 u32:12 u32:2 u32:0x00800001 u32:0"));
    // The status is still 2, so the flags alone cause this record. The new 0x00800000 is not shown
    // to the watcher, whose flags field is 0.
    EXPECT_TRUE(second->expect("u32:0x36 u32:28 u32:3001 u32:2 u32:0 u32:0 u16:0 00 00 u32:0 u32:0"));
}

}  // namespace
}  // namespace rawgg
