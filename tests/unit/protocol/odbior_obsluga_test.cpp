// Delivery of received messages through the real receive path: the project's server sends
// type-10 packets (or routes messages of another account), and the test reads what a user
// would find: the envelope, the sender's pages, the new contact, the archive file byte for
// byte, and the warning the server got back for a message larger than the screen.
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/konfiguracja.h"
#include "contacts/kontakty.h"
#include "conversations/rozmowy.h"
#include "core/rdzen.h"
#include "platform/testing.h"
#include "support/client_fixture.h"
#include "protocol/protokol.h"
#include "support/log_record.h"
#include "support/raw_user.h"

namespace {

using namespace support;

const char kOstrzezenie[] =
    "Mobiczat: Niestety Twoja wiadomość jest za duża i prawdopodobnie nie zostanie wyświetlona w całości\r\n"
    "Staraj się nie wysyłać tak długich wiadomości do tej osoby.";
const char kPlik[] = "2026-05-01 12.00";  // the test clock's start, 1 May 2026 12:00

class Dostarczanie : public ClientTest {
protected:
    void Start(int32_t flagi = FlagaDzwiekWiadomosci) {
        support::RecordLog();
        StartClient({{1001, "Ala"}, {1002, "Bea"}, {1003, "Cela"}, {1004, "Dora"}}, flagi);
        c = LogIn();
    }
    void TearDown() override {
        ClientTest::TearDown();
        support::StopRecordingLog();
    }
    void Wiadomosc(uint32_t nadawca, const std::string& tekst) {
        ASSERT_TRUE(server->sendPacket(c, 10, Bytes().u32(nadawca).u32(1).u32(0).u32(8).text(tekst).u8(0).b));
    }
    std::string Archiwum(uint32_t numer) {
        std::string tresc;
        ReadAppFile("Archiwum/" + std::to_string(numer) + "/" + kPlik, &tresc);
        return tresc;
    }
    // Waits until the sender's archive holds n lines ending with CR LF.
    bool CzekajNaArchiwum(uint32_t numer, size_t n) {
        return PollUntil([&] {
            std::string t = Archiwum(numer);
            size_t ile = 0;
            for (size_t i = t.find("\r\n"); i != std::string::npos; i = t.find("\r\n", i + 2)) ++ile;
            return ile >= n;
        });
    }
    std::string Strona(uint32_t numer, int strona) {
        RozmowaZablokuj();
        Kontakt* k = KontaktZnajdzUin(numer);
        std::string tekst = k != nullptr && k->BuforRozmowy[strona] != nullptr ? k->BuforRozmowy[strona] : "(brak)";
        RozmowaOdblokuj();
        return tekst;
    }
    int32_t Koperta(uint32_t numer) {
        ListaZablokuj();
        Kontakt* k = KontaktZnajdzUin(numer);
        int32_t koperta = k != nullptr ? k->Koperta : -1;
        ListaOdblokuj();
        return koperta;
    }
    // The warnings the client sent back, as (recipient, text).
    std::vector<std::pair<uint32_t, std::string>> Ostrzezenia() {
        std::vector<std::pair<uint32_t, std::string>> wynik;
        for (const ggserver::Packet& p : PacketsOf(c, 11)) {
            if (p.payload.size() < 13) continue;
            wynik.push_back({ReadLe32(p.payload, 0), std::string(p.payload.begin() + 12, p.payload.end())});
        }
        return wynik;
    }
    // A chat window as the delivery sees it (below), made on the user-interface thread.
    HWND NoweOknoRozmowy();
    ggserver::ConnectionId c = 0;
};

TEST_F(Dostarczanie, AListedSenderGetsTheEnvelopeThePageAndTheArchiveLine) {
    Start();
    server->setPresence(1003, ggserver::status::kAvailable);
    ASSERT_TRUE(PollUntil([&] { return StatusOf(1003) == 2; }));
    std::vector<int32_t> porzadek = Numbers();  // Cela first: the one available
    ASSERT_EQ(porzadek, (std::vector<int32_t>{1003, 1001, 1002, 1004}));

    Wiadomosc(1002, "Cześć!\r\nCo słychać? %s %n");
    ASSERT_TRUE(CzekajNaArchiwum(1002, 2));
    EXPECT_EQ(Archiwum(1002), "12:00>Cześć!\r\nCo słychać? %s %n\r\n");
    EXPECT_TRUE(std::filesystem::is_directory(DataFolderPath() + "/Archiwum/1002"));
    EXPECT_TRUE(PollUntil([&] { return Koperta(1002) == 1; }));
    EXPECT_EQ(Strona(1002, 0), "12:00>Cześć!\r\nCo słychać? %s %n");
    EXPECT_EQ(Strona(1002, 1), "");
    EXPECT_EQ(Numbers(), porzadek);
    EXPECT_EQ(support::LoggedCount("GGPokazWiadomosc(): Ustawienie koperty, że oczekuje wiadomość"), 1);

    // A second message: the page grows, the envelope is lit already.
    platform::testing::AdvanceClock(9 * 60 * 1000);
    Wiadomosc(1002, "drugi");
    ASSERT_TRUE(CzekajNaArchiwum(1002, 3));
    EXPECT_EQ(Archiwum(1002), "12:00>Cześć!\r\nCo słychać? %s %n\r\n12:09>drugi\r\n");
    EXPECT_EQ(Strona(1002, 0), "12:00>Cześć!\r\nCo słychać? %s %n\r\n12:09>drugi");
    EXPECT_EQ(support::LoggedCount("GGPokazWiadomosc(): Ustawienie koperty, że oczekuje wiadomość"), 1);
    EXPECT_EQ(support::LoggedCount("GGPokazWiadomosc(): Włączenie wibracji"), 0);  // the sound option is on
    EXPECT_EQ(Koperta(1001), 0);
    EXPECT_TRUE(Ostrzezenia().empty());
    EXPECT_TRUE(NoBoxShown());
}

// Numbers are unsigned on the wire: those of 2^31 and more are contacts, folders and names
// like any other.
TEST_F(Dostarczanie, AnUnknownNumberBecomesAContactNamedByIt) {
    Start();
    for (uint32_t numer : {777u, 2147483648u, 4294967295u}) {
        SCOPED_TRACE(numer);
        const std::string cyfry = std::to_string(numer);
        Wiadomosc(numer, "kim jestem?");
        ASSERT_TRUE(CzekajNaArchiwum(numer, 1));
        EXPECT_EQ(Archiwum(numer), "12:00>kim jestem?\r\n");
        // The archive line is written before the envelope is lit, under the conversation lock.
        EXPECT_TRUE(PollUntil([&] { return Koperta(numer) == 1; }));
        ListaZablokuj();
        Kontakt* k = KontaktZnajdzUin(numer);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->Nazwa, cyfry);
        EXPECT_EQ(k->Koperta, 1);
        ListaOdblokuj();
        // The server is asked to report the new contact's status.
        EXPECT_TRUE(PollUntil([&] {
            for (const ggserver::Packet& p : PacketsOf(c, 13))
                if (p.payload.size() >= 4 && ReadLe32(p.payload, 0) == numer) return true;
            return false;
        }));
    }
    EXPECT_TRUE(WaitForLog("GGPokazWiadomosc(): Odebranie wiadomości od kontaktu z poza listy", 777));
    EXPECT_FALSE(std::filesystem::exists(DataFolderPath() + "/Archiwum/-2147483648"));
    // The first stranger's save is made at once; the two that came within the second are
    // appended at once and rewritten with the whole list together a second after it.
    const char* const zapisano = "ListaZapisz(): Zapisano plik kontaktów";
    const int zapisy = support::LoggedCount(zapisano);
    platform::testing::AdvanceClock(1000);
    EXPECT_TRUE(PollUntil([&] { return support::LoggedCount(zapisano) == zapisy + 1; }));
    std::string kontakty;
    EXPECT_TRUE(PollUntil([&] {
        if (!ReadAppFile("kontakty.txt", &kontakty)) return false;
        for (const char* cyfry : {"777", "2147483648", "4294967295"}) {
            if (kontakty.find(std::string(";;;") + cyfry + ";;;" + cyfry + ";") == std::string::npos) return false;
        }
        return true;
    })) << kontakty;
    EXPECT_TRUE(NoBoxShown());
}

