// Replacing a file of the data folder safely.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "core/rdzen.h"
#include "platform/testing.h"
#include "support/data_folder.h"

namespace {

// Checks that ZapiszPlikBezpiecznie either replaces a file whole or leaves the old one as it was.
// It passes an open file and the caller's pointer to a writer function, whose false result means
// that the save must be given up. The three writers here succeed, refuse after partial output, and
// fail only when buffered text is flushed. SafeWrite makes the data folder before each test, and
// Names lists it so that a leftover temporary file is noticed.
bool WriteText(FILE* file, void* text) {
    return fputs(static_cast<const char*>(text), file) >= 0;
}
// Some output comes before the refusal, so the test can tell that partial content does not reach
// the target file.
bool GiveUpHalfway(FILE* file, void*) {
    fputs("half", file);
    return false;
}
// The temporary file's descriptor is moved onto a full device: the write fails when the
// content is flushed, after the writer has reported success.
bool WriteToFullDevice(FILE* file, void*) {
    int full = open("/dev/full", O_WRONLY);
    if (full < 0 || dup2(full, fileno(file)) < 0) return false;
    // dup2 made a second descriptor for the device, so closing this one leaves the stream usable.
    close(full);
    // The short text fits the stream's buffer, so fputs succeeds although the device accepts no
    // data.
    return fputs("new content", file) >= 0;
}

class SafeWrite : public support::DataFolderTest {
protected:
    void SetUp() override {
        support::DataFolderTest::SetUp();
        ASSERT_EQ(mkdir(dataFolder().c_str(), 0700), 0);
    }
    // The folder must exist. Names are sorted because readdir promises no order.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        DIR* dir = opendir(dataFolder().c_str());
        while (dirent* e = readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }
    // Keeps the permission bits only. A missing file gives 0, because st starts zeroed.
    mode_t Mode(const std::string& name) const {
        struct stat st {};
        stat((dataFolder() + "/" + name).c_str(), &st);
        return st.st_mode & 0777;
    }
};

TEST_F(SafeWrite, ReplacesTheFileWhole) {
    // The old text is longer than the new one, so writing over it without truncating would leave a
    // visible tail.
    support::WriteWholeFile(dataFolder() + "/desc", "old description that is longer");
    char text[] = "nowy opis";
    EXPECT_TRUE(ZapiszPlikBezpiecznie("desc", false, WriteText, text));
    EXPECT_EQ(support::ReadWholeFile(dataFolder() + "/desc"), "nowy opis");
    EXPECT_EQ(Names(), std::vector<std::string>{"desc"});
}

TEST_F(SafeWrite, OwnerOnlyFilesAreCreatedPrivate) {
    // umask can only be read by setting it, so the old value is put back at once.
    mode_t mask = umask(022);
    umask(mask);
    char text[] = "x";
    EXPECT_TRUE(ZapiszPlikBezpiecznie("config", true, WriteText, text));
    EXPECT_EQ(Mode("config"), 0600u);
    EXPECT_TRUE(ZapiszPlikBezpiecznie("kontakty.txt", false, WriteText, text));
    // With the usual mask of 022 this is 0644.
    EXPECT_EQ(Mode("kontakty.txt"), 0666u & ~mask);
    // Replacing a file that others could read makes it private too.
    EXPECT_TRUE(ZapiszPlikBezpiecznie("kontakty.txt", true, WriteText, text));
    EXPECT_EQ(Mode("kontakty.txt"), 0600u);
}

TEST_F(SafeWrite, FailuresLeaveTheOldFileAndNoTemporaryFile) {
    struct Case {
        const char* name;
        bool (*writer)(FILE*, void*);
    } cases[] = {{"writer_gives_up", GiveUpHalfway}, {"full_device", WriteToFullDevice}};
    for (const auto& c : cases) {
        support::WriteWholeFile(dataFolder() + "/kontakty.txt", "stara lista");
        EXPECT_FALSE(ZapiszPlikBezpiecznie("kontakty.txt", false, c.writer, nullptr)) << c.name;
        EXPECT_EQ(support::ReadWholeFile(dataFolder() + "/kontakty.txt"), "stara lista") << c.name;
        EXPECT_EQ(Names(), std::vector<std::string>{"kontakty.txt"}) << c.name;
    }
}

TEST_F(SafeWrite, AFolderInThePlaceOfTheFileStays) {
    ASSERT_EQ(mkdir((dataFolder() + "/config").c_str(), 0700), 0);
    char text[] = "x";
    // The save must fail without removing the folder or leaving a temporary file next to it.
    EXPECT_FALSE(ZapiszPlikBezpiecznie("config", true, WriteText, text));
    struct stat st {};
    ASSERT_EQ(stat((dataFolder() + "/config").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(Names(), std::vector<std::string>{"config"});
}

TEST_F(SafeWrite, NoDataFolderNoWrite) {
    std::string notAFolder = appData + "/plik";
    support::WriteWholeFile(notAFolder, "x");
    platform::testing::SetAppDataFolder(notAFolder.c_str());
    char text[] = "x";
    EXPECT_FALSE(ZapiszPlikBezpiecznie("config", true, WriteText, text));
}

}  // namespace
