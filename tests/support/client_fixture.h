// What the protocol client's tests share: the client against the project's own Gadu-Gadu
// server and version-check service on loopback, with a temporary data folder, the test
// clock and a small program on the headless window system that stands in for the main
// window (its title, the "Opis" check mark, the contact view) and runs the calls of the
// user-interface thread. Message boxes of any thread are read and answered as a person
// would, through the headless driver.
//
// Every test case runs in a process of its own (the client's state is global).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gg_server.h"
#include "platform/headless.h"
#include "platform/types.h"
#include "support/utf8.h"
#include "web_server.h"

namespace support {

using namespace std::chrono_literals;

constexpr uint32_t kOwnNumber = 5000;
constexpr char kOwnPassword[] = "tajne-haslo";
constexpr DWORD kClockStart = 1000 * 1000;  // the test clock starts at second 1000
constexpr int kLimitMs = 10000;              // the time limit of every wait

// One entry of "log.txt": the message and its number (the detail text, when the entry has
// one, stays in the message).
struct LogFileEntry {
    std::string text;
    int32_t number;
};

struct ListedContact {
    uint32_t number;
    const char* name;
};

class ClientTest : public ::testing::Test {
protected:
    // Starts the servers and the program. The contacts are written to "kontakty.txt"
    // before the program loads it; the configuration is set as the settings would.
    void StartClient(const std::vector<ListedContact>& kontakty = {}, int32_t flagi = 0, const char* opis = "");
    void TearDown() override;

    // The login, as the menu command runs it: on the user-interface thread. The result
    // comes when GGPolacz returns, which the message boxes it shows may hold up.
    std::future<bool> ConnectAsync();
    // Logs in and waits for its result and for the server to have the client's contact
    // list (packet 16 or 18); the connection's id.
    ggserver::ConnectionId LogIn();
    // Runs the call on the user-interface thread and waits for it.
    void OnWindowThread(const std::function<void()>& zadanie);

    // The Internet connection of the connection manager, brought up or down.
    void SetInternet(bool jest);

    // The message box on top, once one is shown; then answered with the button.
    std::optional<platform::headless::MessageBoxView> WaitForBox(int limitMs = kLimitMs);
    void Answer(const std::u16string& przycisk);
    // No message box is shown right now.
    bool NoBoxShown();

    // The main window's title, and whether "Opis" carries its check mark.
    std::u16string Title();
    bool DescriptionChecked();

    // The data folder's files and log.
    std::string DataFolderPath() const;
    bool ReadAppFile(const std::string& nazwa, std::string* tresc) const;
    std::vector<LogFileEntry> LogEntries() const;
    bool WaitForLog(const std::string& tekst, int32_t liczba, int limitMs = kLimitMs) const;
    int TimesLogged(const std::string& tekst) const;

    // The contact list as it stands: numbers in list order, and one contact's fields.
    std::vector<int32_t> Numbers();
    int StatusOf(int32_t numer);
    std::string DescriptionOf(int32_t numer);

    // Packets the client sent on a connection, of one type.
    std::vector<ggserver::Packet> PacketsOf(ggserver::ConnectionId polaczenie, uint32_t typ);
    // Waits until the client has sent n packets of the type on the connection.
    bool WaitForPackets(ggserver::ConnectionId polaczenie, uint32_t typ, size_t n, int limitMs = kLimitMs);

    // Moves the test clock on by whole seconds, once a connection thread sleeps on it.
    void AdvanceClock(int sekundy);
    // Waits until the condition holds, for at most the limit.
    static bool PollUntil(const std::function<bool()>& warunek, int limitMs = kLimitMs);

    // A second server on the same port, for a reconnection to find.
    void NewServerOnTheSamePort();

    ggserver::Config config{.port = 0, .contactListPartSize = 2048, .recordPackets = true};
    std::unique_ptr<ggserver::Server> server;
    std::unique_ptr<ggserver::WebServer> web;
    std::string folder;
};

// Payload bytes written as little-endian numbers and texts.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u32(uint32_t v);
    Bytes& u8(uint8_t v);
    Bytes& text(const std::string& t);  // without a zero
    Bytes& zeros(size_t n);
};

uint32_t ReadLe32(const std::vector<uint8_t>& b, size_t i);


// Logs in on the server as the number from a raw socket of its own, as another copy of the
// client elsewhere would; true when the server accepted it. The socket stays open.
bool LogInAnotherCopy(uint16_t port, uint32_t numer, const std::string& haslo);

// A peer on loopback that greets the first connection with these bytes and keeps it open.
// Given pieces, it sends them one by one, each after the pause (as a network that splits a
// stream anywhere would deliver it).
class RawServer {
public:
    explicit RawServer(std::vector<uint8_t> powitanie);
    // Sends the pieces one by one with the pause between them. The pieces that start at byte
    // poStatusie of the session or later wait until the client has announced its own status
    // (a type 2 packet), which it does only after it set every contact to not available.
    RawServer(std::vector<std::vector<uint8_t>> czesci, std::chrono::milliseconds przerwa,
                 size_t poStatusie = SIZE_MAX);
    ~RawServer();
    uint16_t Port() const { return port_; }
    // Waits until a connection was accepted and then closed by the client.
    bool WaitForClose(int limitMs);
    // What the client sent on it.
    std::vector<uint8_t> Received();

private:
    struct State;
    std::shared_ptr<State> state_;
    uint16_t port_ = 0;
};

}  // namespace support