TEST_F(Dostarczanie, AMessageLargerThanTheScreenIsAnsweredOnceCutTo394BytesOnThePageAndArchivedWhole) {
    Start();
    std::string dziesiecLinii = "1";
    for (int i = 2; i <= 10; ++i) dziesiecLinii += "\n" + std::to_string(i);
    struct Przypadek {
        uint32_t nadawca;
        std::string tekst;
        bool ostrzezenie;
        std::string archiwum;
    };
    const Przypadek przypadki[] = {
        {1001, std::string(350, 'a'), false, "12:00>" + std::string(350, 'a')},  // 9 display lines
        {1002, std::string(351, 'b'), true, "12:00>" + std::string(351, 'b')},   // 10 display lines
        {1003, std::string(400, 'c'), true, "12:00>" + std::string(400, 'c')},
        {1004, dziesiecLinii, true, "12:00>" + dziesiecLinii},
    };
    for (const Przypadek& p : przypadki) Wiadomosc(p.nadawca, p.tekst);
    for (const Przypadek& p : przypadki) {
        ASSERT_TRUE(CzekajNaArchiwum(p.nadawca, 1)) << p.nadawca;
        EXPECT_EQ(Archiwum(p.nadawca), p.archiwum + "\r\n") << p.nadawca;
    }
    // The cut message's page takes the line's first 394 bytes.
    EXPECT_EQ(Strona(1003, 0), "12:00>" + std::string(388, 'c'));
    EXPECT_EQ(Strona(1002, 0), przypadki[1].archiwum);
    ASSERT_TRUE(WaitForPackets(c, 11, 3));
    std::string ostrzezenie = std::string(kOstrzezenie) + '\0';
    EXPECT_EQ(Ostrzezenia(), (std::vector<std::pair<uint32_t, std::string>>{
                                 {1002, ostrzezenie}, {1003, ostrzezenie}, {1004, ostrzezenie}}));
    for (const ggserver::Packet& p : PacketsOf(c, 11)) EXPECT_EQ(ReadLe32(p.payload, 8), 8u);  // class 8
}

