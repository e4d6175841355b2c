// The public directory (searches by every field, paging, one's own entry written and read
// back) and the stored contact lists in both forms (the old one in parts, the newer one with
// versions and zlib), byte for byte as the protocol lays them out.
#include "server_fixture.h"

#include "accounts_file.h"
#include "support/temp_folder.h"

#include <zlib.h>

#include <filesystem>
#include <map>

namespace rawgg {
namespace {

// String literals in this source are UTF-8, while the directory compares and sends Windows-1250
// texts. "Łódź" is 7 bytes in UTF-8 and 4 after this call.
std::string cp1250(const std::string& utf8) {
    return ggserver::utf8ToCp1250(utf8);
}

// A directory reply read by its layout: five leading bytes, then records of name/value texts
// each ended by an empty text, then the pair "nextstart".
struct DirectoryReply {
    std::uint8_t kind = 0;
    std::vector<std::map<std::string, std::string>> records;
    // Stays unset when the reply has no such pair, which a test can then tell from the "0" that
    // ends a search with results.
    std::optional<std::string> nextStart;
    std::vector<std::string> numbers() const {
        std::vector<std::string> n;
        // A record without a number becomes "?", so the comparison with the expected list fails
        // and shows it, where at() alone would throw.
        for (const auto& r : records) n.push_back(r.count("FmNumber") ? r.at("FmNumber") : "?");
        return n;
    }
};

// Fits search replies, not the reply with one's own entry: that one ends after its last value,
// with no empty text to close a record, so the tests compare its bytes directly.
DirectoryReply readDirectoryReply(const Bytes& payload) {
    DirectoryReply reply;
    EXPECT_GE(payload.size(), 5u);
    if (payload.size() < 5) return reply;
    reply.kind = payload[0];
    // Bytes 1 to 4 hold the sequence number of the request, which is skipped here.
    std::size_t at = 5;
    // Reads up to the next zero and steps over it. When the zero is missing, the position ends up
    // past the payload, so the loop below stops and a further call gives an empty text without
    // reading outside the buffer.
    auto text = [&] {
        std::string t;
        while (at < payload.size() && payload[at] != 0) t.push_back(static_cast<char>(payload[at++]));
        EXPECT_LT(at, payload.size()) << "a text without its zero";
        ++at;
        return t;
    };
    std::map<std::string, std::string> record;
    while (at < payload.size()) {
        std::string name = text();
        // An empty name is the second of two zeros in a row: the first ended the last value, this
        // one closes the record.
        if (name.empty()) {
            EXPECT_FALSE(record.empty()) << "an empty record";
            reply.records.push_back(std::move(record));
            // A moved-from map has no promised content, so it is cleared before the next record is
            // gathered.
            record.clear();
            continue;
        }
        std::string value = text();
        if (name == "nextstart") {
            EXPECT_TRUE(record.empty()) << "nextstart inside a record";
            reply.nextStart = value;
        } else {
            record[name] = value;
        }
    }
    EXPECT_TRUE(record.empty()) << "the last record has no empty field after it";
    return reply;
}

// A directory request of `kind` with the pairs of `fields` (Windows-1250 texts).
Bytes directoryRequest(std::uint8_t kind, std::uint32_t sequence,
                       const std::vector<std::pair<std::string, std::string>>& fields) {
    // Kind 1 writes one's own entry, 2 reads it back and 3 searches. Kind 1 with sequence 7 and
    // the pair gender/2 gives 01, 07 00 00 00, "gender" 00 "2" 00; with no pairs the request is
    // the five leading bytes alone.
    Bytes b{kind};
    Bytes seq = le32(sequence);
    b.insert(b.end(), seq.begin(), seq.end());
    for (const auto& [name, value] : fields) {
        b.insert(b.end(), name.begin(), name.end());
        b.push_back(0);
        b.insert(b.end(), value.begin(), value.end());
        b.push_back(0);
    }
    return b;
}

class Directory : public ServerTest {
protected:
    // The directory answer to a number search from a logged-in Ala.
    std::optional<RawPacket> search(RawClient& c, const std::string& number) {
        // The first of the two closing zeros ends the number, the second is an empty text after
        // the pair. The sequence has four different bytes, so a reply that echoed them in another
        // order would not match.
        c.send(20, bytes("03 u32:0xA1B2C3D4 \"FmNumber\" 00 \"" + number + "\" 00 00"));
        return c.readType(14);
    }
};

// The whole payload is compared, so the order of the pairs counts too. Ala finds herself with the
// status she logged in with, 4.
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

