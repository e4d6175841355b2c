// The data folder on file systems that fail the program, with the real program (the test
// program's Mobiczat mode) in a tmux pane: a folder on a read-only file system, and one on a
// small file system that fills up while strangers write and gets room again. Both mount a
// tmpfs of their own in a mount namespace of this test process, so they need root (CI runs
// as root); elsewhere they are skipped.
#include <gtest/gtest.h>

#if defined(MOBICZAT_SERVER_BIN)

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/konfiguracja.h"
#include "folder_watch.h"
#include "harness.h"
#include "in_process_server.h"
#include "support/prepared_data.h"

namespace {

using harness::Dump;
using harness::Joined;
using harness::Tmux;
using harness::Utf8;

constexpr uint32_t kAla = harness::InProcessServers::kAla;

// Mounts made from here on are this process's (and its children's, the tmux server's) alone.
// False when that cannot be had (not root).
bool PrivateMounts() {
    if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0) return false;
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

class DataFolderOnAFailingDisk : public testing::Test {
protected:
    void SetUp() override {
        if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it";
        if (!PrivateMounts()) GTEST_SKIP() << "mounting a file system of the test's own needs root";
        servers_ = std::make_unique<harness::InProcessServers>();
    }
    void TearDown() override {
        if (mounted_) umount2(disk_.Path().c_str(), MNT_DETACH);
    }
    // A tmpfs of the size on the test's folder, holding the user's configuration and Ola.
    void MountDisk(const std::string& size) {
        ASSERT_EQ(mount("tmpfs", disk_.Path().c_str(), "tmpfs", 0, ("size=" + size).c_str()), 0) << errno;
        mounted_ = true;
        support::WriteConfiguration(disk_.Path(), kAla, FlagaAutopolaczenie | FlagaDzwiekWiadomosci, "ala123");
        support::WriteDataFile(disk_.Path(), "kontakty.txt", support::ContactsFile({{"Ola", 1002}}));
    }
    std::string Data() const { return disk_.Path() + "/Mobiczat"; }
    bool Start(const harness::ShellAround& shell) {
        return tmux_.Start(80, 24, {"LC_ALL=C.UTF-8", "XDG_DATA_HOME=" + disk_.Path()},
                           shell.Command(servers_->ProgramCommand()));
    }
    // Answers the boxes on the screen with their first button until the screen shows text.
    bool AnswerBoxesUntil(const std::string& utf8, std::vector<std::string>* screen) {
        return tmux_.WaitForScreen(
            [&](const std::vector<std::string>& s) {
                if (harness::Shows(s, utf8)) return true;
                if (harness::Shows(s, Utf8(u8"Błąd"))) tmux_.Keys({"F1"});
                return false;
            },
            screen, std::chrono::seconds(30));
    }

