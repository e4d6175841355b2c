/*
 * Gives a test its own application-data folder and reads and writes whole files in it as bytes.
 * The file helpers build each path from the folder passed in, so they do not depend on the
 * platform's setting; only code that asks the platform needs NewAppDataFolder.
 */
#include "support/data_folder.h"

#include <sys/stat.h>

#include "platform/system.h"
#include "platform/testing.h"

namespace support {

std::string NewAppDataFolder() {
    std::string appData = MakeTempFolder();
    EXPECT_FALSE(appData.empty()) << "no temporary folder";
    platform::testing::SetAppDataFolder(appData.c_str());
    return appData;
}

void RemoveAppDataFolder(const std::string& appData) {
    platform::testing::SetAppDataFolder(nullptr);
    RemoveFolder(appData);
}

void WriteDataFile(const std::string& appData, const std::string& name, const std::string& content) {
    // Creates one level only, so appData must exist; when the folder is already there, the call
    // changes nothing.
    mkdir(DataFolder(appData).c_str(), 0700);
    WriteWholeFile(DataFolder(appData) + "/" + name, content);
}

bool ReadDataFile(const std::string& appData, const std::string& name, std::string* content) {
    std::ifstream in(DataFolder(appData) + "/" + name, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    *content = all.str();
    return true;
}

// True for anything of that name, a directory included.
bool DataFileExists(const std::string& appData, const std::string& name) {
    struct stat st;
    return stat((DataFolder(appData) + "/" + name).c_str(), &st) == 0;
}

void DataFolderTest::SetUp() {
    appData = NewAppDataFolder();
    platform::testing::ResetFaults();
    SetLastError(0);
}

void DataFolderTest::TearDown() {
    platform::testing::ResetFaults();
    RemoveAppDataFolder(appData);
}

}  // namespace support
