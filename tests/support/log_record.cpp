/*
 * Collects log entries in one process-wide list, fed through the observer hook that RecordLog sets
 * and StopRecordingLog clears. Adding, emptying, copying and counting take the same mutex, while
 * LogEntries hands out the list without it, so its direct callers need the logging to be over.
 * Detaching keeps what was already recorded.
 */
#include "support/log_record.h"

#include <mutex>

#include "core/rdzen.h"

namespace support {

namespace {

// Never destroyed: the program's threads may still log while the test process exits.
std::mutex& LogMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

void RecordLogEntry(PoziomLogu level, const char* message, const char* detail, int32_t number) {
    std::lock_guard<std::mutex> lock(LogMutex());
    LogEntries().push_back({level, message ? message : "", detail ? detail : "", number});
}

}  // namespace

std::vector<LogEntry>& LogEntries() {
    static std::vector<LogEntry>* entries = new std::vector<LogEntry>;
    return *entries;
}

void RecordLog() {
    ObserwatorLogu = RecordLogEntry;
}

void StopRecordingLog() {
    ObserwatorLogu = nullptr;
}

void ForgetLog() {
    std::lock_guard<std::mutex> lock(LogMutex());
    LogEntries().clear();
}

std::vector<LogEntry> LogSnapshot() {
    std::lock_guard<std::mutex> lock(LogMutex());
    return LogEntries();
}

std::vector<LogEntry> LogSnapshot(int level) {
    std::vector<LogEntry> of;
    // The loop walks a copy that lives until it ends, so the lock is already released while the
    // entries are filtered.
    for (const LogEntry& e : LogSnapshot()) {
        if (e.level == level) of.push_back(e);
    }
    return of;
}

int LoggedCount(const std::string& message) {
    std::lock_guard<std::mutex> lock(LogMutex());
    int count = 0;
    for (const LogEntry& e : LogEntries()) count += e.message == message;
    return count;
}

bool Logged(const std::string& message) {
    return LoggedCount(message) > 0;
}

}  // namespace support
