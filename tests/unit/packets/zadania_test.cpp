// The requests of one packet each as the server receives them: a message and the directory
// query; and every request without a connection, the own status included.
#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "support/client_fixture.h"
#include "protocol/protokol.h"

namespace {

using namespace support;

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
    ASSERT_EQ(z.size(), 15u);
    EXPECT_EQ(ReadLe32(z, 0), 1234u);
    EXPECT_EQ(ReadLe32(z, 8), 8u);
    EXPECT_EQ(std::vector<uint8_t>(z.begin() + 12, z.end()), (std::vector<uint8_t>{'a', 'b', 0}));
    // An empty text sends neither text nor zero.
    ASSERT_EQ(wiadomosci[1].payload.size(), 12u);
    EXPECT_EQ(ReadLe32(wiadomosci[1].payload, 8), 8u);
}

TEST_F(Zadania, DirectoryAsksForTheNumberInDecimal) {
    StartClient({{1001, "Ala"}});
    ggserver::ConnectionId c = LogIn();
    OnWindowThread([] {
        EXPECT_TRUE(GGKatalog(1234));
        EXPECT_TRUE(GGKatalog(4294967291u));
    });
    ASSERT_TRUE(WaitForPackets(c, 20, 2));
    std::vector<ggserver::Packet> zapytania = PacketsOf(c, 20);
    for (auto [zapytanie, cyfry] :
         {std::pair{zapytania[0], std::string("1234")}, std::pair{zapytania[1], std::string("4294967291")}}) {
        const std::vector<uint8_t>& z = zapytanie.payload;
        ASSERT_EQ(z.size(), 16 + cyfry.size());
        EXPECT_EQ(z[0], 3);
        std::vector<uint8_t> tekst(z.begin() + 5, z.end());
        EXPECT_EQ(tekst, Bytes().text("FmNumber").u8(0).text(cyfry).u8(0).u8(0).b) << cyfry;
    }
    // The packet alone awaits no answer (that is GGKatalogZapytaj's): the server's two are dropped.
    EXPECT_TRUE(
        PollUntil([&] { return TimesLogged("GGObslugaPolaczenia(): Odrzucono odpowiedź katalogu, o którą nie proszono") == 2; }));
    EXPECT_TRUE(NoBoxShown());
}

TEST_F(Zadania, WithoutAConnectionReturnFalseWithoutAMessage) {
    StartClient({{1001, "Ala"}});
    OnWindowThread([] {
        EXPECT_FALSE(GGZmienStatus(3));
        EXPECT_FALSE(GGWyslijWiadomosc(1001, "halo"));
        EXPECT_FALSE(ListaImportuj());
        EXPECT_FALSE(GGKatalog(1001));
    });
    EXPECT_TRUE(NoBoxShown());
    // The status change has set its title and mark all the same.
    EXPECT_EQ(Title(), u"MC - Zaraz wracam");
    EXPECT_TRUE(server->connections().empty());
    EXPECT_EQ(PakietyWyslane.load(), 0);
}

}  // namespace
