// The connection's threads on the test clock: when the keep-alive pings, the handling of a
// lost connection with its five tries ten seconds apart, a reconnection that succeeds, going
// not available, one loss found by both threads, and the program's exit while connected.
#include <algorithm>

#include "config/konfiguracja.h"
#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "platform/testing.h"
#include "support/client_fixture.h"
#include "protocol/polaczenie.h"
#include "protocol/protokol.h"

namespace {

using namespace support;

const char kProba[] = "GGBlad(): Próba odtworzenia połaczenia z serwerem. Pozostało prób";
const char kProbaInternetu[] = "GGBlad(): Próba odtworzenia połaczenia z Internetem. Pozostało prób";
const char kBladProby[] = "GGBlad(): Błąd ponownego połączenia z serwerem. Pozostało prób";
const char kRozlaczono[] = "GGBlad(): Rozłączono z serwerem";
const char16_t kKoncowy[] = u"Rozłączono z serwerem Gadu-Gadu.\nSprawdź połączenie z Internetem i połącz się ponownie";

class Watki : public ClientTest {
protected:
    void SetUp() override {
        StartClient({{1001, "Ala"}}, flagi);
        c = LogIn();
    }
    // The message box on top has this text; it is answered.
    void Komunikat(const std::u16string& tekst) {
        std::optional<platform::headless::MessageBoxView> okno = WaitForBox();
        ASSERT_TRUE(okno) << Utf8(tekst);
        EXPECT_EQ(okno->text, tekst);
        EXPECT_EQ(okno->caption, u"Błąd");
        EXPECT_EQ(okno->icon, static_cast<unsigned>(MB_ICONERROR));
        Answer(u"OK");
    }
    // The last packet the server has went out in that second (the client notes the time
    // just after the send, so the server may have it a moment before).
    static bool PingWSekundzie(uint32_t sekunda) {
        bool tak = PollUntil([&] { return CzasOstatniegoPakietu.load() == sekunda; });
        EXPECT_TRUE(tak) << "the ping went out in second " << CzasOstatniegoPakietu.load() << ", not " << sekunda;
        return tak;
    }
    // The loss handling's entries of the log, in order.
    std::vector<LogFileEntry> WpisyOdtwarzania() {
        std::vector<LogFileEntry> wpisy;
        for (const LogFileEntry& w : LogEntries()) {
            if (w.text.rfind("GGBlad(): ", 0) == 0 && w.text != kRozlaczono) wpisy.push_back(w);
        }
        return wpisy;
    }

    // After the fifth failed try: both messages in order, and two log lines for each try
    // (the try, then the line that says why it failed) counting down from 5.
    void PoPieciuProbach(const char* drugiWpis) {
        Komunikat(u"Błąd ponownego połączenia");
        Komunikat(kKoncowy);
        std::vector<LogFileEntry> wpisy = WpisyOdtwarzania();
        ASSERT_EQ(wpisy.size(), 10u);
        for (int32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(wpisy[2 * i].text, kProba);
            EXPECT_EQ(wpisy[2 * i].number, 5 - i);
            EXPECT_EQ(wpisy[2 * i + 1].text, drugiWpis);
            EXPECT_EQ(wpisy[2 * i + 1].number, 5 - i);
        }
    }

