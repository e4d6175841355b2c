// A message box that comes before the main window exists is drawn at once: with log.txt
// unwritable (here a folder of that name), the box of the first log line is on the screen,
// and answering it lets the start go on to the About window.
#include <gtest/gtest.h>

#ifdef MOBICZAT_BIN

#include <sys/stat.h>

#include "harness.h"

namespace {

using harness::Dump;
using harness::Joined;
using harness::Tmux;
using harness::Utf8;

TEST(TerminalEarlyBox, LogFailureBeforeTheMainWindowIsShownAndAnswered) {
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it";
    harness::TempFolder data;
    ASSERT_EQ(mkdir((data.Path() + "/Mobiczat").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((data.Path() + "/Mobiczat/log.txt").c_str(), 0700), 0);
    Tmux tmux;
    ASSERT_TRUE(tmux.Start(80, 24, {"LC_ALL=C.UTF-8", "XDG_DATA_HOME=" + data.Path()}, {MOBICZAT_BIN}));
    std::vector<std::string> screen;
    const std::string failure = Utf8(u8"Błąd zapisu logu");
    ASSERT_TRUE(tmux.WaitForText(failure, &screen)) << Dump(screen);
    // Every entry of the start-up reports the log's failure; each box is answered in turn
    // until the About window shows.
    bool about = false;
    for (int box = 0; box < 40 && !about; box++) {
        ASSERT_TRUE(tmux.WaitForScreen(
            [&](const std::vector<std::string>& s) {
                return Joined(s).find(failure) != std::string::npos ||
                       Joined(s).find("O programie") != std::string::npos;
            },
            &screen))
            << Dump(screen);
        about = Joined(screen).find(failure) == std::string::npos;
        if (!about) {
            std::string before = Joined(screen);
            tmux.Keys({"Enter"});
            tmux.WaitForScreen([&](const std::vector<std::string>& s) { return Joined(s) != before; }, &screen,
                               std::chrono::seconds(2));
        }
    }
    EXPECT_TRUE(about) << Dump(screen);
}

}  // namespace

#endif
