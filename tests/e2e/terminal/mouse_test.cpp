// The stylus in the terminal: the real program in a tmux pane beside the real server, and
// clicks of the mouse sent to the pane as a terminal sends them (X10 mouse reports, a press
// and a release each). A double click on a row opens that contact's chat, a click on the
// soft-key label "Wróć" leaves it, a click on "Kontakty" opens its popup and a click on an
// item chooses it.
#include <gtest/gtest.h>

#if defined(MOBICZAT_SERVER_BIN)

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "config/konfiguracja.h"
#include "harness.h"
#include "mobiczat_program.h"
#include "server_program.h"
#include "support/prepared_data.h"

namespace {

using harness::Dump;
using harness::Joined;
using harness::Shows;
using harness::Tmux;
using harness::Utf8;

// The first button pressed and released at the pane's cell (0-based), as hex bytes for
// send-keys -H; twice for a double click.
std::vector<std::string> Click(int col, int row, int times = 1) {
    std::vector<std::string> keys = {"-H"};
    char x[9], y[9];
    std::snprintf(x, sizeof x, "%02x", col + 33);
    std::snprintf(y, sizeof y, "%02x", row + 33);
    for (int i = 0; i < times; i++)
        for (const char* button : {"20", "23"}) keys.insert(keys.end(), {"1b", "5b", "4d", button, x, y});
    return keys;
}

// Where the text starts on the screen (the pane's column and row), or false.
bool Find(const std::vector<std::string>& screen, const std::string& utf8, int* col, int* row) {
    for (size_t r = 0; r < screen.size(); r++) {
        size_t at = screen[r].find(utf8);
        if (at == std::string::npos) continue;
        // Columns count characters: UTF-8 continuation bytes take none.
        int c = 0;
        for (size_t i = 0; i < at; i++)
            if ((static_cast<unsigned char>(screen[r][i]) & 0xC0) != 0x80) c++;
        *col = c;
        *row = int(r);
        return true;
    }
    return false;
}

class TerminalMouse : public testing::Test {
protected:
    void SetUp() override {
        if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it";
    }
    bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& check) {
        return harness::WaitUntil([&] { return check(screen_ = tmux_.Screen()); }, std::chrono::seconds(10));
    }
    // Clicks the first place the text shows (its first character).
    void ClickOn(const std::string& utf8, int times = 1) {
        int col = 0, row = 0;
        ASSERT_TRUE(Find(screen_, utf8, &col, &row)) << utf8 << "\n" << Dump(screen_);
        tmux_.Keys(Click(col, row, times));
    }
    harness::TempFolder folder_, data_;
    Tmux tmux_;
    std::vector<std::string> screen_;
};

TEST_F(TerminalMouse, ClicksOnARowASoftKeyLabelAndAMenuItem) {
    const std::string serverLog = folder_.File("server.log");
    harness::ServerProgram server;
    std::string gg, web;
    ASSERT_TRUE(harness::StartDemoServer(server, folder_, &gg, &web)) << harness::ReadFile(serverLog);
    support::WriteConfiguration(data_.Path(), 1001, FlagaAutopolaczenie, "ala123");
    support::WriteDataFile(data_.Path(), "kontakty.txt", support::ContactsFile({{"Ola", 1002}, {"Echo", 1000}}, "\n"));
    ASSERT_TRUE(tmux_.Start(80, 24, {"LC_ALL=C.UTF-8", "XDG_DATA_HOME=" + data_.Path()},
                            {harness::SelfPath(), mobiczat_program::kFlag, "--gg", gg, "--web", web}));

    // About: a click on its only soft key, "OK".
    ASSERT_TRUE(WaitFor([](const auto& s) { return Shows(s, "O programie") && Shows(s, "OK"); })) << Dump(screen_);
    ClickOn("OK");
    const std::string sun = harness::AvailableGlyph();
    ASSERT_TRUE(WaitFor([&](const auto& s) { return Shows(s, sun + "  Echo") && Shows(s, "Kontakty"); }))
        << Dump(screen_) << harness::ReadFile(serverLog);

    // A double click on Ola's row opens her chat; a click on "Wróć" leaves it.
    ClickOn("Ola", 2);
    ASSERT_TRUE(WaitFor([](const auto& s) { return Shows(s, "Ola (1002)") && Shows(s, Utf8(u8"Wyślij")); }))
        << Dump(screen_);
    ClickOn(Utf8(u8"Wróć"));
    ASSERT_TRUE(WaitFor([](const auto& s) { return Shows(s, "Kontakty") && !Shows(s, "Ola (1002)"); }))
        << Dump(screen_);

    // A click on "Kontakty" opens its popup; a click on "Rozmowa" opens the chat of the
    // contact selected (Ola's row, from the double click).
    ClickOn("Kontakty");
    ASSERT_TRUE(WaitFor([](const auto& s) { return Shows(s, "Rozmowa") && Shows(s, "Archiwum"); })) << Dump(screen_);
    ClickOn("Rozmowa");
    EXPECT_TRUE(WaitFor([](const auto& s) { return Shows(s, "Ola (1002)") && Shows(s, Utf8(u8"Wyślij")); }))
        << Dump(screen_);
}

}  // namespace

#endif
