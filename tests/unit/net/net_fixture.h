// What the network tests share: a temporary data folder with its log, the program run
// through the headless driver with a scenario of the test's, and a raw web peer on
// loopback that records each request and answers as it is told (or does not answer), for
// the cases where the exact bytes on the wire matter.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace helpers {

// A fresh application-data folder for the test; removed with everything in it at the end.
class AppDataFolder {
public:
    AppDataFolder();
    ~AppDataFolder();
    const std::string& Path() const { return path_; }
    // The program's own data folder inside it, as the program names it.
    std::string ProgramFolder() const;
    // The log's content as it stands (empty when there is none).
    std::string LogText() const;
    // The content of a file of the program's data folder; nothing when it does not exist.
    bool ReadAppFile(const std::string& nazwa, std::string* tresc) const;

private:
    std::string path_;
};

// A web peer on 127.0.0.1 and an ephemeral port. Every accepted connection has its request
// read (up to the empty line that ends it, or a time limit) and recorded; then the peer
// does what the mode says.
class WebPeer {
public:
    enum class Mode {
        Answer,  // sends the answer and closes
        Close,    // closes without a byte
        Silent,      // keeps the connection open and silent until the peer stops
        Trickle,      // sends the answer a byte at a time, 50 ms apart, and closes
        Held,         // keeps each connection until Release(), then answers it and closes
    };
    explicit WebPeer(Mode tryb, std::string odpowiedz = {});
    ~WebPeer();
    uint16_t Port() const { return port_; }
    // Requests seen so far, in order.
    std::vector<std::string> Requests() const;
    int Connections() const { return connections_; }
    // Waits until n connections were accepted.
    bool WaitForConnections(int n, std::chrono::milliseconds limit);
    // Held: answers the connections kept so far, and every later one at once.
    void Release();

private:
    void Serve(int gniazdo);
    void Answer(int gniazdo);
    Mode mode_;
    std::string answer_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> requests_;
    std::vector<int> open_;
    bool released_ = false;  // under mutex_, with open_
    std::thread thread_;
};

// Starts the program with the headless front end, its thread running the scenario (after
// what WinMain sets up first) and ending with the scenario's result as its exit code, so
// that a test sees the caller go on. The data folder is the test's.
bool RunScenario(std::function<int()> scenariusz, const AppDataFolder& folder);

// A message box as a person sees it.
struct ExpectedBox {
    std::u16string caption;
    std::u16string text;
    unsigned icon;
};
// Waits for the message box on top, checks what it says, and presses its "OK".
void AnswerBox(const ExpectedBox& oczekiwany);

// A browser for the tests: $BROWSER points at a script that appends every address it gets
// to a record in the test's folder.
class TestBrowser {
public:
    explicit TestBrowser(const AppDataFolder& folder);
    // Waits (up to 10 s) until the record holds n addresses; returns the record, one a line.
    std::string WaitForRecord(size_t n) const;

private:
    std::string record_;
};

// A port on 127.0.0.1 where nothing listens (a connection there is refused).
uint16_t FreePort();
// How many file descriptors the process holds: a fetch must not leave its socket open.
int OpenDescriptors();

}  // namespace helpers