    // The client is held until the test ends, so Ola is still connected, with status 20, when the
    // second search runs. The pattern's closing star leaves the rest of her record open.
    auto ola = loggedIn(kOla, 20);
    auto invisible = search(*ala, "1002");
    ASSERT_TRUE(invisible);
    EXPECT_TRUE(Pattern::parse("05 u32:0xA1B2C3D4 \"FmNumber\" 00 \"1002\" 00 \"FmStatus\" 00 \"1\" 00 *")
                    .matches(invisible->payload))
        << hex(invisible->payload);
}

TEST_F(Directory, SearchThatFindsNobodyGetsTheFiveLeadingBytesAlone) {
    auto ala = loggedIn(kAla);
    // An unused number, no number, a number with a letter, and one too large for 32 bits, which
    // would wrap round to 1215752191 if it were cut down. The reply has no nextstart pair in these
    // cases either.
    for (const char* number : {"4242", "", "12x", "99999999999"}) {
        auto reply = search(*ala, number);
        ASSERT_TRUE(reply) << number;
        EXPECT_EQ(hex(reply->payload), hex(bytes("05 u32:0xA1B2C3D4"))) << number;
    }
}

// Accounts to search among; two of them wrote about themselves, and one is present.
class DirectorySearch : public ServerTest {
protected:
    // The base set-up comes first, as the accounts are added to its server and write() needs to
    // connect to it. Its own accounts can be found as well: 1001, born in 1990, turns up in the
    // birth year cases.
    void SetUp() override {
        ServerTest::SetUp();
        server->addAccount({.number = 2001,
                            .password = "x",
                            .nickname = "Lusia",
                            .firstName = cp1250("Łucja"),
                            .city = cp1250("Łódź"),
                            .birthYear = "1985"});
        server->addAccount({.number = 2002,
                            .password = "x",
                            .nickname = "Ada",
                            .firstName = "Adam",
                            .city = cp1250("Gdańsk"),
                            .birthYear = "1990"});
        // The city has a leading space and capital letters, yet searches for "łódź" and "LODZ "
        // must both find it.
        server->addAccount({.number = 2003,
                            .password = "x",
                            .nickname = "Luki",
                            .firstName = cp1250("Łukasz"),
                            .city = cp1250(" ŁÓDŹ"),
                            .birthYear = "1992"});
        server->addAccount({.number = 2004, .password = "x", .firstName = "adam", .city = cp1250("Kraków")});
        // In writing about oneself "2" is a woman and "1" a man.
        write(2001, {{"lastname", "Kowalska"}, {"gender", "2"}});
        write(2002, {{"lastname", "Nowak"}, {"gender", "1"}});
        // Logged in after write(2002), which opens a connection for the same number itself. The
        // member keeps this client for the whole test, which makes 2002 the one account of the
        // four that is present.
        present = loggedInAs(2002);
    }
    std::unique_ptr<RawClient> loggedInAs(std::uint32_t number) {
        auto c = connect();
        EXPECT_EQ(c->login(number, "x"), 3u);
        return c;
    }
    // The reply to a write is kind 1 with the request's sequence and no fields. The connection
    // lasts for this call only; what was written stays with the account.
    void write(std::uint32_t number, const std::vector<std::pair<std::string, std::string>>& fields) {
        auto c = loggedInAs(number);
        c->send(20, directoryRequest(1, 7, fields));
        EXPECT_TRUE(c->expect("u32:14 u32:5 01 u32:7"));
    }
    // Without a reply the result is an empty one of kind 0, so the caller's checks fail in the
    // normal way and no empty optional is read.
    DirectoryReply search(RawClient& c, const std::vector<std::pair<std::string, std::string>>& fields) {
        c.send(20, directoryRequest(3, 9, fields));
        auto reply = c.readType(14);
        EXPECT_TRUE(reply) << "no directory reply";
        return reply ? readDirectoryReply(reply->payload) : DirectoryReply{};
    }
    std::unique_ptr<RawClient> present;
};

struct SearchCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> fields;
    // The numbers expected, in ascending order, as the test compares the lists in order.
    std::vector<std::string> found;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in failures;
// otherwise it would print the bytes of the struct.
void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.name;
}

