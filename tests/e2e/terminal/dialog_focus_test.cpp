// The settings dialog of a first start, in the terminal: the number field opens holding "0"
// with the text selected (shown reversed), so typing a number replaces it instead of being
// put before the 0.
#include <gtest/gtest.h>

#ifdef MOBICZAT_BIN

#include "harness.h"

namespace {

using harness::Dump;
using harness::Tmux;

TEST(TerminalDialogFocus, TypedNumberReplacesTheZeroOfAFirstStart) {
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it";
    harness::TempFolder data;
    Tmux tmux;
    ASSERT_TRUE(tmux.Start(80, 24, {"LC_ALL=C.UTF-8", "XDG_DATA_HOME=" + data.Path()}, {MOBICZAT_BIN}));
    std::vector<std::string> screen;
    ASSERT_TRUE(tmux.WaitForText("O programie", &screen)) << Dump(screen);
    tmux.Keys({"F1"});
    ASSERT_TRUE(tmux.WaitForText("Konfiguracja", &screen)) << Dump(screen);
    // The 0 is selected: it is drawn reversed.
    auto styled = harness::ParseStyled(tmux.ScreenWithStyles());
    bool reversedZero = false;
    for (const auto& row : styled)
        for (const harness::StyledCell& cell : row)
            if (cell.ch == "0" && cell.style.find("reverse") != std::string::npos) reversedZero = true;
    EXPECT_TRUE(reversedZero) << tmux.ScreenWithStyles();
    tmux.Literal("1001");
    auto shows1001 = [](const std::vector<std::string>& s) {
        bool number = false;
        for (const std::string& row : s) {
            if (row.find("10010") != std::string::npos) return false;
            if (row.find("1001") != std::string::npos) number = true;
        }
        return number;
    };
    EXPECT_TRUE(tmux.WaitForScreen(shows1001, &screen)) << Dump(screen);
}

}  // namespace

#endif
