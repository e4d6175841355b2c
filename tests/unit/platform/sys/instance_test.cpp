// The named mutex across processes: a second copy of this test program is started with the
// role it is to play and the data folder to use, and reports through its exit status.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/instance.h"
#include "platform/system.h"
#include "platform/testing.h"
#include "support/temp_folder.h"

// Checks that a named mutex is shared between processes that use the same data folder, and that a
// later copy can reach the one holding it. Each fixture test takes the mutex in this process, then
// starts the same binary again with a filter for a single test and two extra environment
// variables. That child plays its role against the lock its parent holds, and its exit status
// carries the verdict back. The data folder and the bring-forward handler are process-wide
// settings, so the fixture resets them after each test.
extern char** environ;

namespace {

constexpr char kRoleVariable[] = "MOBICZAT_TEST_INSTANCE_ROLE";
constexpr char kFolderVariable[] = "MOBICZAT_TEST_INSTANCE_FOLDER";

std::string MakeFolder() {
    std::string folder = support::MakeTempFolder();
    EXPECT_FALSE(folder.empty());
    return folder;
}

// Runs this test program again as the other copy; its exit status (0 when it passed).
int RunOtherCopy(const std::string& role, const std::string& folder) {
    // The filter keeps the child to one test; without it the child would run the fixture tests too
    // and start copies of its own. It must match that test's name exactly, since a run that
    // selects no test also exits with 0.
    std::string filter = "--gtest_filter=InstanceOtherCopy.PlaysItsRole";
    std::string roleVar = std::string(kRoleVariable) + "=" + role;
    std::string folderVar = std::string(kFolderVariable) + "=" + folder;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    // The array borrows the strings' buffers, so roleVar and folderVar have to stay alive and
    // unchanged until posix_spawn returns.
    env.push_back(roleVar.data());
    env.push_back(folderVar.data());
    env.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, filter.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, env.data()) != 0) return -1;
    int status = 0;
    // This thread is blocked here while the other copy runs, so a handler call counted during that
    // time comes from outside the test's own flow; hence the atomic counters.
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which no exit status (0 to 255) can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the other copy checks, by role.
TEST(InstanceOtherCopy, PlaysItsRole) {
    const char* role = std::getenv(kRoleVariable);
    const char* folder = std::getenv(kFolderVariable);
    if (!role || !folder) GTEST_SKIP() << "runs only as the second copy of another test";
    platform::testing::SetAppDataFolder(folder);
    std::string r = role;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Mobiczat");
    ASSERT_NE(mutex, nullptr);
    // CreateMutexW gives a valid handle whether or not the name existed; only the last error tells
    // the two apart, so it is read before further calls can change it.
    DWORD error = GetLastError();
    if (r == "first") {
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_FALSE(platform::instance::OtherCopyRunning(u"Mobiczat"));
    } else {
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        // Its own handle goes first, so the answer below rests on the parent's hold alone.
        EXPECT_TRUE(CloseHandle(mutex));
        EXPECT_TRUE(platform::instance::OtherCopyRunning(u"Mobiczat"));
        // Any role but "first" gets here; "second" expects the holder to respond,
        // "second_without_window" expects false.
        EXPECT_EQ(platform::instance::BringOtherCopyForward(u"Mobiczat"), r == "second");
        EXPECT_FALSE(platform::instance::OtherCopyRunning(u"Inna")) << "another name is another mutex";
    }
}

class Instance : public ::testing::Test {
protected:
    void SetUp() override {
        folder = MakeFolder();
        platform::testing::SetAppDataFolder(folder.c_str());
    }
    void TearDown() override {
        platform::instance::SetBringForwardHandler(nullptr);
        platform::testing::SetAppDataFolder(nullptr);
        support::RemoveFolder(folder);
    }
    std::string folder;
};

TEST_F(Instance, SecondCopyFindsTheFirstAndBringsItForward) {
    // Static, so the lambda can use it without a capture. It is a running total: each "second" run
    // adds one, the "first" runs add none.
    static std::atomic<int> broughtForward{0};
    platform::instance::SetBringForwardHandler([] { ++broughtForward; });
    HANDLE first = CreateMutexW(nullptr, FALSE, u"Mobiczat");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    struct stat st {};
    ASSERT_EQ(stat((folder + "/Mobiczat/Mobiczat.lock").c_str(), &st), 0) << "the lock lives in the data folder";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(platform::instance::OtherCopyRunning(u"Mobiczat")) << "the holder is not another copy";

    EXPECT_EQ(RunOtherCopy("second", folder), 0);
    EXPECT_EQ(broughtForward.load(), 1);

    // Within the process the name is the same mutex too.
    HANDLE again = CreateMutexW(nullptr, FALSE, u"Mobiczat");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(again);
    EXPECT_EQ(RunOtherCopy("second", folder), 0) << "closing one of two handles keeps the lock";

    // Another data folder belongs to another user.
    std::string otherFolder = MakeFolder();
    // The mutex of the original folder is still held here, so success shows that the folder is
    // part of the mutex's identity.
    EXPECT_EQ(RunOtherCopy("first", otherFolder), 0);
    support::RemoveFolder(otherFolder);

    EXPECT_TRUE(CloseHandle(first));
    EXPECT_NE(stat((folder + "/Mobiczat/Mobiczat.sock").c_str(), &st), 0) << "the socket goes with the lock";
    EXPECT_EQ(RunOtherCopy("first", folder), 0) << "the name is free once its last handle is closed";
    EXPECT_EQ(broughtForward.load(), 2);
}

TEST_F(Instance, FirstCopyWithoutAWindowCannotBeBroughtForward) {
    HANDLE first = CreateMutexW(nullptr, FALSE, u"Mobiczat");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(RunOtherCopy("second_without_window", folder), 0);
    CloseHandle(first);
}

TEST_F(Instance, LongDataFolderPathsStillReachTheSocket) {
    // Linux allows 108 bytes for a Unix socket path. The 100 letters, a slash and the 23
    // characters of "/Mobiczat/Mobiczat.sock" make 124 even before the temporary folder is
    // counted.
    std::string deep = folder + "/" + std::string(100, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    platform::testing::SetAppDataFolder(deep.c_str());
    static std::atomic<int> broughtForward{0};
    platform::instance::SetBringForwardHandler([] { ++broughtForward; });
    HANDLE first = CreateMutexW(nullptr, FALSE, u"Mobiczat");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(RunOtherCopy("second", deep), 0);
    EXPECT_EQ(broughtForward.load(), 1);
    CloseHandle(first);
}

TEST_F(Instance, NamesStayInsideTheDataFolder) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, u"../../ucieczka");
    ASSERT_NE(mutex, nullptr);
    struct stat st {};
    // Each slash becomes an underscore and the dots stay, so "../../ucieczka" turns into a single
    // file name that cannot climb out of the folder.
    EXPECT_EQ(stat((folder + "/Mobiczat/.._.._ucieczka.lock").c_str(), &st), 0);
    CloseHandle(mutex);
}

}  // namespace
