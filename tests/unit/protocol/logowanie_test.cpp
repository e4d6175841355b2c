// The login against the project's server: what goes on the wire and is counted, the
// refused and the broken handshakes, the initial status in its variants, and the empty list
// with its import question.
#include "config/konfiguracja.h"
#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "core/ustawienia.h"
#include "net/siec.h"
#include "support/client_fixture.h"
#include "protocol/polaczenie.h"
#include "protocol/protokol.h"

namespace {

using namespace support;

class Logowanie : public ClientTest {};

TEST_F(Logowanie, SuccessSendsLoginStatusAndListAndCountsTheBytes) {
    StartClient({{1001, "Ala"}, {1002, "Ola"}});
    // The version check that opens every login counts its own traffic; what one check
    // costs is measured first, then the counters start from 0.
    OnWindowThread([] { SprawdzWersje(); });
    const int32_t wyslaneSprawdzenia = BajtyWyslane, odebraneSprawdzenia = BajtyOdebrane;
    const int32_t zapytaniaSprawdzenia = PakietyWyslane, odpowiedziSprawdzenia = PakietyOdebrane;
    BajtyWyslane = BajtyOdebrane = PakietyWyslane = PakietyOdebrane = 0;
    ggserver::ConnectionId c = LogIn();

    std::vector<ggserver::Packet> logowanie = PacketsOf(c, 21);
    ASSERT_EQ(logowanie.size(), 1u);
    const std::vector<uint8_t>& p = logowanie[0].payload;
    ASSERT_EQ(p.size(), 31u);
    EXPECT_EQ(ReadLe32(p, 0), kOwnNumber);
    EXPECT_EQ(ReadLe32(p, 8), 2u) << "initial status";
    EXPECT_EQ(ReadLe32(p, 12), 0x20u) << "client version";
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 16, p.begin() + 30), std::vector<uint8_t>(14, 0));
    EXPECT_EQ(p[30], 0xBE);

    std::vector<ggserver::Packet> status = PacketsOf(c, 2);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].payload, Bytes().u32(2).b);
    std::vector<ggserver::Packet> lista = PacketsOf(c, 16);
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_EQ(lista[0].payload, (std::vector<uint8_t>{0xE9, 0x03, 0x00, 0x00, 0x03, 0xEA, 0x03, 0x00, 0x00, 0x03}));

    // 16 for the connection, 8 + 31 for the login, 8 + 4 for the status, 8 + 10 for the list;
    // two writes per packet.
    EXPECT_EQ(BajtyWyslane.load() - wyslaneSprawdzenia, 16 + 39 + 12 + 18);
    EXPECT_EQ(PakietyWyslane.load() - zapytaniaSprawdzenia, 6);
    // 8 + 4 + 8 for the welcome, its seed and the acceptance, then 8 for the server's
    // answer to the list (no contact is present, so it is empty).
    ASSERT_TRUE(PollUntil([&] { return PakietyOdebrane.load() - odpowiedziSprawdzenia == 1; }));
    EXPECT_EQ(BajtyOdebrane.load() - odebraneSprawdzenia, 20 + 8);

    EXPECT_EQ(Polaczony.load(), 1);
    EXPECT_EQ(OdtwarzajPolaczenie.load(), 1);
    EXPECT_EQ(StatusOf(1001), 1);
    EXPECT_EQ(StatusOf(1002), 1);
    EXPECT_EQ(Title(), u"MC - Dostępny");
    EXPECT_FALSE(DescriptionChecked());
    EXPECT_TRUE(NoBoxShown());
}

struct PrzypadekStatusu {
    const char* nazwa;
    int32_t flagi;
    const char* opis;
    uint32_t statusLogowania;
    uint32_t statusWyslany;
    const char16_t* tytul;
};

void PrintTo(const PrzypadekStatusu& p, std::ostream* os) {
    *os << p.nazwa;
}

class InitialStatus : public ClientTest, public ::testing::WithParamInterface<PrzypadekStatusu> {};