// The parameter comes from WithParamInterface because the fixture is already a test class;
// TestWithParam would bring in a second Test base.
class DirectoryFields : public DirectorySearch, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(DirectoryFields, FindEveryMatchingAccountInTheOrderOfNumbers) {
    auto ala = loggedIn(kAla);
    DirectoryReply reply = search(*ala, GetParam().fields);
    EXPECT_EQ(reply.kind, 5);
    EXPECT_EQ(reply.numbers(), GetParam().found);
    // A search that finds somebody ends with nextstart, "0" when no further page follows. One that
    // finds nobody has no such pair.
    if (GetParam().found.empty())
        EXPECT_FALSE(reply.nextStart) << "nothing found, nothing to go on from";
    else
        EXPECT_EQ(reply.nextStart, "0");
    for (const auto& r : reply.records) {
        // This local hides the fixture's client of the same name. Status "2" is expected for the
        // two accounts with an open connection, "1" for the others.
        bool present = r.at("FmNumber") == "2002" || r.at("FmNumber") == "1001";  // 1001 searches
        EXPECT_EQ(r.at("FmStatus"), present ? "2" : "1") << "as the searcher sees them";
        EXPECT_FALSE(r.count("lastname") || r.count("gender")) << "a search gives neither";
    }
}

// Gender is coded the other way round in a search than in one's own entry: "1" here finds 2001,
// who wrote "2". A year range includes both ends, so "1985 1990" takes 1985 and 1990 and leaves
// out 1992. A start number narrows a search without being a criterion: from 2003 on, "adam" gives
// 2004 and no longer 2002, while a start number with a blank city finds nobody, not everybody. The
// names must be unique and made of letters and digits, as they become parts of test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirectoryFields,
    ::testing::Values(
        SearchCase{"FirstNameInAnyCase", {{"firstname", "ADAM"}}, {"2002", "2004"}},
        SearchCase{"PolishLettersFindTheirPlainForms", {{"firstname", "lucja"}}, {"2001"}},
        SearchCase{"CityWithPolishLettersInAnyCase", {{"city", cp1250("łódź")}}, {"2001", "2003"}},
        SearchCase{"CityInPlainLetters", {{"city", "LODZ "}}, {"2001", "2003"}},
        SearchCase{"Nickname", {{"nickname", "luki"}}, {"2003"}},
        SearchCase{"LastNameTheOwnerWrote", {{"lastname", "kowalska"}}, {"2001"}},
        SearchCase{"OneBirthYear", {{"birthyear", "1990"}}, {"1001", "2002"}},
        SearchCase{"BirthYearRange", {{"birthyear", "1985 1990"}}, {"1001", "2001", "2002"}},
        SearchCase{"Women", {{"gender", "1"}}, {"2001"}},
        SearchCase{"Men", {{"gender", "2"}}, {"2002"}},
        SearchCase{"ActiveOnly", {{"firstname", "adam"}, {"ActiveOnly", "1"}}, {"2002"}},
        SearchCase{"EveryFieldGivenMustMatch", {{"city", "lodz"}, {"birthyear", "1992"}}, {"2003"}},
        SearchCase{"FromANumberOn", {{"firstname", "adam"}, {"fmstart", "2003"}}, {"2004"}},
        SearchCase{"NameOfNobody", {{"firstname", "Zenon"}}, {}},
        SearchCase{"NothingAsked", {{"fmstart", "0"}, {"city", " "}}, {}},
        SearchCase{"YearThatIsNone", {{"birthyear", "19x0"}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DirectorySearch, AtMostTwentyRecordsAReplyAndNextstartGoesOn) {
    // 25 matching accounts, 5000 to 5024, give one full page of 20 and a second of 5.
    for (std::uint32_t n = 5000; n < 5025; ++n)
        server->addAccount({.number = n, .password = "x", .city = cp1250("Wzdów")});
    auto ala = loggedIn(kAla);
    DirectoryReply first = search(*ala, {{"city", "wzdow"}});
    ASSERT_EQ(first.records.size(), 20u);
    EXPECT_EQ(first.records.front().at("FmNumber"), "5000");
    EXPECT_EQ(first.records.back().at("FmNumber"), "5019");
    // The search was in plain letters, but the record carries the city as the account has it.
    EXPECT_EQ(first.records.back().at("city"), cp1250("Wzdów"));
    // Checked with ASSERT because the value is dereferenced for the next request.
    ASSERT_EQ(first.nextStart, "5020");
    // The next page is the same search with the start number added. The start is inclusive: 5020
    // was not on the first page and opens the second.
    DirectoryReply rest = search(*ala, {{"city", "wzdow"}, {"fmstart", *first.nextStart}});
    EXPECT_EQ(rest.numbers(), (std::vector<std::string>{"5020", "5021", "5022", "5023", "5024"}));
    EXPECT_EQ(rest.nextStart, "0");
}

TEST_F(Directory, OwnEntryIsReadBackAsWrittenAndAPartialWriteKeepsTheRest) {
    auto ala = loggedIn(kAla);
    // Before any write: the accounts file's fields.
    ASSERT_TRUE(ala->send(20, directoryRequest(2, 11, {})));
    auto before = ala->readType(14);
    ASSERT_TRUE(before);
    // Last name and gender are still empty and so left out. One's own entry comes without number,
    // status, closing empty text or nextstart.
    EXPECT_EQ(hex(before->payload), hex(bytes("02 u32:11  \"firstname\" 00 \"Alicja\" 00  \"nickname\" 00 \"Ala\" 00"
                                              "  \"birthyear\" 00 \"1990\" 00  \"city\" 00 \"Krakow\" 00")));
    Bytes all = directoryRequest(1, 12, {{"firstname", "Ala"}, {"lastname", "Zak"}, {"nickname", "Alka"},
                                         {"birthyear", "1991"}, {"city", "Gdynia"}, {"gender", "2"},
                                         {"familyname", "Nowak"}, {"familycity", "Wzdow"}});
    ASSERT_TRUE(ala->send(20, all));
    ASSERT_TRUE(ala->expect("u32:14 u32:5 01 u32:12"));
    // Two fields are sent: the city is replaced and the nickname, sent empty, is cleared. It must
    // then be missing from the entry read back, not return as the accounts file's "Ala", while the
    // six fields not sent keep the values of write 12.
    ASSERT_TRUE(ala->send(20, directoryRequest(1, 13, {{"city", "Sopot"}, {"nickname", ""}})));
    ASSERT_TRUE(ala->expect("u32:14 u32:5 01 u32:13"));
    ASSERT_TRUE(ala->send(20, directoryRequest(2, 15, {})));
    auto read = ala->readType(14);
    ASSERT_TRUE(read);
    EXPECT_EQ(hex(read->payload), hex(bytes("02 u32:15  \"firstname\" 00 \"Ala\" 00  \"lastname\" 00 \"Zak\" 00"
                                            "  \"birthyear\" 00 \"1991\" 00  \"city\" 00 \"Sopot\" 00"
                                            "  \"gender\" 00 \"2\" 00  \"familyname\" 00 \"Nowak\" 00"
                                            "  \"familycity\" 00 \"Wzdow\" 00")));
    // Others find what was written.
    auto ola = loggedIn(kOla);
    // Ala wrote gender "2", which a search asks for as "1", and "sopot" matches the city of her
    // second write, not the "Gdynia" of the first.
    ola->send(20, directoryRequest(3, 16, {{"gender", "1"}, {"city", "sopot"}}));
    auto found = ola->readType(14);
    ASSERT_TRUE(found);
    EXPECT_EQ(readDirectoryReply(found->payload).numbers(), (std::vector<std::string>{"1001"}));
}

class StoredList : public ServerTest {};

TEST_F(StoredList, LongListComesInPartsMoreMoreLast) {
    // 8 text bytes per part (the fixture's setting): 20 bytes give parts of 8, 8 and 4.
    server->setContactList(kAla, "0123456789abcdefghij");
    auto ala = loggedIn(kAla);
    // The leading byte is 04 when more parts follow and 06 on the last. The packet length counts
    // it along with the text: 1 + 8, 1 + 8 and 1 + 4.
    EXPECT_TRUE(converse(*ala, {send("u32:22 u32:2 02 00"), expect("u32:16 u32:9 04 \"01234567\""),
                                expect("u32:16 u32:9 04 \"89abcdef\""), expect("u32:16 u32:5 06 \"ghij\"")}));
}

// The boundary case: 8 bytes fill one part exactly, and it must be marked as the last, with no
// empty part after it.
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
    // Silence is shown without waiting for a time limit: packet 8 is answered with packet 7, and
    // that answer must be the next thing to arrive after the unknown kind 05.
    EXPECT_TRUE(converse(*ala, {send("u32:22 u32:2 05 00"), send("u32:8 u32:0"), expect("u32:7 u32:0")}));
}

// The three puts join into "Ala;Ola;Ewa", 11 bytes, and the get cuts them anew by the server's
// part size into 8 and 3, regardless of how they were sent.
TEST_F(StoredList, PutInPartsIsAnsweredPartByPartAndTheNextGetReturnsIt) {
    server->setContactList(kAla, "from the file");
    auto ala = loggedIn(kAla);
    // The first part is "put", the ones that go on "put more"; answered 0 and 2.
    EXPECT_TRUE(converse(*ala, {send("u32:22 u32:5 00 \"Ala;\""), expect("u32:16 u32:1 00"),
                                send("u32:22 u32:4 01 \"Ola\""), expect("u32:16 u32:1 02"),
                                send("u32:22 u32:5 01 \";Ewa\""), expect("u32:16 u32:1 02"),
                                send("u32:22 u32:2 02 00"), expect("u32:16 u32:9 04 \"Ala;Ola;\""),
                                expect("u32:16 u32:4 06 \"Ewa\"")}));
    // A new put replaces the list; a single space empties it.
    EXPECT_TRUE(converse(*ala, {send("u32:22 u32:4 00 \"abc\""), expect("u32:16 u32:1 00"),
                                send("u32:22 u32:2 02 00"), expect("u32:16 u32:4 06 \"abc\""),
                                send("u32:22 u32:2 00 20"), expect("u32:16 u32:1 00"),
                                send("u32:22 u32:2 02 00"), expect("u32:16 u32:1 06")}));
}

// The newer form: the 7-byte header (kind, version, format, 01), then the list in zlib's format.
class StoredList100 : public ServerTest {
protected:
    // The version is little-endian in bytes 1 to 4 and the format is byte 5. Format 01 is the list
    // as text lines, 02 as XML. header(0x02, 1, 0x01) gives 02 01 00 00 00 01 01.
    static Bytes header(std::uint8_t kind, std::uint32_t version, std::uint8_t format) {
        Bytes b{kind};
        Bytes v = le32(version);
        b.insert(b.end(), v.begin(), v.end());
        b.push_back(format);
        b.push_back(0x01);
        return b;
    }
    // To be accepted, `version` must be the one the server holds at that moment.
    static Bytes put(std::uint32_t version, std::uint8_t format, const std::string& text) {
        Bytes b = header(0x00, version, format);
        // compressBound() gives the worst case for the buffer; compress2() then sets `size` to the
        // length really used, and just that many bytes are sent, so nothing trails the stream.
        uLongf size = compressBound(static_cast<uLong>(text.size()));
        Bytes data(size);
        EXPECT_EQ(compress2(data.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(), 9), Z_OK);
        b.insert(b.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
        return b;
    }
    // The list a reply of kind 0 carries after its header.
    static std::string listOf(const RawPacket& reply) {
        EXPECT_GE(reply.payload.size(), 7u);
        // A zlib stream does not tell its unpacked size, so the buffer is a fixed 1 MiB; a longer
        // list would fail the check below. The caller first makes sure that the 7 header bytes are
        // there, as get() does.
        Bytes out(1 << 20);
        uLongf size = out.size();
        EXPECT_EQ(uncompress(out.data(), &size, reply.payload.data() + 7, reply.payload.size() - 7), Z_OK);
        return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size));
    }
    // The list in `format`, asked for with version 0; `version` gets the server's.
    std::string get(RawClient& c, std::uint8_t format, std::uint32_t* version = nullptr) {
        // Version 0 gets the list sent once a put has raised the server's version. Asking with the
        // version the server holds brings kind 01 and no list.
        c.send(0x40, header(0x02, 0, format));
        auto reply = c.readType(0x41);
        EXPECT_TRUE(reply);
        if (!reply || reply->payload.size() < 7) return {};
        EXPECT_EQ(reply->payload[0], 0x00) << "the list follows";
        EXPECT_EQ(reply->payload[5], format);
        EXPECT_EQ(reply->payload[6], 0x01);
        if (version) *version = readLe32(reply->payload, 1);
        return listOf(*reply);
    }
    // Reads the list through the old form: drops the leading byte of each part and joins the texts
    // until a part marked 06. A missing or empty reply ends the loop too, with the text gathered
    // so far.
    static std::string gg70(RawClient& c) {
        c.send(22, {0x02});
        std::string text;
        for (;;) {
            auto part = c.readType(16);
            EXPECT_TRUE(part);
            if (!part || part->payload.empty()) return text;
            text.append(part->payload.begin() + 1, part->payload.end());
            if (part->payload[0] == 0x06) return text;
        }
    }
};

