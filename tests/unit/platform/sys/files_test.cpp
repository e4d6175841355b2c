// Folders, files and listings of the stand-in.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/system.h"
#include "platform/testing.h"
#include "platform/unicode.h"
#include "support/temp_folder.h"

namespace {

// Exercises folder listings, file operations, gathered writes and the application-data path
// against a real temporary folder. The fixture makes that folder for each test and removes it
// afterwards. Touch prepares files through the standard library, the platform's calls act on them,
// and the outcome is read back through the standard library, stat or List. Paths are built in
// UTF-8 and widened by W just before a call. Failures are told apart by the last error, which is
// read right after the failing call.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        root = support::MakeTempFolder();
        ASSERT_FALSE(root.empty());
    }
    void TearDown() override {
        // Drops the folder override that a test may have set, so that it does not outlast the
        // folder removed next.
        platform::testing::SetAppDataFolder(nullptr);
        support::RemoveFolder(root);
    }
    std::u16string W(const std::string& path) const { return platform::WideFromUtf8(path); }
    // Opening the stream cuts an existing file to nothing, so a repeated Touch replaces the
    // content.
    void Touch(const std::string& name, const std::string& content = "") const {
        std::ofstream(root + "/" + name) << content;
    }
    // Returns the names in the order found, with "/" added to folders. The error is either the
    // reason the search could not start or the code that ended it, so an empty result can still be
    // explained.
    std::vector<std::string> List(const std::string& pattern, DWORD* error = nullptr) const {
        std::vector<std::string> names;
        WIN32_FIND_DATAW data{};
        HANDLE find = FindFirstFileW(W(pattern).c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) {
            if (error) *error = GetLastError();
            return names;
        }
        do {
            std::string name = platform::Utf8FromWide(data.cFileName);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) name += "/";
            names.push_back(name);
        } while (FindNextFileW(find, &data));
        // Read before FindClose, which might change the last error.
        if (error) *error = GetLastError();
        EXPECT_TRUE(FindClose(find));
        return names;
    }
    std::string root;
};

TEST_F(Files, ListingIsSortedByNameAndFiltered) {
    // The expected order goes by character code: '.' (0x2E), then 'C' (0x43), then 'a' (0x61).
    // Capitals therefore come before small letters, although the filter below ignores case.
    for (const char* name : {"b.txt", "a.txt", "C.TXT", "d.dat", ".ukryty.txt"}) Touch(name);
    ASSERT_EQ(mkdir((root + "/e").c_str(), 0700), 0);
    DWORD error = 0;
    EXPECT_EQ(List(root + "/*", &error),
              (std::vector<std::string>{".ukryty.txt", "C.TXT", "a.txt", "b.txt", "d.dat", "e/"}));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_EQ(List(root + "/*.txt"), (std::vector<std::string>{".ukryty.txt", "C.TXT", "a.txt", "b.txt"}));
    // The pattern "*.*" takes all six entries, even the folder "e", which has no dot.
    EXPECT_EQ(List(root + "/*.*").size(), 6u);
    EXPECT_EQ(List(root + "/?.dat"), std::vector<std::string>{"d.dat"});
}