TEST_F(Dostarczanie, TheEleventhShortMessageMovesThePagesDown) {
    Start();
    std::string strona;
    for (int i = 1; i <= 10; ++i) {
        Wiadomosc(1001, "w" + std::to_string(i));
        strona += (i > 1 ? "\r\n12:00>w" : "12:00>w") + std::to_string(i);
    }
    ASSERT_TRUE(CzekajNaArchiwum(1001, 10));
    EXPECT_EQ(Strona(1001, 0), strona);
    Wiadomosc(1001, "w11");
    ASSERT_TRUE(CzekajNaArchiwum(1001, 11));
    EXPECT_EQ(Strona(1001, 0), "12:00>w11");
    EXPECT_EQ(Strona(1001, 1), strona);
    EXPECT_EQ(Strona(1001, 2), "");  // page 1 was still empty
}

TEST_F(Dostarczanie, MessagesKeptWhileAwayArriveAtLoginInOrder) {
    support::RecordLog();
    StartClient({{1001, "Ala"}}, FlagaDzwiekWiadomosci);
    server->addAccount({.number = 6000, .password = "inne"});
    int gniazdo = support::LogInRaw(server->port(), 6000, "inne");
    ASSERT_GE(gniazdo, 0);
    for (const char* tekst : {"pierwsza", "druga", "trzecia"}) {
        ASSERT_TRUE(support::SendMessageRaw(gniazdo, kOwnNumber, tekst));
    }
    ASSERT_TRUE(PollUntil([&] { return server->queuedMessages(kOwnNumber) == 3; }));
    c = LogIn();
    ASSERT_TRUE(CzekajNaArchiwum(6000, 3));
    EXPECT_EQ(Archiwum(6000), "12:00>pierwsza\r\n12:00>druga\r\n12:00>trzecia\r\n");
    EXPECT_EQ(Strona(6000, 0), "12:00>pierwsza\r\n12:00>druga\r\n12:00>trzecia");
    support::CloseRaw(gniazdo);
}