TEST_F(StoredList100, PutWithTheServersVersionIsAcceptedAnyOtherRejectedAndGetsSayUpToDate) {
    // The server is started again to run with the larger part size. A contact line such as Ola's,
    // 22 bytes, then fits in one part instead of three.
    config.contactListPartSize = 2048;
    server->stop();
    startServer();
    auto ala = loggedIn(kAla);
    // Nothing put yet: version 0, and a get without a format answers the version alone.
    EXPECT_TRUE(converse(*ala, {send("u32:0x40 u32:7 02 u32:0 00 01"), expect("u32:0x41 u32:7 00 u32:0 00 01")}));
    const std::string lines = ggserver::contactListLine("Ola", 1002);
    ASSERT_TRUE(ala->send(0x40, put(0, 0x01, lines)));
    EXPECT_TRUE(ala->expect("u32:0x41 u32:7 10 u32:1 01 01")) << "accepted as version 1";
    // The server moved on to version 1 with the first put, so a second one based on version 0 is
    // refused with kind 12 and told the current version. The gets below show that the list and its
    // version stayed as they were.
    ASSERT_TRUE(ala->send(0x40, put(0, 0x01, "stale")));
    EXPECT_TRUE(ala->expect("u32:0x41 u32:7 12 u32:1 01 01")) << "rejected: the server has version 1";
    EXPECT_TRUE(converse(*ala, {send("u32:0x40 u32:7 02 u32:1 01 01"), expect("u32:0x41 u32:7 01 u32:1 01 01")}));
    std::uint32_t version = 0;
    EXPECT_EQ(get(*ala, 0x01, &version), lines);
    EXPECT_EQ(version, 1u);
    EXPECT_EQ(gg70(*ala), lines) << "the old form reads the same list";
    // The XML form holds the same contact.
    std::string xml = get(*ala, 0x02);
    EXPECT_NE(xml.find("<GGNumber>1002</GGNumber><ShowName>Ola</ShowName>"), std::string::npos) << xml;
    // A single space empties the list.
    ASSERT_TRUE(ala->send(0x40, put(1, 0x01, " ")));
    EXPECT_TRUE(ala->expect("u32:0x41 u32:7 10 u32:2 01 01"));
    EXPECT_EQ(gg70(*ala), "");
}

