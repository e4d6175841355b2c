// RunWithTerminal: a program of the test's own (entry_program.h) runs through the real
// display thread and window system with the terminal front end, in a tmux pane.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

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

// The terminal is set up while the program begins: when it cannot be (a TERM without a
// terminfo entry), the program ends as if it had never begun, whatever it had taken by then:
// the reason said, 1, the terminal as it was, and neither the one copy's lock file nor its
// socket left in the data folder (a later copy would otherwise find a copy that is not there).
TEST(TerminalEntry, ATerminalThatCannotBeSetUpEndsTheProgramThatBegan) {
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it";
    struct Case {
        const char* name;
        bool realProgram;
    } cases[] = {{"a program that took its lock first", false}, {"mobiczat", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tmux tmux;
        harness::TempFolder folder;
        const std::string report = folder.File("report"), data = folder.File("dane");
        std::vector<std::string> program = {"env", "TERM=nieznany-terminal"};
        std::vector<std::string> own =
            c.realProgram ? std::vector<std::string>{MOBICZAT_BIN} : EntryCommand({"--report", report, "--lock-first"});
        program.insert(program.end(), own.begin(), own.end());
        harness::ShellAround shell(folder);
        ASSERT_TRUE(tmux.Start(80, 24, {"LC_ALL=C.UTF-8", "XDG_DATA_HOME=" + data}, shell.Command(program)));
        std::vector<std::string> screen;
        ASSERT_TRUE(tmux.WaitForText("rc=", &screen)) << Dump(screen);
        EXPECT_NE(Joined(screen).find("rc=1"), std::string::npos) << Dump(screen);
        EXPECT_NE(Joined(screen).find(Utf8(u8"Mobiczat: nie można przygotować terminala (TERM=nieznany-terminal).")),
                  std::string::npos)
            << Dump(screen);
        if (!c.realProgram) EXPECT_EQ(harness::ReadLines(report), (std::vector<std::string>{"start", "zamek"}));
        std::vector<std::string> left;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(data + "/Mobiczat", ec))
            left.push_back(entry.path().filename().string());
        for (const std::string& name : left) {
            EXPECT_EQ(name.find(".lock"), std::string::npos) << name;
            EXPECT_EQ(name.find(".sock"), std::string::npos) << name;
        }
        ASSERT_TRUE(harness::WaitUntil([&] { return !harness::ReadFile(shell.after).empty(); }));
        EXPECT_EQ(harness::ReadFile(shell.after), harness::ReadFile(shell.before));
    }
}

}  // namespace
