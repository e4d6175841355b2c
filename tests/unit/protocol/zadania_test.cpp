// The requests as the server receives them: the own status in its variants with the title,
// the check mark and the reconnection flag; a message; the directory query; and every
// request without a connection.
#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "client_fixture.h"
#include "protocol/protokol.h"

namespace helpers {
namespace {

// Runs the client's requests on its window thread and compares what the server receives, down to
// single bytes where the layout matters. The parameterized test takes a status and a description
// from each row and expects a sent number, a title and a reconnection flag. The remaining tests
// cover messages, directory queries and calls made before any login. Tests with a connection log
// in first and wait for the expected number of packets, because they then index the packet list
// directly.
struct ZmianaStatusu {
    const char* nazwa;
    const char* opis;
    int32_t prosba;
    uint32_t wyslany;
    const char16_t* tytul;
    bool odtwarzaj;
};

void PrintTo(const ZmianaStatusu& z, std::ostream* os) {
    *os << z.nazwa;
}

class Status : public ClientTest, public ::testing::WithParamInterface<ZmianaStatusu> {};

TEST_P(Status, SendsTheDescriptionVariantSetsTheTitleAndTheMark) {
    const ZmianaStatusu& z = GetParam();
    config.disconnectAck = false;  // going not available keeps the connection here
    StartClient({{1001, "Ala"}}, 0, z.opis);
    ggserver::ConnectionId c = LogIn();
    bool wynik = false;
    // wynik is captured by reference and read on the next line, so this relies on the call having
    // finished when OnWindowThread returns.
    OnWindowThread([&] { wynik = GGZmienStatus(z.prosba); });
    EXPECT_TRUE(wynik);

    ASSERT_TRUE(WaitForPackets(c, 2, 2));
    EXPECT_EQ(PacketsOf(c, 2)[1].payload, Bytes().u32(z.wyslany).text(z.opis).b);
    EXPECT_EQ(Title(), z.tytul);
    // The flag is a number, not a bool, hence the conversion. In the table only request 1 clears
    // it, with or without a description; even the unlisted status 7 leaves it at 1.
    EXPECT_EQ(OdtwarzajPolaczenie.load(), z.odtwarzaj ? 1 : 0);
    // The first character decides whether a description exists, so a row without one needs "" and
    // not a null pointer.
    EXPECT_EQ(DescriptionChecked(), *z.opis != '\0');
}

INSTANTIATE_TEST_SUITE_P(
    Variants, Status,
    ::testing::Values(ZmianaStatusu{"dostepny", "", 2, 2, u"MC - Dostępny", true},
                      ZmianaStatusu{"zaraz_wracam", "", 3, 3, u"MC - Zaraz wracam", true},
                      ZmianaStatusu{"niewidoczny", "", 20, 20, u"MC - Niewidoczny", true},
                      ZmianaStatusu{"niedostepny", "", 1, 1, u"MC - Niedostępny", false},
                      ZmianaStatusu{"dostepny_z_opisem", "jestem", 2, 4, u"MC - Dostępny", true},
                      ZmianaStatusu{"zaraz_wracam_z_opisem", "zaraz", 3, 5, u"MC - Zaraz wracam", true},
                      ZmianaStatusu{"niewidoczny_z_opisem", "cicho", 20, 22, u"MC - Niewidoczny", true},
                      ZmianaStatusu{"niedostepny_z_opisem_12", "dwanascie zn", 1, 21, u"MC - Niedostępny", false},
                      // 69 bytes, the most the description holds, Polish letters included.
                      ZmianaStatusu{"najdluzszy_opis",
                                    "Polskie znaki: \xB1\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF"
                                    " i dalej: opis o najwiekszej dlugosci, 69 baj",
                                    2, 4, u"MC - Dostępny", true},
                      ZmianaStatusu{"nieznany", "", 7, 7, u"Mobiczat", true}),
    [](const ::testing::TestParamInfo<ZmianaStatusu>& i) { return std::string(i.param.nazwa); });

class Zadania : public ClientTest {};

TEST_F(Zadania, MessageCarriesNumberClassAndTextWithItsZero) {
    StartClient({{1001, "Ala"}});
    ggserver::ConnectionId c = LogIn();
    OnWindowThread([] {
        EXPECT_TRUE(GGWyslijWiadomosc(1234, "ab"));
        EXPECT_TRUE(GGWyslijWiadomosc(1234, ""));
    });
    ASSERT_TRUE(WaitForPackets(c, 11, 2));
    std::vector<ggserver::Packet> wiadomosci = PacketsOf(c, 11);
    const std::vector<uint8_t>& z = wiadomosci[0].payload;
    // Twelve bytes come before the text, then two letters and the closing zero: 12 + 2 + 1 = 15.
    ASSERT_EQ(z.size(), 15u);
    EXPECT_EQ(Le32(z, 0), 1234u);
    EXPECT_EQ(Le32(z, 8), 8u);
    EXPECT_EQ(std::vector<uint8_t>(z.begin() + 12, z.end()), (std::vector<uint8_t>{'a', 'b', 0}));
    // An empty text sends neither text nor zero.
    ASSERT_EQ(wiadomosci[1].payload.size(), 12u);
    EXPECT_EQ(Le32(wiadomosci[1].payload, 8), 8u);
}

TEST_F(Zadania, DirectoryAsksForTheNumberInDecimal) {
    StartClient({{1001, "Ala"}});
    ggserver::ConnectionId c = LogIn();
    OnWindowThread([] {
        GGKatalog(1234);
        // This number is above the largest signed 32-bit value; formatted as signed it would read
        // -5 instead of ten digits.
        GGKatalog(4294967291u);
    });
    ASSERT_TRUE(WaitForPackets(c, 20, 2));
    std::vector<ggserver::Packet> zapytania = PacketsOf(c, 20);
    for (auto [zapytanie, cyfry] :
         {std::pair{zapytania[0], std::string("1234")}, std::pair{zapytania[1], std::string("4294967291")}}) {
        const std::vector<uint8_t>& z = zapytanie.payload;
        // Five leading bytes, eight of "FmNumber", its zero, the digits and two zeros make 16 plus
        // the digits: 20 bytes for 1234 and 26 for 4294967291.
        ASSERT_EQ(z.size(), 16 + cyfry.size());
        EXPECT_EQ(z[0], 3);
        std::vector<uint8_t> tekst(z.begin() + 5, z.end());
        EXPECT_EQ(tekst, Bytes().text("FmNumber").u8(0).text(cyfry).u8(0).u8(0).b) << cyfry;
    }
    // The server's answers come as directory boxes; both are closed.
    for (int i = 0; i < 2; ++i) {
        // The first box has to be answered before the wait for the second, or the same box could
        // satisfy both turns.
        ASSERT_TRUE(WaitForBox());
        Answer(u"OK");
    }
}

// There is no LogIn here, so all four calls run while disconnected. GGKatalog gives no result to
// check; the missing box and the packet counter at the end cover it.
TEST_F(Zadania, WithoutAConnectionReturnFalseWithoutAMessage) {
    StartClient({{1001, "Ala"}});
    OnWindowThread([] {
        EXPECT_FALSE(GGZmienStatus(3));
        EXPECT_FALSE(GGWyslijWiadomosc(1001, "halo"));
        EXPECT_FALSE(ListaImportuj());
        GGKatalog(1001);
    });
    EXPECT_TRUE(NoBoxShown());
    // The status change has set its title and mark all the same.
    EXPECT_EQ(Title(), u"MC - Zaraz wracam");
    EXPECT_TRUE(server->connections().empty());
    EXPECT_EQ(PakietyWyslane.load(), 0);
}

}  // namespace
}  // namespace helpers
