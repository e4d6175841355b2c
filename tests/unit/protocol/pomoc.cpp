// The shared set-up of the protocol tests: see pomoc.h.
#include "pomoc.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "config/konfiguracja.h"
#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "core/ustawienia.h"
#include "net/siec.h"
#include "platform/connmgr.h"
#include "platform/testing.h"
#include "protocol/protokol.h"
#include "resources/zasoby.h"
#include "support/prepared_data.h"

namespace testy {

namespace {

// Carries a heap-allocated std::function in lParam; the window procedure that receives it runs it
// and then deletes it, so each posted pointer must be used for one message only.
constexpr UINT WM_ZADANIE = WM_APP + 1;
constexpr int kIdListy = 2000;

std::mutex blokada;
std::condition_variable zmiana;
bool programGotowy = false;

// The stand-in main window: the program's soft-key bar (for the "Opis" check mark) and
// the contact view, and a message that runs a call on its thread.
LRESULT ObslugaOkna(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam) {
    switch (wiadomosc) {
        case WM_CREATE: {
            SHMENUBARINFO pasek{36, okno, 0, IDM_GLOWNE, Instancja, 0, 0, nullptr, 0};
            // Returning -1 from WM_CREATE makes CreateWindowExW destroy the window and return
            // null, so without a menu bar there is no main window.
            if (!SHCreateMenuBar(&pasek)) return -1;
            MenuGlowne = pasek.hwndMB;
            RECT r;
            GetClientRect(okno, &r);
            // LVS_OWNERDATA means the control keeps an item count but not the row texts, so the
            // contact data stays with the program.
            OknoListy = CreateWindowExW(0, WC_LISTVIEWW, nullptr,
                                        WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDATA | LVS_NOCOLUMNHEADER, 0, 0,
                                        r.right, r.bottom, okno, reinterpret_cast<HMENU>(kIdListy), Instancja, nullptr);
            return 0;
        }
        case WM_ZADANIE: {
            auto* zadanie = reinterpret_cast<std::function<void()>*>(lParam);
            (*zadanie)();
            delete zadanie;
            return 0;
        }
        // Posting the quit message makes GetMessageW return 0, which ends the loop in
        // ProgramTestowy and lets the program thread finish.
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(okno, wiadomosc, wParam, lParam);
    }
}

int ProgramTestowy(HINSTANCE instancja, HINSTANCE, LPWSTR, int pokaz) {
    // Must be set before the window is created: WM_CREATE is handled inside CreateWindowExW and
    // already uses Instancja for the menu bar and the list.
    Instancja = instancja;
    WNDCLASSW klasa = {};
    klasa.lpfnWndProc = ObslugaOkna;
    klasa.hInstance = instancja;
    klasa.lpszClassName = u"Mobiczat";
    RegisterClassW(&klasa);
    HWND okno = CreateWindowExW(0, u"Mobiczat", u"Mobiczat", WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instancja, nullptr);
    OknoGlowne = okno;
    ShowWindow(okno, pokaz);
    UpdateWindow(okno);
    // Comes after the window's creation, because OknoListy gets its value in WM_CREATE, and before
    // the ready flag, so the test thread goes on only once the list has been set up.
    KontaktInicjacjaListy();
    {
        std::lock_guard<std::mutex> b(blokada);
        // Changed under the same mutex that guards the wait in Uruchom, so the notification cannot
        // fall between that thread's check of the flag and its going to sleep.
        programGotowy = true;
    }
    zmiana.notify_all();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

// Returns as soon as the message is queued, before the task has run. That is why the function is
// copied to the heap: the caller's own object may be gone by then. Whatever the task captures by
// reference must still outlive its run.
void Zadanie(const std::function<void()>& zadanie) {
    PostMessageW(OknoGlowne, WM_ZADANIE, 0, reinterpret_cast<LPARAM>(new std::function<void()>(zadanie)));
}

// Hands out a pointer into the shared list, so the caller must hold the list lock for the call and
// for as long as it uses the result. The walk ends at the first pointer that KontaktJestRekordem
// rejects; an unknown number gives null.
Kontakt* Znajdz(int32_t numer) {
    for (Kontakt* k = ListaKontaktow.Pierwszy; KontaktJestRekordem(k); k = k->Nastepny) {
        if (k->Uin == numer) return k;
    }
    return nullptr;
}

}  // namespace

// Prepares everything the program will find on starting, in this order: data folder, test clock,
// servers, settings. Only then does it start the program thread and wait for its window. An empty
// contact list writes no kontakty.txt at all.
void Srodowisko::Uruchom(const std::vector<Kontakty>& kontakty, int32_t flagi, const char* opis) {
    folder = support::MakeTempFolder();
    ASSERT_FALSE(folder.empty());
    std::filesystem::create_directories(KatalogDanych());
    if (!kontakty.empty()) {
        std::vector<support::Contact> lista;
        for (const Kontakty& k : kontakty) lista.push_back({k.Nazwa, static_cast<int32_t>(k.Numer)});
        support::WriteDataFile(folder, "kontakty.txt", support::ContactsFile(lista, "\n"));
    }

    // The third field of SYSTEMTIME is the day of the week and the fourth the day of the month, so
    // 5 and 1 mean a Friday that is the first of the month; the hour is 12.
    SYSTEMTIME poczatek = {2026, 5, 5, 1, 12, 0, 0, 0};
    platform::testing::UseTestClock(kStartZegara, poczatek);

    serwer = std::make_unique<ggserver::Server>(konfiguracja);
    serwer->addAccount({.number = kMojNumer, .password = kMojeHaslo});
    serwer->start();
    // Port 0 lets the system choose a free port, so the real number can be read from www->port()
    // only after start().
    www = std::make_unique<ggserver::WebServer>(ggserver::WebConfig{.port = 0, .recordRequests = true});
    www->start();

    snprintf(UstawieniaSerwerGG, sizeof UstawieniaSerwerGG, "127.0.0.1");
    UstawieniaPortGG = serwer->port();
    snprintf(UstawieniaSerwerWersji, sizeof UstawieniaSerwerWersji, "127.0.0.1");
    UstawieniaPortWersji = www->port();

    MojUin = static_cast<int32_t>(kMojNumer);
    KopiujTekst(Haslo, ROZMIAR_HASLA, kMojeHaslo);
    KopiujTekst(Opis, ROZMIAR_OPISU, opis);
    Flagi = flagi;
    PrzetlumaczKonfiguracje();
    // As after the start-up's own connection attempt.
    OdtwarzajPolaczenie = 1;

    platform::headless::Options opcje;
    opcje.appDataFolder = folder;
    ASSERT_TRUE(platform::headless::Start(ProgramTestowy, &ZasobyMobiczata, opcje));
    {
        std::unique_lock<std::mutex> b(blokada);
        ASSERT_TRUE(zmiana.wait_for(b, std::chrono::milliseconds(kLimitMs), [] { return programGotowy; }));
    }
    Internet(true);
}

// Closes in the reverse direction: first the program's connection, then its window and thread,
// then the servers it talked to, and the folder last. The null checks matter because a failed
// ASSERT in Uruchom can leave before the window or the servers exist.
void Srodowisko::TearDown() {
    GGZakonczPolaczenie();
    if (OknoGlowne != nullptr) {
        // DefWindowProcW answers WM_CLOSE by destroying the window, which leads through WM_DESTROY
        // to the end of the message loop that WaitForExit waits for.
        PostMessageW(OknoGlowne, WM_CLOSE, 0, 0);
        platform::headless::WaitForExit(kLimitMs);
    }
    platform::headless::Stop();
    if (serwer) serwer->stop();
    if (www) www->stop();
    platform::testing::UseRealClock();
    support::RemoveFolder(folder);
}

std::future<bool> Srodowisko::Polacz() {
    // A std::function must be copyable and a promise is not, hence the shared pointer. It also
    // keeps the promise alive until the window thread has run the task, even if the caller has
    // dropped the future.
    auto obietnica = std::make_shared<std::promise<bool>>();
    std::future<bool> wynik = obietnica->get_future();
    Zadanie([obietnica] { obietnica->set_value(GGPolacz(MojUin, Haslo)); });
    return wynik;
}

ggserver::ConnectionId Srodowisko::Zaloguj() {
    std::future<bool> wynik = Polacz();
    EXPECT_EQ(wynik.wait_for(std::chrono::milliseconds(kLimitMs)), std::future_status::ready);
    EXPECT_TRUE(wynik.get());
    std::optional<ggserver::ConnectionId> polaczenie = serwer->waitForLogin(kMojNumer, 10s);
    EXPECT_TRUE(polaczenie.has_value());
    // Returns 0 when no login reached the server; the failure is already recorded, and going on
    // would dereference an empty optional.
    if (!polaczenie) return 0;
    // A login alone is not the end: a packet of type 16 or 18 must also have arrived, so a test
    // starts with that part of the exchange behind it.
    EXPECT_TRUE(CzekajAz([&] { return !Pakiety(*polaczenie, 16).empty() || !Pakiety(*polaczenie, 18).empty(); }));
    return *polaczenie;
}

// Blocks until the window thread has run the task. Calling it from that thread would only use up
// the time limit, since the message cannot be dispatched while the thread waits here.
void Srodowisko::NaWatkuOkna(const std::function<void()>& zadanie) {
    auto obietnica = std::make_shared<std::promise<void>>();
    std::future<void> koniec = obietnica->get_future();
    Zadanie([obietnica, zadanie] {
        zadanie();
        obietnica->set_value();
    });
    EXPECT_EQ(koniec.wait_for(std::chrono::milliseconds(kLimitMs)), std::future_status::ready);
}

void Srodowisko::Internet(bool jest) {
    if (!jest) {
        platform::testing::ForceRoute(platform::testing::Route::Absent);
        return;
    }
    // A connection that has once been found down stays down: bring up a new one.
    platform::testing::ForceRoute(platform::testing::Route::Present);
    CONNMGR_DESTINATION_INFO cel;
    ASSERT_GE(ConnMgrEnumDestinations(0, &cel), 0);
    CONNMGR_CONNECTIONINFO prosba = {};
    prosba.cbSize = 64;
    prosba.dwParams = CONNMGR_PARAM_GUIDDESTNET;
    prosba.dwPriority = CONNMGR_PRIORITY_USERINTERACTIVE;
    prosba.guidDestNet = cel.guid;
    HANDLE polaczenie = nullptr;
    ASSERT_GE(ConnMgrEstablishConnection(&prosba, &polaczenie), 0);
    // Establishing is asynchronous, so the status is polled until it reads connected;
    // UchwytPolaczenia receives the new handle only after that.
    ASSERT_TRUE(CzekajAz([&] {
        DWORD status = 0;
        return ConnMgrConnectionStatus(polaczenie, &status) >= 0 && status == CONNMGR_STATUS_CONNECTED;
    }));
    UchwytPolaczenia = polaczenie;
}

std::optional<platform::headless::MessageBoxView> Srodowisko::CzekajNaOkno(int limitMs) {
    std::optional<platform::headless::MessageBoxView> okno;
    // Each poll overwrites okno, so after a timeout it holds the last, empty answer and the caller
    // gets nullopt.
    platform::headless::WaitFor([&] { return (okno = platform::headless::TopMessageBox()).has_value(); }, limitMs);
    return okno;
}

void Srodowisko::Odpowiedz(const std::u16string& przycisk) {
    EXPECT_TRUE(platform::headless::AnswerMessageBox(przycisk, kLimitMs));
}

bool Srodowisko::BrakOkna() {
    return !platform::headless::TopMessageBox().has_value();
}

std::u16string Srodowisko::Tytul() {
    return platform::headless::TopWindowTitle();
}

bool Srodowisko::OpisZaznaczony() {
    // The menu answers with the mark it had; the look puts it back as it was.
    HMENU menu = SHGetSubMenu(MenuGlowne, POPUP_MENU);
    // A missing item gives -1, which fails the check below and then counts as not marked, so
    // nothing is put back.
    DWORD bylo = CheckMenuItem(menu, ID_OPIS_WLASNY, MF_BYCOMMAND | MF_UNCHECKED);
    EXPECT_NE(bylo, static_cast<DWORD>(-1)) << "no \"Opis\" item";
    if (bylo == MF_CHECKED) CheckMenuItem(menu, ID_OPIS_WLASNY, MF_BYCOMMAND | MF_CHECKED);
    return bylo == MF_CHECKED;
}

std::string Srodowisko::KatalogDanych() const {
    return support::DataFolder(folder);
}

bool Srodowisko::CzytajPlik(const std::string& nazwa, std::string* tresc) const {
    return support::ReadDataFile(folder, nazwa, tresc);
}

std::vector<WpisLogu> Srodowisko::Log() const {
    std::vector<WpisLogu> wpisy;
    std::string tresc;
    if (!CzytajPlik("log.txt", &tresc)) return wpisy;
    std::istringstream linie(tresc);
    std::string linia;
    // For example, a line with the message part ": wysylanie ( typ 12 ) :0" becomes the text
    // "wysylanie typ" with the number 12, while ": wysylanie ( 12 ) :0" becomes "wysylanie" with
    // 12.
    while (std::getline(linie, linia)) {
        // "level,date time:tick: message ( number ) :error", or "( detail number )"
        size_t poczatek = linia.find(": ");
        size_t nawias = linia.rfind(" ( ");
        size_t koniec = linia.rfind(" ) :");
        if (poczatek == std::string::npos || nawias == std::string::npos || koniec == std::string::npos ||
            nawias < poczatek || koniec < nawias) {
            continue;
        }
        std::string tekst = linia.substr(poczatek + 2, nawias - poczatek - 2);
        std::string wnetrze = linia.substr(nawias + 3, koniec - nawias - 3);
        size_t spacja = wnetrze.rfind(' ');
        if (spacja != std::string::npos) {
            tekst += " " + wnetrze.substr(0, spacja);
            wnetrze = wnetrze.substr(spacja + 1);
        }
        wpisy.push_back({tekst, static_cast<int32_t>(strtol(wnetrze.c_str(), nullptr, 10))});
    }
    return wpisy;
}

// Reads the whole log again at each poll and needs an exact match of text and number. An entry
// written before the call satisfies it too.
bool Srodowisko::CzekajNaLog(const std::string& tekst, int32_t liczba, int limitMs) const {
    return CzekajAz(
        [&] {
            for (const WpisLogu& w : Log()) {
                if (w.Tekst == tekst && w.Liczba == liczba) return true;
            }
            return false;
        },
        limitMs);
}

int Srodowisko::IleRazyWLogu(const std::string& tekst) const {
    int ile = 0;
    for (const WpisLogu& w : Log()) ile += w.Tekst == tekst;
    return ile;
}

std::vector<int32_t> Srodowisko::Numery() {
    std::vector<int32_t> numery;
    ListaZablokuj();
    for (Kontakt* k = ListaKontaktow.Pierwszy; KontaktJestRekordem(k); k = k->Nastepny) numery.push_back(k->Uin);
    ListaOdblokuj();
    return numery;
}

// Gives -1 for a number that is not on the list. The value is copied out before the lock is
// released, because the record may change afterwards.
int Srodowisko::Status(int32_t numer) {
    ListaZablokuj();
    Kontakt* k = Znajdz(numer);
    int status = k != nullptr ? k->Status : -1;
    ListaOdblokuj();
    return status;
}

std::string Srodowisko::OpisKontaktu(int32_t numer) {
    ListaZablokuj();
    Kontakt* k = Znajdz(numer);
    std::string opis = k != nullptr ? std::string(k->OpisKontaktu) : std::string("(brak kontaktu)");
    ListaOdblokuj();
    return opis;
}

std::vector<ggserver::Packet> Srodowisko::Pakiety(ggserver::ConnectionId polaczenie, uint32_t typ) {
    std::vector<ggserver::Packet> wynik;
    for (ggserver::Packet& p : serwer->received(polaczenie)) {
        if (p.type == typ) wynik.push_back(std::move(p));
    }
    return wynik;
}

// The n is a total for the type, not a count of new packets: a test that has already seen two and
// awaits another must pass 3.
bool Srodowisko::CzekajNaPakiety(ggserver::ConnectionId polaczenie, uint32_t typ, size_t n, int limitMs) {
    return serwer->waitUntil([&] { return Pakiety(polaczenie, typ).size() >= n; }, std::chrono::milliseconds(limitMs));
}

void Srodowisko::Przesun(int sekundy) {
    // The clock may move only once a thread is asleep on it; a sleep begun after the step would
    // count from the new time and would not be ended by it.
    EXPECT_TRUE(platform::testing::WaitForSleeper(kLimitMs)) << "no connection thread sleeps on the clock";
    platform::testing::AdvanceClock(static_cast<DWORD>(sekundy) * 1000);
}

bool Srodowisko::CzekajAz(const std::function<bool()>& warunek, int limitMs) {
    return platform::headless::WaitFor(warunek, limitMs);
}

void Srodowisko::NowySerwerNaTymSamymPorcie() {
    ggserver::Config nowa = konfiguracja;
    // The port is read while the old server still runs, and that server is stopped before the new
    // one starts, so the port is free and UstawieniaPortGG stays valid. The account must be added
    // again because the new server begins with its own state.
    nowa.port = serwer->port();
    serwer->stop();
    serwer = std::make_unique<ggserver::Server>(nowa);
    serwer->addAccount({.number = kMojNumer, .password = kMojeHaslo});
    serwer->start();
}

// Lowest byte first: 0x01020304 is appended as 04 03 02 01. Like the other methods here it returns
// the object, so calls can be chained in packet order.
Bajty& Bajty::u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

Bajty& Bajty::u8(uint8_t v) {
    b.push_back(v);
    return *this;
}

// Appends the characters alone, without a length or a closing zero; a packet that needs either
// must add it with u32, u8 or zera.
Bajty& Bajty::tekst(const std::string& t) {
    b.insert(b.end(), t.begin(), t.end());
    return *this;
}

Bajty& Bajty::zera(size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
}

// The reverse of Bajty::u32: bytes 04 03 02 01 give 0x01020304. at() throws if fewer than four
// bytes remain from i, and the casts before shifting keep a top byte of 0x80 or more out of a
// signed int's sign bit.
uint32_t Le32(const std::vector<uint8_t>& b, size_t i) {
    return static_cast<uint32_t>(b.at(i)) | static_cast<uint32_t>(b.at(i + 1)) << 8 |
           static_cast<uint32_t>(b.at(i + 2)) << 16 | static_cast<uint32_t>(b.at(i + 3)) << 24;
}

}  // namespace testy
