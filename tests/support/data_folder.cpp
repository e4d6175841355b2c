#include "data_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/system.h"
#include "platform/testing.h"

std::string MakeTempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/mobiczat-test-XXXXXX";
    char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    return pattern;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

void WriteWholeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

void DataFolderTest::SetUp() {
    appData = MakeTempFolder();
    platform::testing::SetAppDataFolder(appData.c_str());
    platform::testing::ResetFaults();
    shownBoxes.clear();
    whileBoxShown = nullptr;
    SetLastError(0);
}

void DataFolderTest::TearDown() {
    platform::testing::ResetFaults();
    platform::testing::SetAppDataFolder(nullptr);
    whileBoxShown = nullptr;
    std::error_code ignored;
    std::filesystem::remove_all(appData, ignored);
}
