// The own status as the server receives it, in its variants with the title, the check mark
// and the reconnection flag.
#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "protocol/protokol.h"
#include "support/client_fixture.h"

namespace {

using namespace support;

// Changes the own status of a logged-in client once per table row and checks the result on the
// server's side and in the client. A row pairs the requested status and description with the
// number the server must receive, the window title and the reconnection flag. The description is
// given when the client starts, the request runs on the window thread, and its packet is awaited
// before the client's state is compared.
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
    OnWindowThread([&] { wynik = GGZmienStatus(z.prosba); });
    EXPECT_TRUE(wynik);

    // The login already sends one packet of type 2, so the requested change is the second, at
    // index 1; without two packets the test must stop here.
    ASSERT_TRUE(WaitForPackets(c, 2, 2));
    // The description's bytes follow the number with no closing zero: request 2 with "jestem"
    // arrives as the number 4 and six letters, ten bytes in all.
    EXPECT_EQ(PacketsOf(c, 2)[1].payload, Bytes().u32(z.wyslany).text(z.opis).b);
    EXPECT_EQ(Title(), z.tytul);
    EXPECT_EQ(OdtwarzajPolaczenie.load(), z.odtwarzaj ? 1 : 0);
    EXPECT_EQ(DescriptionChecked(), *z.opis != '\0');
}

// With a description, requests 2, 3, 20 and 1 go out as 4, 5, 22 and 21. The unlisted status 7 is
// still sent unchanged, but the title falls back to the bare "Mobiczat".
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

}  // namespace