// Without the sound option every message vibrates, timed apart from the receive thread: a
// burst of ten is delivered whole while the test clock stands still, the vibration runs on
// until a second after the last message, and a message during a vibration extends it.
TEST_F(Dostarczanie, WithoutTheSoundOptionABurstArrivesAtOnceAndOneVibrationLastsASecondPastTheLast) {
    Start(0);
    const char kWlaczenie[] = "GGPokazWiadomosc(): Włączenie wibracji";
    const char kWylaczenie[] = "GGPokazWiadomosc(): Wyłączenie wibracji";
    std::string archiwum;
    for (int i = 0; i < 10; ++i) {
        Wiadomosc(1001, "w" + std::to_string(i));
        archiwum += "12:00>w" + std::to_string(i) + "\r\n";
    }
    ASSERT_TRUE(CzekajNaArchiwum(1001, 10));
    EXPECT_EQ(Archiwum(1001), archiwum);
    ASSERT_TRUE(PollUntil([&] { return support::LoggedCount(kWlaczenie) == 10; }));
    EXPECT_EQ(support::LoggedCount(kWylaczenie), 0);

    // The clock moves a second on: the one vibration ends, once.
    platform::testing::AdvanceClock(1000);
    ASSERT_TRUE(PollUntil([&] { return support::LoggedCount(kWylaczenie) == 1; }));

    // Messages 600 ms apart keep one vibration going past the first one's second.
    Wiadomosc(1002, "raz");
    ASSERT_TRUE(PollUntil([&] { return support::LoggedCount(kWlaczenie) == 11; }));
    platform::testing::AdvanceClock(600);
    Wiadomosc(1002, "dwa");
    ASSERT_TRUE(PollUntil([&] { return support::LoggedCount(kWlaczenie) == 12; }));
    platform::testing::AdvanceClock(600);
    Wiadomosc(1002, "trzy");
    ASSERT_TRUE(PollUntil([&] { return support::LoggedCount(kWlaczenie) == 13; }));
    EXPECT_EQ(support::LoggedCount(kWylaczenie), 1);
    platform::testing::AdvanceClock(1000);
    ASSERT_TRUE(PollUntil([&] { return support::LoggedCount(kWylaczenie) == 2; }));
    EXPECT_EQ(support::LoggedCount("GGPokazWiadomosc(): Odtworzenie dźwięku odebrania wiadomości"), 0);
}

TEST_F(Dostarczanie, DeliveryAndTheUserInterfaceThreadArchiveToOneContactOneAfterTheOther) {
    Start();
    constexpr int kIle = 200;
    for (int i = 0; i < kIle; ++i) Wiadomosc(1001, "od " + std::to_string(i));
    OnWindowThread([] {
        for (int i = 0; i < kIle; ++i) ZapiszArchiwum(1001, ("12:00<do " + std::to_string(i)).c_str());
    });
    ASSERT_TRUE(CzekajNaArchiwum(1001, 2 * kIle));
    std::istringstream plik(Archiwum(1001));
    std::string linia;
    int odebrane = 0, wyslane = 0;
    while (std::getline(plik, linia)) {
        if (linia.rfind("12:00>od ", 0) == 0) {
            EXPECT_EQ(linia, "12:00>od " + std::to_string(odebrane++) + "\r");
        } else {
            EXPECT_EQ(linia, "12:00<do " + std::to_string(wyslane++) + "\r");
        }
    }
    EXPECT_EQ(odebrane, kIle);
    EXPECT_EQ(wyslane, kIle);
}

// A chat window as the delivery sees it: a dialog with the conversation box (39 columns by
// 10 rows), made on the user-interface thread and announced under the conversation lock.
LRESULT ObslugaOknaRozmowy(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(okno, wiadomosc, wParam, lParam);
}

std::u16string TekstPola(HWND okno) {
    WCHAR tekst[1024];
    GetDlgItemTextW(okno, KONTROLKA_ROZMOWY, tekst, 1024);
    return tekst;
}

