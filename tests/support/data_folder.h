// The application-data folder of a test: a fresh folder under the system's temporary folder,
// made the platform's application-data folder, with the program's data folder "Mobiczat"
// inside it, and the files in it read and written as bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/temp_folder.h"

namespace support {

// A new, empty application-data folder for a program started with it in its options
// (StartProgram): the platform is not told.
inline std::string NewAppData() {
    return MakeTempFolder();
}
// A new, empty folder made the platform's application-data folder, for code called directly;
// fails the test (and gives an empty path) when none could be made.
std::string NewAppDataFolder();
// Undoes NewAppDataFolder: the platform forgets the folder, and it is removed.
void RemoveAppDataFolder(const std::string& appData);

// The program's data folder inside an application-data folder.
inline std::string DataFolder(const std::string& appData) {
    return appData + "/Mobiczat";
}

// Writes a file of the data folder, creating the folder.
void WriteDataFile(const std::string& appData, const std::string& name, const std::string& content);
// Reads a file of the data folder; false when it cannot be opened.
bool ReadDataFile(const std::string& appData, const std::string& name, std::string* content);
bool DataFileExists(const std::string& appData, const std::string& name);

// A fixture with a fresh application-data folder (the data folder itself is not made), no
// faults armed and no last error; all undone at the end.
class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string appData;  // the application-data folder (UTF-8)
    std::string dataFolder() const { return DataFolder(appData); }
};

}  // namespace support
