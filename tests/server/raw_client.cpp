// The raw test client and the byte notation of raw_client.h.
#include "raw_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <sstream>

#include "gg_server.h"

namespace rawgg {

namespace {

// Tokens of the notation; a quoted text may contain blanks.
std::vector<std::string> tokens(const std::string& s) {
    // Splits at blanks, tabs and line ends, except inside quotes. A quoted token keeps both of its
    // quotes, because literal() recognises a text by them: u8:1 "a b" gives the two tokens u8:1
    // and "a b".
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ' || s[i] == '\n' || s[i] == '\t') {
            ++i;
            continue;
        }
        std::size_t start = i;
        if (s[i] == '"') {
            i = s.find('"', i + 1);
            // A quote that is never closed takes the rest of the string as one token. Lacking its
            // closing quote, it then fails in literal() and is reported as a bad token.
            if (i == std::string::npos) i = s.size() - 1;
            ++i;
        } else {
            while (i < s.size() && s[i] != ' ' && s[i] != '\n' && s[i] != '\t') ++i;
        }
        out.push_back(s.substr(start, i - start));
    }
    return out;
}

// Appends the bytes of one token without wildcards; false for a token it does not know.
bool literal(const std::string& t, std::vector<int>& out) {
    auto number = [&](std::size_t prefix, int width) {
        // Base 0 lets the prefix of the digits choose the base, so u32:66 and u32:0x42 give the
        // same bytes.
        unsigned long long v = std::stoull(t.substr(prefix), nullptr, 0);
        // Lowest byte first, and bits above the width are dropped: u32:1001 is 0x3e9 and becomes
        // e9 03 00 00.
        for (int k = 0; k < width; ++k) out.push_back(static_cast<int>((v >> (8 * k)) & 0xFF));
        return true;
    };
    if (t.rfind("u32:", 0) == 0) return number(4, 4);
    if (t.rfind("u16:", 0) == 0) return number(4, 2);
    if (t.rfind("u8:", 0) == 0) return number(3, 1);
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') {
        for (std::size_t k = 1; k + 1 < t.size(); ++k) out.push_back(static_cast<unsigned char>(t[k]));
        return true;
    }
    // What is left must be pairs of hex digits, so an odd length can be refused before the loop
    // reads t[k + 1].
    if (t.size() % 2 != 0) return false;
    for (std::size_t k = 0; k < t.size(); k += 2) {
        if (!isxdigit(static_cast<unsigned char>(t[k])) || !isxdigit(static_cast<unsigned char>(t[k + 1])))
            return false;
        out.push_back(std::stoi(t.substr(k, 2), nullptr, 16));
    }
    return true;
}

}  // namespace

Pattern Pattern::parse(const std::string& notation) {
    Pattern p;
    auto ts = tokens(notation);
    for (std::size_t i = 0; i < ts.size(); ++i) {
        const auto& t = ts[i];
        // The wildcards are tested before literal(), which knows neither. A * that is not the last
        // token also ends up there and is reported as bad.
        if (t == "??")
            p.bytes.push_back(-1);
        else if (t == "*" && i + 1 == ts.size())
            p.anyRest = true;
        else if (!literal(t, p.bytes))
            ADD_FAILURE() << "bad token \"" << t << "\" in \"" << notation << "\"";
    }
    return p;
}

bool Pattern::matches(const Bytes& b) const {
    // The length check comes first because the loop indexes b by the pattern's positions. With
    // anyRest the pattern is a minimum length, otherwise the lengths must be equal.
    if (anyRest ? b.size() < bytes.size() : b.size() != bytes.size()) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] >= 0 && bytes[i] != b[i]) return false;
    return true;
}

Bytes bytes(const std::string& notation) {
    Pattern p = Pattern::parse(notation);
    Bytes out;
    for (int v : p.bytes) {
        // ADD_FAILURE marks the test as failed but does not leave the function, so the result
        // still has one byte per pattern entry.
        if (v < 0) ADD_FAILURE() << "wildcard in bytes to send: " << notation;
        out.push_back(static_cast<std::uint8_t>(v));
    }
    if (p.anyRest) ADD_FAILURE() << "wildcard in bytes to send: " << notation;
    return out;
}