HWND Dostarczanie::NoweOknoRozmowy() {
    HWND okno = nullptr;
    OnWindowThread([&] {
        WNDCLASSW klasa = {};
        klasa.lpfnWndProc = ObslugaOknaRozmowy;
        klasa.lpszClassName = u"OknoRozmowyTestu";
        RegisterClassW(&klasa);
        okno = CreateWindowExW(0, u"OknoRozmowyTestu", u"Ala", 0, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
        CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, 0, 0, 39 * 6, 10 * 16,
                        okno, reinterpret_cast<HMENU>(KONTROLKA_ROZMOWY), nullptr, nullptr);
    });
    return okno;
}

TEST_F(Dostarczanie, TheSendersOpenChatWindowShowsPageZeroWithTheNewLine) {
    Start();
    Wiadomosc(1001, "a");
    ASSERT_TRUE(CzekajNaArchiwum(1001, 1));
    HWND okno = NoweOknoRozmowy();
    ASSERT_NE(okno, nullptr);
    // The user browses page 3 of Ala's open window.
    RozmowaZablokuj();
    KontaktZnajdzUin(1001)->StronaHistorii = 3;
    SetDlgItemTextW(okno, KONTROLKA_ROZMOWY, u"dawna strona");
    OtwarteOkno = 1001;
    OknoRozmowyOtwarte = okno;
    RozmowaOdblokuj();

    Wiadomosc(1001, "b");
    ASSERT_TRUE(CzekajNaArchiwum(1001, 2));
    RozmowaZablokuj();
    EXPECT_EQ(TekstPola(okno), u"12:00>a\r\n12:00>b");
    EXPECT_EQ(KontaktZnajdzUin(1001)->StronaHistorii, 0);
    RozmowaOdblokuj();
    EXPECT_EQ(Strona(1001, 0), "12:00>a\r\n12:00>b");

    // Ten lines in the box: the next line moves the pages and stands alone.
    std::string dziesiec = "12:00>a\r\n12:00>b";
    for (int i = 3; i <= 10; ++i) {
        Wiadomosc(1001, std::to_string(i));
        dziesiec += "\r\n12:00>" + std::to_string(i);
    }
    ASSERT_TRUE(CzekajNaArchiwum(1001, 10));
    EXPECT_EQ(Strona(1001, 0), dziesiec);
    Wiadomosc(1001, "11");
    ASSERT_TRUE(CzekajNaArchiwum(1001, 11));
    RozmowaZablokuj();
    EXPECT_EQ(TekstPola(okno), u"12:00>11");
    RozmowaOdblokuj();
    EXPECT_EQ(Strona(1001, 0), "12:00>11");
    EXPECT_EQ(Strona(1001, 1), dziesiec);

    // Another contact's message goes to that contact's memory; the window is not touched.
    Wiadomosc(1002, "do Bei");
    ASSERT_TRUE(CzekajNaArchiwum(1002, 1));
    EXPECT_TRUE(PollUntil([&] { return Koperta(1002) == 1; }));
    EXPECT_EQ(Strona(1002, 0), "12:00>do Bei");
    RozmowaZablokuj();
    EXPECT_EQ(TekstPola(okno), u"12:00>11");
    OtwarteOkno = 0;
    OknoRozmowyOtwarte = nullptr;
    RozmowaOdblokuj();
    EXPECT_EQ(Koperta(1001), 1);  // set by the first message, while the window was closed
}

// Any dialog procedure notes its window in OknoDialogu, on the thread that runs it (a
// reconnection's advertisement runs on a connection thread, over the open chat window):
// delivery writes into the chat window itself, whichever dialog ran last.
TEST_F(Dostarczanie, TheLineGoesToTheChatWindowWhateverDialogRanLast) {
    Start();
    HWND czat = NoweOknoRozmowy();
    HWND inny = NoweOknoRozmowy();
    ASSERT_NE(czat, nullptr);
    ASSERT_NE(inny, nullptr);
    RozmowaZablokuj();
    OtwarteOkno = 1001;
    OknoRozmowyOtwarte = czat;
    RozmowaOdblokuj();
    OknoDialogu = inny;

    Wiadomosc(1001, "do czatu");
    ASSERT_TRUE(CzekajNaArchiwum(1001, 1));
    RozmowaZablokuj();
    EXPECT_EQ(TekstPola(czat), u"12:00>do czatu");
    EXPECT_EQ(TekstPola(inny), u"");
    OtwarteOkno = 0;
    OknoRozmowyOtwarte = nullptr;
    RozmowaOdblokuj();
}

