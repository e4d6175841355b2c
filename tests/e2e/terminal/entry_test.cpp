// RunWithTerminal: a program of the test's own (entry_program.h) runs through the real
// display thread and window system with the terminal front end, in a tmux pane.
#include <gtest/gtest.h>

#include <signal.h>

#include "entry_program.h"
#include "harness.h"

namespace {

using harness::Dump;
using harness::Joined;
using harness::Tmux;
using harness::Utf8;

std::vector<std::string> EntryCommand(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {harness::SelfPath(), entry_program::kFlag};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

TEST(TerminalEntry, WithoutATerminalWinMainNeverRuns) {
    harness::TempFolder folder;
    const std::string report = folder.File("report");
    harness::RunResult r = harness::Run(EntryCommand({"--report", report}), "/dev/null", {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("Mobiczat: potrzebny jest terminal", 0), 0u) << r.err;
    EXPECT_EQ(harness::ReadFile(report), "");
}

// The ways a run ends: the exit command, and the signals that stand for it. Each time
// WinMain returns (and could write its last log line), its exit code is the process's,
// and the terminal is as it was.
TEST(TerminalEntry, ExitCommandAndCloseSignalsEndWinMainAndRestoreTheTerminal) {
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it";
    enum class End { ExitCommand, Term, Hup, TermDuringMessageBox };
    struct Case {
        const char* name;
        End end;
    } cases[] = {
        {"Wyjście", End::ExitCommand},
        {"SIGTERM", End::Term},
        {"SIGHUP", End::Hup},
        {"SIGTERM while a message box is open", End::TermDuringMessageBox},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tmux tmux;
        harness::TempFolder folder;
        const std::string report = folder.File("report"), pid = folder.File("pid");
        harness::ShellAround shell(folder);
        ASSERT_TRUE(
            tmux.Start(80, 24, {"LC_ALL=C.UTF-8"}, shell.Command(EntryCommand({"--report", report, "--pid", pid}))));
        std::vector<std::string> screen;
        ASSERT_TRUE(tmux.WaitForText(Utf8(u8"Zażółć gęślą jaźń"), &screen)) << Dump(screen);
        EXPECT_NE(Joined(screen).find("Komunikat"), std::string::npos) << Dump(screen);
        EXPECT_EQ(tmux.Format("#{alternate_on}"), "1");
        ASSERT_TRUE(harness::WaitUntil([&] { return !harness::ReadFile(pid).empty(); }));
        const pid_t program = std::stoi(harness::ReadFile(pid));

        if (c.end == End::TermDuringMessageBox) {
            kill(program, SIGTERM);
        } else {
            // The message box's soft key, then the main window with both soft-key labels.
            tmux.Keys({"F1"});
            ASSERT_TRUE(tmux.WaitForScreen(
                [](const std::vector<std::string>& s) {
                    return s.size() > 21 && s[21].find("Kontakty") != std::string::npos &&
                           s[21].find("Menu") != std::string::npos && Joined(s).find("Komunikat") == std::string::npos;
                },
                &screen))
                << Dump(screen);
            if (c.end == End::ExitCommand) {
                tmux.Keys({"F2"});
                ASSERT_TRUE(tmux.WaitForText(Utf8(u8"Wyjście"), &screen)) << Dump(screen);
                // The last item, reached from the first.
                tmux.Keys({"Up"});
                tmux.Keys({"Enter"});
            } else {
                kill(program, c.end == End::Term ? SIGTERM : SIGHUP);
            }
        }
        ASSERT_TRUE(tmux.WaitForText("rc=0", &screen)) << Dump(screen);
        EXPECT_EQ(harness::ReadLines(report), (std::vector<std::string>{"start", "koniec 0"}));
        ASSERT_TRUE(harness::WaitUntil([&] { return !harness::ReadFile(shell.after).empty(); }));
        EXPECT_EQ(harness::ReadFile(shell.after), harness::ReadFile(shell.before));
        EXPECT_EQ(tmux.Format("#{alternate_on}"), "0");
        EXPECT_EQ(tmux.Format("#{cursor_flag}"), "1");
    }
}

}  // namespace