TEST_F(StoredList100, XmlPutGivesTheOldFormTheContactsItCanRead) {
    config.contactListPartSize = 2048;
    server->stop();
    startServer();
    auto ala = loggedIn(kAla);
    const std::string xml =
        "<ContactBook><Groups><Group><Id>g1</Id><Name>Praca</Name></Group></Groups><Contacts>"
        "<Contact><Guid>c1</Guid><GGNumber>1002</GGNumber><ShowName>Ola &amp; co</ShowName>"
        "<Groups><GroupId>g1</GroupId></Groups></Contact>"
        "<Contact><Guid>c2</Guid><ShowName>bez numeru</ShowName></Contact></Contacts></ContactBook>";
    ASSERT_TRUE(ala->send(0x40, put(0, 0x02, xml)));
    EXPECT_TRUE(ala->expect("u32:0x41 u32:7 10 u32:1 02 01"));
    EXPECT_EQ(get(*ala, 0x02), xml) << "kept as it came";
    // The old line has the group's name, looked up by its id, and the name with its entity
    // decoded. The contact without a number has no line.
    EXPECT_EQ(gg70(*ala), ";;;Ola & co;;Praca;1002;;0;;0;\r\n");
    // What is no contact book stays in the XML alone.
    ASSERT_TRUE(ala->send(0x40, put(1, 0x02, "<inny/>")));
    // Content that is no contact book is still accepted and raises the version to 2; the old form
    // then reads an empty list, not the earlier contacts.
    EXPECT_TRUE(ala->expect("u32:0x41 u32:7 10 u32:2 02 01"));
    EXPECT_EQ(get(*ala, 0x02), "<inny/>");
    EXPECT_EQ(gg70(*ala), "");
}

