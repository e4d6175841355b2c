// Two copies on one data folder, each in a tmux window of its own: the second one brings the
// first forward (tmux shows the first copy's window again), says on standard error that
// Mobiczat already runs with that data folder, and ends with status 0.
#include <gtest/gtest.h>

#ifdef MOBICZAT_BIN

#include "harness.h"

namespace {

using harness::Dump;
using harness::Joined;
using harness::Tmux;
using harness::Utf8;

TEST(TerminalSecondCopy, BringsTheFirstForwardAndSaysWhyItEnds) {
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it";
    harness::TempFolder data, folder;
    harness::ShellAround shell{folder};
    Tmux tmux;
    const std::vector<std::string> env = {"LC_ALL=C.UTF-8", "XDG_DATA_HOME=" + data.Path()};
    ASSERT_TRUE(tmux.Start(160, 24, env, {MOBICZAT_BIN}));  // wide enough for the line unwrapped
    std::vector<std::string> screen;
    ASSERT_TRUE(tmux.WaitForText("O programie", &screen)) << Dump(screen);
    const std::string first = tmux.Format("#{window_id}");

    ASSERT_TRUE(tmux.NewWindow(env, shell.Command({MOBICZAT_BIN})));
    // By its index: the second copy may have brought the first window back already.
    const std::string second = tmux.Format("#{window_id}", "demo:1");
    ASSERT_NE(first, second);
    const std::string said = Utf8(u8"Mobiczat już działa z tym folderem danych (") + data.Path() + "/Mobiczat).";
    ASSERT_TRUE(harness::WaitUntil([&] {
        screen = tmux.Screen(second);
        return Joined(screen).find(said) != std::string::npos && Joined(screen).find("rc=0") != std::string::npos;
    })) << Dump(screen);
    EXPECT_TRUE(harness::WaitUntil([&] { return tmux.Format("#{window_id}") == first; }))
        << tmux.Format("#{window_id}");
    // One line, and the first copy goes on.
    size_t lines = 0;
    for (const std::string& row : screen) lines += row.find("Mobiczat") != std::string::npos;
    EXPECT_EQ(lines, 1u) << Dump(screen);
    EXPECT_NE(Joined(tmux.Screen(first)).find("O programie"), std::string::npos);
}

}  // namespace

#endif
