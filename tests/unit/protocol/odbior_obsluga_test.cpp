// Delivery of received messages through the real receive path: the project's server sends
// type-10 packets (or routes messages of another account), and the test reads what a user
// would find: the envelope, the sender's pages, the new contact, the archive file byte for
// byte, and the warning the server got back for a message larger than the screen.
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
#include "client_fixture.h"
#include "protocol/protokol.h"
#include "support/log_record.h"
#include "support/raw_user.h"

namespace helpers {
namespace {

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
    std::string Archiwum(int32_t numer) {
        std::string tresc;
        ReadAppFile("Archiwum/" + std::to_string(numer) + "/" + kPlik, &tresc);
        return tresc;
    }
    // Waits until the sender's archive holds n lines ending with CR LF.
    bool CzekajNaArchiwum(int32_t numer, size_t n) {
        return PollUntil([&] {
            std::string t = Archiwum(numer);
            size_t ile = 0;
            for (size_t i = t.find("\r\n"); i != std::string::npos; i = t.find("\r\n", i + 2)) ++ile;
            return ile >= n;
        });
    }
    std::string Strona(int32_t numer, int strona) {
        RozmowaZablokuj();
        Kontakt* k = KontaktZnajdzUin(numer);
        std::string tekst = k != nullptr && k->BuforRozmowy[strona] != nullptr ? k->BuforRozmowy[strona] : "(brak)";
        RozmowaOdblokuj();
        return tekst;
    }
    int32_t Koperta(int32_t numer) {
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
            wynik.push_back({Le32(p.payload, 0), std::string(p.payload.begin() + 12, p.payload.end())});
        }
        return wynik;
    }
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

TEST_F(Dostarczanie, AnUnknownNumberBecomesAContactNamedByIt) {
    Start();
    Wiadomosc(777, "kim jestem?");
    ASSERT_TRUE(CzekajNaArchiwum(777, 1));
    EXPECT_EQ(Archiwum(777), "12:00>kim jestem?\r\n");
    ListaZablokuj();
    Kontakt* k = KontaktZnajdzUin(777);
    ASSERT_NE(k, nullptr);
    EXPECT_STREQ(k->Nazwa, "777");
    EXPECT_EQ(k->Koperta, 1);
    ListaOdblokuj();
    std::string kontakty;
    ASSERT_TRUE(ReadAppFile("kontakty.txt", &kontakty));
    EXPECT_NE(kontakty.find(";;;777;;;777;"), std::string::npos) << kontakty;
    // The server is asked to report the new contact's status.
    EXPECT_TRUE(PollUntil([&] {
        for (const ggserver::Packet& p : PacketsOf(c, 13))
            if (p.payload.size() >= 4 && Le32(p.payload, 0) == 777) return true;
        return false;
    }));
    EXPECT_TRUE(WaitForLog("GGPokazWiadomosc(): Odebranie wiadomości od kontaktu z poza listy", 777));
    EXPECT_TRUE(NoBoxShown());
}

TEST_F(Dostarczanie, AMessageLargerThanTheScreenIsAnsweredOnceAndCutTo394Bytes) {
    Start();
    std::string dziesiecLinii = "1";
    for (int i = 2; i <= 10; ++i) dziesiecLinii += "\n" + std::to_string(i);
    struct Przypadek {
        uint32_t nadawca;
        std::string tekst;
        bool ostrzezenie;
        std::string linia;
    };
    const Przypadek przypadki[] = {
        {1001, std::string(350, 'a'), false, "12:00>" + std::string(350, 'a')},  // 9 display lines
        {1002, std::string(351, 'b'), true, "12:00>" + std::string(351, 'b')},   // 10 display lines
        {1003, std::string(400, 'c'), true, "12:00>" + std::string(394, 'c')},
        {1004, dziesiecLinii, true, "12:00>" + dziesiecLinii},
    };
    for (const Przypadek& p : przypadki) Wiadomosc(p.nadawca, p.tekst);
    for (const Przypadek& p : przypadki) {
        ASSERT_TRUE(CzekajNaArchiwum(p.nadawca, 1)) << p.nadawca;
        EXPECT_EQ(Archiwum(p.nadawca), p.linia + "\r\n") << p.nadawca;
    }
    // The cut message's page takes the line's first 394 bytes.
    EXPECT_EQ(Strona(1003, 0), "12:00>" + std::string(388, 'c'));
    EXPECT_EQ(Strona(1002, 0), przypadki[1].linia);
    ASSERT_TRUE(WaitForPackets(c, 11, 3));
    std::string ostrzezenie = std::string(kOstrzezenie) + '\0';
    EXPECT_EQ(Ostrzezenia(), (std::vector<std::pair<uint32_t, std::string>>{
                                 {1002, ostrzezenie}, {1003, ostrzezenie}, {1004, ostrzezenie}}));
    for (const ggserver::Packet& p : PacketsOf(c, 11)) EXPECT_EQ(Le32(p.payload, 8), 8u);  // class 8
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

TEST_F(Dostarczanie, WithoutTheSoundOptionTheReceiveThreadVibratesForASecond) {
    Start(0);
    Wiadomosc(1001, "raz");
    Wiadomosc(1001, "dwa");
    ASSERT_TRUE(CzekajNaArchiwum(1001, 1));
    ASSERT_TRUE(PollUntil([] { return support::LoggedCount("GGPokazWiadomosc(): Włączenie wibracji") == 1; }));
    // Held in the vibration: the second message waits until the clock moves a second on.
    EXPECT_EQ(support::LoggedCount("GGPokazWiadomosc(): Wyłączenie wibracji"), 0);
    EXPECT_EQ(Archiwum(1001), "12:00>raz\r\n");
    ASSERT_TRUE(PollUntil([] {
        platform::testing::AdvanceClock(100);
        return support::LoggedCount("GGPokazWiadomosc(): Wyłączenie wibracji") >= 2;
    }));
    EXPECT_EQ(Archiwum(1001), "12:00>raz\r\n12:00>dwa\r\n");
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

TEST_F(Dostarczanie, TheSendersOpenChatWindowShowsPageZeroWithTheNewLine) {
    Start();
    Wiadomosc(1001, "a");
    ASSERT_TRUE(CzekajNaArchiwum(1001, 1));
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
    ASSERT_NE(okno, nullptr);
    // The user browses page 3 of Ala's open window.
    RozmowaZablokuj();
    KontaktZnajdzUin(1001)->StronaHistorii = 3;
    SetDlgItemTextW(okno, KONTROLKA_ROZMOWY, u"dawna strona");
    OknoDialogu = okno;
    OtwarteOkno = 1001;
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
    RozmowaOdblokuj();
    EXPECT_EQ(Koperta(1001), 1);  // set by the first message, while the window was closed
}

}  // namespace
}  // namespace helpers
