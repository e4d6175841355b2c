// The connection's threads on the test clock: when the keep-alive pings, the handling of a
// lost connection with its five tries ten seconds apart, a reconnection that succeeds, going
// not available, one loss found by both threads, and the program's exit while connected.
#include <algorithm>

#include "config/konfiguracja.h"
#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "platform/testing.h"
#include "pomoc.h"
#include "protocol/polaczenie.h"
#include "protocol/protokol.h"

namespace testy {
namespace {

const char kProba[] = "GGBlad(): Próba odtworzenia połaczenia z serwerem. Pozostało prób";
const char kProbaInternetu[] = "GGBlad(): Próba odtworzenia połaczenia z Internetem. Pozostało prób";
const char kBladProby[] = "GGBlad(): Błąd ponownego połączenia z serwerem. Pozostało prób";
const char kRozlaczono[] = "GGBlad(): Rozłączono z serwerem";
const char16_t kKoncowy[] = u"Rozłączono z serwerem Gadu-Gadu.\nSprawdź połączenie z Internetem i połącz się ponownie";

class Watki : public Srodowisko {
protected:
    void SetUp() override {
        Uruchom({{1001, "Ala"}}, flagi);
        c = Zaloguj();
    }
    // The message box on top has this text; it is answered.
    void Komunikat(const std::u16string& tekst) {
        std::optional<platform::headless::MessageBoxView> okno = CzekajNaOkno();
        ASSERT_TRUE(okno) << Utf8(tekst);
        EXPECT_EQ(okno->text, tekst);
        EXPECT_EQ(okno->caption, u"Błąd");
        EXPECT_EQ(okno->icon, static_cast<unsigned>(MB_ICONERROR));
        Odpowiedz(u"OK");
    }
    // The last packet the server has went out in that second (the client notes the time
    // just after the send, so the server may have it a moment before).
    static bool PingWSekundzie(uint32_t sekunda) {
        bool tak = CzekajAz([&] { return CzasOstatniegoPakietu.load() == sekunda; });
        EXPECT_TRUE(tak) << "the ping went out in second " << CzasOstatniegoPakietu.load() << ", not " << sekunda;
        return tak;
    }
    // The loss handling's entries of the log, in order.
    std::vector<WpisLogu> WpisyOdtwarzania() {
        std::vector<WpisLogu> wpisy;
        for (const WpisLogu& w : Log()) {
            if (w.Tekst.rfind("GGBlad(): ", 0) == 0 && w.Tekst != kRozlaczono) wpisy.push_back(w);
        }
        return wpisy;
    }

    // After the fifth failed try: both messages in order, and two log lines for each try
    // (the try, then the line that says why it failed) counting down from 5.
    void PoPieciuProbach(const char* drugiWpis) {
        Komunikat(u"Błąd ponownego połączenia");
        Komunikat(kKoncowy);
        std::vector<WpisLogu> wpisy = WpisyOdtwarzania();
        ASSERT_EQ(wpisy.size(), 10u);
        for (int32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(wpisy[2 * i].Tekst, kProba);
            EXPECT_EQ(wpisy[2 * i].Liczba, 5 - i);
            EXPECT_EQ(wpisy[2 * i + 1].Tekst, drugiWpis);
            EXPECT_EQ(wpisy[2 * i + 1].Liczba, 5 - i);
        }
    }

