// The advertisement end to end: it comes as a reply of the version check, and the program
// shows its window, saves its picture and opens its link, or reports what went wrong.
#include <atomic>
#include <thread>

#include "support/wait.h"
#include "version_check_fixture.h"

namespace {

using helpers::ExpectedBox;
using helpers::kLimitMs;
using helpers::kNewerVersionBox;
using helpers::kAfterCheck;
using helpers::SprawdzWersjeTest;

// Runs the whole program against the test server and follows the advertisement as a user would
// meet it. Each test prepares the server's reply, calls Run(), handles boxes and windows in the
// order they appear, and finally waits for kAfterCheck, the exit code expected whether or not the
// picture could be shown. The good cases look at the window and the browser's record; the faulty
// ones share one test body fed from a table and look at the boxes, the log and the "temp" file.
const ExpectedBox BladLadowania = {u"Błąd", u"WczytajReklame(): Błąd ładowania pliku", MB_ICONERROR};
const ExpectedBox BladZapisu = {u"Błąd", u"Błąd zapisu do pliku", MB_ICONERROR};

// The server, the data folder, Run() and Answer() come from the base fixture; this class adds the
// checks on the window, the saved picture and the browser.
class ReklamaTest : public SprawdzWersjeTest {
protected:
    // Waits for the advertisement window and checks what it shows: its title, its keys,
    // and the picture drawn in its top-left corner (176 x 200 pixels: 30 columns, 13 rows).
    static void OczekujOknaReklamy() {
        // Title, key and picture are awaited together, since the window may have its title before
        // the picture is drawn. A timeout does not stop the test, so the checks below still tell
        // which part was wrong.
        EXPECT_TRUE(headless::WaitFor(
            [] {
                return headless::TopWindowTitle() == u"Reklama" && headless::SoftKeyLabel(2) == u"Połącz" &&
                       ObszarObrazkaZapelniony();
            },
            kLimitMs))
            << ScreenUtf8();
        EXPECT_EQ(headless::TopWindowTitle(), u"Reklama");
        EXPECT_EQ(headless::SoftKeyLabel(1), u"Powrót");
        EXPECT_EQ(headless::SoftKeyLabel(2), u"Połącz");
    }
    // Looks at rows 1 to 12 and columns 0 to 28, just inside the picture's edge, and takes the
    // picture as drawn when more than half of those cells are not blank.
    static bool ObszarObrazkaZapelniony() {
        std::u16string ekran = headless::ScreenText();
        int zapelnione = 0;
        for (int wiersz = 1; wiersz <= 12; wiersz++) {
            for (int kolumna = 0; kolumna < 29; kolumna++) {
                // Rows lie 41 characters apart in the text, so row 1 starts at 41 and the last
                // cell read, row 12 and column 28, is at 520. A shorter text leaves the cells
                // beyond its end uncounted.
                size_t i = static_cast<size_t>(wiersz) * 41 + static_cast<size_t>(kolumna);
                if (i < ekran.size() && ekran[i] != u' ') {
                    zapelnione++;
                }
            }
        }
        // 12 * 29 is 348 cells, so at least 175 must be filled.
        return zapelnione > 12 * 29 / 2;
    }
    static std::string ScreenUtf8() {
        std::u16string ekran = headless::ScreenText();
        std::string wynik;
        for (char16_t z : ekran) {
            // Each character outside ASCII becomes one "#", which keeps the columns aligned in the
            // failure message.
            wynik += z < 0x80 ? static_cast<char>(z) : '#';
        }
        return wynik;
    }
    std::string Temp() {
        std::string tresc;
        // The marker tells a file that was never created from an empty one; the table of faults
        // expects both.
        return folder_.ReadAppFile("temp", &tresc) ? tresc : "<brak>";
    }

