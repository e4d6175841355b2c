// The packet layer: the login hash, the status classes, the packet records, and sending
// packets to the project's own server over loopback, with its counters and its faults.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/rdzen.h"
#include "platform/system.h"
#include "platform/testing.h"
#include "packets/pakiety.h"
#include "protocol/protokol.h"
#include "support/data_folder.h"
#include "support/packet_connection.h"

namespace {

using namespace std::chrono_literals;
using platform::testing::FailNth;
using platform::testing::Fault;

TEST(HashHasla, KnownValues) {
    struct {
        const char* haslo;
        uint32_t ziarno;
        uint32_t hash;
    } przypadki[] = {
        {"", 0x12345678, 0x12345678},  // an empty password gives the seed
        {"", 0, 0},
        {"a", 1, 0x3D3EC383},
        {"ala", 0x11223344, 0x0FBDBCAF},
        {"haslo123", 0xFFFFFFFF, 0xA7FA44AB},
        // Bytes of 0x80 and above are widened with their sign: read unsigned these would
        // give 0x7F808100, 0xC17039FF and 0x56BF50F7.
        {"\x80", 0, 0x80807F00},
        {"\xb3\xf3\x64\x9f", 0xDEADBEEF, 0x3D10B7E7},  // "łódź" in Windows-1250
        {"a\x80"
         "b",
         0x01020304, 0x7623F50D},
    };
    for (const auto& p : przypadki) {
        EXPECT_EQ(GGHashHasla(p.haslo, p.ziarno), p.hash) << p.haslo << " " << p.ziarno;
        // The project's server computes the hash on its own; both must agree.
        EXPECT_EQ(GGHashHasla(p.haslo, p.ziarno), ggserver::loginHash(p.haslo, p.ziarno)) << p.haslo;
    }
}

TEST(StatusClasses, LowByteDecides) {
    struct {
        uint32_t status;
        bool dostepny, niedostepny;
    } przypadki[] = {
        {0, false, true},     {1, false, true},     {2, true, false},      {3, true, false},
        {4, true, false},     {5, true, false},     {6, false, false},     {20, false, false},
        {21, false, true},    {22, false, false},   {153, false, true},    {0xFF, false, false},
        {0x102, true, false}, {0x115, false, true}, {0x114, false, false}, {0xFFFFFF04, true, false},
    };
    for (const auto& p : przypadki) {
        EXPECT_EQ(CzyDostepny(p.status), p.dostepny) << p.status;
        EXPECT_EQ(CzyNiedostepny(p.status), p.niedostepny) << p.status;
    }
}

TEST(PacketRecords, LoginLayout) {
    PakietLogowanie logowanie = support::packets::LoginPacket(1234, "", 0xA1B2C3D4, GGStatusNiewidoczny);
    std::vector<uint8_t> oczekiwane = {
        0xD2, 0x04, 0x00, 0x00,  // own number 1234
        0xD4, 0xC3, 0xB2, 0xA1,  // the hash: of an empty password, the seed
        0x14, 0x00, 0x00, 0x00,  // initial status 20
        0x20, 0x00, 0x00, 0x00,  // version
        0x00,                    // 0
        0x00, 0x00, 0x00, 0x00,  // local address
        0x00, 0x00,              // local port
        0x00, 0x00, 0x00, 0x00,  // external address
        0x00, 0x00,              // external port
        0x00, 0xBE,
    };
    EXPECT_EQ(support::packets::RecordBytes(logowanie), oczekiwane);

    WpisKontaktu wpis;
    ZapiszLe32(wpis.Numer, 1001);
    wpis.Rodzaj = GGRodzajUzytkownika;
    EXPECT_EQ(support::packets::RecordBytes(wpis), (std::vector<uint8_t>{0xE9, 0x03, 0x00, 0x00, 0x03}));

    // Received records are read in place, at any alignment.
    const uint8_t notka[] = {0xFF, 0x39, 0x30, 0x00, 0xAB, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const PakietStatusNowy* status = (const PakietStatusNowy*)(notka + 1);
    EXPECT_EQ(CzytajLe32(status->Numer) & GGMaskaNumeru, 12345u);  // the top byte is not the number
    EXPECT_EQ(status->Status, 0x15);
}

// A data folder of its own for what the layer logs.
class WithDataFolder : public ::testing::Test {
protected:
    void SetUp() override {
        katalog = support::NewAppDataFolder();
        platform::testing::ResetFaults();
    }
    void TearDown() override {
        platform::testing::ResetFaults();
        GGZamknijGniazdo();
        support::RemoveAppDataFolder(katalog);
    }
    std::string katalog;
};

// A logged-in connection to the project's server for each test.
class Sending : public WithDataFolder {
protected:
    static constexpr int32_t Uin = 4321;
    void SetUp() override {
        WithDataFolder::SetUp();
        SYSTEMTIME czas{};
        czas.wYear = 2006;
        czas.wMonth = 5;
        czas.wDay = 1;
        platform::testing::UseTestClock(1000500, czas);
        auto id = support::packets::StartAndLogIn(server, Uin, "Zażółć");  // the hash of Polish letters is accepted
        ASSERT_TRUE(id.has_value());
        polaczenieSerwera = *id;
        PakietyWyslane = 0;
        BajtyWyslane = 0;
        CzasOstatniegoPakietu = 0;
    }
    void TearDown() override {
        WithDataFolder::TearDown();
        server.stop();
        platform::testing::UseRealClock();
    }
    std::vector<ggserver::Packet> Otrzymane(size_t ile) {
        return support::packets::Received(server, polaczenieSerwera, ile);
    }
    ggserver::Server server{{.port = 0, .recordPackets = true}};
    ggserver::ConnectionId polaczenieSerwera = 0;
};

TEST_F(Sending, LoginWasAccepted) {
    // The login itself went through the layer: the header and the 31-byte payload.
    auto pakiety = server.received(polaczenieSerwera);
    ASSERT_FALSE(pakiety.empty());
    EXPECT_EQ(pakiety[0].type, GGWysylaneLogowanie);
    EXPECT_EQ(pakiety[0].payload.size(), 31u);
}

TEST_F(Sending, PacketsAndCounters) {
    const char tekst[] = "abcde";
    PakietWiadomosc wiadomosc;
    ZapiszLe32(wiadomosc.Odbiorca, 1234);
    ZapiszLe32(wiadomosc.Sekwencja, 7);
    ZapiszLe32(wiadomosc.Klasa, GGKlasaWiadomosci);
    PakietZmianaStatusu status;
    ZapiszLe32(status.Status, GGStatusZajety);
    struct {
        const char* opis;
        uint32_t typ;
        const void* dane;
        int32_t dlugoscDanych;
        const char* tekst;
        int32_t dlugoscTekstu;
        size_t dlugoscPakietu;  // the header's length
        int32_t zapisy, bajty;
    } przypadki[] = {
        {"ping", GGWysylanyPing, nullptr, 0, nullptr, 0, 0, 1, 8},
        {"data only", GGWysylanyStatus, &status, 4, nullptr, 0, 4, 2, 12},
        {"text of length 0 is not sent", GGWysylanyStatus, &status, 4, tekst, 0, 4, 2, 12},
        {"message with a 5-byte text", GGWysylanaWiadomosc, &wiadomosc, 12, tekst, 5, 18, 3, 26},
        {"message with a Polish text", GGWysylanaWiadomosc, &wiadomosc, 12, "Cześć", 5, 18, 3, 26},
    };
    size_t wyslane = 0;
    for (const auto& p : przypadki) {
        SCOPED_TRACE(p.opis);
        int32_t pakietyPrzed = PakietyWyslane, bajtyPrzed = BajtyWyslane;
        platform::testing::AdvanceClock(2000);
        ASSERT_TRUE(GGWyslijPakiet(p.typ, p.dane, p.dlugoscDanych, p.tekst, p.dlugoscTekstu));
        EXPECT_EQ(PakietyWyslane - pakietyPrzed, p.zapisy);
        EXPECT_EQ(BajtyWyslane - bajtyPrzed, p.bajty);
        EXPECT_EQ(CzasOstatniegoPakietu, GetTickCount() / 1000);
        auto pakiety = Otrzymane(++wyslane);
        ASSERT_EQ(pakiety.size(), wyslane);
        EXPECT_EQ(pakiety.back().type, p.typ);
        ASSERT_EQ(pakiety.back().payload.size(), p.dlugoscPakietu);
        std::vector<uint8_t> tresc((const uint8_t*)p.dane, (const uint8_t*)p.dane + p.dlugoscDanych);
        if (p.dlugoscTekstu != 0) {
            tresc.insert(tresc.end(), p.tekst, p.tekst + p.dlugoscTekstu);
            tresc.push_back(0);
        }
        EXPECT_EQ(pakiety.back().payload, tresc);
    }
    EXPECT_EQ(CzasOstatniegoPakietu, (1000500u + 10000u) / 1000u);
}

TEST_F(Sending, NotificationsAddAndRemove) {
    ASSERT_TRUE(GGDodajKontakt(1001));
    ASSERT_TRUE(GGUsunKontakt(-2));
    auto pakiety = Otrzymane(2);
    ASSERT_EQ(pakiety.size(), 2u);
    EXPECT_EQ(pakiety[0].type, GGWysylaneDodaniePowiadomienia);
    EXPECT_EQ(pakiety[0].payload, (std::vector<uint8_t>{0xE9, 0x03, 0x00, 0x00, 0x03}));
    EXPECT_EQ(pakiety[1].type, GGWysylaneUsunieciePowiadomienia);
    EXPECT_EQ(pakiety[1].payload, (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0x03}));
}

// A write that fails or goes out short, whichever of the packet's writes it is, ends the
// connection: the socket is closed, the counters keep only the writes that went out and
// the time of the last packet stays. Every later send fails at once.
TEST_F(Sending, FailedOrShortWriteClosesTheSocket) {
    PakietWiadomosc wiadomosc{};
    const char tekst[] = "tekst";
    struct {
        Fault rodzaj;
        int ktory;              // which write of the packet fails
        int32_t zapisy, bajty;  // what was counted
    } przypadki[] = {
        {Fault::Send, 1, 0, 0},      {Fault::ShortSend, 1, 0, 0},  {Fault::Send, 2, 1, 8},
        {Fault::ShortSend, 2, 1, 8}, {Fault::ShortSend, 3, 2, 20},
    };
    for (const auto& p : przypadki) {
        SCOPED_TRACE(p.ktory);
        if (Gniazdo == INVALID_SOCKET) {
            ASSERT_EQ(support::packets::LogIn(server, Uin, "Zażółć"), GGOdbieraneZalogowano);
        }
        PakietyWyslane = 0;
        BajtyWyslane = 0;
        CzasOstatniegoPakietu = 77;
        FailNth(p.rodzaj, p.ktory);
        EXPECT_FALSE(GGWyslijPakiet(GGWysylanaWiadomosc, &wiadomosc, sizeof wiadomosc, tekst, 5));
        EXPECT_EQ(Gniazdo, INVALID_SOCKET);
        EXPECT_EQ(PakietyWyslane, p.zapisy);
        EXPECT_EQ(BajtyWyslane, p.bajty);
        EXPECT_EQ(CzasOstatniegoPakietu, 77u);
        EXPECT_FALSE(GGWyslijPakiet(GGWysylanyPing, nullptr, 0, nullptr, 0));
        EXPECT_FALSE(GGDodajKontakt(5));
        EXPECT_EQ(PakietyWyslane, p.zapisy);
        platform::testing::ResetFaults();
    }
    EXPECT_TRUE(server.waitForClose(polaczenieSerwera, 5s)) << "the server sees the connection end";
}

// A call whose lengths do not match what it hands over sends nothing and keeps the connection.
TEST_F(Sending, MismatchedLengthsAreRefused) {
    char bezZera[4] = {'a', 'b', 'c', 'd'};
    PakietZmianaStatusu status{};
    EXPECT_FALSE(GGWyslijPakiet(GGWysylanyStatus, &status, -1, nullptr, 0));
    EXPECT_FALSE(GGWyslijPakiet(GGWysylanyStatus, nullptr, 4, nullptr, 0));
    EXPECT_FALSE(GGWyslijPakiet(GGWysylanyStatus, &status, 4, "ab", -2));
    EXPECT_FALSE(GGWyslijPakiet(GGWysylanyStatus, &status, 4, bezZera, 3));  // no zero after the text
    EXPECT_EQ(PakietyWyslane, 0);
    EXPECT_NE(Gniazdo, INVALID_SOCKET);
    EXPECT_TRUE(GGWyslijPakiet(GGWysylanyPing, nullptr, 0, nullptr, 0));
    EXPECT_EQ(Otrzymane(1).size(), 1u);
}

// Threads send at the same time; the send lock keeps every packet whole on the wire.
TEST_F(Sending, ConcurrentPacketsNeverInterleave) {
    constexpr int Watki = 3, Pakietow = 150;
    std::vector<std::thread> watki;
    std::atomic<int> udane{0};
    for (int w = 0; w < Watki; ++w) {
        watki.emplace_back([w, &udane] {
            std::string tekst(40 + w * 30, (char)('a' + w));
            PakietWiadomosc wiadomosc{};
            ZapiszLe32(wiadomosc.Odbiorca, 1000 + w);
            ZapiszLe32(wiadomosc.Klasa, GGKlasaWiadomosci);
            for (int i = 0; i < Pakietow; ++i)
                if (GGWyslijPakiet(GGWysylanaWiadomosc, &wiadomosc, sizeof wiadomosc, tekst.c_str(),
                                   (int32_t)tekst.size()))
                    ++udane;
        });
    }
    for (auto& t : watki) t.join();
    EXPECT_EQ(udane, Watki * Pakietow);
    auto pakiety = Otrzymane(Watki * Pakietow);
    ASSERT_EQ(pakiety.size(), (size_t)(Watki * Pakietow));
    for (const auto& p : pakiety) {
        ASSERT_EQ(p.type, GGWysylanaWiadomosc);
        ASSERT_GE(p.payload.size(), 12u);
        int w = p.payload[0] - 0xE8;  // 1000 + w, low byte
        ASSERT_TRUE(w >= 0 && w < Watki);
        std::string oczekiwany(40 + w * 30, (char)('a' + w));
        ASSERT_EQ(std::string(p.payload.begin() + 12, p.payload.end()), oczekiwany + '\0');
    }
    EXPECT_EQ(PakietyWyslane, Watki * Pakietow * 3);
}

class WithoutConnection : public WithDataFolder {};

TEST_F(WithoutConnection, EverySendFailsQuietly) {
    GGZamknijGniazdo();
    GGZamknijGniazdo();  // once only, however often it is asked
    PakietyWyslane = 0;
    EXPECT_FALSE(GGWyslijPakiet(GGWysylanyPing, nullptr, 0, nullptr, 0));
    EXPECT_FALSE(GGDodajKontakt(1001));
    EXPECT_FALSE(GGUsunKontakt(1001));
    EXPECT_EQ(PakietyWyslane, 0);
    EXPECT_EQ(Gniazdo, INVALID_SOCKET);
}

}  // namespace
