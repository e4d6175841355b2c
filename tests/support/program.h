// Starting the real program in a test: a fresh application-data folder of its own, the
// headless front end, and helpers to read the files the program keeps. Each test that
// starts the program runs in a process of its own (the program's state is global).
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/rdzen.h"
#include "platform/headless.h"
#include "platform/testing.h"
#include "resources/zasoby.h"

namespace support {

// A new, empty application-data folder; the program's data folder is "<it>/Mobiczat".
inline std::string NewAppData() {
    char pattern[] = "/tmp/mobiczat-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made != nullptr ? std::string(made) : std::string();
}

inline std::string DataFolder(const std::string& appData) { return appData + "/Mobiczat"; }

// Writes a file of the data folder, creating the folder.
inline void WriteDataFile(const std::string& appData, const std::string& name, const std::string& content) {
    mkdir(DataFolder(appData).c_str(), 0700);
    std::ofstream out(DataFolder(appData) + "/" + name, std::ios::binary);
    out << content;
}

inline bool ReadDataFile(const std::string& appData, const std::string& name, std::string* content) {
    std::ifstream in(DataFolder(appData) + "/" + name, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    *content = all.str();
    return true;
}

inline bool DataFileExists(const std::string& appData, const std::string& name) {
    struct stat st;
    return stat((DataFolder(appData) + "/" + name).c_str(), &st) == 0;
}

// Starts Mobiczat with the headless front end on the given application-data folder.
inline bool StartProgram(const std::string& appData) {
    platform::headless::Options options;
    options.appDataFolder = appData;
    return platform::headless::Start(WinMain, &ZasobyMobiczata, options);
}

constexpr int kTimeoutMs = 10000;

}  // namespace support