// A line that would not fit in page 0 beside its text starts a new page, as a full box
// does: the box shows page 0 whole, and no line it showed is cut from the pages.
struct PrzypadekRozmiaru {
    const char* nazwa;
    std::string strona;  // page 0 before
    std::string tekst;   // the message
    bool nowaStrona;
};

void PrintTo(const PrzypadekRozmiaru& p, std::ostream* os) {
    *os << p.nazwa;
}

class DostarczanieDoOkna : public Dostarczanie, public ::testing::WithParamInterface<PrzypadekRozmiaru> {};

TEST_P(DostarczanieDoOkna, PageZeroKeepsEveryLineTheBoxShowed) {
    Start();
    const PrzypadekRozmiaru& p = GetParam();
    Wiadomosc(1001, "pierwsza");
    ASSERT_TRUE(CzekajNaArchiwum(1001, 1));
    HWND okno = NoweOknoRozmowy();
    ASSERT_NE(okno, nullptr);
    RozmowaZablokuj();
    KopiujTekst(KontaktZnajdzUin(1001)->BuforRozmowy[0], ROZMIAR_STRONY_ROZMOWY, p.strona.c_str());
    OtwarteOkno = 1001;
    OknoRozmowyOtwarte = okno;
    RozmowaOdblokuj();

    Wiadomosc(1001, p.tekst);
    ASSERT_TRUE(CzekajNaArchiwum(1001, 2));
    std::string linia = "12:00>" + p.tekst.substr(0, 394);
    std::string strona0 = p.nowaStrona ? linia : p.strona + "\r\n" + linia;
    EXPECT_EQ(Strona(1001, 0), strona0);
    EXPECT_EQ(Strona(1001, 1), p.nowaStrona ? p.strona : "");
    RozmowaZablokuj();
    WCHAR* szeroki = ZamienZANSI(strona0.c_str());
    EXPECT_EQ(TekstPola(okno), std::u16string(szeroki));
    LocalFree(szeroki);
    OknoRozmowyOtwarte = nullptr;
    OtwarteOkno = 0;
    RozmowaOdblokuj();
}

std::string Linie(int ile, size_t szerokosc) {
    std::string tekst;
    for (int i = 0; i < ile; ++i) tekst += (i ? "\r\n" : "") + std::string("12:00>") + std::string(szerokosc - 6, 'x');
    return tekst;
}

INSTANTIATE_TEST_SUITE_P(
    Rozmiary, DostarczanieDoOkna,
    ::testing::Values(PrzypadekRozmiaru{"AShortLineIsJoined", "12:00>a", "b", false},
                      PrzypadekRozmiaru{"JoinedUpTo390Bytes", Linie(1, 194), std::string(190, 'y'), false},
                      PrzypadekRozmiaru{"OneByteMoreMoves", Linie(1, 194), std::string(191, 'y'), true},
                      PrzypadekRozmiaru{"ALongLineIntoNineLinesOf36Moves", Linie(9, 36),
                                        std::string(190, 'z') + "KONIEC", true},
                      PrzypadekRozmiaru{"ALineLargerThanTheScreenStandsWholeOnItsPage", "12:00>a",
                                        std::string(400, 'c'), true}),
    [](const auto& info) { return std::string(info.param.nazwa); });

// The sender's number never passes for a marker of the open window: 0 is no account and
// is dropped; 0xFFFFFFFF, which reads as the marker -1 of another dialog, is delivered to
// its pages with the envelope.
struct PrzypadekNadawcy {
    const char* nazwa;
    uint32_t nadawca;
    int32_t otwarteOkno;  // 0: no dialog, -1: another dialog
    bool dostarczona;
};

void PrintTo(const PrzypadekNadawcy& p, std::ostream* os) {
    *os << p.nazwa;
}

class NumerNadawcy : public Dostarczanie, public ::testing::WithParamInterface<PrzypadekNadawcy> {};

