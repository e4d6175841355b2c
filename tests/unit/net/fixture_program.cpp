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
#include "net_fixture.h"
#include "resources/zasoby.h"
#include "support/data_folder.h"
#include "support/wait.h"

namespace helpers {

// Gives the network tests a temporary application-data folder, a way to run a scenario inside the
// headless program, and replacements for the user and the browser. RunScenario passes the folder's
// path to the driver, which is given TestProgram as the entry that calls the stored scenario.
// AnswerBox and WaitForRecord wait with a limit, since boxes and browser records appear at their
// own pace. An AppDataFolder must outlive its users: its destructor removes the folder, with the
// browser's script and record in it.
AppDataFolder::AppDataFolder() {
    path_ = support::NewAppDataFolder();
}

AppDataFolder::~AppDataFolder() {
    support::RemoveFolder(path_);
}

// Asks the program rather than using path_, so the answer follows the application-data setting in
// force. A null result becomes an empty string.
std::string AppDataFolder::ProgramFolder() const {
    char* katalog = ZnajdzKatalogGlowny();
    std::string wynik = katalog != nullptr ? katalog : "";
    LocalFree(katalog);
    return wynik;
}

// Binary mode keeps the bytes as written. When the file cannot be opened, the result is false and
// tresc is untouched; an empty file gives true and an empty text.
bool AppDataFolder::ReadAppFile(const std::string& nazwa, std::string* tresc) const {
    std::ifstream plik(ProgramFolder() + "/" + nazwa, std::ios::binary);
    if (!plik) {
        return false;
    }
    std::stringstream bufor;
    bufor << plik.rdbuf();
    *tresc = bufor.str();
    return true;
}

// A log that does not exist yet reads as empty text.
std::string AppDataFolder::LogText() const {
    std::string tresc;
    ReadAppFile("log.txt", &tresc);
    return tresc;
}

// The scenario of the program started by RunScenario.
static std::function<int()> scenario;

// The program's entry for the tests: what WinMain sets up first, then the scenario.
static int TestProgram(HINSTANCE instancja, HINSTANCE, LPWSTR, int) {
    Instancja = instancja;
    return scenario();
}

bool RunScenario(std::function<int()> scenariusz, const AppDataFolder& folder) {
    // The entry is a plain function and cannot capture anything, so the scenario travels through
    // this variable, one at a time.
    scenario = std::move(scenariusz);
    platform::headless::Options opcje;
    opcje.appDataFolder = folder.Path();
    return platform::headless::Start(TestProgram, &ZasobyMobiczata, opcje);
}

void AnswerBox(const ExpectedBox& oczekiwany) {
    namespace headless = platform::headless;
    const int limit = 10000;
    std::optional<headless::MessageBoxView> okno;
    // The lambda stores the box it found, so the checks below look at the very box that ended the
    // wait. A failed ASSERT leaves only AnswerBox, and the caller goes on.
    ASSERT_TRUE(headless::WaitFor([&] { return (okno = headless::TopMessageBox()).has_value(); }, limit))
        << "no message box; expected: " << std::string(oczekiwany.text.begin(), oczekiwany.text.end());
    EXPECT_EQ(okno->caption, oczekiwany.caption);
    EXPECT_EQ(okno->text, oczekiwany.text);
    EXPECT_EQ(okno->icon, oczekiwany.icon);
    ASSERT_TRUE(headless::AnswerMessageBox(u"OK"));
    // Waits until the answered box is gone, so that the next call does not meet it again. A
    // following box counts as new only if its text differs.
    ASSERT_TRUE(headless::WaitFor(
        [&] {
            auto nastepny = headless::TopMessageBox();
            return !nastepny.has_value() || nastepny->text != okno->text;
        },
        limit));
}

TestBrowser::TestBrowser(const AppDataFolder& folder) : record_(folder.Path() + "/zapis.txt") {
    const std::string skrypt = folder.Path() + "/przegladarka.sh";
    // Each run appends its first argument as one line, so lines count browser launches. The
    // unnamed stream closes at the end of this statement, leaving the script complete before it
    // can be run.
    std::ofstream(skrypt) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record_ << "'\n";
    chmod(skrypt.c_str(), 0700);
    setenv("BROWSER", skrypt.c_str(), 1);
}

// Reopens the record on each try and counts finished lines. When the time runs out it returns what
// there is, so the caller must check the text.
std::string TestBrowser::WaitForRecord(size_t n) const {
    std::string tresc;
    support::WaitUntil(
        [&] {
            std::ifstream plik(record_);
            tresc.assign(std::istreambuf_iterator<char>(plik), std::istreambuf_iterator<char>());
            return static_cast<size_t>(std::count(tresc.begin(), tresc.end(), '\n')) >= n;
        },
        std::chrono::seconds(10));
    return tresc;
}

}  // namespace helpers