    int32_t flagi = 0;
    ggserver::ConnectionId c = 0;
};

TEST_F(Watki, PingGoesOutInSecond1061NotIn1060) {
    ASSERT_EQ(CzasOstatniegoPakietu.load(), 1000u);
    AdvanceClock(60);
    EXPECT_TRUE(PacketsOf(c, 8).empty());
    AdvanceClock(1);
    ASSERT_TRUE(WaitForPackets(c, 8, 1));
    EXPECT_TRUE(PingWSekundzie(1061));
    EXPECT_TRUE(PacketsOf(c, 8)[0].payload.empty());
    // The next one is 61 seconds after it.
    AdvanceClock(60);
    AdvanceClock(1);
    ASSERT_TRUE(WaitForPackets(c, 8, 2));
    EXPECT_TRUE(PingWSekundzie(1122));
}

TEST_F(Watki, MessageIn1050MovesThePingTo1111) {
    AdvanceClock(50);
    OnWindowThread([] { EXPECT_TRUE(GGWyslijWiadomosc(1001, "hej")); });
    ASSERT_EQ(CzasOstatniegoPakietu.load(), 1050u);
    AdvanceClock(11);  // second 1061: the thread looks, finds 11 seconds and sleeps on
    AdvanceClock(49);
    EXPECT_TRUE(PacketsOf(c, 8).empty());
    AdvanceClock(1);
    ASSERT_TRUE(WaitForPackets(c, 8, 1));
    EXPECT_TRUE(PingWSekundzie(1111));
    EXPECT_EQ(PacketsOf(c, 8).size(), 1u);
}

TEST_F(Watki, FiveFailedAttemptsAndBothMessagesInTurn) {
    server->stop();  // the connection ends, and no login can succeed
    for (int32_t pozostalo = 5; pozostalo >= 1; --pozostalo) {
        ASSERT_TRUE(WaitForLog(kBladProby, pozostalo));
        EXPECT_TRUE(NoBoxShown());
        EXPECT_EQ(Polaczony.load(), 0);
        AdvanceClock(10);
    }
    PoPieciuProbach(kBladProby);
    EXPECT_EQ(TimesLogged(kRozlaczono), 1);
    EXPECT_EQ(StatusOf(1001), 0);
    EXPECT_EQ(Title(), u"Mobiczat");
}

class ThreadsWithAutoConnect : public Watki {
protected:
    void SetUp() override {
        flagi = FlagaAutopolaczenie;
        Watki::SetUp();
    }
};

TEST_F(ThreadsWithAutoConnect, WithoutInternetEveryAttemptOpensTheConnectionWindow) {
    SetInternet(false);
    AdvanceClock(61);  // the ping is due, and there is no Internet connection
    ASSERT_TRUE(WaitForLog("GGPing(): Brak połączenia z Internetem. Nastąpi rozłączenie z serwerem", 61));
    for (int32_t pozostalo = 5; pozostalo >= 1; --pozostalo) {
        ASSERT_TRUE(PollUntil([] { return platform::headless::TopWindowTitle() == u"Wymagane połączenie"; }))
            << pozostalo;
        EXPECT_TRUE(WaitForLog(kProbaInternetu, pozostalo));
        // The dialog tries by itself (the option is set) and fails; the user goes back.
        EXPECT_TRUE(platform::headless::WaitForText(u"Połączenie z dostawcą internetu niemożliwe", kLimitMs));
        platform::headless::PressSoftKey(1);
        ASSERT_TRUE(PollUntil([] { return platform::headless::TopWindowTitle() != u"Wymagane połączenie"; }));
        AdvanceClock(10);
    }
    PoPieciuProbach(kProbaInternetu);
    // Without an Internet connection no login was tried.
    EXPECT_EQ(server->connections().size(), 1u);
}

TEST_F(Watki, ReconnectingSucceedsTheThirdTimeWithoutAMessage) {
    uint32_t starePokolenie = GGPokolenie;
    server->stop();
    ASSERT_TRUE(WaitForLog(kBladProby, 5));
    AdvanceClock(10);
    ASSERT_TRUE(WaitForLog(kBladProby, 4));
    NewServerOnTheSamePort();
    AdvanceClock(10);

    std::optional<ggserver::ConnectionId> nowe = server->waitForLogin(kOwnNumber, 10s);
    ASSERT_TRUE(nowe);
    ASSERT_TRUE(WaitForPackets(*nowe, 16, 1));
    ASSERT_TRUE(PollUntil([] { return Polaczony.load() == 1; }));
    EXPECT_TRUE(WaitForLog(kProba, 3));
    EXPECT_EQ(TimesLogged(kBladProby), 2);
    EXPECT_TRUE(NoBoxShown());
    EXPECT_EQ(Title(), u"MC - Dostępny");

    // A new pair of threads serves the new connection: notices are applied...
    ASSERT_TRUE(server->sendPacket(*nowe, 15, Bytes().u32(1001).u8(2).zeros(9).b));
    EXPECT_TRUE(PollUntil([&] { return StatusOf(1001) == 2; }));
    // ...and a late report of the old connection's loss changes nothing.
    GGBlad(starePokolenie);
    EXPECT_EQ(Polaczony.load(), 1);
    EXPECT_EQ(TimesLogged(kRozlaczono), 1);
    // The keep-alive pings 61 seconds after the last packet (second 1020).
    AdvanceClock(61);
    ASSERT_TRUE(WaitForPackets(*nowe, 8, 1));
    EXPECT_TRUE(PingWSekundzie(1081));
    std::optional<ggserver::ConnectionInfo> info = server->connection(*nowe);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->loggedIn && info->open);
}

