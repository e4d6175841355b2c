// The shared set-up of the protocol tests: see client_fixture.h.
#include "support/client_fixture.h"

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

namespace support {

namespace {

// A message number from the WM_APP range, which Windows leaves to applications. Its lParam carries
// a heap-allocated std::function that belongs to the window procedure once the message is posted.
constexpr UINT WM_RUN_CALL = WM_APP + 1;
constexpr int kListId = 2000;

// blokada guards programReady; zmiana is signalled after the flag is set, so the test thread can
// wait for the program thread.
std::mutex blokada;
std::condition_variable zmiana;
bool programReady = false;

// The stand-in main window: the program's soft-key bar (for the "Opis" check mark) and
// the contact view, and a message that runs a call on its thread.
LRESULT WindowProc(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam) {
    switch (wiadomosc) {
        case WM_CREATE: {
            SHMENUBARINFO pasek{36, okno, 0, IDM_GLOWNE, Instancja, 0, 0, nullptr, 0};
            // Returning -1 from WM_CREATE makes CreateWindowExW destroy the window and return
            // null.
            if (!SHCreateMenuBar(&pasek)) return -1;
            MenuGlowne = pasek.hwndMB;
            RECT r;
            GetClientRect(okno, &r);
            // With LVS_OWNERDATA the control keeps no item text of its own and asks for it when it
            // draws. For a child window the HMENU argument is the control id, hence the cast of
            // kListId.
            OknoListy = CreateWindowExW(0, WC_LISTVIEWW, nullptr,
                                        WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDATA | LVS_NOCOLUMNHEADER, 0, 0,
                                        r.right, r.bottom, okno, reinterpret_cast<HMENU>(kListId), Instancja, nullptr);
            return 0;
        }
        case WM_RUN_CALL: {
            // The call runs here, between two other messages, so it never overlaps another handler
            // of this window. The function object is freed straight after it has run.
            auto* zadanie = reinterpret_cast<std::function<void()>*>(lParam);
            (*zadanie)();
            delete zadanie;
            return 0;
        }
        case WM_DESTROY: PostQuitMessage(0); return 0;
        case WM_ODLOZONE_KOMUNIKATY: PokazOdlozoneKomunikaty(); return 0;  // as the program's main window
        default: return DefWindowProcW(okno, wiadomosc, wParam, lParam);
    }
}

// The entry point handed to platform::headless::Start. It creates the window, reports readiness
// and then pumps messages until WM_DESTROY posts the quit message.
int TestProgram(HINSTANCE instancja, HINSTANCE, LPWSTR, int pokaz) {
    Instancja = instancja;
    WNDCLASSW klasa = {};
    klasa.lpfnWndProc = WindowProc;
    klasa.hInstance = instancja;
    klasa.lpszClassName = u"Mobiczat";
    RegisterClassW(&klasa);
    // WM_CREATE is handled before this call returns, so MenuGlowne and OknoListy are already set
    // when OknoGlowne is assigned.
    HWND okno = CreateWindowExW(0, u"Mobiczat", u"Mobiczat", WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instancja, nullptr);
    OknoGlowne = okno;
    ShowWindow(okno, pokaz);
    UpdateWindow(okno);
    KontaktInicjacjaListy();
    {
        // Set only after the window exists and the list is initialised, because the test thread
        // posts to OknoGlowne as soon as it sees the flag. The inner block releases the lock
        // before the waiter is woken.
        std::lock_guard<std::mutex> b(blokada);
        programReady = true;
    }
    zmiana.notify_all();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

// Returns without waiting for the call. The function is copied to the heap because the caller's
// object may be gone before the message is handled; a caller that needs the outcome must pass it
// back itself, as ConnectAsync and OnWindowThread do with a promise.
void RunOnWindowThread(const std::function<void()>& zadanie) {
    PostMessageW(OknoGlowne, WM_RUN_CALL, 0, reinterpret_cast<LPARAM>(new std::function<void()>(zadanie)));
}

// Walks the linked list until KontaktJestRekordem rejects a node, and gives null when the number
// is not there. Callers hold the list lock during the call and for as long as they use the
// returned pointer.
Kontakt* Znajdz(uint32_t numer) {
    for (Kontakt* k = ListaKontaktow.Pierwszy; KontaktJestRekordem(k); k = k->Nastepny) {
        if (k->Uin == numer) return k;
    }
    return nullptr;
}

}  // namespace

// The order matters: data files, clock, servers and settings are all in place before the program
// thread starts. A failed ASSERT only leaves this function, so TearDown has to cope with a
// half-built fixture.
void ClientTest::StartClient(const std::vector<ListedContact>& kontakty, int32_t flagi, const char* opis) {
    folder = support::MakeTempFolder();
    ASSERT_FALSE(folder.empty());
    std::filesystem::create_directories(DataFolderPath());
    // With no contacts given, no contacts file is written at all, rather than an empty one.
    if (!kontakty.empty()) {
        std::vector<support::Contact> lista;
        for (const ListedContact& k : kontakty) lista.push_back({k.name, static_cast<int32_t>(k.number)});
        support::WriteDataFile(folder, "kontakty.txt", support::ContactsFile(lista, "\n"));
    }

    // SYSTEMTIME puts the day of the week third, counted from Sunday as 0, and the day of the
    // month fourth, so 5 and 1 mean Friday the 1st, at 12:00.
    SYSTEMTIME poczatek = {2026, 5, 5, 1, 12, 0, 0, 0};
    platform::testing::UseTestClock(kClockStart, poczatek);

    server = std::make_unique<ggserver::Server>(config);
    server->addAccount({.number = kOwnNumber, .password = kOwnPassword});
    server->start();
    web = std::make_unique<ggserver::WebServer>(ggserver::WebConfig{.port = 0, .recordRequests = true});
    web->start();

    snprintf(UstawieniaSerwerGG, sizeof UstawieniaSerwerGG, "127.0.0.1");
    // The ports are read back only after start(): the web server asks for port 0, which lets the
    // system pick a free one.
    UstawieniaPortGG = server->port();
    snprintf(UstawieniaSerwerWersji, sizeof UstawieniaSerwerWersji, "127.0.0.1");
    UstawieniaPortWersji = web->port();

    MojUin = static_cast<int32_t>(kOwnNumber);
    KopiujTekst(Haslo, ROZMIAR_HASLA, kOwnPassword);
    KopiujTekst(Opis, ROZMIAR_OPISU, opis);
    Flagi = flagi;
    PrzetlumaczKonfiguracje();
    // As after the start-up's own connection attempt.
    OdtwarzajPolaczenie = 1;

    platform::headless::Options opcje;
    opcje.appDataFolder = folder;
    ASSERT_TRUE(platform::headless::Start(TestProgram, &ZasobyMobiczata, opcje));
    {
        std::unique_lock<std::mutex> b(blokada);
        // The predicate also covers a program that became ready before this wait began, when the
        // notification has already passed.
        ASSERT_TRUE(zmiana.wait_for(b, std::chrono::milliseconds(kLimitMs), [] { return programReady; }));
    }
    SetInternet(true);
}

// The connection is ended while the window and server still exist. WM_CLOSE then reaches
// DefWindowProcW, which destroys the window, and WM_DESTROY ends the message loop. The servers
// stop after the program, and the folder goes last. The null checks serve a StartClient that
// stopped early.
void ClientTest::TearDown() {
    GGZakonczPolaczenie();
    if (OknoGlowne != nullptr) {
        PostMessageW(OknoGlowne, WM_CLOSE, 0, 0);
        platform::headless::WaitForExit(kLimitMs);
    }
    platform::headless::Stop();
    if (server) server->stop();
    if (web) web->stop();
    platform::testing::UseRealClock();
    support::RemoveFolder(folder);
}

std::future<bool> ClientTest::ConnectAsync() {
    // std::function needs a copyable callable and std::promise can only be moved, so the lambda
    // holds it through a shared_ptr. This also keeps the promise alive if the test drops the
    // future.
    auto obietnica = std::make_shared<std::promise<bool>>();
    std::future<bool> wynik = obietnica->get_future();
    RunOnWindowThread([obietnica] { obietnica->set_value(GGPolacz(MojUin, Haslo)); });
    return wynik;
}

// Gives 0 when the server saw no login. Otherwise it returns only after polling for a packet of
// type 16 or 18, either of which ends the wait, so tests do not start counting packets halfway
// through the login exchange.
ggserver::ConnectionId ClientTest::LogIn() {
    std::future<bool> wynik = ConnectAsync();
    EXPECT_EQ(wynik.wait_for(std::chrono::milliseconds(kLimitMs)), std::future_status::ready);
    EXPECT_TRUE(wynik.get());
    std::optional<ggserver::ConnectionId> polaczenie = server->waitForLogin(kOwnNumber, 10s);
    EXPECT_TRUE(polaczenie.has_value());
    if (!polaczenie) return 0;
    EXPECT_TRUE(PollUntil([&] { return !PacketsOf(*polaczenie, 16).empty() || !PacketsOf(*polaczenie, 18).empty(); }));
    return *polaczenie;
}

void ClientTest::OnWindowThread(const std::function<void()>& zadanie) {
    auto obietnica = std::make_shared<std::promise<void>>();
    std::future<void> koniec = obietnica->get_future();
    // zadanie is captured by value, so the function object stays valid even if the wait below
    // times out and the caller moves on. Calling this from the window thread itself would stall
    // until the limit, as the message could not be handled.
    RunOnWindowThread([obietnica, zadanie] {
        zadanie();
        obietnica->set_value();
    });
    EXPECT_EQ(koniec.wait_for(std::chrono::milliseconds(kLimitMs)), std::future_status::ready);
}

void ClientTest::SetInternet(bool jest) {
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
    ASSERT_TRUE(PollUntil([&] {
        DWORD status = 0;
        return ConnMgrConnectionStatus(polaczenie, &status) >= 0 && status == CONNMGR_STATUS_CONNECTED;
    }));
    // Reached only once the connection reports CONNMGR_STATUS_CONNECTED; a failed ASSERT above
    // leaves the program with its previous handle.
    UchwytPolaczenia = polaczenie;
}

std::optional<platform::headless::MessageBoxView> ClientTest::WaitForBox(int limitMs) {
    std::optional<platform::headless::MessageBoxView> okno;
    // The predicate stores the box it finds in okno, so the value returned is the one that ended
    // the wait. After a timeout the optional is empty.
    platform::headless::WaitFor([&] { return (okno = platform::headless::TopMessageBox()).has_value(); }, limitMs);
    return okno;
}

void ClientTest::Answer(const std::u16string& przycisk) {
    EXPECT_TRUE(platform::headless::AnswerMessageBox(przycisk, kLimitMs));
}

// Looks once and does not wait, so a box that opens later is not noticed. Call it after something
// that shows the action has finished.
bool ClientTest::NoBoxShown() {
    return !platform::headless::TopMessageBox().has_value();
}

std::u16string ClientTest::Title() {
    return platform::headless::TopWindowTitle();
}

bool ClientTest::DescriptionChecked() {
    // The menu answers with the mark it had; the look puts it back as it was.
    HMENU menu = SHGetSubMenu(MenuGlowne, POPUP_MENU);
    DWORD bylo = CheckMenuItem(menu, ID_OPIS_WLASNY, MF_BYCOMMAND | MF_UNCHECKED);
    // CheckMenuItem returns -1 for an item that does not exist; the test is then marked as failed
    // and the result is false.
    EXPECT_NE(bylo, static_cast<DWORD>(-1)) << "no \"Opis\" item";
    if (bylo == MF_CHECKED) CheckMenuItem(menu, ID_OPIS_WLASNY, MF_BYCOMMAND | MF_CHECKED);
    return bylo == MF_CHECKED;
}

std::string ClientTest::DataFolderPath() const {
    return support::DataFolder(folder);
}

bool ClientTest::ReadAppFile(const std::string& nazwa, std::string* tresc) const {
    return support::ReadDataFile(folder, nazwa, tresc);
}

std::vector<LogFileEntry> ClientTest::LogEntries() const {
    std::vector<LogFileEntry> wpisy;
    std::string tresc;
    // A log that cannot be read counts as empty, which lets WaitForLog start polling before the
    // file exists.
    if (!ReadAppFile("log.txt", &tresc)) return wpisy;
    std::istringstream linie(tresc);
    std::string linia;
    while (std::getline(linie, linia)) {
        // "level,date time:tick: message ( number ) :error", or "( detail number )"
        size_t poczatek = linia.find(": ");
        // Searching from the end keeps a message with parentheses of its own in one piece. The
        // first ": " ends the time stamp, whose inner colons have no space after them.
        size_t nawias = linia.rfind(" ( ");
        size_t koniec = linia.rfind(" ) :");
        if (poczatek == std::string::npos || nawias == std::string::npos || koniec == std::string::npos ||
            nawias < poczatek || koniec < nawias) {
            continue;
        }
        std::string tekst = linia.substr(poczatek + 2, nawias - poczatek - 2);
        std::string wnetrze = linia.substr(nawias + 3, koniec - nawias - 3);
        size_t spacja = wnetrze.rfind(' ');
        // Moves a detail into the text: "Connect ( retry 7 ) :0" first gives "Connect" and "retry
        // 7", then the text "Connect retry" and the number 7. Without a space inside the
        // parentheses the text stays as it is.
        if (spacja != std::string::npos) {
            tekst += " " + wnetrze.substr(0, spacja);
            wnetrze = wnetrze.substr(spacja + 1);
        }
        wpisy.push_back({tekst, static_cast<int32_t>(strtol(wnetrze.c_str(), nullptr, 10))});
    }
    return wpisy;
}

// Reads and parses the whole log again at each poll. An entry written before the call matches too,
// so this does not prove that something was logged anew.
bool ClientTest::WaitForLog(const std::string& tekst, int32_t liczba, int limitMs) const {
    return PollUntil(
        [&] {
            for (const LogFileEntry& w : LogEntries()) {
                if (w.text == tekst && w.number == liczba) return true;
            }
            return false;
        },
        limitMs);
}

int ClientTest::TimesLogged(const std::string& tekst) const {
    int ile = 0;
    // Adds 1 for each equal text, whatever its number. The text includes any detail, so "Connect"
    // does not count "Connect retry".
    for (const LogFileEntry& w : LogEntries()) ile += w.text == tekst;
    return ile;
}

std::vector<int32_t> ClientTest::Numbers() {
    std::vector<int32_t> numery;
    ListaZablokuj();
    for (Kontakt* k = ListaKontaktow.Pierwszy; KontaktJestRekordem(k); k = k->Nastepny) numery.push_back(k->Uin);
    ListaOdblokuj();
    return numery;
}

// Gives -1 for a number that is not on the list. The status is copied out before the lock is
// released.
int ClientTest::StatusOf(int32_t numer) {
    ListaZablokuj();
    Kontakt* k = Znajdz(numer);
    int status = k != nullptr ? k->Status : -1;
    ListaOdblokuj();
    return status;
}

std::string ClientTest::DescriptionOf(int32_t numer) {
    ListaZablokuj();
    Kontakt* k = Znajdz(numer);
    // The std::string copies the text while the lock is held, so the result does not depend on the
    // contact staying in the list.
    std::string opis = k != nullptr ? std::string(k->OpisKontaktu) : std::string("(brak kontaktu)");
    ListaOdblokuj();
    return opis;
}

std::vector<ggserver::Packet> ClientTest::PacketsOf(ggserver::ConnectionId polaczenie, uint32_t typ) {
    std::vector<ggserver::Packet> wynik;
    for (ggserver::Packet& p : server->received(polaczenie)) {
        if (p.type == typ) wynik.push_back(std::move(p));
    }
    return wynik;
}

// n is the total for the connection, not the number of new packets: with 2 already received, pass
// 3 to wait for the next one.
bool ClientTest::WaitForPackets(ggserver::ConnectionId polaczenie, uint32_t typ, size_t n, int limitMs) {
    return server->waitUntil([&] { return PacketsOf(polaczenie, typ).size() >= n; }, std::chrono::milliseconds(limitMs));
}

void ClientTest::AdvanceClock(int sekundy) {
    // The clock moves only when a thread already sleeps on it. Moved earlier, the step would be
    // over before the sleep began, and the thread would go on sleeping.
    EXPECT_TRUE(platform::testing::WaitForSleeper(kLimitMs)) << "no connection thread sleeps on the clock";
    platform::testing::AdvanceClock(static_cast<DWORD>(sekundy) * 1000);
}

bool ClientTest::PollUntil(const std::function<bool()>& warunek, int limitMs) {
    return platform::headless::WaitFor(warunek, limitMs);
}

void ClientTest::NewServerOnTheSamePort() {
    ggserver::Config nowa = config;
    // The port is read before the old server stops, and that server stops before the new one
    // starts, so the port is free to take again. The client's settings stay valid, but the account
    // must be added to the new object.
    nowa.port = server->port();
    server->stop();
    server = std::make_unique<ggserver::Server>(nowa);
    server->addAccount({.number = kOwnNumber, .password = kOwnPassword});
    server->start();
}

// Appends the lowest byte first: 0x01020304 becomes 04 03 02 01. Returning *this lets the calls be
// chained.
Bytes& Bytes::u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

Bytes& Bytes::u8(uint8_t v) {
    b.push_back(v);
    return *this;
}

// Adds only the characters, with no length before them and no terminating zero; add those with u32
// or u8 where the packet needs them.
Bytes& Bytes::text(const std::string& t) {
    b.insert(b.end(), t.begin(), t.end());
    return *this;
}

Bytes& Bytes::zeros(size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
}

uint32_t ReadLe32(const std::vector<uint8_t>& b, size_t i) {
    // The reverse of Bytes::u32. at() throws std::out_of_range when fewer than four bytes remain
    // from i. Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more
    // does not run into the sign bit of an int.
    return static_cast<uint32_t>(b.at(i)) | static_cast<uint32_t>(b.at(i + 1)) << 8 |
           static_cast<uint32_t>(b.at(i + 2)) << 16 | static_cast<uint32_t>(b.at(i + 3)) << 24;
}

}  // namespace support