    harness::TempFolder disk_, folder_;
    bool mounted_ = false;
    std::unique_ptr<harness::InProcessServers> servers_;
    Tmux tmux_;
};

// A data folder on a file system mounted read-only: one box that names the folder and the
// system's reason, the same on standard error once the program's screen has gone, and a
// failed exit; nothing is written, and the files there stay as they were.
TEST_F(DataFolderOnAFailingDisk, ReadOnlyFolderIsNamedWithTheReasonAndTheProgramEndsWithAFailure) {
    MountDisk("1m");
    const std::string before = harness::ReadFile(Data() + "/kontakty.txt");
    ASSERT_EQ(mount(nullptr, disk_.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << errno;
    harness::ShellAround shell(folder_);
    ASSERT_TRUE(Start(shell));
    std::vector<std::string> screen;
    ASSERT_TRUE(tmux_.WaitForText(Utf8(u8"Nie można zapisywać"), &screen)) << Dump(screen);
    const std::string joined = Joined(screen);
    EXPECT_NE(joined.find("Read-only file system"), std::string::npos) << Dump(screen);
    EXPECT_NE(joined.find(Utf8(u8"Mobiczat kończy pracę.")), std::string::npos) << Dump(screen);
    EXPECT_EQ(joined.find("ZapiszLog"), std::string::npos) << "the log's box comes first" << Dump(screen);
    tmux_.Keys({"F1"});
    ASSERT_TRUE(tmux_.WaitForText("rc=1", &screen)) << Dump(screen);
    // The line on standard error, wrapped by the pane's width.
    std::string said;
    for (const std::string& row : screen) said += row;
    EXPECT_NE(
        said.find(Utf8(u8"Mobiczat: nie można zapisywać w folderze danych ") + Data() + ": Read-only file system."),
        std::string::npos)
        << Dump(screen);
    EXPECT_EQ(harness::ReadFile(Data() + "/kontakty.txt"), before);
    EXPECT_FALSE(std::filesystem::exists(Data() + "/log.txt"));
}

// The report's case: the folder's file system is full while 3,000 strangers write, then it
// has room again. The list was kept all along: once there is room, the saving thread's next
// turn after a failed one writes every stranger, before the user leaves, and the exit is clean.
TEST_F(DataFolderOnAFailingDisk, StrangersOfAFullDiskAreWrittenOnceItHasRoom) {
    MountDisk("400k");
    {
        // Filled to the last byte: blocks, then single bytes, until the disk takes no more.
        int filler = open((disk_.Path() + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(filler, 0);
        const std::string block(4096, 'f');
        for (size_t size = block.size(); size > 0; size /= 2)
            while (write(filler, block.data(), size) == static_cast<ssize_t>(size)) {}
        close(filler);
    }
    harness::ShellAround shell(folder_);
    ASSERT_TRUE(Start(shell));
    std::vector<std::string> screen;
    ASSERT_TRUE(AnswerBoxesUntil("O programie", &screen)) << Dump(screen);
    tmux_.Keys({"F1"});
    std::optional<ggserver::ConnectionId> c = servers_->gg->waitForLogin(kAla, std::chrono::seconds(20));
    ASSERT_TRUE(c.has_value());
    harness::FolderWatch watch({{Data(), IN_DELETE}});
    ASSERT_TRUE(watch.ok());
    constexpr int kStrangers = 3000;
    for (int i = 0; i < kStrangers; ++i)
        ASSERT_TRUE(servers_->gg->sendPacket(*c, 10, harness::MessageFrom(200000 + static_cast<uint32_t>(i), "hej")));
    // Two saves fail while the disk is full: the first stranger's, at once, and the saving
    // thread's rewrite a second later; each leaves its temporary file, removed.
    int failed = 0;
    ASSERT_TRUE(watch.Until([&](size_t, const std::string& name,
                                uint32_t) { return name.rfind(".kontakty.txt.", 0) == 0 && ++failed == 2; },
                            std::chrono::seconds(30)));
    // Every message delivered: each stranger's archive folder is made (a folder takes no room
    // here, its file's line does not fit).
    ASSERT_TRUE(harness::WaitUntil(
        [&] {
            auto folders = std::filesystem::directory_iterator(Data() + "/Archiwum");
            return std::distance(begin(folders), end(folders)) == kStrangers;
        },
        std::chrono::seconds(30)));
    const std::string full = harness::ReadFile(Data() + "/kontakty.txt");
    EXPECT_LT(std::count(full.begin(), full.end(), '\n'), kStrangers / 2) << "the disk was not full";

    std::filesystem::remove(disk_.Path() + "/filler");
    // Nobody answers the boxes meanwhile: the saving thread does not wait for them.
    ASSERT_TRUE(harness::WaitUntil(
        [&] {
            const std::string file = harness::ReadFile(Data() + "/kontakty.txt");
            return std::count(file.begin(), file.end(), '\n') == kStrangers + 1;
        },
        std::chrono::seconds(20)))
        << Dump(tmux_.Screen());
    ASSERT_TRUE(AnswerBoxesUntil("Kontakty", &screen)) << Dump(screen);
    tmux_.Keys({"F2"});
    ASSERT_TRUE(tmux_.WaitForText(Utf8(u8"Wyjście"), &screen)) << Dump(screen);
    tmux_.Keys({"Up"});
    tmux_.Keys({"Enter"});
    ASSERT_TRUE(tmux_.WaitForText("rc=0", &screen, std::chrono::seconds(20))) << Dump(screen);
    const std::string file = harness::ReadFile(Data() + "/kontakty.txt");
    for (int i = 0; i < kStrangers; i += 499)
        EXPECT_NE(file.find(support::ContactLine(std::to_string(200000 + i), 200000 + i)), std::string::npos) << i;
}

}  // namespace

#endif