    // The base class is built first, so folder_ exists by now, and the browser is in place before
    // a test calls Run().
    helpers::TestBrowser browser_{folder_};
};

TEST_F(ReklamaTest, OKADVShowsThePictureAndConnectOpensTheLink) {
    server_.setVersionReply(server_.advertisementReply());
    Run();
    OczekujOknaReklamy();
    const std::vector<uint8_t> obrazek = ggserver::advertisementPicture();
    EXPECT_EQ(Temp(), std::string(obrazek.begin(), obrazek.end()));

    headless::PressSoftKey(2);
    EXPECT_EQ(browser_.WaitForRecord(1), server_.linkUrl() + "\n");
    EXPECT_EQ(headless::TopWindowTitle(), u"Reklama");  // the window stays

    // The program waits in the window until it is closed; only then can the exit code arrive.
    headless::PressSoftKey(1);
    EXPECT_EQ(headless::WaitForExit(kLimitMs), kAfterCheck);
}

TEST_F(ReklamaTest, OLDADVNotifiesThenShowsTheAdvertisement) {
    server_.setVersionReply(server_.advertisementReply(true));
    Run();
    // The box comes before the window and has to be answered first, or the wait for the window
    // would time out.
    Answer(kNewerVersionBox);
    OczekujOknaReklamy();
    headless::PressKey(VK_TBACK);
    EXPECT_EQ(headless::WaitForExit(kLimitMs), kAfterCheck);
}

// With no "@" to split at, the whole description serves as both addresses, so the browser is sent
// to the picture itself.
TEST_F(ReklamaTest, DescriptionWithoutAnAtSignIsPictureAndLink) {
    server_.setVersionReply("*OKADV" + server_.pictureUrl());
    Run();
    OczekujOknaReklamy();
    headless::PressSoftKey(2);
    EXPECT_EQ(browser_.WaitForRecord(1), server_.pictureUrl() + "\n");
    headless::PressSoftKey(1);
    EXPECT_EQ(headless::WaitForExit(kLimitMs), kAfterCheck);
}

// Two logins at once (the menu's during a reconnection's tries) each run the check, on two
// threads: both would fetch the advertisement into the one address and picture and show it
// twice. The second check finds the first under way and goes on at once, before the first is
// even answered; the advertisement is shown once, with its picture, and both callers go on.
TEST_F(ReklamaTest, TwoChecksAtOnceShowTheAdvertisementOnceAndNeitherWaits) {
    helpers::WebPeer wersje(helpers::WebPeer::Mode::Held,
                            "HTTP/1.0 200 OK\r\n\r\n*OKADV" + server_.pictureUrl() + "@" + server_.linkUrl());
    UstawieniaPortWersji = wersje.Port();
    static std::atomic<int> skonczone;
    skonczone = 0;
    ASSERT_TRUE(helpers::RunScenario(
        [] {
            std::thread drugie([] {
                SprawdzWersje(false);
                skonczone++;
            });
            SprawdzWersje();
            skonczone++;
            drugie.join();
            return OtwarteOkno == 0 ? kAfterCheck : -1;
        },
        folder_));
    ASSERT_TRUE(support::WaitUntil([&] { return wersje.Connections() + skonczone >= 2; }));
    EXPECT_EQ(wersje.Connections(), 1);
    EXPECT_EQ(skonczone, 1);

    wersje.Release();
    OczekujOknaReklamy();
    headless::PressSoftKey(2);
    EXPECT_EQ(browser_.WaitForRecord(1), server_.linkUrl() + "\n");
    headless::PressSoftKey(1);
    EXPECT_EQ(headless::WaitForExit(kLimitMs), kAfterCheck) << ScreenUtf8();
    EXPECT_EQ(wersje.Connections(), 1);
}

// How a picture fails to arrive.
enum class ZrodloObrazka { BezDlugosci, DlugiNaglowek, Surowa, Niedostepny, TempFolderem };

struct PrzypadekObrazka {
    const char* nazwa;
    ZrodloObrazka zrodlo;
    const char* surowa;  // the raw picture answer, for ZrodloObrazka::Surowa
    // In the order the program shows them; the test answers them one by one.
    std::vector<ExpectedBox> komunikaty;
    // A piece of text the log must contain, not the whole log.
    const char* log;
    const char* temp;  // what "temp" then holds ("<brak>" when it was never written); null: not read
};

// GoogleTest finds this by its name and prints the case's name in messages instead of the raw
// bytes of the struct.
void PrintTo(const PrzypadekObrazka& p, std::ostream* os) {
    *os << p.nazwa;
}

class PictureFaults : public ReklamaTest, public ::testing::WithParamInterface<PrzypadekObrazka> {};

// Breaks the picture in one way per case, then expects the same ending from all: the listed boxes,
// the usual exit code, the cause in the log and the link still remembered.
TEST_P(PictureFaults, AdvertisementIsNotShownAndTheLoginGoesOn) {
    const PrzypadekObrazka& p = GetParam();
    // Declared outside the switch so that the peer lives through the whole run; inside the case it
    // would be gone before the picture was fetched.
    std::unique_ptr<helpers::WebPeer> peer;
    // The server's real picture address stays in use for the header and folder cases; the other
    // two replace it.
    std::string adres = server_.pictureUrl();
    switch (p.zrodlo) {
        case ZrodloObrazka::BezDlugosci: server_.setPictureHeader(ggserver::PictureHeader::noContentLength); break;
        case ZrodloObrazka::DlugiNaglowek: server_.setPictureHeader(ggserver::PictureHeader::longHeader); break;
        case ZrodloObrazka::Surowa:
            peer = std::make_unique<helpers::WebPeer>(helpers::WebPeer::Mode::Answer, p.surowa);
            adres = "http://127.0.0.1:" + std::to_string(peer->Port()) + "/p.png";
            break;
        case ZrodloObrazka::Niedostepny:
            adres = "http://127.0.0.1:" + std::to_string(helpers::FreePort()) + "/p.png";
            break;
        case ZrodloObrazka::TempFolderem:
            // A folder where the file should be: it cannot be opened for writing.
            std::filesystem::create_directories(folder_.ProgramFolder() + "/temp");
            break;
    }
    server_.setVersionReply("*OKADV" + adres + "@http://link.example/");
    Run();
    for (const ExpectedBox& k : p.komunikaty) {
        Answer(k);
    }
    EXPECT_EQ(headless::WaitForExit(kLimitMs), kAfterCheck);
    // In the folder case "temp" is a directory with no content to compare, so its entry is null.
    if (p.temp != nullptr) {
        EXPECT_EQ(Temp(), p.temp);
    }
    const std::string log = folder_.LogText();
    EXPECT_NE(log.find(p.log), std::string::npos) << log;
    // Whatever the cause, the caller logs the same line with -1, next to the more exact entry
    // checked above.
    EXPECT_NE(log.find("SprawdzWersje(): Błąd zapisu do pliku ( -1 )"), std::string::npos) << log;
    // The part after "@" is kept although the picture failed.
    EXPECT_EQ(std::string(AdresReklamy), "http://link.example/");
}

// The numbers in the log entries follow from the replies: 100 bytes announced and 10 received give
// "( 10 )" and a file of those 10. In the other direction, a length of 5 cuts "hello!!" down to
// "hello", which is saved but cannot be loaded as a picture, hence two boxes.
INSTANTIATE_TEST_SUITE_P(Advertisement, PictureFaults,
                         ::testing::Values(
                             // No length: nothing of the body is stored, and an empty file is no picture.
                             PrzypadekObrazka{"BezContentLength",
                                              ZrodloObrazka::BezDlugosci,
                                              nullptr,
                                              {BladLadowania, BladZapisu},
                                              "WczytajReklame(): Nie można załadować pliku ( 0 )",
                                              ""},
                             PrzypadekObrazka{"NaglowekPonad1000Bajtow",
                                              ZrodloObrazka::DlugiNaglowek,
                                              nullptr,
                                              {BladZapisu},
                                              "WczytajReklame(): Nie znalazł szukanych danych ( 1000 )",
                                              ""},
                             // A body announced longer than it came: only what came is written.
                             PrzypadekObrazka{"NiepelneCialo",
                                              ZrodloObrazka::Surowa,
                                              "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789",
                                              {BladZapisu},
                                              "WczytajReklame(): Błąd zapisu do pliku ( 10 )",
                                              "0123456789"},
                             PrzypadekObrazka{"NieObrazek",
                                              ZrodloObrazka::Surowa,
                                              "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello!!",
                                              {BladLadowania, BladZapisu},
                                              "WczytajReklame(): Nie można załadować pliku ( 0 )",
                                              "hello"},
                             PrzypadekObrazka{"SerwerObrazkaNiedostepny",
                                              ZrodloObrazka::Niedostepny,
                                              nullptr,
                                              {BladZapisu},
                                              "OtworzURL(): Błąd połączenia ( 0 )",
                                              "<brak>"},
                             PrzypadekObrazka{"TempJestFolderem",
                                              ZrodloObrazka::TempFolderem,
                                              nullptr,
                                              {BladZapisu},
                                              "WczytajReklame(): Błąd zapisu do pliku ( 0 )",
                                              nullptr}),
                         [](const ::testing::TestParamInfo<PrzypadekObrazka>& info) {
                             // GoogleTest accepts only ASCII letters, digits and underscores here,
                             // and the names must be unique, so keep to that when adding a case.
                             return std::string(info.param.nazwa);
                         });

}  // namespace