TEST_F(Watki, StatusChosenDuringTheAttemptsIsRestored) {
    server->stop();
    ASSERT_TRUE(WaitForLog(kBladProby, 5));
    OnWindowThread([] { GGZmienStatus(20); });  // while disconnected: the send fails
    NewServerOnTheSamePort();
    AdvanceClock(10);
    std::optional<ggserver::ConnectionId> nowe = server->waitForLogin(kOwnNumber, 10s);
    ASSERT_TRUE(nowe);
    ASSERT_TRUE(WaitForPackets(*nowe, 16, 1));
    std::vector<ggserver::Packet> status = PacketsOf(*nowe, 2);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].payload, Bytes().u32(20).b);
    EXPECT_EQ(Title(), u"MC - Niewidoczny");
}

TEST_F(Watki, NotAvailableOnRequestEndsWithoutReconnectingOrAMessage) {
    OnWindowThread([] { GGZmienStatus(1); });
    EXPECT_EQ(OdtwarzajPolaczenie.load(), 0);
    // The server acknowledges with packet 13 and closes the connection.
    ASSERT_TRUE(WaitForLog("GGBlad(): Rozłączono po zmianie statusu na niedostępny", 0));
    GGZakonczPolaczenie();  // once the connection threads have ended, nothing was shown
    EXPECT_TRUE(NoBoxShown());
    EXPECT_EQ(TimesLogged(kRozlaczono), 1);
    std::vector<LogFileEntry> wpisy = WpisyOdtwarzania();
    ASSERT_EQ(wpisy.size(), 1u) << "no try to reconnect";
    EXPECT_EQ(server->connections().size(), 1u);
    EXPECT_EQ(Title(), u"Mobiczat");
    EXPECT_EQ(StatusOf(1001), 0);
}

TEST_F(Watki, FailedVersionCheckWhileReconnectingIsOnlyLogged) {
    web->stop();
    server->disconnect(c);
    std::optional<ggserver::ConnectionId> nowe = server->waitForConnection(10s, c);
    ASSERT_TRUE(nowe);
    ASSERT_TRUE(WaitForPackets(*nowe, 16, 1));
    ASSERT_TRUE(PollUntil([] { return Polaczony.load() == 1; }));
    EXPECT_TRUE(NoBoxShown());
    EXPECT_EQ(TimesLogged("SprawdzWersje(): Błąd połączenia z serwerem"), 1);
}

// The status the user chose before the loss, as the reconnection brings it back: the
// login packet's status, the status packet, the title.
struct Przywrocenie {
    const char* nazwa;
    int32_t wybrany;
    const char* opis;
    uint32_t wLogowaniu;
    std::vector<uint8_t> pakietStatusu;
    std::u16string tytul;
};

void PrintTo(const Przywrocenie& p, std::ostream* os) {
    *os << p.nazwa;
}

class StatusRestore : public ClientTest, public ::testing::WithParamInterface<Przywrocenie> {};

TEST_P(StatusRestore, RestoresTheChosenStatusAndDescription) {
    StartClient({{1001, "Ala"}}, 0, GetParam().opis);
    ggserver::ConnectionId c = LogIn();
    int32_t wybrany = GetParam().wybrany;
    OnWindowThread([wybrany] { GGZmienStatus(wybrany); });
    ASSERT_TRUE(WaitForPackets(c, 2, 2));
    server->disconnect(c);

    std::optional<ggserver::ConnectionId> nowe = server->waitForConnection(10s, c);
    ASSERT_TRUE(nowe);
    ASSERT_TRUE(WaitForPackets(*nowe, 16, 1));
    std::vector<ggserver::Packet> logowanie = PacketsOf(*nowe, 21);
    ASSERT_EQ(logowanie.size(), 1u);
    EXPECT_EQ(ReadLe32(logowanie[0].payload, 8), GetParam().wLogowaniu);
    std::vector<ggserver::Packet> status = PacketsOf(*nowe, 2);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].payload, GetParam().pakietStatusu);
    EXPECT_EQ(Title(), GetParam().tytul);
    EXPECT_TRUE(NoBoxShown());
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, StatusRestore,
    ::testing::Values(Przywrocenie{"zaraz_wracam", 3, "", 2, Bytes().u32(3).b, u"MC - Zaraz wracam"},
                      Przywrocenie{"niewidoczny", 20, "", 20, Bytes().u32(20).b, u"MC - Niewidoczny"},
                      Przywrocenie{"zaraz_wracam_z_opisem", 3, "w kuchni", 2, Bytes().u32(5).text("w kuchni").b,
                                   u"MC - Zaraz wracam"},
                      Przywrocenie{"niewidoczny_z_opisem", 20, "cicho", 20, Bytes().u32(22).text("cicho").b,
                                   u"MC - Niewidoczny"}),
    [](const ::testing::TestParamInfo<Przywrocenie>& i) { return std::string(i.param.nazwa); });

