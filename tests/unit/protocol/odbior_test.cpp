// The receive thread and its dispatch, fed by the project's server with packets of exact
// bytes: status notices of the three kinds, the payload limits, a payload in pieces or cut
// off, messages, the directory answer, the contact list reply and the disconnect notices.
//
// Packets are handled in the order they arrive, so a notice sent after the packet under
// test (a "marker") tells the test that the packet before it has been dealt with.
#include <algorithm>
#include <filesystem>
#include <future>

#include "config/konfiguracja.h"
#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "platform/testing.h"
#include "support/client_fixture.h"
#include "protocol/protokol.h"

namespace {

using namespace support;

constexpr int32_t kZnacznik = 1009;  // the contact whose notices mark a point in the stream

class Odbior : public ClientTest {
protected:
    void SetUp() override {
        StartClient({{1001, "Ala"}, {1002, "Ola"}, {1003, "Ela"}, {kZnacznik, "Znacznik"}}, flagi);
        c = LogIn();
    }
    void Wyslij(uint32_t typ, const std::vector<uint8_t>& dane) { ASSERT_TRUE(server->sendPacket(c, typ, dane)); }
    // Sends a notice to the marker contact and waits until it has been applied.
    void Znacznik() {
        uint8_t status = StatusOf(kZnacznik) == 3 ? 2 : 3;
        Wyslij(15, Bytes().u32(kZnacznik).u8(status).zeros(9).b);
        ASSERT_TRUE(PollUntil([&] { return StatusOf(kZnacznik) == status; }));
    }
    // The connection is lost with nothing to restore: the final message, then the state.
    void OczekujUtraty() {
        std::optional<platform::headless::MessageBoxView> okno = WaitForBox();
        ASSERT_TRUE(okno);
        EXPECT_EQ(okno->text,
                  u"Rozłączono z serwerem Gadu-Gadu.\nSprawdź połączenie z Internetem i połącz się ponownie");
        EXPECT_EQ(okno->caption, u"Błąd");
        Answer(u"OK");
        EXPECT_EQ(Polaczony.load(), 0);
        EXPECT_EQ(StatusOf(1001), 0);
        EXPECT_EQ(Title(), u"Mobiczat");
    }

    // The user asks the directory; the server's own answer is held back, so that the test
    // sends the answers.
    void ZapytajKatalog() {
        server->setPacketHook([](ggserver::Server&, ggserver::ConnectionId, const ggserver::Packet& p) {
            return p.type == 20 ? ggserver::HookVerdict::handled : ggserver::HookVerdict::proceed;
        });
        size_t przed = PacketsOf(c, 20).size();
        OnWindowThread([] { GGKatalogZapytaj(1002); });
        ASSERT_TRUE(WaitForPackets(c, 20, przed + 1));
    }

    // The user asks for the server's list; the server's own reply is held back, so that
    // the test sends the parts.
    void ZamowImport() {
        server->setPacketHook([](ggserver::Server&, ggserver::ConnectionId, const ggserver::Packet& p) {
            return p.type == 22 ? ggserver::HookVerdict::handled : ggserver::HookVerdict::proceed;
        });
        OnWindowThread([] { EXPECT_TRUE(ListaImportuj()); });
        ASSERT_TRUE(WaitForPackets(c, 22, 1));
    }

