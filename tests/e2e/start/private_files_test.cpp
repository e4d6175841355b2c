// The data folder stays private from the start: a folder left open to others is made the
// owner's alone, and the temporary files of a save that was killed halfway are removed
// (the files of other names stay).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/program.h"

using namespace platform::headless;

namespace {

TEST(StartUp, DataFolderIsMadePrivateAndLeftoversOfAKilledSaveGo) {
    std::string appData = support::NewAppData();
    const char* const leftovers[] = {".config.abcdefgh.tmp", ".desc.a1b2c3d4.tmp", ".kontakty.txt.zzzzzzzz.tmp"};
    const char* const kept[] = {"notatki.tmp", ".config.tmp", ".inny.abcdefgh.tmp"};
    for (const char* name : leftovers) support::WriteDataFile(appData, name, "pół zapisu");
    for (const char* name : kept) support::WriteDataFile(appData, name, "cudze");
    ASSERT_EQ(chmod(support::DataFolder(appData).c_str(), 0755), 0);

    ASSERT_TRUE(support::StartProgram(appData));
    ASSERT_TRUE(WaitFor([] { return TopWindowTitle() == u"O programie"; }, support::kTimeoutMs));
    struct stat folder {};
    ASSERT_EQ(stat(support::DataFolder(appData).c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    for (const char* name : leftovers) EXPECT_FALSE(support::DataFileExists(appData, name)) << name;
    for (const char* name : kept) EXPECT_TRUE(support::DataFileExists(appData, name)) << name;
}

}  // namespace
