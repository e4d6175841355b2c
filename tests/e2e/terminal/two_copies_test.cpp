// Two copies of the real mobiczat binary in one tmux server, each in a session of its own with
// a data folder of its own: what one copy asks of tmux changes its own session only. The
// first copy runs as tmux runs a program in a popup, with TMUX set and no TMUX_PANE: it has
// no pane to go back from, so Esc and its "Nastąpi powrót" box leave it showing that it runs
// in the background, and the other session keeps its window. The second copy, in a pane of
// its own, goes back to the previous window of its own session, and the first copy's
// session is left as it was.
#include <gtest/gtest.h>

#ifdef MOBICZAT_BIN

#include <string>
#include <vector>

#include "harness.h"
#include "support/data_folder.h"
#include "support/prepared_data.h"

namespace {

using harness::Dump;
using harness::Shows;
using harness::Tmux;
using harness::Utf8;

bool MainWindow(const std::vector<std::string>& s) {
    return Shows(s, "Kontakty") && Shows(s, "Menu") && !Shows(s, Utf8(u8"działa w tle"));
}
bool Background(const std::vector<std::string>& s) {
    return Shows(s, Utf8(u8"działa w tle"));
}

TEST(TerminalTwoCopies, EachCopyGoesBackInItsOwnSessionOnly) {
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it";
    harness::TempFolder first, second;
    support::WriteConfiguration(first.Path(), 1001, 0, "ala123", "");
    support::WriteConfiguration(second.Path(), 1002, 0, "ola456", "");
    Tmux tmux;
    ASSERT_TRUE(tmux.Start(80, 24, {"LC_ALL=C.UTF-8", "XDG_DATA_HOME=" + first.Path()},
                           {"env", "-u", "TMUX_PANE", MOBICZAT_BIN}));
    ASSERT_TRUE(tmux.NewSession("druga", {"LC_ALL=C.UTF-8", "XDG_DATA_HOME=" + second.Path()}, {MOBICZAT_BIN}));
    ASSERT_TRUE(tmux.NewWindow({}, {"sleep", "600"}, "druga"));
    ASSERT_TRUE(tmux.SelectWindow("druga:0"));  // the program's window, the shell's the previous one

    std::vector<std::string> screen;
    for (const std::string target : {"demo", "druga:0"}) {
        ASSERT_TRUE(harness::WaitUntil([&] { return Shows(screen = tmux.Screen(target), "O programie"); }))
            << target << Dump(screen);
        tmux.Keys({"F1"}, target);
        ASSERT_TRUE(harness::WaitUntil([&] { return MainWindow(screen = tmux.Screen(target)); }))
            << target << Dump(screen);
    }
    auto goBack = [&](const std::string& target) {
        tmux.Keys({"Escape"}, target);
        ASSERT_TRUE(harness::WaitUntil([&] { return Shows(screen = tmux.Screen(target), Utf8(u8"Nastąpi powrót")); }))
            << target << Dump(screen);
        tmux.Keys({"Enter"}, target);
    };

    goBack("demo");
    EXPECT_TRUE(harness::WaitUntil([&] { return Background(screen = tmux.Screen("demo")); })) << Dump(screen);
    EXPECT_EQ(tmux.Format("#{window_index}", "druga"), "0");
    EXPECT_TRUE(MainWindow(tmux.Screen("druga:0"))) << Dump(tmux.Screen("druga:0"));

    goBack("druga:0");
    EXPECT_TRUE(harness::WaitUntil([&] { return tmux.Format("#{window_index}", "druga") == "1"; }))
        << tmux.Format("#{window_index}", "druga");
    EXPECT_EQ(tmux.Format("#{window_index}", "demo"), "0");
    EXPECT_TRUE(Background(tmux.Screen("demo"))) << Dump(tmux.Screen("demo"));
}

}  // namespace

#endif