    int32_t flagi = 0;
    ggserver::ConnectionId c = 0;
};

struct Zawiadomienie {
    const char* nazwa;
    uint32_t typ;
    std::vector<uint8_t> dane;
    // What the contacts hold afterwards: number, status, description.
    std::vector<std::tuple<int32_t, int, std::string>> potem;
};

void PrintTo(const Zawiadomienie& z, std::ostream* os) {
    *os << z.nazwa;
}

class Notices : public Odbior, public ::testing::WithParamInterface<Zawiadomienie> {};

TEST_P(Notices, ChangeTheContactsStatusAndDescription) {
    Wyslij(GetParam().typ, GetParam().dane);
    Znacznik();
    for (const auto& [numer, status, opis] : GetParam().potem) {
        EXPECT_EQ(StatusOf(numer), status) << numer;
        EXPECT_EQ(DescriptionOf(numer), opis) << numer;
    }
}

const std::string k100(100, 'd');

INSTANTIATE_TEST_SUITE_P(
    Kinds, Notices,
    ::testing::Values(
        Zawiadomienie{"stary_z_opisem", 2, Bytes().u32(1001).u32(4).text("w pracy").b, {{1001, 4, "w pracy"}}},
        Zawiadomienie{"stary_krotszy_niz_pole_statusu", 2, Bytes().u32(1001).u8(21).u8(0).b, {{1001, 21, ""}}},
        Zawiadomienie{"nowy_opis_od_14", 15, Bytes().u32(1002).u8(4).zeros(9).text("abc").b, {{1002, 4, "abc"}}},
        Zawiadomienie{
            "nowy_21_opis_od_7", 15, Bytes().u32(1002).u8(21).u8(0xAA).u8(0xBB).text("pa").b, {{1002, 21, "pa"}}},
        // As a Gadu-Gadu 6.0 server writes it: number, status, remote address, port,
        // version, image size, an unknown byte, then the description.
        Zawiadomienie{
            "nowy_21_pelny_opis_od_14",
            15,
            Bytes().u32(1002).u8(21).u32(0x0A0B0C0D).u8(0x9A).u8(0x1F).u8(0x20).u8(0x40).u8(0x11).text("do jutra").b,
            {{1002, 21, "do jutra"}}},
        Zawiadomienie{"nowy_21_pelny_bez_opisu",
                      15,
                      Bytes().u32(1002).u8(21).u32(0x0A0B0C0D).u8(0x9A).u8(0x1F).u8(0x20).u8(0x40).u8(0x11).b,
                      {{1002, 21, ""}}},
        Zawiadomienie{"nowy_bez_opisu_dla_2", 15, Bytes().u32(1002).u8(2).zeros(9).text("xyz").b, {{1002, 2, ""}}},
        Zawiadomienie{"numer_z_gornym_bajtem", 15, Bytes().u32(0x7F000000 | 1003).u8(3).zeros(9).b, {{1003, 3, ""}}},
        Zawiadomienie{"opis_ponad_70_przyciety",
                      15,
                      Bytes().u32(1001).u8(5).zeros(9).text(k100).b,
                      {{1001, 5, std::string(70, 'd')}}},
        Zawiadomienie{"opis_ponad_255_przyciety",
                      2,
                      Bytes().u32(1001).u32(4).text(std::string(300, 'e')).b,
                      {{1001, 4, std::string(70, 'e')}}},
        Zawiadomienie{"zbiorczy_dwa_rekordy",
                      17,
                      Bytes().u32(1001).u8(2).zeros(9).u32(1003).u8(4).zeros(9).u8(3).text("xyz").b,
                      {{1001, 2, ""}, {1003, 4, "xyz"}}},
        Zawiadomienie{"zbiorczy_uciety_rekord",
                      17,
                      Bytes().u32(1001).u8(3).zeros(9).u32(1002).u8(5).zeros(9).u8(10).text("abc").b,
                      {{1001, 3, ""}, {1002, 1, ""}}},
        // 22 has its length byte too, even though its description is not kept.
        Zawiadomienie{"zbiorczy_22_z_dlugoscia_opisu",
                      17,
                      Bytes().u32(1001).u8(22).zeros(9).u8(3).text("abc").u32(1003).u8(5).zeros(9).u8(2).text("hm").b,
                      {{1001, 22, ""}, {1003, 5, "hm"}}},
        Zawiadomienie{"nowy_za_krotki", 15, Bytes().u32(1001).b, {{1001, 1, ""}}},
        Zawiadomienie{"nieznany_typ", 0x63, Bytes().u32(1001).u8(2).zeros(9).b, {{1001, 1, ""}}}),
    [](const ::testing::TestParamInfo<Zawiadomienie>& i) { return std::string(i.param.nazwa); });

TEST_F(Odbior, ShortAndForeignPacketsAreRefusedWithALogEntry) {
    Wyslij(15, Bytes().u32(1001).b);
    Wyslij(0x63, {});
    Znacznik();
    EXPECT_TRUE(WaitForLog("GGObslugaPolaczenia(): Odebrano za krótki pakiet", 15));
    EXPECT_TRUE(WaitForLog("GGObslugaPolaczenia(): Odebrano nieznany pakiet", 0x63));
    EXPECT_EQ(Polaczony.load(), 1);
}

TEST_F(Odbior, NoticesReorderTheList) {
    // All at 1: by name.
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{1001, 1003, 1002, kZnacznik}));
    Wyslij(15, Bytes().u32(1002).u8(2).zeros(9).b);
    ASSERT_TRUE(PollUntil([&] { return StatusOf(1002) == 2; }));
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{1002, 1001, 1003, kZnacznik}));
    Wyslij(2, Bytes().u32(1003).u32(5).text("zaraz").b);
    ASSERT_TRUE(PollUntil([&] { return StatusOf(1003) == 5; }));
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{1003, 1002, 1001, kZnacznik}));
    Wyslij(15, Bytes().u32(1002).u8(21).zeros(2).text("pa").b);
    ASSERT_TRUE(PollUntil([&] { return StatusOf(1002) == 21; }));
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{1003, 1001, 1002, kZnacznik}));
}