TEST_P(InitialStatus, GoesWithTheLoginAndAfterIt) {
    const PrzypadekStatusu& p = GetParam();
    StartClient({{1001, "Ala"}}, p.flagi, p.opis);
    ggserver::ConnectionId c = LogIn();

    EXPECT_EQ(ReadLe32(PacketsOf(c, 21).at(0).payload, 8), p.statusLogowania);
    std::vector<ggserver::Packet> status = PacketsOf(c, 2);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].payload, Bytes().u32(p.statusWyslany).text(p.opis).b);
    EXPECT_EQ(Title(), p.tytul);
    EXPECT_EQ(DescriptionChecked(), *p.opis != '\0');
    // The server keeps what it was told.
    std::optional<ggserver::ConnectionInfo> info = server->connection(c);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->status, p.statusWyslany);
    EXPECT_EQ(info->description, p.opis);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, InitialStatus,
    ::testing::Values(PrzypadekStatusu{"dostepny", 0, "", 2, 2, u"MC - Dostępny"},
                      PrzypadekStatusu{"dostepny_z_opisem", 0, "w pracy", 2, 4, u"MC - Dostępny"},
                      PrzypadekStatusu{"niewidoczny", FlagaNiewidoczny, "", 20, 20, u"MC - Niewidoczny"},
                      PrzypadekStatusu{"niewidoczny_z_opisem", FlagaNiewidoczny, "w pracy", 20, 22,
                                       u"MC - Niewidoczny"}),
    [](const ::testing::TestParamInfo<PrzypadekStatusu>& i) { return std::string(i.param.nazwa); });

TEST_F(Logowanie, RefusedPasswordGivesAMessageAndNoThreads) {
    StartClient({{1001, "Ala"}});
    // A password with Polish letters: its hash differs from the account's.
    KopiujTekst(Haslo, ROZMIAR_HASLA, "złe-hasło");
    std::future<bool> wynik = ConnectAsync();

    std::optional<platform::headless::MessageBoxView> okno = WaitForBox();
    ASSERT_TRUE(okno);
    EXPECT_EQ(okno->caption, u"Błąd");
    EXPECT_EQ(okno->text, u"Błąd logowania. Prawdopodobnie błędne hasło");
    EXPECT_EQ(okno->icon, static_cast<unsigned>(MB_ICONERROR));
    Answer(u"OK");
    ASSERT_EQ(wynik.wait_for(std::chrono::milliseconds(kLimitMs)), std::future_status::ready);
    EXPECT_FALSE(wynik.get());
    EXPECT_EQ(Polaczony.load(), 0);

    // The server saw the login and nothing after it: no status, no list, no ping.
    std::optional<ggserver::ConnectionId> c = server->waitForConnection(1s);
    ASSERT_TRUE(c);
    EXPECT_TRUE(server->waitForClose(*c, 5s));
    std::vector<ggserver::Packet> odebrane = server->received(*c);
    ASSERT_EQ(odebrane.size(), 1u);
    EXPECT_EQ(odebrane[0].type, 21u);

    EXPECT_TRUE(WaitForLog("GGPolacz(): Błąd logowania. Prawdopodobnie błędne hasło", kOwnNumber));
    std::string log;
    ASSERT_TRUE(ReadAppFile("log.txt", &log));
    EXPECT_EQ(log.find("złe-hasło"), std::string::npos) << "the password reached the log";
}

struct ObcePowitanie {
    const char* nazwa;
    std::vector<uint8_t> bajty;
};

void PrintTo(const ObcePowitanie& o, std::ostream* os) {
    *os << o.nazwa;
}

class WithoutWelcome : public ClientTest, public ::testing::WithParamInterface<ObcePowitanie> {};

