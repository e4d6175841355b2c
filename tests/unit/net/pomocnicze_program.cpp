// The network tests' helpers on the program's side: the temporary data folder seen through
// the program's own file helpers, the program that the headless driver runs for them, its
// message boxes, and a recording browser.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/rdzen.h"
#include "platform/headless.h"
#include "platform/testing.h"
#include "pomocnicze.h"
#include "resources/zasoby.h"
#include "support/data_folder.h"
#include "support/wait.h"

namespace testy {

// Puts a test's scenario in place of the program's own main code and watches it from outside. The
// folder comes first, since both the run and the recording browser take their paths from it. The
// scenario waits in a file-level variable because the driver is handed a plain function, which can
// capture nothing, so one scenario is held at a time. While it runs, the test answers its boxes
// and reads its files.
FolderDanych::FolderDanych() {
    sciezka_ = support::NewAppDataFolder();
}

FolderDanych::~FolderDanych() {
    support::RemoveFolder(sciezka_);
}

// The lookup takes no argument, so the answer follows the program's own idea of its folder, not
// sciezka_. The returned buffer is the caller's to free; a null result becomes an empty string.
std::string FolderDanych::KatalogProgramu() const {
    char* katalog = ZnajdzKatalogGlowny();
    std::string wynik = katalog != nullptr ? katalog : "";
    LocalFree(katalog);
    return wynik;
}

bool FolderDanych::CzytajPlik(const std::string& nazwa, std::string* tresc) const {
    std::ifstream plik(KatalogProgramu() + "/" + nazwa, std::ios::binary);
    if (!plik) {
        return false;
    }
    std::stringstream bufor;
    // An empty file sets the stream's fail bit here, yet str() still gives "" and the call returns
    // true.
    bufor << plik.rdbuf();
    *tresc = bufor.str();
    return true;
}

std::string FolderDanych::Log() const {
    std::string tresc;
    CzytajPlik("log.txt", &tresc);
    return tresc;
}

// The scenario of the program started by UruchomScenariusz.
static std::function<int()> Scenariusz;

// The program's entry for the tests: what WinMain sets up first, then the scenario.
static int ProgramTestowy(HINSTANCE instancja, HINSTANCE, LPWSTR, int) {
    Instancja = instancja;
    return Scenariusz();
}

bool UruchomScenariusz(std::function<int()> scenariusz, const FolderDanych& folder) {
    // Stored before Start, because ProgramTestowy reads it once the program runs.
    Scenariusz = std::move(scenariusz);
    platform::headless::Options opcje;
    opcje.appDataFolder = folder.Sciezka();
    return platform::headless::Start(ProgramTestowy, &ZasobyMobiczata, opcje);
}

void OdpowiedzNaKomunikat(const Komunikat& oczekiwany) {
    namespace headless = platform::headless;
    const int limit = 10000;
    std::optional<headless::MessageBoxView> okno;
    ASSERT_TRUE(headless::WaitFor([&] { return (okno = headless::TopMessageBox()).has_value(); }, limit))
        << "no message box; expected: " << std::string(oczekiwany.tekst.begin(), oczekiwany.tekst.end());
    EXPECT_EQ(okno->caption, oczekiwany.tytul);
    EXPECT_EQ(okno->text, oczekiwany.tekst);
    EXPECT_EQ(okno->icon, oczekiwany.ikona);
    ASSERT_TRUE(headless::AnswerMessageBox(u"OK"));
    // Without this wait, a second call could find the same box still on top. Two boxes in a row
    // must therefore differ in text.
    ASSERT_TRUE(headless::WaitFor(
        [&] {
            auto nastepny = headless::TopMessageBox();
            return !nastepny.has_value() || nastepny->text != okno->text;
        },
        limit));
}

PrzegladarkaTestowa::PrzegladarkaTestowa(const FolderDanych& folder) : zapis_(folder.Sciezka() + "/zapis.txt") {
    const std::string skrypt = folder.Sciezka() + "/przegladarka.sh";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it can be run.
    std::ofstream(skrypt) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << zapis_ << "'\n";
    chmod(skrypt.c_str(), 0700);
    setenv("BROWSER", skrypt.c_str(), 1);
}

std::string PrzegladarkaTestowa::CzekajNaZapis(size_t n) const {
    std::string tresc;
    // A timeout is not reported here: the caller gets what was recorded and its comparison fails.
    // Counting line ends keeps a half-written address from counting.
    support::WaitUntil(
        [&] {
            std::ifstream plik(zapis_);
            tresc.assign(std::istreambuf_iterator<char>(plik), std::istreambuf_iterator<char>());
            return static_cast<size_t>(std::count(tresc.begin(), tresc.end(), '\n')) >= n;
        },
        std::chrono::seconds(10));
    return tresc;
}

}  // namespace testy
