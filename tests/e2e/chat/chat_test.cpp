// The chat window and the archive browser as a person uses them: the real program with the
// headless front end and the test clock (5 May 2026, 9:05), logged in to our own server on
// loopback as 1001 with the contact Ola (1002); real files in a temporary data folder.
// Pages that a test needs are written into the contact's record as the conversation code
// keeps them; everything else goes through keys, soft keys and menus.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/konfiguracja.h"
#include "contacts/kontakty.h"
#include "conversations/rozmowy.h"
#include "core/ustawienia.h"
#include "gg_server.h"
#include "platform/testing.h"
#include "support/prepared_data.h"
#include "support/utf8.h"
#include "web_server.h"

using namespace platform::headless;
using namespace std::chrono_literals;

namespace {

// Kept equal to the bytes 0xEA 0x03 that the packet code writes and checks by hand (0x03EA =
// 1002), to "Ola (1002)" in the titles and to the archive folder's name. Changing it here alone
// breaks those tests.
constexpr int32_t kOla = 1002;
constexpr int kLimit = support::kTimeoutMs;
// The archive file takes its name from the test clock's 9:05, with the hour unpadded and a dot,
// while the lines inside are stamped "09:05". A different start time in Start() changes both.
const char kArchiveFile[] = "2026-05-05 9.05";

using support::Utf8;

std::string Screen() {
    return Utf8(ScreenText());
}

// The main window: its title is the product's name, or the own status once logged in.
bool MainWindowShown() {
    // The title changes with login, so the soft keys identify the window. The message box and the
    // popup are ruled out as well, which makes this usable as a wait for "nothing is open any
    // more".
    return SoftKeyLabel(1) == u"Kontakty" && SoftKeyLabel(2) == u"Menu" && !TopMessageBox() && PopupItems().empty();
}
bool ChatShown() {
    // The archive windows carry the same title, so the title alone would accept them; the "Wyślij"
    // key tells the chat apart.
    return TopWindowTitle() == u"Ola (1002)" && SoftKeyLabel(2) == u"Wyślij" && !TopMessageBox();
}

// Runs f on the contact's record under the locks that guard it.
template <typename F>
void WithOla(F f) {
    // The conversation lock is taken before the list lock and they are released in reverse. When
    // the contact is missing f is not run at all, so callers set their result to a recognisable
    // default first.
    RozmowaZablokuj();
    ListaZablokuj();
    Kontakt* k = KontaktZnajdzUin(kOla);
    if (k != nullptr) f(k);
    ListaOdblokuj();
    RozmowaOdblokuj();
}

// "(none)" stands for a missing contact as well as for a page without memory, and so differs from
// a page that exists but is empty. The text is copied while the locks are held, so the caller gets
// its own string.
std::string Page(int i) {
    std::string page = "(none)";
    WithOla([&](Kontakt* k) { page = k->BuforRozmowy[i] != nullptr ? k->BuforRozmowy[i] : "(none)"; });
    return page;
}

// Gives Ola five pages with these texts.
void SetPages(const std::vector<std::string>& pages) {
    // The lock covers only the lookup and is released before the assertion: a failed ASSERT
    // returns from this function and would otherwise leave the list locked.
    ListaZablokuj();
    Kontakt* k = KontaktZnajdzUin(kOla);
    ListaOdblokuj();
    ASSERT_NE(k, nullptr);
    // The pages may still be null for a contact without a conversation, so their memory has to
    // exist before the copying below.
    WiadomoscAlokujPamiec(k);
    WithOla([&](Kontakt* r) {
        // The loop has no bound of its own: pass at most five texts, since the index goes straight
        // into the contact's page array.
        for (size_t i = 0; i < pages.size(); i++)
            KopiujTekst(r->BuforRozmowy[i], ROZMIAR_STRONY_ROZMOWY, pages[i].c_str());
    });
}

// "(none)" means that the record holds no text. The tests use it to tell that an opened chat
// window has taken the text over.
std::string Unsent() {
    std::string text = "(none)";
    WithOla([&](Kontakt* k) { text = k->NiewyslanaWiadomosc != nullptr ? k->NiewyslanaWiadomosc : "(none)"; });
    return text;
}

// The converted text is a LocalAlloc block owned by the caller, so it is copied and then freed
// here. A failed conversation yields "", which cannot be told from converting an empty text.
std::string Ansi(const std::u16string& text) {
    char* a = ZamienNaANSI(text.c_str());
    std::string out = a != nullptr ? std::string(a) : "";
    LocalFree(a);
    return out;
}

// The reverse of Ansi(), with the same ownership. Expected texts kept as single bytes pass through
// here before they are compared with a control's UTF-16 text.
std::u16string Wide(const std::string& cp1250) {
    WCHAR* w = ZamienZANSI(cp1250.c_str());
    std::u16string out = w != nullptr ? std::u16string(w) : u"";
    LocalFree(w);
    return out;
}

// Waits until the window has taken every key given so far: typed text reaches the input
// box only once no message box stands over the window.
bool KeysTaken() {
    // The "#" is a probe: keys are handled in order, so once it shows up the earlier ones are
    // done. If a message box stands in the way the probe never arrives, the wait runs out and the
    // result is false. The backspace restores the input, so the check can be used in the middle of
    // a test.
    std::u16string before = ControlText(IDC_WIADOMOSC);
    Type(u"#");
    bool taken = WaitFor([&] { return ControlText(IDC_WIADOMOSC) == before + u"#"; }, kLimit);
    PressKey(VK_BACK);
    return taken && WaitFor([&] { return ControlText(IDC_WIADOMOSC) == before; }, kLimit);
}

// Each test calls Start() itself, because some need a login and some need to be offline. The
// ASSERTs in these helpers end only the helper, not the test that called it, so after a failed
// Start() the test body still runs on and may report further failures.
class Chat : public ::testing::Test {
protected:
    // Starts the program; with logIn, on the automatic connection (the connection dialog
    // connects by itself) until the server has the login.
    void Start(bool logIn) {
        // The third field is the day of the week, 2 for Tuesday, and the fourth is the day of the
        // month. The clock is set before the program starts, so everything it stamps reads 9:05.
        SYSTEMTIME start = {2026, 5, 2, 5, 9, 5, 0, 0};
        platform::testing::UseTestClock(1000 * 1000, start);
        // "true" is the standard command that does nothing and succeeds, so a test that agrees to
        // open an address needs no real browser.
        setenv("BROWSER", "true", 1);
        // Port 0 lets the system pick a free port, so test runs do not collide. The real number is
        // known only after start(), which is why the settings below are filled in after both
        // servers are up.
        server_ = std::make_unique<ggserver::Server>(ggserver::Config{.port = 0, .recordPackets = true});
        server_->addAccount({.number = 1001, .password = "tajne"});
        server_->addAccount({.number = kOla, .password = "ola456", .nickname = "Ola"});
        server_->start();
        web_ = std::make_unique<ggserver::WebServer>(ggserver::WebConfig{.port = 0});
        web_->start();
        snprintf(UstawieniaSerwerGG, sizeof UstawieniaSerwerGG, "127.0.0.1");
        UstawieniaPortGG = server_->port();
        snprintf(UstawieniaSerwerWersji, sizeof UstawieniaSerwerWersji, "127.0.0.1");
        UstawieniaPortWersji = web_->port();

        // The contact list and the configuration have to be on disk before StartProgram(), and the
        // log recording has to be on by then, or the earliest entries would be missed.
        appData_ = support::NewAppData();
        support::WriteDataFile(appData_, "kontakty.txt", support::ContactsFile({{"Ola", kOla}}));
        support::WriteConfiguration(appData_, 1001, logIn ? FlagaAutopolaczenie : 0);
        support::RecordLog();
        ASSERT_TRUE(support::StartProgram(appData_));
        // The program opens with its "O programie" window on top; soft key 1 leaves it, and
        // nothing else can be reached before that.
        ASSERT_TRUE(WaitFor([] { return TopWindowTitle() == u"O programie"; }, kLimit));
        PressSoftKey(1);
        if (logIn) {
            // The wait returns an empty optional when the time runs out. The id it gives is kept
            // in connection_, because later packets are awaited and sent on that connection.
            std::optional<ggserver::ConnectionId> c = server_->waitForLogin(1001, 10s);
            ASSERT_TRUE(c.has_value()) << Screen();
            connection_ = *c;
            // The login alone is not taken as ready: the test goes on only when the program's type
            // 16 packet has arrived too.
            ASSERT_TRUE(server_->waitForPacket(connection_, 16, 10s).has_value());
        }
        ASSERT_TRUE(WaitFor(MainWindowShown, kLimit)) << Screen();
        // The menu commands work on the selected contact. Ola is the only row, so one Down selects
        // her, and the wait makes sure of it before a test opens a window.
        PressKey(VK_DOWN);
        ASSERT_TRUE(WaitFor([] { return WybranyKontakt.load() == kOla; }, kLimit));
    }
    void TearDown() override {
        // Stop() comes first, while the servers, the test clock and the data folder the program
        // works with still exist. The null checks matter because TearDown also runs when Start()
        // failed early.
        Stop();
        if (server_) server_->stop();
        if (web_) web_->stop();
        platform::testing::UseRealClock();
        support::RemoveFolder(appData_);
    }

