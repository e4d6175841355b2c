// Starting the real program in a test: a fresh application-data folder of its own, the
// headless front end, and helpers to read the files the program keeps. Each test that
// starts the program runs in a process of its own (the program's state is global).
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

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

// Every log entry the program makes, of any level (most never reach the file).
struct LogEntry {
    int level;
    std::string message;  // 8-bit program text
    std::string detail;
    int number;
};

// Never destroyed: the program's threads may still log while the test process exits.
inline std::mutex& LogMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
inline std::vector<LogEntry>& LogEntries() {
    static std::vector<LogEntry>* entries = new std::vector<LogEntry>;
    return *entries;
}
inline void RecordLogEntry(PoziomLogu level, const char* message, const char* detail, int32_t number) {
    std::lock_guard<std::mutex> lock(LogMutex());
    LogEntries().push_back({level, message ? message : "", detail ? detail : "", number});
}
// Starts recording the program's log entries; call before StartProgram.
inline void RecordLog() { ObserwatorLogu = RecordLogEntry; }
inline bool Logged(const std::string& message) {
    std::lock_guard<std::mutex> lock(LogMutex());
    for (const LogEntry& e : LogEntries()) {
        if (e.message == message) {
            return true;
        }
    }
    return false;
}

}  // namespace support