TEST_P(NumerNadawcy, IsNeverTakenForTheOpenWindow) {
    Start();
    const PrzypadekNadawcy& p = GetParam();
    HWND okno = NoweOknoRozmowy();
    ASSERT_NE(okno, nullptr);
    RozmowaZablokuj();
    SetDlgItemTextW(okno, KONTROLKA_ROZMOWY, u"inna rozmowa");
    OtwarteOkno = p.otwarteOkno;
    RozmowaOdblokuj();

    Wiadomosc(p.nadawca, "hej");
    Wiadomosc(1001, "po niej");
    ASSERT_TRUE(CzekajNaArchiwum(1001, 1));
    uint32_t numer = p.nadawca;
    if (p.dostarczona) {
        ASSERT_TRUE(CzekajNaArchiwum(numer, 1));
        EXPECT_EQ(Archiwum(numer), "12:00>hej\r\n");
        EXPECT_EQ(Strona(numer, 0), "12:00>hej");
        EXPECT_TRUE(PollUntil([&] { return Koperta(numer) == 1; }));
    } else {
        EXPECT_TRUE(WaitForLog("GGPokazWiadomosc(): Odrzucono wiadomość od numeru 0", 0));
        ListaZablokuj();
        EXPECT_EQ(KontaktZnajdzUin(numer), nullptr);
        ListaOdblokuj();
        EXPECT_FALSE(std::filesystem::exists(DataFolderPath() + "/Archiwum/0"));
    }
    RozmowaZablokuj();
    EXPECT_EQ(TekstPola(okno), u"inna rozmowa");
    OtwarteOkno = 0;
    RozmowaOdblokuj();
}

INSTANTIATE_TEST_SUITE_P(Numery, NumerNadawcy,
                         ::testing::Values(PrzypadekNadawcy{"ZeroIsDropped", 0, 0, false},
                                           PrzypadekNadawcy{"ZeroIsDroppedWhileADialogIsOpen", 0, -1, false},
                                           PrzypadekNadawcy{"AllOnesWhileAnotherDialogIsOpen", 0xFFFFFFFF, -1, true},
                                           PrzypadekNadawcy{"AllOnesWithNoDialog", 0xFFFFFFFF, 0, true}),
                         [](const auto& info) { return std::string(info.param.nazwa); });

// The disk is full: no log line, archive line or contacts file can be written. A flood of
// strangers still reaches the pages while nobody answers a box, and each failing file is
// shown once, by the user-interface thread, not by the receive thread.
TEST_F(Dostarczanie, OnAFullDiskMessagesKeepArrivingAndEachFailureIsShownOnce) {
    Start();
    const std::string kontakty = DataFolderPath() + "/kontakty.txt";
    ASSERT_TRUE(std::filesystem::remove(kontakty));
    ASSERT_TRUE(std::filesystem::create_directory(kontakty));  // no save can replace it
    for (int n = 1; n <= 5000; ++n) platform::testing::FailNth(platform::testing::Fault::ShortWrite, n);
    constexpr uint32_t kPierwszy = 5000, kIlosc = 20;
    for (uint32_t i = 0; i < kIlosc; ++i) Wiadomosc(kPierwszy + i, "zalew");
    EXPECT_TRUE(PollUntil([&] { return Strona(kPierwszy + kIlosc - 1, 0) == "12:00>zalew"; }))
        << "receiving waits for a box";
    for (uint32_t i = 0; i < kIlosc; ++i) EXPECT_EQ(Strona(kPierwszy + i, 0), "12:00>zalew") << i;

    std::vector<std::u16string> teksty;
    while (auto okno = WaitForBox(500)) {
        teksty.push_back(okno->text);
        Answer(u"OK");
        ASSERT_LE(teksty.size(), 4u);
    }
    std::sort(teksty.begin(), teksty.end());
    EXPECT_EQ(teksty, (std::vector<std::u16string>{u"Błąd otwarcia pliku kontaktów",
                                                   u"ZapiszLog(): Błąd zapisu logu do pliku"}));
    platform::testing::ResetFaults();
}

}  // namespace
