// A minimal Gadu-Gadu client over a raw socket, and a small notation for the bytes of a
// conversation, so that the server's tests state packets byte for byte without sharing any
// code with the server's packet layouts.
//
// Byte notation (tokens separated by blanks):
//   0f 00 e903       hex bytes, any even number of digits per token
//   u32:1001         a little-endian 32-bit number; u16:N and u8:N likewise
//   "text"           the bytes of the text (no terminating zero; write 00 after it)
//   ??               (patterns only) any one byte
//   *                (patterns only, last) any number of further bytes
// A packet is written with its header: "u32:TYPE u32:LENGTH payload...".
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rawgg {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// The bytes a notation text stands for; fails the test on wildcards or bad tokens.
Bytes bytes(const std::string& notation);

// A byte pattern with wildcards.
struct Pattern {
    std::vector<int> bytes;  // -1 = any byte
    bool anyRest = false;
    static Pattern parse(const std::string& notation);
    bool matches(const Bytes& b) const;
};

std::string hex(const Bytes& b);

// The GG32 login hash with the password's bytes read as unsigned (libgadu's way).
std::uint32_t gg32Unsigned(const std::string& password, std::uint32_t seed);

// Little-endian helpers for tests that build payloads by hand.
Bytes le32(std::uint32_t v);
std::uint32_t readLe32(const Bytes& b, std::size_t offset);

struct RawPacket {
    std::uint32_t type = 0;
    Bytes payload;
    Bytes whole() const;  // header + payload
};

class RawClient {
public:
    // Connects to address:port (from the loopback address `from` when given, so that tests can
    // play several hosts) and reads the welcome packet's seed; with `welcomed` false no
    // welcome is expected (a connection the server turns away).
    explicit RawClient(std::uint16_t port, const char* address = "127.0.0.1", const char* from = nullptr,
                       bool welcomed = true);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    // Makes the socket's receive buffer this small, so that the server must wait for the
    // reader: what it sends then leaves as fast as this client reads.
    void shrinkReceiveBuffer(int bytes);
    std::uint32_t seed() const { return seed_; }

    // The 31-byte login packet (type 21) for this connection's seed.
    Bytes loginPacket(std::uint32_t number, const std::string& password, std::uint32_t status = 2,
                      const std::string& description = {}) const;
    // Sends the login; returns the type of the server's reply (0 when none came).
    std::uint32_t login(std::uint32_t number, const std::string& password, std::uint32_t status = 2,
                        const std::string& description = {});

    bool sendRaw(const Bytes& b);
    bool send(std::uint32_t type, const Bytes& payload = {});
    bool sendNotation(const std::string& notation) { return sendRaw(bytes(notation)); }

    // The next packet, waiting at most `timeout` for each part of it.
    std::optional<RawPacket> read(std::chrono::milliseconds timeout = 3s);
    // Reads packets until one of `type` arrives (the others are skipped).
    std::optional<RawPacket> readType(std::uint32_t type, std::chrono::milliseconds timeout = 3s);
    // Reads the next packet and checks it against a pattern (header included). Adds a test
    // failure naming the pattern and the bytes when it does not match.
    bool expect(const std::string& pattern, std::chrono::milliseconds timeout = 3s);
    // True when the server closes the connection within the time limit (packets that arrive
    // before are skipped and kept in skipped()).
    bool waitClosed(std::chrono::milliseconds timeout = 3s);
    const std::vector<RawPacket>& skipped() const { return skipped_; }
    // The next `total` bytes as the reads delivered them (one entry per receive call); stops
    // early when the connection closes or nothing comes within the time limit.
    std::vector<Bytes> readChunks(std::size_t total, std::chrono::milliseconds timeout = 3s);

private:
    bool readExact(std::uint8_t* buffer, std::size_t n, std::chrono::milliseconds timeout);
    int fd_ = -1;
    std::uint32_t seed_ = 0;
    std::vector<RawPacket> skipped_;
};

// A scripted conversation: what the client sends and what it must then receive.
struct Step {
    enum Kind { sendKind, expectKind } kind;
    std::string notation;
};
inline Step send(std::string n) {
    return {Step::sendKind, std::move(n)};
}
inline Step expect(std::string n) {
    return {Step::expectKind, std::move(n)};
}
// Runs the steps in order; stops at the first one that fails (the failure is reported).
bool converse(RawClient& client, const std::vector<Step>& steps);

}  // namespace rawgg
