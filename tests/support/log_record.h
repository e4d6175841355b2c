// The record of every log entry the program makes, of any level (most never reach the log
// file), taken through the log's observer. The record outlives the program's threads, which may
// still log while the test process exits.
#pragma once

#include <string>
#include <vector>

namespace support {

struct LogEntry {
    int level;            // PoziomLogu
    std::string message;  // 8-bit program text
    std::string detail;
    int number;
};

// Starts recording; call before the code under test logs. StopRecordingLog detaches the
// recorder, ForgetLog empties the record.
void RecordLog();
void StopRecordingLog();
void ForgetLog();

// The record itself, for a test that reads it once the program's threads are done.
std::vector<LogEntry>& LogEntries();
// A copy of the record taken under its lock: every entry, or those of one level.
std::vector<LogEntry> LogSnapshot();
std::vector<LogEntry> LogSnapshot(int level);

// Whether, and how often, an entry with exactly this message was made.
bool Logged(const std::string& message);
int LoggedCount(const std::string& message);

}  // namespace support
