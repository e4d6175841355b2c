// The program's start and end as a person sees them: the About window first, on a first
// start the settings dialog, the main window with its two soft keys, the log trimming at
// start, a second copy, the exit command, the statistics box and the Back key of the main
// window.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/program.h"

using namespace platform::headless;

extern char** environ;

namespace {

// The About window once its dialog procedure has filled it in.
bool AboutShown() {
    return TopWindowTitle() == u"O programie" && ControlText(IDC_WERSJA) == u"2.0";
}
bool MainWindowShown() {
    return TopWindowTitle() == u"Mobiczat" && !TopMessageBox() && SoftKeyLabel(1) == u"Kontakty";
}

// The settings dialog that a first start (no configuration yet) opens after the About window.
bool SettingsShown() {
    return TopWindowTitle() == u"Konfiguracja" && SoftKeyLabel(1) == u"Wróć";
}

// On a first start: leaves the settings dialog with "Wróć", as a person who does not want
// to enter the configuration yet, and waits for the main window.
void LeaveSettingsToMainWindow() {
    ASSERT_TRUE(WaitFor(SettingsShown, support::kTimeoutMs)) << std::string(ScreenText().begin(), ScreenText().end());
    PressSoftKey(1);
    ASSERT_TRUE(WaitFor(MainWindowShown, support::kTimeoutMs)) << std::string(ScreenText().begin(), ScreenText().end());
}

// Starts the program on an empty data folder, closes the About window with its "OK" soft
// key and goes back from the settings dialog.
void StartToMainWindow(const std::string& appData) {
    ASSERT_TRUE(support::StartProgram(appData));
    ASSERT_TRUE(WaitFor(AboutShown, support::kTimeoutMs));
    PressSoftKey(1);
    LeaveSettingsToMainWindow();
}

TEST(StartUp, FirstRunShowsTheAboutWindowFirst) {
    std::string appData = support::NewAppData();
    ASSERT_TRUE(support::StartProgram(appData));
    ASSERT_TRUE(WaitFor(AboutShown, support::kTimeoutMs));
    EXPECT_EQ(ControlText(IDC_WERSJA), u"2.0");
    EXPECT_EQ(ControlText(IDC_SYSTEM), u"nieznany");
    EXPECT_EQ(SoftKeyLabel(1), u"OK");
    for (const char16_t* text : {u"Mobiczat", u"ver.", u"2.0", u"System", u"nieznany"}) {
        EXPECT_TRUE(WaitForText(text, support::kTimeoutMs)) << "missing on screen";
    }
    // The About window waits for the user: nothing of the start-up goes on meanwhile.
    EXPECT_FALSE(WaitFor(MainWindowShown, 300));
}

struct CloseKey {
    const char* name;
    bool softKey;
    int vk;
};

class AboutWindowCloses : public ::testing::TestWithParam<CloseKey> {};

// "OK" and Back both close the window on their first report; the key that closed it does
// nothing more in the settings dialog that follows on a first start, nor in the main window.
TEST_P(AboutWindowCloses, OnTheFirstKeyReport) {
    std::string appData = support::NewAppData();
    ASSERT_TRUE(support::StartProgram(appData));
    ASSERT_TRUE(WaitFor(AboutShown, support::kTimeoutMs));
    if (GetParam().softKey) {
        PressSoftKey(1);
    } else {
        PressKey(GetParam().vk);
    }
    ASSERT_TRUE(WaitFor(SettingsShown, support::kTimeoutMs));
    EXPECT_EQ(ControlText(IDC_NUMER), u"0");
    LeaveSettingsToMainWindow();
    EXPECT_EQ(SoftKeyLabel(2), u"Menu");
    EXPECT_FALSE(WaitFor([] { return TopMessageBox().has_value() || InBackground(); }, 300));
}

INSTANTIATE_TEST_SUITE_P(Keys, AboutWindowCloses,
                         ::testing::Values(CloseKey{"OkSoftKey", true, 0}, CloseKey{"Back", false, VK_ESCAPE}),
                         [](const auto& info) { return std::string(info.param.name); });

// The trimming measures the log when the About window is about to open. On this platform
// the start itself writes one error line before that (the platform is not recognised), so
// the size that counts is the prepared log plus that line.
std::string UnknownPlatformLine(const SYSTEMTIME& t, DWORD tick) {
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = 276;
    GetVersionExW(&version);
    char line[256];
    snprintf(line, sizeof line, "%d,%d-%d-%d %d:%d:%d:%d: %s ( %d ) :%d\r\n", 0, t.wYear, t.wMonth, t.wDay, t.wHour,
             t.wMinute, t.wSecond, static_cast<int>(tick), "SprawdzSystem(): nieznana wersja systemu",
             static_cast<int>(version.dwMinorVersion), 0);
    return line;
}

struct LogCase {
    const char* name;
    long sizeAtTrimming;
    bool kept;
};

class LogTrimming : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogTrimming, KeepsUpTo204800Bytes) {
    SYSTEMTIME start = {2006, 5, 1, 1, 9, 5, 7, 0};
    const DWORD tick = 123456;
    platform::testing::UseTestClock(tick, start);
    std::string line = UnknownPlatformLine(start, tick);
    std::string appData = support::NewAppData();
    std::string prepared(static_cast<size_t>(GetParam().sizeAtTrimming) - line.size(), 'x');
    prepared.replace(prepared.size() - 2, 2, "\r\n");
    support::WriteDataFile(appData, "log.txt", prepared);