TEST_F(StoredList100, APutThatIsNoZlibStreamClosesTheConnection) {
    auto ala = loggedIn(kAla);
    // The header is valid and names version 0, the one the server holds, so the data must be what
    // ends the connection; a wrong version would be answered with kind 12. A zlib stream cannot
    // begin with 12, as the low half of its first byte must be 8.
    Bytes broken = header(0x00, 0, 0x01);
    for (std::uint8_t b : {0x12, 0x34, 0x56}) broken.push_back(b);
    ASSERT_TRUE(ala->send(0x40, broken));
    EXPECT_TRUE(ala->waitClosed());
}

// What users set themselves stays across a restart of the server, until the account goes.
TEST(UserData, WrittenEntriesAndPutListsOutliveARestartButNotTheirAccount) {
    std::string dir = support::MakeTempFolder();
    ggserver::Config config{.port = 0, .storePath = dir + "/server.db"};
    std::vector<ggserver::Account> accounts{{.number = 1001, .password = "ala123", .nickname = "Ala"},
                                            {.number = 1002, .password = "ola456"}};
    // Each run is a new server on the same store file. The accounts are captured by reference, so
    // changes made between runs take effect in the next. The body returns nothing, as ASSERT
    // requires, and a failed one leaves just the body: the server is still stopped.
    auto run = [&](const std::function<void(ggserver::Server&)>& body) {
        ggserver::Server server(config);
        server.replaceAccounts(accounts);
        server.start();
        body(server);
        server.stop();
    };
    run([](ggserver::Server& server) {
        RawClient ala(server.port());
        ASSERT_EQ(ala.login(1001, "ala123"), 3u);
        ASSERT_TRUE(ala.send(20, directoryRequest(1, 1, {{"city", "Sopot"}})));
        ASSERT_TRUE(ala.expect("u32:14 u32:5 01 u32:1"));
        ASSERT_TRUE(converse(ala, {send("u32:22 u32:5 00 \"Ala;\""), expect("u32:16 u32:1 00")}));
    });
    run([](ggserver::Server& server) {
        RawClient ala(server.port());
        ASSERT_EQ(ala.login(1001, "ala123"), 3u);
        ASSERT_TRUE(ala.send(20, directoryRequest(2, 2, {})));
        // The nickname comes from the accounts and the city from the stored write. The length is 5
        // leading bytes plus 9 + 4 for the nickname pair and 5 + 6 for the city pair, 29 in all.
        EXPECT_TRUE(ala.expect("u32:14 u32:29 02 u32:2 \"nickname\" 00 \"Ala\" 00 \"city\" 00 \"Sopot\" 00"));
        EXPECT_TRUE(converse(ala, {send("u32:22 u32:2 02 00"), expect("u32:16 u32:5 06 \"Ala;\"")}));
    });
    accounts.erase(accounts.begin());
    // The empty body is enough: the server starts once without 1001, and what was stored for that
    // number goes. Without this run the next one would be a plain restart, which keeps it.
    run([](ggserver::Server&) {});
    // The account returns without a nickname, so its entry should be empty and any field in the
    // reply would be a leftover.
    accounts.push_back({.number = 1001, .password = "ala123"});
    run([](ggserver::Server& server) {
        RawClient ala(server.port());
        ASSERT_EQ(ala.login(1001, "ala123"), 3u);
        EXPECT_TRUE(converse(ala, {send("u32:20 u32:5 02 u32:3"), expect("u32:14 u32:5 02 u32:3"),
                                   send("u32:22 u32:2 02 00"), expect("u32:16 u32:1 06")}));
    });
    support::RemoveFolder(dir);
}

TEST(ContactListLine, HasTheNameInField3AndTheNumberInField6) {
    // Fields are counted from 0 and separated by semicolons: three empty ones, the name, two empty
    // ones, then the number.
    std::string line = ggserver::contactListLine("Ola", 1002);
    EXPECT_EQ(line, ";;;Ola;;;1002;;0;;0;\r\n");
}

}  // namespace
}  // namespace rawgg