TEST_P(WithoutWelcome, EndsTheAttemptWithoutAMessage) {
    StartClient({{1001, "Ala"}});
    LimitCzasuLogowania = 200;
    RawServer obcy(GetParam().bajty);
    UstawieniaPortGG = obcy.Port();
    std::future<bool> wynik = ConnectAsync();

    ASSERT_EQ(wynik.wait_for(std::chrono::milliseconds(kLimitMs)), std::future_status::ready);
    EXPECT_FALSE(wynik.get());
    EXPECT_TRUE(NoBoxShown());
    EXPECT_TRUE(obcy.WaitForClose(kLimitMs));
    EXPECT_TRUE(obcy.Received().empty()) << "the client answered without a welcome";
    EXPECT_EQ(Polaczony.load(), 0);
    EXPECT_EQ(TimesLogged("GGPolacz(): Błąd logowania. Prawdopodobnie błędne hasło"), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, WithoutWelcome,
                         ::testing::Values(
                             // A login-accepted header where the welcome belongs.
                             ObcePowitanie{"pierwszy_pakiet_innego_typu", Bytes().u32(3).u32(4).u32(0x12345678).b},
                             // Nothing at all, beyond the handshake's time limit.
                             ObcePowitanie{"milczacy_serwer", {}}),
                         [](const ::testing::TestParamInfo<ObcePowitanie>& i) { return std::string(i.param.nazwa); });

TEST_F(Logowanie, LoginAcceptanceDataDoesNotConfuseTheNextPacket) {
    StartClient({{1001, "Ala"}});
    DzwiekWiadomosci = 1;  // no second of vibration after the delivery
    // The welcome, then an acceptance carrying 3 bytes, then a message: the receive thread
    // must find the message's header where it starts.
    Bytes server;
    server.u32(1).u32(4).u32(0x01020304);
    server.u32(3).u32(3).u8(0xAA).u8(0xBB).u8(0xCC);
    server.u32(10).u32(16 + 5).u32(1001).zeros(8).u32(8).text("4321").u8(0);
    RawServer inny(server.b);
    UstawieniaPortGG = inny.Port();
    std::future<bool> wynik = ConnectAsync();

    ASSERT_EQ(wynik.wait_for(std::chrono::milliseconds(kLimitMs)), std::future_status::ready);
    EXPECT_TRUE(wynik.get());
    std::string archiwum;
    EXPECT_TRUE(PollUntil([&] { return ReadAppFile("Archiwum/1001/2026-05-01 12.00", &archiwum); }));
    EXPECT_EQ(archiwum, "12:00>4321\r\n");
}

// A session whose bytes the network splits anywhere: the login's reads and the receive
// thread gather each header and payload however it arrives.
struct Podzial {
    const char* nazwa;
    // The session's bytes cut into the pieces the peer sends one by one.
    std::vector<std::vector<uint8_t>> (*czesci)(const std::vector<uint8_t>& sesja);
};

void PrintTo(const Podzial& p, std::ostream* os) {
    *os << p.nazwa;
}

class SplitSession : public ClientTest, public ::testing::WithParamInterface<Podzial> {};

TEST_P(SplitSession, IsNoLossOfConnection) {
    StartClient({{1001, "Ala"}});
    // The welcome, the acceptance, and a notice of 1001 with a description.
    Bytes sesja;
    sesja.u32(1).u32(4).u32(0x01020304);
    sesja.u32(3).u32(0);
    sesja.u32(15).u32(14 + 7).u32(1001).u8(4).zeros(9).text("w pracy");
    // The notice comes once the client has set every contact to not available, as a server
    // answers the contact list that follows; earlier, that reset would overwrite it.
    RawServer inny(GetParam().czesci(sesja.b), 2ms, 20);
    UstawieniaPortGG = inny.Port();
    std::future<bool> wynik = ConnectAsync();

    ASSERT_EQ(wynik.wait_for(std::chrono::milliseconds(kLimitMs)), std::future_status::ready);
    EXPECT_TRUE(wynik.get());
    ASSERT_TRUE(PollUntil([&] { return StatusOf(1001) == 4; }));
    EXPECT_EQ(DescriptionOf(1001), "w pracy");
    EXPECT_EQ(Polaczony.load(), 1);
    EXPECT_EQ(TimesLogged("GGBlad(): Rozłączono z serwerem"), 0);
}

INSTANTIATE_TEST_SUITE_P(Splits, SplitSession,
                         ::testing::Values(
                             // The notice's header as 3 bytes, a pause, 5 bytes with the payload.
                             Podzial{"naglowek_w_dwoch_czesciach",
                                     [](const std::vector<uint8_t>& s) {
                                         return std::vector<std::vector<uint8_t>>{{s.begin(), s.begin() + 20},
                                                                                  {s.begin() + 20, s.begin() + 23},
                                                                                  {s.begin() + 23, s.end()}};
                                     }},
                             // The welcome's header split too.
                             Podzial{"bajt_po_bajcie",
                                     [](const std::vector<uint8_t>& s) {
                                         std::vector<std::vector<uint8_t>> c;
                                         for (uint8_t b : s) c.push_back({b});
                                         return c;
                                     }}),
                         [](const ::testing::TestParamInfo<Podzial>& i) { return std::string(i.param.nazwa); });

class EmptyList : public ClientTest {
protected:
    // Logs in with an empty list up to the import question; the connection.
    ggserver::ConnectionId DoPytania(std::future<bool>* wynik) {
        *wynik = ConnectAsync();
        std::optional<platform::headless::MessageBoxView> okno = WaitForBox();
        EXPECT_TRUE(okno);
        if (okno) {
            EXPECT_EQ(okno->caption, u"Import kontaktów");
            EXPECT_EQ(okno->text, u"Brak kontaktów na liście. Czy zaimportować listę z serwera?");
            EXPECT_EQ(okno->icon, static_cast<unsigned>(MB_ICONQUESTION));
            EXPECT_EQ(okno->buttons, (std::vector<std::u16string>{u"Tak", u"Nie"}));
        }
        std::optional<ggserver::ConnectionId> c = server->waitForLogin(kOwnNumber, 5s);
        EXPECT_TRUE(c);
        // The empty-list packet went out before the question.
        EXPECT_TRUE(c && WaitForPackets(*c, 18, 1));
        std::vector<ggserver::Packet> pusta = c ? PacketsOf(*c, 18) : std::vector<ggserver::Packet>{};
        EXPECT_EQ(pusta.size(), 1u);
        if (!pusta.empty()) {
            EXPECT_TRUE(pusta[0].payload.empty());
        }
        EXPECT_TRUE(c && PacketsOf(*c, 16).empty());
        return c.value_or(0);
    }
};

TEST_F(EmptyList, RefusedImportLeavesTheListEmptyAndTheConnectionUp) {
    StartClient();
    std::future<bool> wynik;
    ggserver::ConnectionId c = DoPytania(&wynik);
    Answer(u"Nie");
    ASSERT_EQ(wynik.wait_for(std::chrono::milliseconds(kLimitMs)), std::future_status::ready);
    EXPECT_TRUE(wynik.get());

    EXPECT_TRUE(Numbers().empty());
    EXPECT_TRUE(PacketsOf(c, 22).empty());
    EXPECT_EQ(Polaczony.load(), 1);
    std::optional<ggserver::ConnectionInfo> info = server->connection(c);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->loggedIn && info->open);
}