    ASSERT_TRUE(support::StartProgram(appData));
    ASSERT_TRUE(WaitFor(AboutShown, support::kTimeoutMs));
    std::string log;
    if (GetParam().kept) {
        ASSERT_TRUE(support::ReadDataFile(appData, "log.txt", &log));
        EXPECT_EQ(log, prepared + line);
    } else {
        EXPECT_FALSE(support::ReadDataFile(appData, "log.txt", &log) && log.find("xxxx") != std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LogTrimming,
                         ::testing::Values(LogCase{"Exactly204800Stays", 204800, true},
                                           LogCase{"OneByteMoreIsDeleted", 204801, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A second copy with the same data folder brings the first forward and ends with 0 before
// it creates any window. It runs as a child process: this same test program, asked to run
// the SecondCopy.Child case.
TEST(SecondCopy, ExitsWithZeroAndNoWindow) {
    std::string appData = support::NewAppData();
    ASSERT_TRUE(support::StartProgram(appData));
    ASSERT_TRUE(WaitFor(AboutShown, support::kTimeoutMs));

    std::string self = "/proc/self/exe";
    char exe[4096];
    ssize_t n = readlink(self.c_str(), exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    std::string filter = "--gtest_filter=SecondCopy.Child";
    std::string env = "MOBICZAT_SECOND_COPY_APPDATA=" + appData;
    char* argv[] = {exe, filter.data(), nullptr};
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; e++) {
        envp.push_back(*e);
    }
    envp.push_back(env.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, exe, nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the second copy's own checks failed";
    // The first copy goes on undisturbed.
    EXPECT_TRUE(AboutShown());
}

TEST(SecondCopy, Child) {
    const char* appData = getenv("MOBICZAT_SECOND_COPY_APPDATA");
    if (appData == nullptr) {
        GTEST_SKIP() << "runs only as the second copy started by SecondCopy.ExitsWithZeroAndNoWindow";
    }
    ASSERT_TRUE(support::StartProgram(appData));
    std::optional<int> code = WaitForExit(support::kTimeoutMs);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(TopWindowTitle(), u"");
}

TEST(MainWindow, ExitCommandEndsWithZeroAndTheFinalLogLine) {
    std::string appData = support::NewAppData();
    support::RecordLog();
    StartToMainWindow(appData);
    ASSERT_TRUE(ChooseMenu({u"Menu", u"Wyjście"}));
    std::optional<int> code = WaitForExit(support::kTimeoutMs);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(support::Logged("ObslugaGlownegoOkna(): Wyjście z aplikacji"));
    EXPECT_TRUE(support::Logged("WinMain(): KONIEC APLIKACJI"));
}

TEST(MainWindow, StatisticsRightAfterStartShowZero) {
    std::string appData = support::NewAppData();
    StartToMainWindow(appData);
    ASSERT_TRUE(ChooseMenu({u"Menu", u"Statystyki"}));
    ASSERT_TRUE(WaitFor([] { return TopMessageBox().has_value(); }, support::kTimeoutMs));
    MessageBoxView box = *TopMessageBox();
    EXPECT_EQ(box.caption, u"Statystyki");
    EXPECT_NE(box.text.find(u"-pakietów: 0/0\n-danych (kbajtów): 0.000/0.000\n"), std::u16string::npos);
    EXPECT_EQ(box.text.rfind(u"Przesłane dane:\nwysłanych/odebranych\n", 0), 0u);
}

TEST(MainWindow, BackOnReleaseSendsTheProgramToTheBackground) {
    std::string appData = support::NewAppData();
    StartToMainWindow(appData);
    PressKey(VK_ESCAPE);
    ASSERT_TRUE(WaitFor([] { return TopMessageBox().has_value(); }, support::kTimeoutMs));
    MessageBoxView box = *TopMessageBox();
    EXPECT_EQ(box.caption, u"Komunikat");
    EXPECT_EQ(box.icon, static_cast<unsigned>(MB_ICONINFORMATION));
    EXPECT_EQ(box.text.rfind(u"Nastąpi powrót do poprzedniej aplikacji.", 0), 0u);
    ASSERT_TRUE(AnswerMessageBox(u"OK"));
    EXPECT_TRUE(WaitFor(InBackground, support::kTimeoutMs));
}

}  // namespace