    void OpenChat() {
        ASSERT_TRUE(ChooseMenu({u"Kontakty", u"Rozmowa"}));
        ASSERT_TRUE(WaitFor(ChatShown, kLimit)) << Screen();
    }
    // The input has to be empty beforehand, since the first wait compares the whole content. The
    // text must not be empty, as soft key 2 would then search the page for addresses. The last
    // wait shows only that the text left the input, not that it reached the server: the test
    // without a connection uses this helper too.
    void SendText(const std::u16string& text) {
        Type(text);
        ASSERT_TRUE(WaitFor([&] { return ControlText(IDC_WIADOMOSC) == text; }, kLimit));
        PressSoftKey(2);
        ASSERT_TRUE(WaitFor([] { return ControlText(IDC_WIADOMOSC).empty(); }, kLimit));
    }
    void BackToMainWindow() {
        PressSoftKey(1);
        ASSERT_TRUE(WaitFor(MainWindowShown, kLimit)) << Screen();
    }
    // A message from Ola as the server hands it on.
    void MessageFromOla(const std::string& text) {
        // The sender comes first, low byte first: 0xEA + 0x03 * 256 = 1002. The last four header
        // bytes are class 8. This header is 16 bytes long, while the one on a message the program
        // sends is 12. The text follows byte for byte, so it must already be in Windows-1250, and
        // ends with a zero byte. Needs Start(true), as connection_ is 0 without a login.
        std::vector<uint8_t> payload = {0xEA, 0x03, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0};
        for (char c : text) payload.push_back(static_cast<uint8_t>(c));
        payload.push_back(0);
        ASSERT_TRUE(server_->sendPacket(connection_, 10, payload));
    }