std::string hex(const Bytes& b) {
    std::ostringstream s;
    for (std::size_t i = 0; i < b.size(); ++i) {
        static const char* digits = "0123456789abcdef";
        // Two digits per byte with single blanks between them, so the output is itself valid
        // notation and can be compared with hex(bytes(...)).
        s << (i ? " " : "") << digits[b[i] >> 4] << digits[b[i] & 15];
    }
    return s.str();
}

std::uint32_t gg32Unsigned(const std::string& password, std::uint32_t seed) {
    std::uint32_t y = seed, x = 0;
    // The loop variable is unsigned so that a byte above 0x7f stays within the low 8 bits of x.
    // Sign extension would set the upper bits too and change the hash.
    for (unsigned char ch : password) {
        // x carries over between rounds: the shift by 24 at the end leaves the previous byte on
        // top, and only the low byte is replaced here. With seed 0 and the password "a" (0x61), y
        // goes through 0xc2, 0x61c2, 0xff9f61c2 and 0x9e9f61c2, then is rotated left by 2 to
        // 0x7a7d870a.
        x = (x & 0xFFFFFF00u) | ch;
        y = (y ^ x) + x;
        y ^= x << 8;
        y -= x << 16;
        y ^= x << 24;
        x <<= 24;
        std::uint32_t z = y & 31;
        // A rotation by 0 is left out because it would shift a 32-bit value by 32, which is
        // undefined.
        if (z) y = (y << z) | (y >> (32 - z));
    }
    return y;
}

Bytes le32(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

std::uint32_t readLe32(const Bytes& b, std::size_t o) {
    // at() throws when fewer than four bytes follow the offset. Each byte is widened before its
    // shift, since a plain byte would be promoted to a signed int.
    return std::uint32_t(b.at(o)) | std::uint32_t(b.at(o + 1)) << 8 | std::uint32_t(b.at(o + 2)) << 16 |
           std::uint32_t(b.at(o + 3)) << 24;
}

Bytes RawPacket::whole() const {
    Bytes b = le32(type);
    // The length counts the payload alone, not these 8 header bytes. Type 8 without payload is 08
    // 00 00 00 00 00 00 00.
    Bytes len = le32(static_cast<std::uint32_t>(payload.size()));
    b.insert(b.end(), len.begin(), len.end());
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

RawClient::RawClient(std::uint16_t port, const char* address, const char* from, bool welcomed) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from && fd_ >= 0) {
        // The port stays 0, so the kernel picks a free one and several clients can share one
        // source address.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            ADD_FAILURE() << "cannot bind to " << from;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &sa.sin_addr);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ADD_FAILURE() << "cannot connect to " << address << ":" << port;
        if (fd_ >= 0) ::close(fd_);
        // With fd_ at -1, connected() is false, sendRaw() and read() give up at once, and the
        // destructor has nothing to close.
        fd_ = -1;
        return;
    }
    if (!welcomed) return;
    auto welcome = read();
    // The seed must be read before loginPacket() is called, as the password hash depends on it. On
    // failure seed_ keeps its initial 0 and the socket stays open.
    if (!welcome || welcome->type != 1 || welcome->payload.size() != 4) {
        ADD_FAILURE() << "no welcome packet with a 4-byte seed";
        return;
    }
    seed_ = readLe32(welcome->payload, 0);
}

RawClient::~RawClient() {
    if (fd_ >= 0) ::close(fd_);
}

Bytes RawClient::loginPacket(std::uint32_t number, const std::string& password, std::uint32_t status,
                             const std::string& description) const {
    Bytes p = le32(number);
    auto append = [&](const Bytes& b) { p.insert(p.end(), b.begin(), b.end()); };
    append(le32(ggserver::loginHash(password, seed_)));
    append(le32(status));
    append(le32(0x20));
    // These 15 bytes follow four 32-bit numbers: 16 + 15 = 31. A description comes after them and
    // makes the payload longer, with no terminating zero added.
    append(bytes("00  00000000 0000  00000000 0000  00 be"));
    p.insert(p.end(), description.begin(), description.end());
    return p;
}

std::uint32_t RawClient::login(std::uint32_t number, const std::string& password, std::uint32_t status,
                               const std::string& description) {
    send(21, loginPacket(number, password, status, description));
    // Whatever packet comes next counts as the reply. A failed send is not checked separately: it
    // shows up as a missing reply, hence 0.
    auto reply = read();
    return reply ? reply->type : 0;
}