    int32_t flagi = 0;
    ggserver::ConnectionId c = 0;
};

TEST_F(Watki, PingGoesOutInSecond1061NotIn1060) {
    ASSERT_EQ(CzasOstatniegoPakietu.load(), 1000u);
    Przesun(60);
    EXPECT_TRUE(Pakiety(c, 8).empty());
    Przesun(1);
    ASSERT_TRUE(CzekajNaPakiety(c, 8, 1));
    EXPECT_TRUE(PingWSekundzie(1061));
    EXPECT_TRUE(Pakiety(c, 8)[0].payload.empty());
    // The next one is 61 seconds after it.
    Przesun(60);
    Przesun(1);
    ASSERT_TRUE(CzekajNaPakiety(c, 8, 2));
    EXPECT_TRUE(PingWSekundzie(1122));
}

TEST_F(Watki, MessageIn1050MovesThePingTo1111) {
    Przesun(50);
    NaWatkuOkna([] { EXPECT_TRUE(GGWyslijWiadomosc(1001, "hej")); });
    ASSERT_EQ(CzasOstatniegoPakietu.load(), 1050u);
    Przesun(11);  // second 1061: the thread looks, finds 11 seconds and sleeps on
    Przesun(49);
    EXPECT_TRUE(Pakiety(c, 8).empty());
    Przesun(1);
    ASSERT_TRUE(CzekajNaPakiety(c, 8, 1));
    EXPECT_TRUE(PingWSekundzie(1111));
    EXPECT_EQ(Pakiety(c, 8).size(), 1u);
}

TEST_F(Watki, FiveFailedAttemptsAndBothMessagesInTurn) {
    serwer->stop();  // the connection ends, and no login can succeed
    for (int32_t pozostalo = 5; pozostalo >= 1; --pozostalo) {
        ASSERT_TRUE(CzekajNaLog(kBladProby, pozostalo));
        EXPECT_TRUE(BrakOkna());
        EXPECT_EQ(Polaczony.load(), 0);
        Przesun(10);
    }
    PoPieciuProbach(kBladProby);
    EXPECT_EQ(IleRazyWLogu(kRozlaczono), 1);
    EXPECT_EQ(Status(1001), 0);
    EXPECT_EQ(Tytul(), u"Mobiczat");
}

class ThreadsWithAutoConnect : public Watki {
protected:
    void SetUp() override {
        flagi = FlagaAutopolaczenie;
        Watki::SetUp();
    }
};

TEST_F(ThreadsWithAutoConnect, WithoutInternetEveryAttemptOpensTheConnectionWindow) {
    Internet(false);
    Przesun(61);  // the ping is due, and there is no Internet connection
    ASSERT_TRUE(CzekajNaLog("GGPing(): Brak połączenia z Internetem. Nastąpi rozłączenie z serwerem", 61));
    for (int32_t pozostalo = 5; pozostalo >= 1; --pozostalo) {
        ASSERT_TRUE(CzekajAz([] { return platform::headless::TopWindowTitle() == u"Wymagane połączenie"; }))
            << pozostalo;
        EXPECT_TRUE(CzekajNaLog(kProbaInternetu, pozostalo));
        // The dialog tries by itself (the option is set) and fails; the user goes back.
        EXPECT_TRUE(platform::headless::WaitForText(u"Połączenie z dostawcą internetu niemożliwe", kLimitMs));
        platform::headless::PressSoftKey(1);
        ASSERT_TRUE(CzekajAz([] { return platform::headless::TopWindowTitle() != u"Wymagane połączenie"; }));
        Przesun(10);
    }
    PoPieciuProbach(kProbaInternetu);
    // Without an Internet connection no login was tried.
    EXPECT_EQ(serwer->connections().size(), 1u);
}

TEST_F(Watki, ReconnectingSucceedsTheThirdTimeWithoutAMessage) {
    uint32_t starePokolenie = GGPokolenie;
    serwer->stop();
    ASSERT_TRUE(CzekajNaLog(kBladProby, 5));
    Przesun(10);
    ASSERT_TRUE(CzekajNaLog(kBladProby, 4));
    NowySerwerNaTymSamymPorcie();
    Przesun(10);

    std::optional<ggserver::ConnectionId> nowe = serwer->waitForLogin(kMojNumer, 10s);
    ASSERT_TRUE(nowe);
    ASSERT_TRUE(CzekajNaPakiety(*nowe, 16, 1));
    ASSERT_TRUE(CzekajAz([] { return Polaczony.load() == 1; }));
    EXPECT_TRUE(CzekajNaLog(kProba, 3));
    EXPECT_EQ(IleRazyWLogu(kBladProby), 2);
    EXPECT_TRUE(BrakOkna());
    EXPECT_EQ(Tytul(), u"MC - Dostępny");

    // A new pair of threads serves the new connection: notices are applied...
    ASSERT_TRUE(serwer->sendPacket(*nowe, 15, Bajty().u32(1001).u8(2).zera(9).b));
    EXPECT_TRUE(CzekajAz([&] { return Status(1001) == 2; }));
    // ...and a late report of the old connection's loss changes nothing.
    GGBlad(starePokolenie);
    EXPECT_EQ(Polaczony.load(), 1);
    EXPECT_EQ(IleRazyWLogu(kRozlaczono), 1);
    // The keep-alive pings 61 seconds after the last packet (second 1020).
    Przesun(61);
    ASSERT_TRUE(CzekajNaPakiety(*nowe, 8, 1));
    EXPECT_TRUE(PingWSekundzie(1081));
    std::optional<ggserver::ConnectionInfo> info = serwer->connection(*nowe);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->loggedIn && info->open);
}

TEST_F(Watki, StatusChosenDuringTheAttemptsIsRestored) {
    serwer->stop();
    ASSERT_TRUE(CzekajNaLog(kBladProby, 5));
    NaWatkuOkna([] { GGZmienStatus(20); });  // while disconnected: the send fails
    NowySerwerNaTymSamymPorcie();
    Przesun(10);
    std::optional<ggserver::ConnectionId> nowe = serwer->waitForLogin(kMojNumer, 10s);
    ASSERT_TRUE(nowe);
    ASSERT_TRUE(CzekajNaPakiety(*nowe, 16, 1));
    std::vector<ggserver::Packet> status = Pakiety(*nowe, 2);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].payload, Bajty().u32(20).b);
    EXPECT_EQ(Tytul(), u"MC - Niewidoczny");
}