// With the message sound on: a delivery then rings instead of vibrating for a second.
class Seria : public Odbior {
protected:
    void SetUp() override {
        flagi = FlagaDzwiekWiadomosci;
        Odbior::SetUp();
    }
};

// Notices that arrive together (one write) are applied as one batch: the order is the one
// of applying them one by one, a message among them is delivered after the notices before it,
// and the list lock is free again while the thread waits for more.
TEST_F(Seria, NoticesArrivingTogetherEndInTheOrderOfOneByOneAndFreeTheLock) {
    auto pakiet = [](Bytes& wszystko, uint32_t typ, const Bytes& dane) {
        wszystko.u32(typ).u32(static_cast<uint32_t>(dane.b.size()));
        wszystko.b.insert(wszystko.b.end(), dane.b.begin(), dane.b.end());
    };
    Bytes wszystko;
    pakiet(wszystko, 2, Bytes().u32(1002).u32(2));                       // Ola available
    pakiet(wszystko, 15, Bytes().u32(1003).u8(3).zeros(9));               // Ela busy
    pakiet(wszystko, 17, Bytes().u32(1001).u8(2).zeros(9).u32(1002).u8(1).zeros(9));  // Ala on, Ola off
    pakiet(wszystko, 10, Bytes().u32(1003).u32(1).u32(0).u32(8).text("hej").u8(0));  // a message from Ela
    pakiet(wszystko, 2, Bytes().u32(1002).u32(3));                       // Ola busy
    ASSERT_TRUE(server->sendRaw(c, wszystko.b));
    ASSERT_TRUE(PollUntil([&] { return StatusOf(1002) == 3; }));
    // One by one: Ola, then Ela first by their names; Ala joins; Ola leaves and comes back.
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{1001, 1003, 1002, kZnacznik}));
    EXPECT_EQ(StatusOf(1001), 2);
    EXPECT_EQ(StatusOf(1003), 3);
    ListaZablokuj();
    Kontakt* ela = KontaktZnajdzUinDoOdczytu(1003);
    EXPECT_TRUE(ela != nullptr && ela->Koperta == 1);  // the message waits for her
    ListaOdblokuj();
    std::future<void> blokada = std::async(std::launch::async, [] {
        ListaZablokuj();
        ListaOdblokuj();
    });
    EXPECT_EQ(blokada.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(Odbior, NumberOffTheListGetsOneNotifyRemoval) {
    size_t przed = Numbers().size();
    Wyslij(15, Bytes().u32(4444).u8(2).zeros(9).b);
    Znacznik();
    ASSERT_TRUE(WaitForPackets(c, 14, 1));
    std::vector<ggserver::Packet> usuniecia = PacketsOf(c, 14);
    ASSERT_EQ(usuniecia.size(), 1u);
    EXPECT_EQ(usuniecia[0].payload, Bytes().u32(4444).u8(3).b);
    std::vector<int32_t> po = Numbers();
    EXPECT_EQ(po.size(), przed);
    EXPECT_EQ(std::count(po.begin(), po.end(), 4444), 0);
    EXPECT_TRUE(WaitForLog("GGZmianaStanuKontaktu(): Odebrano status osoby z poza listy", 4444));
}

class Sound : public Odbior {
protected:
    void SetUp() override {
        flagi = FlagaDzwiekDostepnosci;
        Odbior::SetUp();
    }
};

TEST_F(Sound, PlaysOnlyWhenAContactComesFromNotAvailable) {
    // No "dostepny.wav" in the data folder: the default sound, the bell, plays instead.
    int dzwonki = platform::headless::BellCount();
    struct Krok {
        uint8_t status;
        bool gra;
    };
    // From 1: 3 and 5 are silent; 3 -> 2 stays within the available; 2 -> 2 again is
    // silent; 21 -> 4 and 1 -> 2 play.
    for (Krok krok : {Krok{3, false}, Krok{5, false}, Krok{2, false}, Krok{2, false}, Krok{21, false}, Krok{4, true},
                      Krok{1, false}, Krok{2, true}}) {
        Wyslij(15, Bytes().u32(1001).u8(krok.status).zeros(9).b);
        ASSERT_TRUE(PollUntil([&] { return StatusOf(1001) == krok.status; }));
        if (krok.gra) {
            ++dzwonki;
            EXPECT_TRUE(PollUntil([&] { return platform::headless::BellCount() >= dzwonki; })) << int(krok.status);
        }
        EXPECT_EQ(platform::headless::BellCount(), dzwonki) << int(krok.status);
    }
}

TEST_F(Sound, ContactsComingOnlineTogetherRingOnce) {
    int dzwonki = platform::headless::BellCount();
    // Three contacts come online in one packet, and one more in a notice sent with it.
    std::vector<uint8_t> wszystko = Bytes()
                                        .u32(17)
                                        .u32(3 * 14)
                                        .u32(1001).u8(2).zeros(9)
                                        .u32(1002).u8(2).zeros(9)
                                        .u32(1003).u8(4).zeros(9)
                                        .b;
    std::vector<uint8_t> pojedyncze = Bytes().u32(15).u32(14).u32(kZnacznik).u8(2).zeros(9).b;
    wszystko.insert(wszystko.end(), pojedyncze.begin(), pojedyncze.end());
    ASSERT_TRUE(server->sendRaw(c, wszystko));
    ASSERT_TRUE(PollUntil([&] { return StatusOf(kZnacznik) == 2 && platform::headless::BellCount() > dzwonki; }));
    Wyslij(15, Bytes().u32(kZnacznik).u8(3).zeros(9).b);  // within the available: silent
    ASSERT_TRUE(PollUntil([&] { return StatusOf(kZnacznik) == 3; }));
    EXPECT_EQ(platform::headless::BellCount(), dzwonki + 1);
}

TEST_F(Odbior, WithoutTheSoundOptionNothingPlays) {
    int dzwonki = platform::headless::BellCount();
    Wyslij(15, Bytes().u32(1001).u8(2).zeros(9).b);
    Znacznik();
    EXPECT_EQ(StatusOf(1001), 2);
    EXPECT_EQ(platform::headless::BellCount(), dzwonki);
}

TEST_F(Odbior, LengthOfExactly102400IsAccepted) {
    Wyslij(0x63, std::vector<uint8_t>(102400, 'x'));
    Znacznik();
    EXPECT_TRUE(WaitForLog("GGObslugaPolaczenia(): Odebrano nieznany pakiet", 0x63));
    EXPECT_EQ(Polaczony.load(), 1);
}

TEST_F(Odbior, Length102401EndsTheConnection) {
    OdtwarzajPolaczenie = 0;
    ASSERT_TRUE(server->sendOversizedHeader(c, 10, 102401));
    EXPECT_TRUE(WaitForLog(
        "GGObslugaPolaczenia(): Pakiet przekroczył dopuszczalny rozmiar 100kB. Nastąpi rozłączenie.", 102401));
    OczekujUtraty();
    EXPECT_TRUE(server->waitForClose(c, 5s));
}

TEST_F(Odbior, DataInThreePiecesIsJoinedInOrder) {
    const std::string opis = "opis przychodzacy w trzech kawalkach, po kolei";
    server->splitNextPayload(c, 3, 20ms);
    Wyslij(15, Bytes().u32(1001).u8(4).zeros(9).text(opis).b);
    Znacznik();
    EXPECT_EQ(StatusOf(1001), 4);
    EXPECT_EQ(DescriptionOf(1001), opis);
}

TEST_F(Odbior, ServerClosingMidDataEndsTheConnection) {
    OdtwarzajPolaczenie = 0;
    ASSERT_TRUE(server->sendTruncatedAndClose(c, 15, Bytes().u32(1001).u8(4).zeros(9).text("opis").b, 5));
    EXPECT_TRUE(WaitForLog("GGObslugaPolaczenia(): Nie odebrano pakietu. Przerwanie połączenia w trakcie odbioru", 5));
    OczekujUtraty();
    EXPECT_EQ(TimesLogged("GGBlad(): Rozłączono z serwerem"), 1);
}

// A handler's send that fails (here the notice about a stranger) closes the socket; the
// receive loop then handles the loss at once instead of leaving the connection for the next
// ping to find.
TEST_F(Odbior, ASendThatFailsWhileAPacketIsHandledEndsTheConnectionAtOnce) {
    OdtwarzajPolaczenie = 0;
    DzwiekWiadomosci = 1;
    platform::testing::FailNth(platform::testing::Fault::Send, 1);
    Wyslij(10, Bytes().u32(4242).u32(1).u32(0).u32(8).text("kto tam").u8(0).b);
    EXPECT_TRUE(WaitForLog("GGObslugaPolaczenia(): Gniazdo zamknięte po błędzie wysyłania", 0));
    OczekujUtraty();
    EXPECT_EQ(TimesLogged("GGBlad(): Rozłączono z serwerem"), 1);
}

TEST_F(Odbior, MessageOfClass0IsSkippedSilently) {
    DzwiekWiadomosci = 1;  // no second of vibration after the delivery
    Wyslij(10, Bytes().u32(1001).zeros(8).u32(0).text("cisza").u8(0).b);
    Wyslij(10, Bytes().u32(1002).zeros(8).u32(8).text("halo").u8(0).b);
    // Messages of a class other than 0 are handed on (and archived); 0 is not even mentioned.
    std::string archiwum;
    EXPECT_TRUE(PollUntil([&] { return ReadAppFile("Archiwum/1002/2026-05-01 12.00", &archiwum); }));
    EXPECT_EQ(archiwum, "12:00>halo\r\n");
    EXPECT_FALSE(std::filesystem::exists(DataFolderPath() + "/Archiwum/1001"));
    for (const LogFileEntry& w : LogEntries()) EXPECT_NE(w.number, 1001) << w.text;
    EXPECT_TRUE(NoBoxShown());
}

struct Katalog {
    const char* nazwa;
    std::vector<uint8_t> dane;
    std::u16string tekst;
};

void PrintTo(const Katalog& k, std::ostream* os) {
    *os << k.nazwa;
}

class DirectoryReply : public Odbior, public ::testing::WithParamInterface<Katalog> {};

TEST_P(DirectoryReply, IsShownInRows) {
    ZapytajKatalog();
    Wyslij(14, GetParam().dane);
    std::optional<platform::headless::MessageBoxView> okno = WaitForBox();
    ASSERT_TRUE(okno);
    EXPECT_EQ(okno->caption, u"Katalog");
    EXPECT_EQ(okno->text, GetParam().tekst);
    EXPECT_EQ(okno->icon, 0u);
    EXPECT_EQ(okno->buttons, std::vector<std::u16string>{u"OK"});
    Answer(u"OK");
    Znacznik();
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DirectoryReply,
    ::testing::Values(Katalog{"klucz_wartosc_pusty",
                              Bytes().u8(5).u32(77).text("FmNumber").u8(0).text("1234").u8(0).u8(0).b,
                              u"FmNumber\n1234"},
                      Katalog{"bez_podwojnego_zera", Bytes().u8(5).u32(77).text("FmNumber").u8(0).text("1234").b,
                              u"FmNumber\n1234"},
                      Katalog{"polskie_litery",
                              Bytes().u8(5).u32(77).text("city").u8(0).text("\xA3\xF3\x64\x9F").u8(0).u8(0).b,
                              u"city\nŁódź"},
                      Katalog{"pusty", Bytes().u8(5).u32(77).b, u""}),
    [](const ::testing::TestParamInfo<Katalog>& i) { return std::string(i.param.nazwa); });

TEST_F(Odbior, DirectoryAsksTheServerAndShowsItsReply) {
    // Every field filled: an empty value would end the answer (it reads as the closing empty text).
    server->addAccount({.number = 1002,
                        .password = "x",
                        .nickname = "Olka",
                        .firstName = "Aleksandra",
                        .city = "Gdynia",
                        .birthYear = "1985"});
    OnWindowThread([] { GGKatalogZapytaj(1002); });
    std::optional<platform::headless::MessageBoxView> okno = WaitForBox();
    ASSERT_TRUE(okno);
    EXPECT_EQ(okno->caption, u"Katalog");
    // The one record, up to the empty field that ends it: "nextstart" after it is not shown.
    EXPECT_EQ(okno->text, u"FmNumber\n1002\nFmStatus\n1\nfirstname\nAleksandra\nnickname\nOlka\nbirthyear\n1985"
                          u"\ncity\nGdynia")
        << Utf8(okno->text);
    Answer(u"OK");
}

// A flood of directory answers in one write, then a message: the answers nobody asked for
// are logged and dropped, so the receive thread waits for nobody and the message is
// delivered at once; of answers to one query only one is shown, and only once.
TEST_F(Odbior, DirectoryFloodNeitherHoldsTheMessageNorStacksBoxes) {
    DzwiekWiadomosci = 1;  // no second of vibration after the delivery
    struct Przypadek {
        bool zapytano;
        int pokazane;
    };
    for (Przypadek p : {Przypadek{false, 0}, Przypadek{true, 1}}) {
        SCOPED_TRACE(p.zapytano ? "one query asked" : "nothing asked");
        if (p.zapytano) ZapytajKatalog();
        std::vector<uint8_t> bajty;
        std::vector<uint8_t> odpowiedz = Bytes().u8(5).u32(77).text("FmNumber").u8(0).text("1234").u8(0).u8(0).b;
        for (int i = 0; i < 300; ++i) {
            std::vector<uint8_t> pakiet = Bytes().u32(14).u32(static_cast<uint32_t>(odpowiedz.size())).b;
            bajty.insert(bajty.end(), pakiet.begin(), pakiet.end());
            bajty.insert(bajty.end(), odpowiedz.begin(), odpowiedz.end());
        }
        std::string tekst = p.zapytano ? "po zapytaniu" : "bez zapytania";
        std::vector<uint8_t> wiadomosc = Bytes().u32(1002).zeros(8).u32(8).text(tekst).u8(0).b;
        std::vector<uint8_t> naglowek = Bytes().u32(10).u32(static_cast<uint32_t>(wiadomosc.size())).b;
        bajty.insert(bajty.end(), naglowek.begin(), naglowek.end());
        bajty.insert(bajty.end(), wiadomosc.begin(), wiadomosc.end());
        int odrzucone = TimesLogged("GGObslugaPolaczenia(): Odrzucono odpowiedź katalogu, o którą nie proszono") +
                        TimesLogged("GGObslugaPolaczenia(): Odrzucono odpowiedź katalogu, gdy poprzednia jest pokazana");
        ASSERT_TRUE(server->sendRaw(c, bajty));

        std::string archiwum;
        EXPECT_TRUE(PollUntil(
            [&] {
                return ReadAppFile("Archiwum/1002/2026-05-01 12.00", &archiwum) &&
                       archiwum.find(tekst) != std::string::npos;
            },
            1000))
            << "the message waited behind the directory's answers";
        int dalsze = TimesLogged("GGObslugaPolaczenia(): Odrzucono odpowiedź katalogu, o którą nie proszono") +
                     TimesLogged("GGObslugaPolaczenia(): Odrzucono odpowiedź katalogu, gdy poprzednia jest pokazana");
        EXPECT_EQ(dalsze - odrzucone, 300 - p.pokazane);
        for (int i = 0; i < p.pokazane; ++i) {
            std::optional<platform::headless::MessageBoxView> okno = WaitForBox();
            ASSERT_TRUE(okno);
            EXPECT_EQ(okno->caption, u"Katalog");
            EXPECT_EQ(okno->text, u"FmNumber\n1234");
            Answer(u"OK");
        }
        Znacznik();
        EXPECT_TRUE(NoBoxShown()) << "a second box of the flood";
    }
}

TEST_F(Odbior, CompetingLoginGivesAMessageAndTitleWithoutReconnecting) {
    ASSERT_TRUE(LogInAnotherCopy(server->port(), kOwnNumber, kOwnPassword));
    std::optional<platform::headless::MessageBoxView> okno = WaitForBox();
    ASSERT_TRUE(okno);
    EXPECT_EQ(okno->caption, u"Rozłączanie");
    EXPECT_EQ(okno->text,
              u"Rozłączenie z serwerem z powodu połączenia z innej aplikacji z tym samym numerem Gadu-Gadu");
    EXPECT_EQ(okno->icon, static_cast<unsigned>(MB_ICONINFORMATION));
    EXPECT_TRUE(WaitForLog("GGObslugaPolaczenia(): Rozłączenie z serwerem z powodu konkurencyjnego połączenia", 0));
    // The receive thread has not waited for the box: the server's close that follows the
    // notice is handled while the box is still up.
    EXPECT_TRUE(PollUntil([&] { return TimesLogged("GGBlad(): Rozłączono z serwerem") == 1; }));
    std::optional<platform::headless::MessageBoxView> nadal = WaitForBox();
    ASSERT_TRUE(nadal);
    EXPECT_EQ(nadal->caption, u"Rozłączanie") << "the loss's box waits for the first one";
    Answer(u"OK");
    // Then the loss's own box, and no try to log in again throws the other copy out in turn.
    OczekujUtraty();
    EXPECT_EQ(TimesLogged("GGBlad(): Próba odtworzenia połaczenia z serwerem. Pozostało prób"), 0);
    EXPECT_EQ(server->connections().size(), 2u);
}

TEST_F(Odbior, DisconnectAcknowledgementChangesTheTitle) {
    ASSERT_EQ(Title(), u"MC - Dostępny");
    Wyslij(13, {});
    ASSERT_TRUE(PollUntil([&] { return Title() == u"Mobiczat"; }));
    Znacznik();
    EXPECT_EQ(Polaczony.load(), 1) << "the server closes the connection itself";
}

TEST_F(Odbior, UnaskedListIsRefused) {
    std::string przed;
    ASSERT_TRUE(ReadAppFile("kontakty.txt", &przed));
    std::vector<int32_t> numery = Numbers();
    std::sort(numery.begin(), numery.end());
    Wyslij(16, Bytes().u8(6).text(ggserver::contactListLine("Obcy", 3001)).u8(0).b);
    Wyslij(16, {6});
    Znacznik();
    EXPECT_EQ(TimesLogged("GGObslugaPolaczenia(): Odrzucono listę kontaktów, o którą nie proszono"), 2);
    EXPECT_TRUE(NoBoxShown());
    std::string plik;
    ASSERT_TRUE(ReadAppFile("kontakty.txt", &plik));
    EXPECT_EQ(plik, przed);
    std::vector<int32_t> po = Numbers();
    std::sort(po.begin(), po.end());
    EXPECT_EQ(po, numery);
    EXPECT_EQ(PacketsOf(c, 16).size(), 1u) << "only the login's upload";
}

TEST_F(Odbior, ReplyWithoutAListOnTheServer) {
    std::string przed;
    ASSERT_TRUE(ReadAppFile("kontakty.txt", &przed));
    ZamowImport();
    Wyslij(16, {6});
    std::optional<platform::headless::MessageBoxView> okno = WaitForBox();
    ASSERT_TRUE(okno);
    EXPECT_EQ(okno->caption, u"Brak kontaktów");
    EXPECT_EQ(okno->text, u"Brak kontaktów na serwerze");
    EXPECT_EQ(okno->icon, static_cast<unsigned>(MB_ICONINFORMATION));
    Answer(u"OK");
    Znacznik();
    std::string po;
    ASSERT_TRUE(ReadAppFile("kontakty.txt", &po));
    EXPECT_EQ(po, przed);
}

TEST_F(Odbior, ImportCutByALostConnectionKeepsTheContactsFile) {
    std::string przed;
    ASSERT_TRUE(ReadAppFile("kontakty.txt", &przed));
    ZamowImport();
    Wyslij(16, Bytes().u8(4).text(ggserver::contactListLine("Nowy", 3001)).u8(0).b);
    Znacznik();
    OdtwarzajPolaczenie = 0;
    server->disconnect(c);
    OczekujUtraty();
    std::string po;
    ASSERT_TRUE(ReadAppFile("kontakty.txt", &po));
    EXPECT_EQ(po, przed) << "a part of an import replaced the contacts file";
}

TEST_F(Odbior, PartOfAnUnknownKindWritesNothing) {
    ZamowImport();
    Wyslij(16, Bytes().u8(4).text(ggserver::contactListLine("Pierwszy", 3001)).u8(0).b);
    Wyslij(16, Bytes().u8(5).text(ggserver::contactListLine("Obcy", 3002)).u8(0).b);
    Wyslij(16, Bytes().u8(6).text(ggserver::contactListLine("Ostatni", 3003)).u8(0).text("za zerem").b);
    // The upload is the import's last step (the login made the first one).
    ASSERT_TRUE(WaitForPackets(c, 16, 2));
    EXPECT_EQ(Numbers().size(), 6u);
    std::string plik;
    ASSERT_TRUE(ReadAppFile("kontakty.txt", &plik));
    EXPECT_EQ(plik, ggserver::contactListLine("Pierwszy", 3001) + ggserver::contactListLine("Ostatni", 3003));
    EXPECT_EQ(StatusOf(3001), 1);
    EXPECT_EQ(StatusOf(3002), -1);
}

// A zero byte inside a part ends that part's text: the rest is dropped, with its count
// logged, and the cut text ends with a line end, so that the next part's first line is a
// line of its own. Zeros at a part's end are its terminator, not something dropped.
struct CzescZZerem {
    const char* nazwa;
    std::vector<std::vector<uint8_t>> czesci;
    std::string plik;                // "kontakty.txt" afterwards
    std::vector<int32_t> pominiete;  // the counts logged, one per cut part
};

void PrintTo(const CzescZZerem& c, std::ostream* os) {
    *os << c.nazwa;
}

class ZeroInAListPart : public Odbior, public ::testing::WithParamInterface<CzescZZerem> {};

TEST_P(ZeroInAListPart, EndsThePartsTextWithALineEnd) {
    ZamowImport();
    for (const std::vector<uint8_t>& czesc : GetParam().czesci) Wyslij(16, czesc);
    ASSERT_TRUE(WaitForPackets(c, 16, 2));  // the import's upload: the list was read
    std::string plik;
    ASSERT_TRUE(ReadAppFile("kontakty.txt", &plik));
    EXPECT_EQ(plik, GetParam().plik);
    const char* const pominieto = "GGObslugaPolaczenia(): Pominięto bajty części listy kontaktów po bajcie zerowym";
    EXPECT_EQ(TimesLogged(pominieto), static_cast<int>(GetParam().pominiete.size()));
    for (int32_t ile : GetParam().pominiete) EXPECT_TRUE(WaitForLog(pominieto, ile)) << ile;
    EXPECT_EQ(StatusOf(3003), 1) << "the next part's first line is read";
}

const std::string kEwa = ggserver::contactListLine("Ewa", 3003);

INSTANTIATE_TEST_SUITE_P(
    Parts, ZeroInAListPart,
    ::testing::Values(CzescZZerem{"zero_mid_line",
                                  {Bytes().u8(4).text(";;;Ala;;;3001").u8(0).text(";;0;;0;\n;;;Ola;;;3002;;0;;0;\n").b,
                                   Bytes().u8(6).text(kEwa).u8(0).b},
                                  ";;;Ala;;;3001\r\n" + kEwa,
                                  {29}},
                      CzescZZerem{"zero_after_a_line_end",
                                  {Bytes().u8(4).text(";;;Ala;;;3001;;0;;0;\n").u8(0).text("xyz").u8(0).b,
                                   Bytes().u8(6).text(kEwa).b},
                                  ";;;Ala;;;3001;;0;;0;\n" + kEwa,
                                  {3}},
                      CzescZZerem{"zero_first_after_a_line_split_between_parts",
                                  {Bytes().u8(4).text(";;;Ala;;;30").b, Bytes().u8(4).u8(0).text("01;;0;;0;\n").b,
                                   Bytes().u8(6).text(kEwa).u8(0).b},
                                  ";;;Ala;;;30\r\n" + kEwa,
                                  {10}},
                      CzescZZerem{"terminating_zeros_only",
                                  {Bytes().u8(4).text(";;;Ala;;;3001;;0;;0;\n").u8(0).u8(0).b,
                                   Bytes().u8(6).text(kEwa).u8(0).b},
                                  ";;;Ala;;;3001;;0;;0;\n" + kEwa,
                                  {}}),
    [](const ::testing::TestParamInfo<CzescZZerem>& i) { return std::string(i.param.nazwa); });

}  // namespace
