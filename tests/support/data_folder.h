// A fresh application-data folder for each test, under the system's temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "message_box_double.h"

std::string MakeTempFolder();
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& content);

class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string appData;  // the application-data folder (UTF-8)
    std::string dataFolder() const { return appData + "/Mobiczat"; }
};