TEST_F(Watki, NotAvailableOnRequestEndsWithoutReconnectingOrAMessage) {
    NaWatkuOkna([] { GGZmienStatus(1); });
    EXPECT_EQ(OdtwarzajPolaczenie.load(), 0);
    // The server acknowledges with packet 13 and closes the connection.
    ASSERT_TRUE(CzekajNaLog("GGBlad(): Rozłączono po zmianie statusu na niedostępny", 0));
    GGZakonczPolaczenie();  // once the connection threads have ended, nothing was shown
    EXPECT_TRUE(BrakOkna());
    EXPECT_EQ(IleRazyWLogu(kRozlaczono), 1);
    std::vector<WpisLogu> wpisy = WpisyOdtwarzania();
    ASSERT_EQ(wpisy.size(), 1u) << "no try to reconnect";
    EXPECT_EQ(serwer->connections().size(), 1u);
    EXPECT_EQ(Tytul(), u"Mobiczat");
    EXPECT_EQ(Status(1001), 0);
}

TEST_F(Watki, FailedVersionCheckWhileReconnectingIsOnlyLogged) {
    www->stop();
    serwer->disconnect(c);
    std::optional<ggserver::ConnectionId> nowe = serwer->waitForConnection(10s, c);
    ASSERT_TRUE(nowe);
    ASSERT_TRUE(CzekajNaPakiety(*nowe, 16, 1));
    ASSERT_TRUE(CzekajAz([] { return Polaczony.load() == 1; }));
    EXPECT_TRUE(BrakOkna());
    EXPECT_EQ(IleRazyWLogu("SprawdzWersje(): Błąd połączenia z serwerem"), 1);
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

class StatusRestore : public Srodowisko, public ::testing::WithParamInterface<Przywrocenie> {};

TEST_P(StatusRestore, RestoresTheChosenStatusAndDescription) {
    Uruchom({{1001, "Ala"}}, 0, GetParam().opis);
    ggserver::ConnectionId c = Zaloguj();
    int32_t wybrany = GetParam().wybrany;
    NaWatkuOkna([wybrany] { GGZmienStatus(wybrany); });
    ASSERT_TRUE(CzekajNaPakiety(c, 2, 2));
    serwer->disconnect(c);

    std::optional<ggserver::ConnectionId> nowe = serwer->waitForConnection(10s, c);
    ASSERT_TRUE(nowe);
    ASSERT_TRUE(CzekajNaPakiety(*nowe, 16, 1));
    std::vector<ggserver::Packet> logowanie = Pakiety(*nowe, 21);
    ASSERT_EQ(logowanie.size(), 1u);
    EXPECT_EQ(Le32(logowanie[0].payload, 8), GetParam().wLogowaniu);
    std::vector<ggserver::Packet> status = Pakiety(*nowe, 2);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].payload, GetParam().pakietStatusu);
    EXPECT_EQ(Tytul(), GetParam().tytul);
    EXPECT_TRUE(BrakOkna());
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, StatusRestore,
    ::testing::Values(Przywrocenie{"zaraz_wracam", 3, "", 2, Bajty().u32(3).b, u"MC - Zaraz wracam"},
                      Przywrocenie{"niewidoczny", 20, "", 20, Bajty().u32(20).b, u"MC - Niewidoczny"},
                      Przywrocenie{"zaraz_wracam_z_opisem", 3, "w kuchni", 2, Bajty().u32(5).tekst("w kuchni").b,
                                   u"MC - Zaraz wracam"},
                      Przywrocenie{"niewidoczny_z_opisem", 20, "cicho", 20, Bajty().u32(22).tekst("cicho").b,
                                   u"MC - Niewidoczny"}),
    [](const ::testing::TestParamInfo<Przywrocenie>& i) { return std::string(i.param.nazwa); });

TEST_F(Watki, LossFoundByBothThreadsIsHandledOnce) {
    OdtwarzajPolaczenie = 0;
    Internet(false);
    // The keep-alive finds no Internet connection and drops the connection; the receive
    // thread finds its socket closed under it.
    Przesun(61);
    Komunikat(kKoncowy);
    // Once both threads have ended, nothing more was shown or logged.
    GGZakonczPolaczenie();
    EXPECT_TRUE(BrakOkna());
    EXPECT_EQ(IleRazyWLogu(kRozlaczono), 1);
    EXPECT_EQ(IleRazyWLogu("GGObslugaPolaczenia(): Błąd odbierania pakietu"), 0);
    EXPECT_FALSE(platform::testing::WaitForSleeper(0));
}

TEST_F(Watki, ExitEndsTheThreadsWithoutAPacketAMessageOrReconnecting) {
    size_t przed = serwer->received(c).size();
    GGZakonczPolaczenie();
    EXPECT_TRUE(serwer->waitForClose(c, 5s));
    EXPECT_EQ(Polaczony.load(), 0);
    // Both threads have ended: nothing sleeps on the clock, and a ping that would now be
    // due never comes.
    EXPECT_FALSE(platform::testing::WaitForSleeper(0));
    platform::testing::AdvanceClock(61 * 1000);
    EXPECT_EQ(serwer->received(c).size(), przed);
    EXPECT_EQ(serwer->connections().size(), 1u);
    EXPECT_TRUE(BrakOkna());
    EXPECT_EQ(IleRazyWLogu(kRozlaczono), 0);
}

}  // namespace
}  // namespace testy