TEST_F(EmptyList, ImportInPartsMakesOneFileLoadsSortsAndSendsOnce) {
    const std::string lista = ggserver::contactListLine("Zosia", 3003) + ggserver::contactListLine("Adam", 3001) +
                              ggserver::contactListLine("Marek", 3002);
    // Three parts: 4, 4, then the last one, 6.
    config.contactListPartSize = (lista.size() + 2) / 3;
    StartClient();
    server->setContactList(kOwnNumber, lista);
    std::future<bool> wynik;
    ggserver::ConnectionId c = DoPytania(&wynik);
    Answer(u"Tak");
    ASSERT_EQ(wynik.wait_for(std::chrono::milliseconds(kLimitMs)), std::future_status::ready);
    EXPECT_TRUE(wynik.get());

    ASSERT_TRUE(WaitForPackets(c, 22, 1));
    std::vector<ggserver::Packet> zapytanie = PacketsOf(c, 22);
    ASSERT_EQ(zapytanie.size(), 1u);
    EXPECT_EQ(zapytanie[0].payload, (std::vector<uint8_t>{2, 0}));

    // One upload, in display order: every contact at status 1, so by name.
    ASSERT_TRUE(WaitForPackets(c, 16, 1));
    EXPECT_EQ(PacketsOf(c, 16)[0].payload, Bytes().u32(3001).u8(3).u32(3002).u8(3).u32(3003).u8(3).b);
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{3001, 3002, 3003}));
    for (int32_t numer : {3001, 3002, 3003}) EXPECT_EQ(StatusOf(numer), 1) << numer;
    std::string plik;
    ASSERT_TRUE(ReadAppFile("kontakty.txt", &plik));
    EXPECT_EQ(plik, lista);
    // The view that got rows selects its first one: Enter acts on it at once.
    EXPECT_TRUE(PollUntil([] {
        std::vector<platform::headless::ListRow> wiersze = platform::headless::ListRows();
        return wiersze.size() == 3 && wiersze[0].selected;
    }));

    // A second import, asked for now, is handled after everything the first one caused: by
    // then exactly one upload belongs to the first. The file is replaced again, not added to.
    ASSERT_TRUE(ListaImportuj());
    ASSERT_TRUE(PollUntil([&] { return Numbers().size() == 6 && PacketsOf(c, 16).size() >= 2; }));
    EXPECT_EQ(PacketsOf(c, 16).size(), 2u);
    ASSERT_TRUE(ReadAppFile("kontakty.txt", &plik));
    EXPECT_EQ(plik, lista);
}

}  // namespace