bool RawClient::sendRaw(const Bytes& b) {
    if (fd_ < 0) return false;
    std::size_t done = 0;
    while (done < b.size()) {
        // send() may accept only part of the bytes, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL turns a write to a closed connection into an error return, where SIGPIPE
        // would otherwise end the whole test process.
        ssize_t r = ::send(fd_, b.data() + done, b.size() - done, MSG_NOSIGNAL);
        if (r <= 0) return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
}

bool RawClient::send(std::uint32_t type, const Bytes& payload) {
    return sendRaw(RawPacket{type, payload}.whole());
}

void RawClient::shrinkReceiveBuffer(int bytes) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

bool RawClient::readExact(std::uint8_t* buffer, std::size_t n, std::chrono::milliseconds timeout) {
    std::size_t got = 0;
    while (got < n) {
        pollfd p{fd_, POLLIN, 0};
        // The timeout starts afresh for each wait, so data that trickles in can take longer than
        // `timeout` in total.
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
        ssize_t r = ::recv(fd_, buffer + got, n - got, 0);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

std::optional<RawPacket> RawClient::read(std::chrono::milliseconds timeout) {
    if (fd_ < 0) return std::nullopt;
    std::uint8_t header[8];
    if (!readExact(header, 8, timeout)) return std::nullopt;
    Bytes h(header, header + 8);
    RawPacket p;
    p.type = readLe32(h, 0);
    std::uint32_t length = readLe32(h, 4);
    // Checked before the resize, so that a nonsensical length does not cause a huge allocation.
    if (length > 1'000'000) return std::nullopt;
    p.payload.resize(length);
    if (length > 0 && !readExact(p.payload.data(), length, timeout)) return std::nullopt;
    return p;
}

std::optional<RawPacket> RawClient::readType(std::uint32_t type, std::chrono::milliseconds timeout) {
    for (;;) {
        auto p = read(timeout);
        // Returns the match or the empty result of a failed read. Other packets go to skipped_ in
        // arrival order, and each new read gets the full timeout again.
        if (!p || p->type == type) return p;
        skipped_.push_back(*p);
    }
}

bool RawClient::expect(const std::string& pattern, std::chrono::milliseconds timeout) {
    auto p = read(timeout);
    if (!p) {
        ADD_FAILURE() << "expected " << pattern << "\n  but no packet came";
        return false;
    }
    // The packet is consumed even when it does not match, so the next call sees the one after it.
    if (!Pattern::parse(pattern).matches(p->whole())) {
        ADD_FAILURE() << "expected " << pattern << "\n  received " << hex(p->whole());
        return false;
    }
    return true;
}

bool RawClient::waitClosed(std::chrono::milliseconds timeout) {
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
        std::uint8_t header[8];
        // poll() reports both data and a close as readable; peeking tells them apart. The peeked
        // byte stays in the socket, so read() below still finds a complete header. 0 means an
        // orderly close, a negative value an error such as a reset.
        ssize_t r = ::recv(fd_, header, 1, MSG_PEEK);
        if (r <= 0) return true;
        auto packet = read(timeout);
        if (!packet) return true;  // closed in the middle of a packet
        skipped_.push_back(*packet);
    }
}

std::vector<Bytes> RawClient::readChunks(std::size_t total, std::chrono::milliseconds timeout) {
    std::vector<Bytes> chunks;
    std::size_t got = 0;
    while (got < total) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) break;
        // The buffer is never larger than what is still wanted, so bytes after `total` stay in the
        // socket for the next read. Packet boundaries play no part here.
        Bytes chunk(total - got);
        ssize_t r = ::recv(fd_, chunk.data(), chunk.size(), 0);
        if (r <= 0) break;
        chunk.resize(static_cast<std::size_t>(r));
        got += chunk.size();
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

bool converse(RawClient& client, const std::vector<Step>& steps) {
    for (const auto& step : steps) {
        bool ok = step.kind == Step::sendKind ? client.sendNotation(step.notation) : client.expect(step.notation);
        if (!ok) {
            // Only a failed send is reported here, because expect() adds its own failure.
            if (step.kind == Step::sendKind) ADD_FAILURE() << "cannot send " << step.notation;
            return false;
        }
    }
    return true;
}

}  // namespace rawgg