    std::string ArchiveFolder() const { return support::DataFolder(appData_) + "/Archiwum/1002"; }
    // Reads only the file named after the test clock's start, which is the one the program writes
    // itself. Files prepared under other names are not seen here.
    bool ReadArchive(std::string* content) const {
        return support::ReadDataFile(appData_, std::string("Archiwum/1002/") + kArchiveFile, content);
    }
    // A fresh data folder has no archive for the contact, so the folder is made first; making it
    // again for a second file does no harm.
    void WriteArchiveFile(const std::string& name, const std::string& content) const {
        std::filesystem::create_directories(ArchiveFolder());
        support::WriteDataFile(appData_, "Archiwum/1002/" + name, content);
    }

    std::unique_ptr<ggserver::Server> server_;
    std::unique_ptr<ggserver::WebServer> web_;
    ggserver::ConnectionId connection_ = 0;
    std::string appData_;
};

TEST_F(Chat, SendAt905GoesToTheBoxTheArchivePageZeroAndTheServer) {
    Start(true);
    OpenChat();
    // OtwarteOkno is the contact's number while the chat is open, -1 while an archive window is
    // open and 0 back in the main window. The tests check all three values.
    EXPECT_EQ(OtwarteOkno.load(), kOla);
    SendText(u"cześć");
    ASSERT_TRUE(WaitFor([] { return ControlText(IDC_ROZMOWA) == u"09:05<cześć"; }, kLimit)) << Screen();
    // Pages and archive files hold Windows-1250 bytes, so these narrow literals match only when
    // the tests are compiled with that encoding for them.
    EXPECT_EQ(Page(0), "09:05<cześć");
    std::string archive;
    ASSERT_TRUE(ReadArchive(&archive));
    // Each archived line ends with a line break, while the box and the page put one only between
    // lines: the same message has no "\r\n" after it there.
    EXPECT_EQ(archive, "09:05<cześć\r\n");

    std::optional<ggserver::Packet> sent = server_->waitForPacket(connection_, 11, 10s);
    ASSERT_TRUE(sent.has_value());
    std::vector<uint8_t> text = {'c', 'z', 'e', 0x9C, 0xE6, 0};  // "cześć" in Windows-1250
    // Five letters and the closing zero make 6 bytes, so the payload is 18 long. This is an ASSERT
    // because the ranges below would run past the end of a shorter payload.
    ASSERT_EQ(sent->payload.size(), 12 + text.size());
    EXPECT_EQ(std::vector<uint8_t>(sent->payload.begin(), sent->payload.begin() + 4),
              (std::vector<uint8_t>{0xEA, 0x03, 0, 0}));  // to 1002
    EXPECT_EQ(std::vector<uint8_t>(sent->payload.begin() + 8, sent->payload.begin() + 12),
              (std::vector<uint8_t>{8, 0, 0, 0}));  // class 8
    EXPECT_EQ(std::vector<uint8_t>(sent->payload.begin() + 12, sent->payload.end()), text);

    // Enter sends too, once per stroke: its release does not go on to the address search,
    // though the page now holds an address. On an empty input it asks about the address once.
    Type(u"www.drugi.pl");
    ASSERT_TRUE(WaitFor([] { return ControlText(IDC_WIADOMOSC) == u"www.drugi.pl"; }, kLimit));
    PressKey(VK_RETURN);
    ASSERT_TRUE(WaitFor([] { return ControlText(IDC_ROZMOWA) == u"09:05<cześć\r\n09:05<www.drugi.pl"; }, kLimit))
        << Screen();
    // Proves that no question came up after the Enter: with a message box on top the probe key
    // would not get through.
    EXPECT_TRUE(KeysTaken()) << Screen();
    PressKey(VK_RETURN);
    ASSERT_TRUE(WaitFor([] { return TopMessageBox().has_value(); }, kLimit));
    EXPECT_EQ(TopMessageBox()->text, u"Czy chcesz przejść pod adres http://www.drugi.pl");
    ASSERT_TRUE(AnswerMessageBox(u"Nie"));
    // The page holds a single address, so after "Nie" there must be no second question.
    EXPECT_TRUE(KeysTaken()) << Screen();
    ASSERT_TRUE(ReadArchive(&archive));
    EXPECT_EQ(archive, "09:05<cześć\r\n09:05<www.drugi.pl\r\n");
}

// A message longer than a line holds is sent whole and archived whole; the box and page 0
// show its line cut to what a page holds.
TEST_F(Chat, ALongMessageIsSentAndArchivedWholeAndCutOnThePage) {
    Start(true);
    OpenChat();
    std::u16string typed;
    // Each word takes 7 characters, so the loop stops after 73 words (511) and the rest is cut to
    // 506. The running digit makes neighbouring words differ, so a piece lost or moved in the
    // middle shows up in the comparison.
    for (int i = 0; typed.size() < 506; i++) typed += u"słowo" + std::u16string(1, u'0' + i % 10) + u" ";
    typed.resize(506);
    SendText(typed);
    std::string line = "09:05<" + Ansi(typed);
    // The line is 6 + 506 = 512 characters, and Windows-1250 uses one byte for each, so cutting
    // bytes cuts characters. Of the 400 that remain, 394 are message text.
    ASSERT_TRUE(WaitFor([&] { return ControlText(IDC_ROZMOWA) == Wide(line.substr(0, 400)); }, kLimit))
        << Utf8(ControlText(IDC_ROZMOWA));
    EXPECT_EQ(Page(0), line.substr(0, 400));
    std::string archive;
    ASSERT_TRUE(ReadArchive(&archive));
    EXPECT_EQ(archive, line + "\r\n");
    std::optional<ggserver::Packet> sent = server_->waitForPacket(connection_, 11, 10s);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(std::string(sent->payload.begin() + 12, sent->payload.end()), Ansi(typed) + '\0');
}

TEST_F(Chat, SendWhileNotConnectedClosesTheWindowAndKeepsTheText) {
    Start(false);
    OpenChat();
    SendText(u"czy jesteś?");
    ASSERT_TRUE(WaitFor([] { return TopMessageBox().has_value(); }, kLimit));
    EXPECT_EQ(TopMessageBox()->caption, u"Błąd");
    EXPECT_EQ(TopMessageBox()->text, u"Wiadomość nie została wysłana");
    EXPECT_EQ(TopMessageBox()->icon, static_cast<unsigned>(MB_ICONERROR));
    ASSERT_TRUE(AnswerMessageBox(u"OK"));
    ASSERT_TRUE(WaitFor(MainWindowShown, kLimit));
    EXPECT_TRUE(WaitFor([] { return OtwarteOkno.load() == 0; }, kLimit));
    EXPECT_EQ(Unsent(), "czy jesteś?");
    struct stat st;
    // A non-zero result means that not even the folder was made.
    EXPECT_NE(stat(ArchiveFolder().c_str(), &st), 0) << "nothing is archived";

    OpenChat();
    // The unsent text returns to the input, and the conversation box stays empty: a line that was
    // not sent is not added to the page either.
    EXPECT_EQ(ControlText(IDC_WIADOMOSC), u"czy jesteś?");
    EXPECT_EQ(ControlText(IDC_ROZMOWA), u"");
}

TEST_F(Chat, BackKeepsTheTypedTextForTheNextOpening) {
    Start(false);
    OpenChat();
    Type(u"na później");
    ASSERT_TRUE(WaitFor([] { return ControlText(IDC_WIADOMOSC) == u"na później"; }, kLimit));
    BackToMainWindow();
    EXPECT_EQ(Unsent(), "na później");
    EXPECT_TRUE(WaitFor([] { return OtwarteOkno.load() == 0; }, kLimit));
    OpenChat();
    EXPECT_EQ(ControlText(IDC_WIADOMOSC), u"na później");
    // The open window has taken the text back out of the record, so it is kept in one place at a
    // time.
    EXPECT_EQ(Unsent(), "(none)");
    // Back in the input box is a backspace, not the window's end.
    PressKey(VK_ESCAPE);
    EXPECT_TRUE(WaitFor([] { return ControlText(IDC_WIADOMOSC) == u"na późnie"; }, kLimit))
        << Utf8(ControlText(IDC_WIADOMOSC));
    EXPECT_TRUE(ChatShown());
}

TEST_F(Chat, OpeningClearsTheEnvelope) {
    Start(false);
    // The flag is set behind the list's back, so the list has to be refreshed before its row can
    // show the envelope.
    WithOla([](Kontakt* k) { k->Koperta = 1; });
    ListaOdswierz(IloscKontaktow);
    ASSERT_TRUE(WaitFor([] { return !ListRows().empty() && ListRows()[0].iconId == IDI_KOPERTA; }, kLimit));
    PressKey(VK_RETURN);  // row activation
    ASSERT_TRUE(WaitFor(ChatShown, kLimit));
    EXPECT_TRUE(support::Logged("ObslugaOknaKontaktow(): Otwarcie okna rozmowy"));
    BackToMainWindow();
    EXPECT_TRUE(WaitFor([] { return !ListRows().empty() && ListRows()[0].iconId == IDI_NIEZNANY; }, kLimit));
}

// A window about the contact that cannot be set up (its title's memory runs out) ends at
// once, and its opener reports it; the main window comes back.
struct SetUpCase {
    const char* name;
    bool archive;
    // Text of the second message box, the one the opener shows after the conversion's own.
    const char16_t* box;
};

class ChatSetUpFails : public Chat, public ::testing::WithParamInterface<SetUpCase> {};

TEST_P(ChatSetUpFails, TheOpenerReportsItAndTheMainWindowComesBack) {
    Start(false);
    // Without the folder the command would answer with the "Brak archiwum" box and never get as
    // far as making the window.
    if (GetParam().archive) std::filesystem::create_directories(ArchiveFolder());
    // The popup is open and its item selected before the fault is armed, so the first
    // allocation that fails is the command's own.
    PressSoftKey(1);
    ASSERT_TRUE(WaitFor([] { return !PopupItems().empty(); }, kLimit)) << Screen();
    std::vector<std::u16string> items = PopupItems();
    // If the item is missing, find() returns the end and the index equals the number of items,
    // which the next check catches.
    int item =
        int(std::find(items.begin(), items.end(), GetParam().archive ? u"Archiwum" : u"Rozmowa") - items.begin());
    ASSERT_LT(item, int(items.size()));
    // Every press is waited for, so no press is sent on a stale selection and overshoots the item.
    // A selection that does not move fails the test instead of looping for ever.
    while (PopupSelection() != item) {
        int before = PopupSelection();
        PressKey(VK_DOWN);
        ASSERT_TRUE(WaitFor([&] { return PopupSelection() != before; }, kLimit)) << Screen();
    }
    platform::testing::FailNth(platform::testing::Fault::Alloc, 1);
    PressKey(VK_RETURN);
    // The conversion reports its own failure first, then the opener reports the window's.
    for (const char16_t* box : {u"Błąd alokacji pamięci", GetParam().box}) {
        ASSERT_TRUE(WaitFor([&] { return TopMessageBox().has_value() && TopMessageBox()->text == box; }, kLimit))
            << Screen();
        EXPECT_EQ(TopMessageBox()->caption, u"Błąd");
        ASSERT_TRUE(AnswerMessageBox(u"OK"));
    }
    ASSERT_TRUE(WaitFor(MainWindowShown, kLimit)) << Screen();
    // The number has to go back to 0 even though the window never came up; otherwise the contact
    // would still count as having an open window.
    EXPECT_TRUE(WaitFor([] { return OtwarteOkno.load() == 0; }, kLimit));
}

// The texts are compared whole, so they repeat the program's own wording and spelling to the
// letter.
INSTANTIATE_TEST_SUITE_P(Windows, ChatSetUpFails,
                         ::testing::Values(SetUpCase{"Chat", false, u"OknoRozmowy(): Błąd tworzenia dialogu"},
                                           SetUpCase{"ArchiveChoice", true,
                                                     u"ArchwiumSelectDialog(): Błąd tworzenia dialogu"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct VolumeCase {
    const char* name;
    int key;
    // The page expected after each press, starting from page 0, which the window shows on opening.
    std::vector<int> pages;
};

class ChatVolumeKeys : public Chat, public ::testing::WithParamInterface<VolumeCase> {};

// Volume down goes from page 0 round to 4 and then back towards 0; volume up goes 1 to 4 and then
// round to 0. Five presses each way visit every page and cover the wrap.
TEST_P(ChatVolumeKeys, StepThroughTheFivePages) {
    Start(false);
    SetPages({"strona 0", "strona 1", "strona 2", "strona 3", "strona 4"});
    OpenChat();
    EXPECT_EQ(ControlText(IDC_ROZMOWA), u"strona 0");
    for (int page : GetParam().pages) {
        PressKey(GetParam().key);
        std::u16string expected = u"strona " + std::u16string(1, static_cast<char16_t>(u'0' + page));
        ASSERT_TRUE(WaitFor([&] { return ControlText(IDC_ROZMOWA) == expected; }, kLimit))
            << "expected page " << page << ", shown " << Utf8(ControlText(IDC_ROZMOWA));
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, ChatVolumeKeys,
                         ::testing::Values(VolumeCase{"VolumeDown", VK_TVOLUMEDOWN, {4, 3, 2, 1, 0}},
                                           VolumeCase{"VolumeUp", VK_TVOLUMEUP, {1, 2, 3, 4, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Chat, SendingFromPageThreeGoesBackToPageZeroFirst) {
    Start(true);
    SetPages({"09:00>nowsza", "starsza 1", "starsza 2", "starsza 3", "starsza 4"});
    OpenChat();
    // Two steps down from page 0 lead over page 4 to page 3.
    PressKey(VK_TVOLUMEDOWN);
    PressKey(VK_TVOLUMEDOWN);
    ASSERT_TRUE(WaitFor([] { return ControlText(IDC_ROZMOWA) == u"starsza 3"; }, kLimit));
    SendText(u"odpowiedź");
    EXPECT_TRUE(WaitFor([] { return ControlText(IDC_ROZMOWA) == u"09:00>nowsza\r\n09:05<odpowiedź"; }, kLimit))
        << Utf8(ControlText(IDC_ROZMOWA));
    EXPECT_EQ(Page(0), "09:00>nowsza\r\n09:05<odpowiedź");
    // Page 0 had room for the new line, so the older pages stay where they were.
    EXPECT_EQ(Page(1), "starsza 1");
}

struct LinesCase {
    const char* name;
    int linesBefore;  // lines of page 0 before the send
    // Counts the "09:00>" in front as well, so it must be at least 6: the filler's length is width
    // - 6 in an unsigned type, and a smaller width would wrap to a huge number.
    size_t width;     // characters of each of them
    std::u16string sent;
    bool moves;
};

// The pages move when the box would show more than ten lines, or when the line would not
// fit in page 0 beside its text: page 0 never loses a line the box showed.
class ChatPageFull : public Chat, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(ChatPageFull, MovesThePagesAboveTenLinesOrWhenTheLineWouldNotFit) {
    Start(true);
    std::string page0;
    for (int i = 0; i < GetParam().linesBefore; i++)
        page0 += (i ? "\r\n" : "") + std::string("09:00>") + std::string(GetParam().width - 6, 'l');
    SetPages({page0, "poprzednia", "", "", ""});
    OpenChat();
    SendText(GetParam().sent);
    std::string line = "09:05<" + Ansi(GetParam().sent);
    // When the pages move, the new line starts page 0 alone; otherwise it is joined to the old
    // text with a line break.
    std::string expected = GetParam().moves ? line : page0 + "\r\n" + line;
    ASSERT_TRUE(WaitFor([&] { return ControlText(IDC_ROZMOWA) == Wide(expected); }, kLimit))
        << Utf8(ControlText(IDC_ROZMOWA));
    EXPECT_EQ(Page(0), expected);
    // A move shifts each page one place up: the old page 0 becomes page 1 and "poprzednia" goes
    // from page 1 to page 2.
    EXPECT_EQ(Page(1), GetParam().moves ? page0 : "poprzednia");
    EXPECT_EQ(Page(2), GetParam().moves ? "poprzednia" : "");
}

// Nine lines and the new one make ten, which still fit; ten and one make eleven and move. In the
// last case nine lines of 39 take 9 * 39 + 8 * 2 = 367 characters, and a line break with the new
// line's 6 + 33 adds 41. That is 408, more than the 400 a page holds, though the box would show
// only ten lines.
INSTANTIATE_TEST_SUITE_P(Lines, ChatPageFull,
                         ::testing::Values(LinesCase{"TenLinesStay", 9, 7, u"ostatnia", false},
                                           LinesCase{"ElevenLinesMove", 10, 7, u"ostatnia", true},
                                           // Ten lines, 408 characters: the line would not fit.
                                           LinesCase{"ALineOf39IntoNineLinesOf39Moves", 9, 39,
                                                     std::u16string(33, u'ś'), true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct AddressCase {
    const char* name;
    std::string page;
    // In the order in which they are asked. The list has to be complete, since the test also
    // checks that no further question follows.
    std::vector<std::pair<std::u16string, std::u16string>> questions;  // address offered, answer
    const char* opened;                                                // nullptr: none
};

class ChatAddressSearch : public Chat, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(ChatAddressSearch, OffersTheAddressesOfThePage) {
    Start(false);
    SetPages({GetParam().page, "", "", "", ""});
    OpenChat();
    PressSoftKey(2);  // "Wyślij" with nothing typed
    for (const auto& [address, answer] : GetParam().questions) {
        std::u16string question = u"Czy chcesz przejść pod adres " + address;
        ASSERT_TRUE(WaitFor([&] { return TopMessageBox() && TopMessageBox()->text == question; }, kLimit))
            << "no question for " << Utf8(address)
            << "; shown: " << (TopMessageBox() ? Utf8(TopMessageBox()->text) : "");
        EXPECT_EQ(TopMessageBox()->caption, u"Otworzyć adres WWW");
        EXPECT_EQ(TopMessageBox()->icon, static_cast<unsigned>(MB_ICONQUESTION));
        ASSERT_TRUE(AnswerMessageBox(answer));
    }
    // The probe key would be swallowed by one more question, so this also fails when the search
    // offers too much.
    EXPECT_TRUE(KeysTaken()) << "a further question: " << (TopMessageBox() ? Utf8(TopMessageBox()->text) : "");
    EXPECT_TRUE(ChatShown());
    std::vector<std::string> opened;
    {
        // The opened addresses are read from the program's log, where the entry's detail is the
        // address itself.
        for (const support::LogEntry& e : support::LogSnapshot())
            if (e.message == "OknoRozmowyObsluga(): Otwiera adres ") opened.push_back(e.detail);
    }
    if (GetParam().opened == nullptr) {
        EXPECT_TRUE(opened.empty());
    } else {
        // Comparing whole lists also catches an address opened twice or a declined one opened as
        // well.
        EXPECT_EQ(opened, std::vector<std::string>{GetParam().opened});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ChatAddressSearch,
    ::testing::Values(AddressCase{"WwwGetsTheScheme",
                                  "09:00>zajrzyj na www.przyklad.pl",
                                  {{u"http://www.przyklad.pl", u"Tak"}},
                                  "http://www.przyklad.pl"},
                      AddressCase{"HttpEndsAtASpace",
                                  "09:00>http://a.pl/x?y=1 zobacz",
                                  {{u"http://a.pl/x?y=1", u"Tak"}},
                                  "http://a.pl/x?y=1"},
                      AddressCase{"CapitalsAreNotFound", "09:00>WWW.A.PL i HTTP://B.PL", {}, nullptr},
                      AddressCase{"DeclinedThenTheNext",
                                  "09:00>www.pierwszy.pl\r\n09:01>http://drugi.pl",
                                  {{u"http://www.pierwszy.pl", u"Nie"}, {u"http://drugi.pl", u"Tak"}},
                                  "http://drugi.pl"},
                      AddressCase{"NoneOnThePage", "09:00>cześć, co słychać?", {}, nullptr},
                      AddressCase{"WwwEndsAtASpaceBeforeTheLineEnds",
                                  "09:00>zobacz www.a.pl jutro rano\r\n09:01>ok",
                                  {{u"http://www.a.pl", u"Tak"}},
                                  "http://www.a.pl"},
                      AddressCase{"EndsAtATabOrALineFeed",
                                  "09:00>www.a.pl\tx\n09:01>http://b.pl\nc",
                                  {{u"http://www.a.pl", u"Nie"}, {u"http://b.pl", u"Tak"}},
                                  "http://b.pl"},
                      AddressCase{"DeclinedThenTheNextRightAfterIt",
                                  "09:00>www.a.pl www.b.pl",
                                  {{u"http://www.a.pl", u"Nie"}, {u"http://www.b.pl", u"Nie"}},
                                  nullptr},
                      AddressCase{"TooLongIsPassedOverWhole", "www." + std::string(395, 'a'), {}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Chat, IncomingLineWhileTheWindowIsOpenReturnsToPageZero) {
    Start(true);
    SetPages({"09:00<ja", "starsza 1", "starsza 2", "starsza 3", "starsza 4"});
    OpenChat();
    // Moves away from page 0 first, so that the return to it can be seen when the message arrives.
    PressKey(VK_TVOLUMEUP);
    ASSERT_TRUE(WaitFor([] { return ControlText(IDC_ROZMOWA) == u"starsza 1"; }, kLimit));
    MessageFromOla("hej, to ja");
    ASSERT_TRUE(WaitFor([] { return ControlText(IDC_ROZMOWA) == u"09:00<ja\r\n09:05>hej, to ja"; }, kLimit))
        << Utf8(ControlText(IDC_ROZMOWA));
    EXPECT_EQ(Page(0), "09:00<ja\r\n09:05>hej, to ja");
    // Starts at -1 so that a missing contact, for which the lambda does not run, is not mistaken
    // for a cleared envelope.
    int envelope = -1;
    WithOla([&](Kontakt* k) { envelope = k->Koperta; });
    EXPECT_EQ(envelope, 0);
}

TEST_F(Chat, IncomingLineWhileBrowsingTheArchiveSetsTheEnvelope) {
    Start(true);
    WriteArchiveFile("2026-05-04 20.00", "20:00<wczoraj\r\n");
    ASSERT_TRUE(ChooseMenu({u"Kontakty", u"Archiwum"}));
    ASSERT_TRUE(WaitFor([] { return TopWindowTitle() == u"Ola (1002)" && SoftKeyLabel(2) == u"OK"; }, kLimit));
    // -1 is no contact's number, so a message from Ola does not count as shown in an open chat,
    // and the envelope is set.
    EXPECT_EQ(OtwarteOkno.load(), -1);
    PressSoftKey(2);
    ASSERT_TRUE(WaitFor([] { return ControlText(IDC_TRESC_ARCHIWUM) == u"20:00<wczoraj\r\n"; }, kLimit)) << Screen();
    MessageFromOla("jesteś?");
    int envelope = 0;
    // The open archive view gives no sign of the message, so the record itself is polled. Once the
    // flag is set, the checks below can tell that the view was left alone and that the line went
    // to page 0.
    ASSERT_TRUE(WaitFor(
        [&] {
            WithOla([&](Kontakt* k) { envelope = k->Koperta; });
            return envelope == 1;
        },
        kLimit));
    EXPECT_EQ(ControlText(IDC_TRESC_ARCHIWUM), u"20:00<wczoraj\r\n");
    EXPECT_EQ(Page(0), "09:05>jesteś?");
    PressSoftKey(1);
    ASSERT_TRUE(WaitFor(MainWindowShown, kLimit));
    EXPECT_TRUE(WaitFor([] { return OtwarteOkno.load() == 0; }, kLimit));
    EXPECT_TRUE(WaitFor([] { return !ListRows().empty() && ListRows()[0].iconId == IDI_KOPERTA; }, kLimit));
}

// The archive browser on prepared archive folders.
struct BrowserCase {
    const char* name;
    // Must be true for a case with files: writing them creates the folder anyway, and the test
    // would then wait for the wrong outcome.
    bool folder;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    int downs;                                               // Down presses in the list before "OK" (from the first)
    std::u16string label;                                    // shown in the view; empty: no view
    std::string text;                                        // the view's box
    std::u16string box;                                      // the box shown instead of a view
    std::u16string caption;
};

class ArchiveBrowser : public Chat, public ::testing::WithParamInterface<BrowserCase> {};

TEST_P(ArchiveBrowser, ListsTheFilesAndShowsTheChosenOne) {
    const BrowserCase& c = GetParam();
    Start(false);
    if (c.folder) std::filesystem::create_directories(ArchiveFolder());
    for (const auto& [name, content] : c.files) WriteArchiveFile(name, content);
    ASSERT_TRUE(ChooseMenu({u"Kontakty", u"Archiwum"}));
    EXPECT_TRUE(WaitFor([] { return support::Logged("ObslugaGlownegoOkna(): Otwarcie okna archwium"); }, kLimit));
    // Without a folder the box comes straight from the menu command and no list is opened, so the
    // test ends here.
    if (!c.folder) {
        ASSERT_TRUE(WaitFor([] { return TopMessageBox().has_value(); }, kLimit));
        EXPECT_EQ(TopMessageBox()->text, c.box);
        EXPECT_EQ(TopMessageBox()->caption, c.caption);
        ASSERT_TRUE(AnswerMessageBox(u"OK"));
        ASSERT_TRUE(WaitFor(MainWindowShown, kLimit)) << Screen();
        EXPECT_TRUE(WaitFor([] { return OtwarteOkno.load() == 0; }, kLimit));
        return;
    }
    ASSERT_TRUE(WaitFor([] { return TopWindowTitle() == u"Ola (1002)" && SoftKeyLabel(1) == u"Wróć"; }, kLimit));
    EXPECT_TRUE(WaitForText(u"Wybierz rozmowę", kLimit));
    std::vector<std::u16string> names;
    for (const auto& f : c.files) names.push_back(Wide(f.first));
    // The list is compared in order, so a case has to name its files in the order the program
    // shows them, here the oldest first.
    EXPECT_EQ(ListBoxItems(IDC_LISTA_ARCHIWUM), names);
    auto selectedIs = [](int expected) {
        return WaitFor(
            [&] {
                // Starts at a value that no expected index has, so a call that leaves it unset
                // cannot pass.
                int selected = -2;
                ListBoxItems(IDC_LISTA_ARCHIWUM, &selected);
                return selected == expected;
            },
            kLimit);
    };
    // The first file is selected from the start: the list shows which one "OK" opens.
    if (!c.files.empty()) {
        ASSERT_TRUE(selectedIs(0)) << Screen();
    }
    for (int i = 1; i <= c.downs; i++) {
        PressKey(VK_DOWN);
        ASSERT_TRUE(selectedIs(i)) << Screen();
        EXPECT_EQ(SoftKeyLabel(1), u"Wróć");
    }
    PressSoftKey(2);
    // With an empty folder the list still opens, and the box comes only when "OK" is pressed with
    // nothing to choose.
    if (c.label.empty()) {
        ASSERT_TRUE(WaitFor([] { return TopMessageBox().has_value(); }, kLimit)) << Screen();
        EXPECT_EQ(TopMessageBox()->text, c.box);
        EXPECT_EQ(TopMessageBox()->caption, c.caption);
        EXPECT_EQ(TopMessageBox()->icon, static_cast<unsigned>(MB_ICONINFORMATION));
        ASSERT_TRUE(AnswerMessageBox(u"OK"));
    } else {
        ASSERT_TRUE(WaitFor([] { return SoftKeyLabel(1) == u"OK" && TopWindowTitle() == u"Ola (1002)"; }, kLimit));
        ASSERT_TRUE(WaitFor([&] { return ControlText(IDC_NAZWA_PLIKU) == c.label; }, kLimit))
            << Utf8(ControlText(IDC_NAZWA_PLIKU));
        std::u16string shown = ControlText(IDC_TRESC_ARCHIWUM);
        std::u16string expected = Wide(c.text);
        // The sizes are compared first and the texts only as true or false, so a mismatch in the
        // megabyte case prints two numbers and 80 characters instead of both texts.
        EXPECT_EQ(shown.size(), expected.size());
        EXPECT_TRUE(shown == expected) << Utf8(shown.substr(0, 80));
        EXPECT_EQ(OtwarteOkno.load(), -1);
        PressSoftKey(1);
    }
    // Both ways out, the box and the view, lead to the main window and not back to the list.
    ASSERT_TRUE(WaitFor(MainWindowShown, kLimit)) << Screen();
    EXPECT_TRUE(WaitFor([] { return OtwarteOkno.load() == 0; }, kLimit));
}

// GoogleTest finds these by the argument's type, so they stay in the same namespace as the case
// structs. Without them it would print a parameter as raw bytes.
void PrintTo(const BrowserCase& c, std::ostream* os) {
    *os << c.name;
}
void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.name;
}
void PrintTo(const LinesCase& c, std::ostream* os) {
    *os << c.name;
}
void PrintTo(const VolumeCase& c, std::ostream* os) {
    *os << c.name;
}

// Exactly as long as the limit, so everything a case adds after it lies beyond the cut.
const std::string kMegabyte(ROZMIAR_ARCHIWUM_MAX, 'x');

// The first two cases show the same text but differ in caption: "Informacja" when the folder is
// missing, "Błąd" when it is empty. An empty file is no error and opens a view with an empty box.
// In the last case "reszta" is dropped and the label gets a note about the cut.
INSTANTIATE_TEST_SUITE_P(
    Folders, ArchiveBrowser,
    ::testing::Values(
        BrowserCase{"NoFolder", false, {}, 0, u"", "", u"Brak archiwum dla wybranego kontaktu", u"Informacja"},
        BrowserCase{"EmptyFolder", true, {}, 0, u"", "", u"Brak archiwum dla wybranego kontaktu", u"Błąd"},
        BrowserCase{"OneFileWithoutSelection",
                    true,
                    {{"2026-05-04 20.00", "20:00<hej\r\n20:01>cześć\r\n"}},
                    0,
                    u"2026-05-04 20.00",
                    "20:00<hej\r\n20:01>cześć\r\n",
                    u"",
                    u""},
        BrowserCase{"TwoFilesTheFirstAsShown",
                    true,
                    {{"2026-05-03 8.15", "08:15<pierwsza\r\n"}, {"2026-05-04 20.00", "20:00<druga\r\n"}},
                    0,
                    u"2026-05-03 8.15",
                    "08:15<pierwsza\r\n",
                    u"",
                    u""},
        BrowserCase{"TwoFilesTheSecondChosen",
                    true,
                    {{"2026-05-03 8.15", "08:15<pierwsza\r\n"}, {"2026-05-04 20.00", "20:00<druga\r\n"}},
                    1,
                    u"2026-05-04 20.00",
                    "20:00<druga\r\n",
                    u"",
                    u""},
        BrowserCase{"EmptyFile", true, {{"2026-05-04 20.00", ""}}, 0, u"2026-05-04 20.00", "", u"", u""},
        BrowserCase{"OverOneMegabyteIsCut",
                    true,
                    {{"2026-05-04 20.00", kMegabyte + "reszta"}},
                    0,
                    u"2026-05-04 20.00 (tylko 1 MB)",
                    kMegabyte,
                    u"",
                    u""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
