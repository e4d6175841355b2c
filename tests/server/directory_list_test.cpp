// The public directory by number and the stored contact list handed out in parts.
#include "server_fixture.h"

namespace rawgg {
namespace {

class Directory : public ServerTest {
protected:
    // The directory answer to a number search from a logged-in Ala.
    std::optional<RawPacket> search(RawClient& c, const std::string& number) {
        c.send(20, bytes("03 u32:0xA1B2C3D4 \"FmNumber\" 00 \"" + number + "\" 00 00"));
        return c.readType(14);
    }
};

TEST_F(Directory, NumberSearchAnswersTheAccountsPairs) {
    auto ala = loggedIn(kAla, 4, "hej");
    auto reply = search(*ala, "1001");
    ASSERT_TRUE(reply);
    EXPECT_EQ(hex(reply->payload), hex(bytes("05 u32:0xA1B2C3D4"
                                             " \"FmNumber\" 00 \"1001\" 00  \"FmStatus\" 00 \"4\" 00"
                                             " \"firstname\" 00 \"Alicja\" 00  \"nickname\" 00 \"Ala\" 00"
                                             " \"birthyear\" 00 \"1990\" 00  \"city\" 00 \"Krakow\" 00  00"
                                             " \"nextstart\" 00 \"0\" 00")));
}

TEST_F(Directory, EmptyFieldsAreLeftOut) {
    auto ala = loggedIn(kAla);
    auto reply = search(*ala, "1002");  // Ola has a nickname only
    ASSERT_TRUE(reply);
    EXPECT_EQ(hex(reply->payload), hex(bytes("05 u32:0xA1B2C3D4"
                                             " \"FmNumber\" 00 \"1002\" 00  \"FmStatus\" 00 \"1\" 00"
                                             " \"nickname\" 00 \"Ola\" 00  00  \"nextstart\" 00 \"0\" 00")));
}

TEST_F(Directory, StatusOfAnAwayOrInvisibleUserIsNotAvailable) {
    auto ala = loggedIn(kAla);
    auto away = search(*ala, "1002");
    ASSERT_TRUE(away);
    EXPECT_TRUE(Pattern::parse("05 u32:0xA1B2C3D4 \"FmNumber\" 00 \"1002\" 00 \"FmStatus\" 00 \"1\" 00 *")
                    .matches(away->payload))
        << hex(away->payload);

    auto ola = loggedIn(kOla, 20);
    auto invisible = search(*ala, "1002");
    ASSERT_TRUE(invisible);
    EXPECT_TRUE(Pattern::parse("05 u32:0xA1B2C3D4 \"FmNumber\" 00 \"1002\" 00 \"FmStatus\" 00 \"1\" 00 *")
                    .matches(invisible->payload))
        << hex(invisible->payload);
}

TEST_F(Directory, SearchThatFindsNobodyGetsTheFiveLeadingBytesAlone) {
    auto ala = loggedIn(kAla);
    for (const char* number : {"4242", "", "12x", "99999999999"}) {
        auto reply = search(*ala, number);
        ASSERT_TRUE(reply) << number;
        EXPECT_EQ(hex(reply->payload), hex(bytes("05 u32:0xA1B2C3D4"))) << number;
    }
}

class StoredList : public ServerTest {};

TEST_F(StoredList, LongListComesInPartsMoreMoreLast) {
    // 8 text bytes per part (the fixture's setting): 20 bytes give parts of 8, 8 and 4.
    server->setContactList(kAla, "0123456789abcdefghij");
    auto ala = loggedIn(kAla);
    EXPECT_TRUE(converse(*ala, {send("u32:22 u32:2 02 00"), expect("u32:16 u32:9 04 \"01234567\""),
                                expect("u32:16 u32:9 04 \"89abcdef\""), expect("u32:16 u32:5 06 \"ghij\"")}));
}

TEST_F(StoredList, ListOfExactlyOnePartIsTheLastPart) {
    server->setContactList(kAla, "01234567");
    auto ala = loggedIn(kAla);
    EXPECT_TRUE(converse(*ala, {send("u32:22 u32:2 02 00"), expect("u32:16 u32:9 06 \"01234567\"")}));
}

TEST_F(StoredList, AccountWithoutAListGetsOneByte) {
    auto ala = loggedIn(kAla);
    EXPECT_TRUE(converse(*ala, {send("u32:22 u32:2 02 00"), expect("u32:16 u32:1 06")}));
}

TEST_F(StoredList, UnknownRequestKindsAreIgnored) {
    server->setContactList(kAla, "abc");
    auto ala = loggedIn(kAla);
    EXPECT_TRUE(converse(*ala, {send("u32:22 u32:2 05 00"), send("u32:8 u32:0"), expect("u32:7 u32:0")}));
}

TEST(ContactListLine, HasTheNameInField3AndTheNumberInField6) {
    std::string line = ggserver::contactListLine("Ola", 1002);
    EXPECT_EQ(line, ";;;Ola;;;1002;;0;;0;\r\n");
}

}  // namespace
}  // namespace rawgg