TEST_F(Files, ListingGivesSizesAndTimes) {
    Touch("plik", "12345");
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(W(root + "/*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    // After 2001 and before 2100, in 100 ns steps since 1601.
    unsigned long long written = (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                 data.ftLastWriteTime.dwLowDateTime;
    // The lower bound is 400 years of 146097 days, at 864000000000 steps a day.
    EXPECT_GT(written, 126227808000000000ULL);
    EXPECT_LT(written, 157784760000000000ULL);
    FindClose(find);
}

TEST_F(Files, EmptyAndMissingFoldersAnswerDifferently) {
    ASSERT_EQ(mkdir((root + "/pusty").c_str(), 0700), 0);
    DWORD error = 0;
    EXPECT_TRUE(List(root + "/pusty/*", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(List(root + "/brak/*", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // A folder with files but no match must end like an empty one, not like a missing one.
    Touch("a.dat");
    EXPECT_TRUE(List(root + "/*.txt", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
}

TEST_F(Files, FolderAndFileOperations) {
    std::u16string folder = W(root + "/Archiwum");
    EXPECT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    struct stat st {};
    ASSERT_EQ(stat((root + "/Archiwum").c_str(), &st), 0);
    // The mask drops the file-type bits, leaving the permissions: access for the owner and nobody
    // else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The parent "brak" does not exist; a single level is created, not the whole path.
    EXPECT_FALSE(CreateDirectoryW(W(root + "/brak/x").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    Touch("stary", "old");
    Touch("nowy", "new");
    // Moving onto an existing name replaces that file. "nowy" is gone afterwards, so moving it
    // again finds no file.
    EXPECT_TRUE(MoveFileW(W(root + "/nowy").c_str(), W(root + "/stary").c_str()));
    std::ifstream in(root + "/stary");
    std::string content;
    in >> content;
    EXPECT_EQ(content, "new");
    EXPECT_FALSE(MoveFileW(W(root + "/nowy").c_str(), W(root + "/x").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    EXPECT_TRUE(DeleteFileW(W(root + "/stary").c_str()));
    EXPECT_FALSE(DeleteFileW(W(root + "/stary").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A folder is refused with its own code, distinct from that of a missing file.
    EXPECT_FALSE(DeleteFileW(folder.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// A gathered write puts both pieces at the end of the file, after what is there; the fault
// stand-in cuts whichever piece it is armed for, as it would cut that piece's own write,
// and writes nothing after a cut piece.
TEST_F(Files, GatheredWriteAppendsBothPiecesAndIsCutPieceByPiece) {
    struct {
        int armed;  // 0: no fault
        BOOL ok;
        // A cut piece is written by half: 3 of 6 bytes for the first piece, or 6 + 1 = 7 in all
        // when the second is cut.
        DWORD written;
        const char* file;
    } cases[] = {
        {0, TRUE, 8, "old|abcdef\r\n"},
        {1, FALSE, 3, "old|abc"},
        {2, FALSE, 7, "old|abcdef\r"},
        {3, TRUE, 8, "old|abcdef\r\n"},  // the next write's turn
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.armed);
        Touch("wiersz", "old|");
        // Clears the count of writes too, so the armed number is counted from this case's first
        // piece.
        platform::testing::ResetFaults();
        if (c.armed > 0) platform::testing::FailNth(platform::testing::Fault::ShortWrite, c.armed);
        FILE* file = _wfopen(W(root + "/wiersz").c_str(), u"a+");
        ASSERT_NE(file, nullptr);
        DWORD written = 99;
        EXPECT_EQ(WriteFileGathered(file, "abcdef", 6, "\r\n", 2, &written), c.ok);
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
        }
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(fclose(file), 0);
        std::ifstream in(root + "/wiersz", std::ios::binary);
        // Reads the raw characters; extraction with >> would stop at white space and hide the line
        // ending.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.file);
    }
    // The last case arms a third write that never comes, so the fault has to be disarmed before
    // other tests write.
    platform::testing::ResetFaults();
}

TEST_F(Files, ApplicationDataFolder) {
    const char* oldHome = std::getenv("HOME");
    // Copied because setenv may invalidate the pointer from getenv. Later oldXdg is just compared
    // with null, to tell an unset variable from an empty one.
    std::string savedHome = oldHome ? oldHome : "";
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    std::string savedXdg = oldXdg ? oldXdg : "";
    auto query = [](std::string* out) {
        WCHAR path[MAX_PATH];
        BOOL ok = SHGetSpecialFolderPath(nullptr, path, CSIDL_APPDATA, FALSE);
        if (ok) *out = platform::Utf8FromWide(path);
        return ok;
    };
    std::string got;
    // "dom" does not exist yet, so the query has to create the folders down to .local/share.
    setenv("HOME", (root + "/dom").c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(query(&got));
    EXPECT_EQ(got, root + "/dom/.local/share");
    struct stat st {};
    EXPECT_EQ(stat(got.c_str(), &st), 0) << "the usual folder is made when missing";

    // The slash at the end is dropped from the answer.
    setenv("XDG_DATA_HOME", (root + "/xdg/").c_str(), 1);
    ASSERT_TRUE(query(&got));
    EXPECT_EQ(got, root + "/xdg");
    setenv("XDG_DATA_HOME", "relative/is/ignored", 1);
    ASSERT_TRUE(query(&got));
    EXPECT_EQ(got, root + "/dom/.local/share");

    // The override wins over the HOME path that the previous query returned.
    platform::testing::SetAppDataFolder((root + "/test").c_str());
    ASSERT_TRUE(query(&got));
    EXPECT_EQ(got, root + "/test");
    // One slash and MAX_PATH letters cannot fit a buffer of MAX_PATH characters, so the query
    // fails instead of giving a cut path.
    platform::testing::SetAppDataFolder(("/" + std::string(MAX_PATH, 'x')).c_str());
    EXPECT_FALSE(query(&got));
    WCHAR path[MAX_PATH];
    EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, 5, FALSE)) << "only the application-data folder";

    setenv("HOME", savedHome.c_str(), 1);
    if (oldXdg)
        setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

}  // namespace