// The reconnection of an empty list asks the import question from the receive thread: the
// main window's thread asks it, the reconnection goes on meanwhile, and "Tak" there asks the
// new connection's server for its list.
class EmptyListReconnection : public ClientTest {};

TEST_F(EmptyListReconnection, AsksTheImportQuestionWithoutWaitingAndImportsOnTak) {
    StartClient();
    server->setContactList(kOwnNumber, ggserver::contactListLine("Adam", 3001));
    std::future<bool> wynik = ConnectAsync();
    std::optional<platform::headless::MessageBoxView> pytanie = WaitForBox();
    ASSERT_TRUE(pytanie);
    EXPECT_EQ(pytanie->caption, u"Import kontaktów");
    Answer(u"Nie");
    ASSERT_EQ(wynik.wait_for(std::chrono::milliseconds(kLimitMs)), std::future_status::ready);
    ASSERT_TRUE(wynik.get());
    std::optional<ggserver::ConnectionId> c = server->waitForLogin(kOwnNumber, 5s);
    ASSERT_TRUE(c);

    server->disconnect(*c);
    std::optional<ggserver::ConnectionId> nowe = server->waitForConnection(10s, *c);
    ASSERT_TRUE(nowe);
    pytanie = WaitForBox();
    ASSERT_TRUE(pytanie);
    EXPECT_EQ(pytanie->caption, u"Import kontaktów");
    EXPECT_EQ(pytanie->text, u"Brak kontaktów na liście. Czy zaimportować listę z serwera?");
    // The reconnection has not waited for the answer.
    EXPECT_TRUE(PollUntil([] { return Polaczony.load() == 1; }));
    EXPECT_TRUE(PacketsOf(*nowe, 22).empty());
    Answer(u"Tak");
    EXPECT_TRUE(WaitForPackets(*nowe, 22, 1));
    EXPECT_TRUE(PollUntil([&] { return Numbers() == std::vector<int32_t>{3001}; }));
}

TEST_F(Watki, LossFoundByBothThreadsIsHandledOnce) {
    OdtwarzajPolaczenie = 0;
    SetInternet(false);
    // The keep-alive finds no Internet connection and drops the connection; the receive
    // thread finds its socket closed under it.
    AdvanceClock(61);
    Komunikat(kKoncowy);
    // Once both threads have ended, nothing more was shown or logged.
    GGZakonczPolaczenie();
    EXPECT_TRUE(NoBoxShown());
    EXPECT_EQ(TimesLogged(kRozlaczono), 1);
    EXPECT_EQ(TimesLogged("GGObslugaPolaczenia(): Błąd odbierania pakietu"), 0);
    EXPECT_FALSE(platform::testing::WaitForSleeper(0));
}

TEST_F(Watki, ExitEndsTheThreadsWithoutAPacketAMessageOrReconnecting) {
    size_t przed = server->received(c).size();
    GGZakonczPolaczenie();
    EXPECT_TRUE(server->waitForClose(c, 5s));
    EXPECT_EQ(Polaczony.load(), 0);
    // Both threads have ended: nothing sleeps on the clock, and a ping that would now be
    // due never comes.
    EXPECT_FALSE(platform::testing::WaitForSleeper(0));
    platform::testing::AdvanceClock(61 * 1000);
    EXPECT_EQ(server->received(c).size(), przed);
    EXPECT_EQ(server->connections().size(), 1u);
    EXPECT_TRUE(NoBoxShown());
    EXPECT_EQ(TimesLogged(kRozlaczono), 0);
}

}  // namespace
