// The real program in a terminal: the mobiczat binary in a tmux pane, on an empty data
// folder of the test's own.
#include <gtest/gtest.h>

#ifdef MOBICZAT_BIN

#include <dlfcn.h>
#include <link.h>

#include <algorithm>

#include "harness.h"
#include "platform/unicode.h"

namespace {

using harness::Dump;
using harness::Joined;
using harness::Tmux;
using harness::Utf8;

constexpr size_t kSoftKeyLine = 21;  // the soft-key row of the framed screen in 80 × 24

bool SoftKeys(const std::vector<std::string>& screen, const std::string& left, const std::string& right) {
    // A screen with too few rows counts as not matching, so a caller that polls simply looks
    // again.
    if (screen.size() <= kSoftKeyLine) return false;
    const std::string& row = screen[kSoftKeyLine];
    size_t l = row.find(left);
    // The right label is searched for only after the end of the left one, which checks their order
    // as well as their presence.
    return l != std::string::npos && row.find(right, l + left.size()) != std::string::npos;
}

// The rows on which the labels stand, in the order given; empty when one is missing.
std::vector<size_t> RowsOf(const std::vector<std::string>& screen, const std::vector<std::string>& labels) {
    std::vector<size_t> rows;
    for (const std::string& label : labels) {
        size_t found = screen.size();
        for (size_t r = 0; r < screen.size(); ++r) {
            if (screen[r].find(label) != std::string::npos) {
                found = r;
                break;
            }
        }
        // One missing label empties the whole result, so callers must compare its size with the
        // number of labels before they index it.
        if (found == screen.size()) return {};
        rows.push_back(found);
    }
    return rows;
}

// Cells of chafa's picture: block elements other than the four shades of the picture's coarse
// stand-in (the frames are line drawing, not blocks); and cells of the stand-in.
int PictureCells(const std::vector<std::string>& screen, bool chafas) {
    int cells = 0;
    for (const std::string& row : screen) {
        for (char32_t ch : platform::DecodeUtf8(row)) {
            bool shade = ch == U'░' || ch == U'▒' || ch == U'▓' || ch == U'█';
            if (chafas ? ch >= U'\u2580' && ch <= U'\u259F' && !shade : shade) ++cells;
        }
    }
    return cells;
}

class TerminalProgram : public testing::Test {
protected:
    void SetUp() override {
        if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it";
    }
    bool Start(int cols = 80, int rows = 24) {
        return tmux_.Start(cols, rows, {"LC_ALL=C.UTF-8", "XDG_DATA_HOME=" + data_.Path()},
                           shell_.Command({MOBICZAT_BIN}));
    }
    // From the About window of the first start to the main window: OK, then going back
    // from the settings dialog, which the missing configuration of the empty data folder
    // opens. The main window shows its soft keys for a moment between the two, so the
    // dialog is waited for, not either screen.
    void ToMainWindow() {
        std::vector<std::string> screen;
        ASSERT_TRUE(tmux_.WaitForText("O programie", &screen)) << Dump(screen);
        tmux_.Keys({"F1"});
        ASSERT_TRUE(tmux_.WaitForScreen(
            [](const std::vector<std::string>& s) { return SoftKeys(s, Utf8(u8"Wróć"), "OK"); }, &screen))
            << Dump(screen);
        tmux_.Keys({"F1"});
        ASSERT_TRUE(tmux_.WaitForScreen(
            [](const std::vector<std::string>& s) { return SoftKeys(s, "Kontakty", "Menu"); }, &screen))
            << Dump(screen);
    }

    harness::TempFolder data_, folder_;
    // Built from folder_, so it must stay declared after it: members are initialised in the order
    // of their declaration.
    harness::ShellAround shell_{folder_};
    Tmux tmux_;
};

TEST_F(TerminalProgram, FirstStartShowsTheAboutWindow) {
    ASSERT_TRUE(Start());
    std::vector<std::string> screen;
    ASSERT_TRUE(tmux_.WaitForText("O programie", &screen)) << Dump(screen);
    ASSERT_TRUE(tmux_.WaitForText("nieznany", &screen)) << Dump(screen);
    const std::string text = Joined(screen);
    for (const char* expected : {"Mobiczat", "ver.", "2.0", "System", "nieznany"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << Dump(screen);
    }
    EXPECT_NE(screen.at(kSoftKeyLine).find("OK"), std::string::npos) << Dump(screen);
    // The picture: chafa's (the library opens while the program starts, and the picture
    // follows as soon as it is there).
    EXPECT_TRUE(tmux_.WaitForScreen([](const std::vector<std::string>& s) { return PictureCells(s, true) > 0; },
                                    &screen))
        << Dump(screen);
    EXPECT_NE(Joined(screen).find("O programie"), std::string::npos) << Dump(screen);
}

// Where chafa is not installed (here it is hidden in a mount namespace of the program's own),
// the program starts as before and the About window keeps the picture's coarse stand-in.
TEST_F(TerminalProgram, WithoutThePictureLibraryTheAboutWindowShowsTheStandIn) {
    void* chafa = dlopen("libchafa.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!chafa) chafa = dlopen("libchafa.so.0", RTLD_NOW);
    ASSERT_NE(chafa, nullptr) << dlerror();
    link_map* map = nullptr;
    ASSERT_EQ(dlinfo(chafa, RTLD_DI_LINKMAP, &map), 0) << dlerror();
    const std::string library = map->l_name;
    if (harness::Run({"unshare", "-m", "true"}, "/dev/null").exitCode != 0)
        GTEST_SKIP() << "no mount namespace of the test's own here";
    ASSERT_TRUE(tmux_.Start(80, 24, {"LC_ALL=C.UTF-8", "XDG_DATA_HOME=" + data_.Path()},
                            shell_.Command({"unshare", "-m", "sh", "-c", "mount --bind /dev/null \"$1\" && exec \"$2\"",
                                            "sh", library, MOBICZAT_BIN})));
    std::vector<std::string> screen;
    ASSERT_TRUE(tmux_.WaitForText("nieznany", &screen)) << Dump(screen);
    ASSERT_TRUE(tmux_.WaitForScreen([](const std::vector<std::string>& s) { return PictureCells(s, false) > 3; },
                                    &screen))
        << Dump(screen);
    EXPECT_EQ(PictureCells(screen, true), 0) << Dump(screen);
    // And it goes on as usual: OK leads to the settings dialog of the first start.
    tmux_.Keys({"F1"});
    EXPECT_TRUE(tmux_.WaitForText("Konfiguracja", &screen)) << Dump(screen);
}

TEST_F(TerminalProgram, MenuOpensFromItsSoftKeyAndExitEndsTheProgram) {
    ASSERT_TRUE(Start());
    ToMainWindow();
    std::vector<std::string> screen;
    tmux_.Keys({"F2"});
    const std::vector<std::string> items = {Utf8(u8"Połącz z Internetem"),
                                            Utf8(u8"Połącz z Gadu-Gadu"),
                                            Utf8(u8"Zmień status"),
                                            "Konfiguracja",
                                            "Statystyki",
                                            "O programie",
                                            Utf8(u8"Wyjście")};
    ASSERT_TRUE(tmux_.WaitForText(Utf8(u8"Wyjście"), &screen)) << Dump(screen);
    std::vector<size_t> rows = RowsOf(screen, items);
    ASSERT_EQ(rows.size(), items.size()) << Dump(screen);
    // Sorted and without equal neighbours together mean strictly increasing, so no two items share
    // a row.
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()) && std::adjacent_find(rows.begin(), rows.end()) == rows.end())
        << Dump(screen);
    // Two separators: after the connection items and after the status sub-popup.
    EXPECT_EQ(rows[2] - rows[1], 2u) << Dump(screen);
    // Neighbouring items would differ by 1; the separator between them takes a row and makes it 2.
    EXPECT_EQ(rows[3] - rows[2], 2u) << Dump(screen);

    // "Zmień status" (two down, past the separator) opens its sub-popup.
    tmux_.Keys({"Down"});
    tmux_.Keys({"Down"});
    tmux_.Keys({"Enter"});
    const std::vector<std::string> statuses = {Utf8(u8"Dostępny"), "Zaraz wracam", "Niewidoczny", "Niedostepny",
                                               "Opis"};
    // Waits for a label that belongs to the sub-popup and not to the menu's own items, so the menu
    // that is already open cannot satisfy it.
    ASSERT_TRUE(tmux_.WaitForText("Zaraz wracam", &screen)) << Dump(screen);
    std::vector<size_t> statusRows = RowsOf(screen, statuses);
    ASSERT_EQ(statusRows.size(), statuses.size()) << Dump(screen);
    EXPECT_TRUE(std::is_sorted(statusRows.begin(), statusRows.end())) << Dump(screen);

    // Back out of both popups, then "Wyjście", the last item.
    tmux_.Keys({"Escape"});
    tmux_.Keys({"Escape"});
    // Waits until the sub-popup has gone before the menu is opened again.
    ASSERT_TRUE(tmux_.WaitForScreen(
        [](const std::vector<std::string>& s) { return Joined(s).find("Zaraz wracam") == std::string::npos; }, &screen))
        << Dump(screen);
    tmux_.Keys({"F2"});
    ASSERT_TRUE(tmux_.WaitForText(Utf8(u8"Wyjście"), &screen)) << Dump(screen);
    // The reopened menu starts at its first item, from which Up wraps round to the last.
    tmux_.Keys({"Up"});
    tmux_.Keys({"Enter"});
    ASSERT_TRUE(tmux_.WaitForText("rc=0", &screen)) << Dump(screen);
    // The wrapper's second record may be written a little after "rc=0" appears, so it is polled
    // until it has content.
    ASSERT_TRUE(harness::WaitUntil([&] { return !harness::ReadFile(shell_.after).empty(); }));
    EXPECT_EQ(harness::ReadFile(shell_.after), harness::ReadFile(shell_.before));
    // tmux reports 0 when the pane is back on its normal screen, so the program must have left the
    // alternate one.
    EXPECT_EQ(tmux_.Format("#{alternate_on}"), "0");
}

TEST_F(TerminalProgram, SmallTerminalShowsTheSizeNotice) {
    ASSERT_TRUE(Start(30, 10));
    std::vector<std::string> screen;
    EXPECT_TRUE(tmux_.WaitForScreen(
        [](const std::vector<std::string>& s) {
            // Compares the whole joined screen for equality, so anything drawn besides the notice
            // fails the test.
            return Joined(s) == Utf8(u8"Powiększ okno terminala do co najmniej 40 × 20 znaków (teraz 30 × 10).");
        },
        &screen))
        << Dump(screen);
    // The program is not restarted: the same process must notice the new size and replace the
    // notice with its window.
    tmux_.Resize(80, 24);
    EXPECT_TRUE(tmux_.WaitForText("O programie", &screen)) << Dump(screen);
}

}  // namespace

#endif  // MOBICZAT_BIN
