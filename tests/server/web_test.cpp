// The version-check web service and its pictures, spoken to with raw HTTP/1.0 requests in
// the form the client sends them (bare line feeds); slow peers, who cannot starve it however
// many addresses they drip from; what a peer's request line can do to the log (nothing);
// and the metrics-only service.
#include "web_server.h"

#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A socket connected to the web side from the loopback address `from`; -1 when it cannot be.
int connectFrom(std::uint16_t port, const char* from) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding before connecting fixes the source address the server sees. The kernel completes the
    // handshake by itself, so a descriptor returned here does not show that the server kept the
    // connection.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when the server closes `fd` within the time limit (whatever it sent before).
bool closedWithin(int fd, std::chrono::milliseconds limit) {
    // A fixed end point, not a fresh timeout for each poll: a server that keeps sending cannot
    // stretch the wait.
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[512];
        // An orderly close gives 0 and a reset gives -1; both count as closed. Whatever was read
        // is thrown away, so a caller that wants the answer must not use this first.
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return true;
    }
}

// Sends `request` and returns everything the server sent until it closed the connection;
// a test failure when it does not close within the time limit.
std::string exchange(std::uint16_t port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        // ADD_FAILURE records the failure without returning, which the ASSERT macros cannot do in
        // a function with a return value. The caller goes on with an empty answer.
        ADD_FAILURE() << "cannot connect";
        return {};
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The 3 s apply to each wait, not to the whole exchange, so an answer in several pieces
        // gets the time anew after each. On a timeout the part read so far is still returned.
        if (::poll(&p, 1, 3000) <= 0) {
            ADD_FAILURE() << "the server did not close the connection";
            break;
        }
        char buffer[4096];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

// The path comes without its leading slash: "reklama" gives "GET /reklama HTTP/1.0".
std::string clientRequest(const std::string& path) {
    return "GET /" + path +
           " HTTP/1.0\nHost: 127.0.0.1\nUser-agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)\nAccept: "
           "*/*\n\n";
}

struct Answer {
    std::string head;  // up to and without the empty line
    std::string body;
};

// Cuts at the first empty line: "HTTP/1.0 200 OK\r\n\r\n*OK" has it at 15, so the head is the
// first 15 characters and the body starts at 19. The head's last line thus has no line end.
// Without an empty line everything is head and the body is empty, which lets the body checks fail
// normally.
Answer split(const std::string& a) {
    auto end = a.find("\r\n\r\n");
    if (end == std::string::npos) return {a, {}};
    return {a.substr(0, end), a.substr(end + 4)};
}

class Web : public ::testing::Test {
protected:
    // Port 0 takes any free port, so a test must ask web.port() for the real one after start().
    // Recording is switched on for the tests that use waitForRequest.
    ggserver::WebServer web{{.port = 0, .recordRequests = true}};
    void SetUp() override { web.start(); }
};

class VersionReply : public Web, public ::testing::WithParamInterface<std::string> {};

TEST_P(VersionReply, IsTheBodyAfterAHeaderWithoutAnyStar) {
    // The two advertisement names are placeholders, replaced here by generated replies: those
    // contain the port, which is not known yet when the parameter list is built. Other parameters
    // are the body itself.
    std::string body = GetParam() == "advertisement"       ? web.advertisementReply()
                       : GetParam() == "old advertisement" ? web.advertisementReply(true)
                                                           : GetParam();
    web.setVersionReply(body);
    auto a = split(exchange(web.port(), clientRequest("mobiczat.php?uin=1001&ver=2.0&screen=320")));
    EXPECT_TRUE(a.head.starts_with("HTTP/1.0 200 OK\r\n")) << a.head;
    // No line end is demanded after the number, because split() leaves none behind the head's last
    // line.
    EXPECT_NE(a.head.find("\r\nContent-Length: " + std::to_string(body.size())), std::string::npos) << a.head;
    // The client reads its reply code from the first "*" of the whole answer.
    EXPECT_EQ(a.head.find('*'), std::string::npos) << a.head;
    EXPECT_EQ(a.body, body);
}

INSTANTIATE_TEST_SUITE_P(Bodies, VersionReply,
                         ::testing::Values("*OK", "*OLD", "*ERR", "*XYZ", "no code at all", "advertisement",
                                           "old advertisement"));

TEST_F(Web, DefaultAnswerIsOkAndTheQueryIsRecorded) {
    auto a = split(exchange(web.port(), clientRequest("mobiczat.php?uin=1001&ver=2.0&screen=320")));
    EXPECT_EQ(a.body, "*OK");
    auto r = web.waitForRequest("/mobiczat.php", 3s);
    // An ASSERT, because the lines below dereference the result.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->params["uin"], "1001");
    EXPECT_EQ(r->params["ver"], "2.0");
    EXPECT_EQ(r->params["screen"], "320");
    EXPECT_EQ(r->requestLine, "GET /mobiczat.php?uin=1001&ver=2.0&screen=320 HTTP/1.0");
    EXPECT_EQ(r->headerLines.at(0), "Host: 127.0.0.1");
}

TEST(WebWithoutRecord, AnswersAndKeepsNoRequest) {
    // Recording is left unset here, unlike in the fixture, so this also pins down that it is off
    // by default.
    ggserver::WebServer plain{{.port = 0}};
    plain.start();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(split(exchange(plain.port(), clientRequest("mobiczat.php?uin=1001&ver=2.0&screen=320"))).body, "*OK");
    EXPECT_TRUE(plain.requests().empty());
}

TEST_F(Web, RequestWithCrLfLineEndsIsServedAlike) {
    auto a = split(exchange(web.port(), "GET /mobiczat.php?uin=5 HTTP/1.0\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(a.body, "*OK");
}

TEST_F(Web, AdvertisementReplyNamesThePictureAndTheLink) {
    std::string port = std::to_string(web.port());
    EXPECT_EQ(web.advertisementReply(),
              "*OKADVhttp://127.0.0.1:" + port + "/pictures/reklama.png@http://127.0.0.1:" + port + "/reklama");
    EXPECT_TRUE(web.advertisementReply(true).starts_with("*OLDADVhttp://"));
    auto link = split(exchange(web.port(), clientRequest("reklama")));
    EXPECT_NE(link.body.find("<html>"), std::string::npos);
}

TEST_F(Web, UnknownPathIsNotFound) {
    EXPECT_TRUE(exchange(web.port(), clientRequest("nothing.php")).starts_with("HTTP/1.0 404 "));
    EXPECT_TRUE(exchange(web.port(), clientRequest("pictures/none.png")).starts_with("HTTP/1.0 404 "));
}

// --- the picture, checked with the test's own CRC, Adler and stored-block reader ---

std::uint32_t bitwiseCrc(const std::uint8_t* p, std::size_t n) {
    // The CRC-32 that PNG uses, one bit at a time and without a table, so that it shares nothing
    // with the encoder it checks.
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, which applies the
        // polynomial without a branch: 1 becomes 0xEDB88320, 2 becomes 1.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Reads four bytes, highest first: 00 00 00 B0 gives 176. The cast to unsigned char keeps a byte
// such as B0 from being sign-extended, and at() throws on a cut-off file instead of reading past
// it.
std::uint32_t be32(const std::string& s, std::size_t o) {
    auto b = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(s.at(o + i))); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// The raw data keeps the filter byte that starts each row, so with one byte per pixel it holds
// (width + 1) * height bytes.
struct Png {
    std::uint32_t width = 0, height = 0;
    std::string raw;  // inflated image data
};

// Walks the chunks (checking every CRC) and inflates the stored deflate blocks of IDAT.
Png readPng(const std::string& file) {
    Png png;
    EXPECT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    std::string idat;
    std::size_t o = 8;
    bool ended = false;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so 12 bytes besides
    // the data. IHDR at 8 with 13 data bytes puts the next chunk at 33.
    while (o + 12 <= file.size() && !ended) {
        std::uint32_t len = be32(file, o);
        std::string type = file.substr(o + 4, 4);
        // The CRC covers the type and the data but not the length field, hence the start at o + 4
        // and the size len + 4.
        EXPECT_EQ(bitwiseCrc(reinterpret_cast<const std::uint8_t*>(file.data()) + o + 4, len + 4),
                  be32(file, o + 8 + len))
            << "CRC of " << type;
        if (type == "IHDR") {
            png.width = be32(file, o + 8);
            png.height = be32(file, o + 12);
        }
        // Several IDAT chunks form one zlib stream, and a deflate block may cross their border, so
        // they are joined before any block is read.
        if (type == "IDAT") idat += file.substr(o + 8, len);
        ended = type == "IEND";
        o += 12 + len;
    }
    EXPECT_TRUE(ended);
    // Together with the check above this means that IEND was reached and that nothing follows it.
    EXPECT_EQ(o, file.size());
    std::size_t z = 2;  // zlib header
    for (bool last = false; !last && z + 5 <= idat.size();) {
        // In a stored block's first byte, bit 0 marks the last block and bits 1 and 2 give the
        // type, 0 for stored.
        last = idat[z] & 1;
        EXPECT_EQ(idat[z] & 6, 0) << "not a stored block";
        // The block length is low byte first, unlike the chunk lengths. Its complement fills the
        // next two bytes, so the data starts 5 bytes after the block's start.
        std::size_t n = static_cast<unsigned char>(idat[z + 1]) | static_cast<unsigned char>(idat[z + 2]) << 8;
        png.raw += idat.substr(z + 5, n);
        z += 5 + n;
    }
    // Adler-32 runs over the inflated bytes, filter bytes included. A single zero byte would give
    // a = 1 and b = 1, so 0x00010001. After the loop above z stands on the stored checksum, which
    // is high byte first.
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : png.raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ((b << 16) | a, be32(idat, z)) << "Adler-32";
    return png;
}

TEST_F(Web, PictureComesWithItsLengthAndIsAValidPng) {
    std::string answer = exchange(web.port(), clientRequest("pictures/reklama.png"));
    auto a = split(answer);
    EXPECT_TRUE(a.head.starts_with("HTTP/1.0 200 OK\r\n"));
    EXPECT_NE(a.head.find("\r\nContent-Type: image/png\r\n"), std::string::npos);
    // The line end after the number makes the match exact, so 12 cannot pass for 120. It also
    // means that another header has to follow this one.
    EXPECT_NE(a.head.find("\r\nContent-Length: " + std::to_string(a.body.size()) + "\r\n"), std::string::npos)
        << a.head;
    EXPECT_LT(a.head.size(), 1000u);
    EXPECT_LT(answer.size(), 51200u);  // the client's whole answer buffer
    Png png = readPng(a.body);
    EXPECT_EQ(png.width, 176u);
    EXPECT_EQ(png.height, 200u);
    // One palette index per pixel plus a filter byte per row: 177 * 200 = 35400 bytes. Stored
    // blocks do not compress, so this size counts nearly in full against the client's buffer.
    EXPECT_EQ(png.raw.size(), (176u + 1) * 200);
}

TEST_F(Web, AddedPictureIsServedUnderItsName) {
    std::vector<std::uint8_t> palette = {0, 0, 0, 255, 255, 255};
    web.addPicture("mala.png", ggserver::encodePng(3, 2, palette, {0, 1, 0, 1, 0, 1}));
    Png png = readPng(split(exchange(web.port(), clientRequest("pictures/mala.png"))).body);
    EXPECT_EQ(png.width, 3u);
    EXPECT_EQ(png.height, 2u);
    // Two rows, each led by filter byte 0: 0|0 1 0 and 0|1 0 1. The explicit length is needed
    // because the string would otherwise end at its first zero byte.
    EXPECT_EQ(png.raw, std::string("\0\0\1\0\0\1\0\1", 8));
}

TEST(PngEncoder, SplitsLargeImagesIntoStoredBlocksOf65535Bytes) {
    std::vector<std::uint8_t> palette = {10, 20, 30};
    // 401 * 400 = 160400 bytes do not fit one stored block, whose length field has 16 bits. They
    // need three: 65535, 65535 and 29330.
    auto file = ggserver::encodePng(400, 400, palette, std::vector<std::uint8_t>(400 * 400, 0));
    Png png = readPng(std::string(file.begin(), file.end()));
    EXPECT_EQ(png.raw.size(), 401u * 400);
    // Three pixels for a 2 by 2 picture must be refused.
    EXPECT_THROW(ggserver::encodePng(2, 2, palette, {0, 0, 0}), std::invalid_argument);
}

TEST_F(Web, PictureHeaderCanLeaveOutTheLengthOrRunPast1000Bytes) {
    web.setPictureHeader(ggserver::PictureHeader::noContentLength);
    auto without = split(exchange(web.port(), clientRequest("pictures/reklama.png")));
    EXPECT_EQ(without.head.find("Content-Length"), std::string::npos);
    // Without a length the end of the picture is told by the server closing the connection, which
    // is what exchange() reads up to.
    EXPECT_EQ(readPng(without.body).width, 176u);

    web.setPictureHeader(ggserver::PictureHeader::longHeader);
    auto longer = split(exchange(web.port(), clientRequest("pictures/reklama.png")));
    EXPECT_GT(longer.head.size(), 1000u);
    EXPECT_NE(longer.head.find("\r\nContent-Length: " + std::to_string(longer.body.size()) + "\r\n"),
              std::string::npos);
}

TEST(WebSlowPeers, DrippingConnectionsAreCutAtTheDeadlineAndCappedPerAddress) {
    ggserver::WebServer web({.port = 0, .requestTimeout = 400ms, .maxPerAddress = 4});
    web.start();
    // Four peers from one address drip a request a byte at a time; a fifth is turned away.
    std::vector<int> drippers;
    for (int i = 0; i < 4; ++i) {
        drippers.push_back(connectFrom(web.port(), "127.0.0.2"));
        ASSERT_GE(drippers.back(), 0);
    }
    int fifth = connectFrom(web.port(), "127.0.0.2");
    ASSERT_GE(fifth, 0);
    // The 300 ms are shorter than the 400 ms request timeout, so a close within them comes from
    // the cap per address and not from the deadline.
    EXPECT_TRUE(closedWithin(fifth, 300ms));
    ::close(fifth);
    // Meanwhile the version check from another address is answered at once.
    EXPECT_NE(exchange(web.port(), clientRequest("mobiczat.php?uin=1001&ver=2.0&screen=0")).find("*OK"),
              std::string::npos);
    // A byte every 100 ms keeps no request alive past its deadline.
    auto start = std::chrono::steady_clock::now();
    bool allClosed = false;
    while (!allClosed && std::chrono::steady_clock::now() - start < 3s) {
        allClosed = true;
        for (int fd : drippers) {
            ::send(fd, "G", 1, MSG_NOSIGNAL);
            // closedWithin() stands before the && so that it runs for each connection, even after
            // one was found open. Its wait also paces the drip. A connection closed earlier
            // reports closed again at once.
            allClosed = closedWithin(fd, 100ms) && allClosed;
        }
    }
    EXPECT_TRUE(allClosed);
    // Tighter than the loop's own 3 s limit: with a 400 ms timeout the connections must be gone
    // well before the loop would give up.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    for (int fd : drippers) ::close(fd);
}

// A version check from the loopback address `from`, all of it (connecting, the request, the
// whole answer) within `limit`: true when it was answered "*OK" in time.
bool checkedWithin(std::uint16_t port, const char* from, std::chrono::milliseconds limit) {
    // Taken before connecting, so a slow connect uses up the same allowance. Running out of time
    // is no test failure here, unlike in exchange(): the caller counts the misses.
    auto deadline = std::chrono::steady_clock::now() + limit;
    int fd = connectFrom(port, from);
    if (fd < 0) return false;
    std::string request = clientRequest("mobiczat.php?uin=1001&ver=2.0&screen=0");
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[1024];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // The code must directly follow the empty line, so a "*OK" inside a header would not count.
    // The time is checked again because the connect and the reads are not cut off by the deadline
    // themselves.
    return std::chrono::steady_clock::now() <= deadline && answer.find("\r\n\r\n*OK") != std::string::npos;
}

// Finds a sample's value in the metrics text. The line feed before and the space after the name
// keep out longer names and comment lines that mention it. An absent sample gives the largest
// 64-bit number.
std::uint64_t figure(const std::string& metrics, const std::string& sample) {
    auto at = metrics.find("\n" + sample + " ");
    // The match starts at the line feed, so the value lies the name's length plus 2 further on:
    // for "\nup 1" and "up" that is position 4.
    return at == std::string::npos ? ~0ull : std::stoull(metrics.substr(at + sample.size() + 2));
}

TEST(WebSlowPeers, FortyAddressesOfSixteenDrippersLeaveTheVersionCheckAnswered) {
    // 640 drippers and their 640 accepted sockets, in this process.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // A process may raise its soft limit up to the hard one without privileges; a limit that is
    // already high enough is left alone.
    if (limit.rlim_cur < 4096 && limit.rlim_max > limit.rlim_cur) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    // 640 connections with both ends in this process take 1280 descriptors; the rest is room for
    // the checks and everything else that is open.
    ASSERT_GE(limit.rlim_cur, 1600u) << "too few descriptors for the drippers";
    // A table smaller than the drippers, so that it is full all the time.
    ggserver::WebServer web({.port = 0, .maxConnections = 256});
    web.start();
    constexpr int kAddresses = 40, kPerAddress = 16;
    const std::string request = "GET /mobiczat.php?uin=1001&ver=2.0&screen=0 HTTP/1.0\n\n";
    std::atomic<bool> stop{false};
    std::atomic<int> connected{0};
    // Each dripper sends one byte of a request every 0.5 s; one the server closes connects again.
    std::thread drip([&] {
        struct Dripper {
            std::string from;
            int fd = -1;
            std::size_t sent = 0;
        };
        std::vector<Dripper> all;
        for (int a = 0; a < kAddresses; ++a)
            for (int i = 0; i < kPerAddress; ++i) all.push_back({"127.0.1." + std::to_string(a + 1)});
        while (!stop) {
            auto tick = std::chrono::steady_clock::now();
            for (auto& d : all) {
                char c;
                // 0 is the server's orderly close; with nothing to read the call returns -1 at
                // once instead of blocking the other drippers.
                if (d.fd >= 0 && ::recv(d.fd, &c, 1, MSG_DONTWAIT) == 0) {
                    ::close(d.fd);
                    d.fd = -1;
                }
                if (d.fd < 0) {
                    d.fd = connectFrom(web.port(), d.from.c_str());
                    d.sent = 0;
                    // Counts successful connects, repeats included. The first round tries each
                    // dripper once, so it reaches 640 there when none fails.
                    if (d.fd >= 0) ++connected;
                    continue;
                }
                // The last byte is held back, so the request never becomes complete and the server
                // has to get rid of the connection by itself.
                if (d.sent + 1 < request.size() && ::send(d.fd, request.data() + d.sent, 1, MSG_NOSIGNAL) == 1)
                    ++d.sent;
            }
            std::this_thread::sleep_until(tick + 500ms);  // the drip's pace
        }
        for (auto& d : all)
            if (d.fd >= 0) ::close(d.fd);
    });
    // The drippers are all there before the honest checks begin.
    EXPECT_TRUE(support::WaitUntil([&] { return connected >= kAddresses * kPerAddress; }, 10s));
    // The checks come spread out over 6 s, as users' do.
    int answered = 0;
    auto first = std::chrono::steady_clock::now();
    for (int i = 0; i < 60; ++i) {
        // Start times are counted from the first check, so one slow check does not shift the later
        // ones; they catch up.
        std::this_thread::sleep_until(first + i * 100ms);
        // A fresh address for each check, so that no limit per address can decide the outcome.
        std::string from = "127.0.2." + std::to_string(i + 1);
        if (checkedWithin(web.port(), from.c_str(), 1s)) ++answered;
    }
    stop = true;
    // The thread uses this test's locals by reference and must end before they do. Until this join
    // only EXPECTs may be used: an ASSERT would return early and destroy a running thread, which
    // terminates the program.
    drip.join();
    // One miss in 60 is tolerated.
    EXPECT_GE(answered, 59) << "of 60 version checks answered within a second each";
    EXPECT_GT(figure(web.metricsText(), "mobiczat_web_evicted_total"), 0u) << "the table was never full";
}

TEST(WebSlowPeers, ANewcomerToAFullTableTakesThePlaceOfTheConnectionOpenLongest) {
    ggserver::WebServer web({.port = 0, .maxConnections = 3});
    web.start();
    std::vector<int> slow;
    // Three addresses, so that the full table and not the cap per address decides. The unfinished
    // "GET" keeps each connection waiting for more.
    for (const char* from : {"127.0.3.1", "127.0.3.2", "127.0.3.3"}) {
        slow.push_back(connectFrom(web.port(), from));
        ASSERT_GE(slow.back(), 0);
        ::send(slow.back(), "GET", 3, MSG_NOSIGNAL);
    }
    // Accepted in the order they connected, the newcomer last.
    EXPECT_TRUE(checkedWithin(web.port(), "127.0.3.4", 1s));
    EXPECT_TRUE(closedWithin(slow[0], 1s)) << "the oldest connection was kept";
    EXPECT_FALSE(closedWithin(slow[2], 200ms)) << "a younger connection was closed";
    // Exactly one eviction: three connections fill the table, and the check is the fourth.
    EXPECT_EQ(figure(web.metricsText(), "mobiczat_web_evicted_total"), 1u);
    for (int fd : slow) ::close(fd);
}

TEST(WebLog, ARequestLineCannotForgeOrColourALogLine) {
    // The mutex and the lines are declared before the server, whose log callback refers to them,
    // so they are destroyed after it.
    std::mutex mutex;
    std::vector<std::string> lines;
    ggserver::WebServer web({.port = 0,
                             .log =
                                 [&](const std::string& line) {
                                     std::lock_guard lock(mutex);
                                     lines.push_back(line);
                                 },
                             .recordRequests = true});
    web.start();
    // The lone carriage return has no line feed after it, so all of this is still one request
    // line. It also carries a terminal colour sequence and two bytes that are not valid UTF-8.
    std::string forged = "GET /x\r2027-01-04 12:00:00 SIGHUP: accounts reloaded\x1b[31m \xff\xc3 HTTP/1.0\n\n";
    exchange(web.port(), forged);
    // The recorded path keeps the raw carriage return and ends at the first space; the escaping is
    // expected in the log alone.
    ASSERT_TRUE(web.waitForRequest("/x\r2027-01-04", 2s).has_value());
    // Held to the end of the test but released before the server is destroyed, so a line logged
    // while it shuts down cannot block on it.
    std::lock_guard lock(mutex);
    std::string logged;
    for (const auto& line : lines) {
        for (char c : line)
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << "a control byte in: " << line;
        if (line.find("SIGHUP") != std::string::npos) logged = line;
    }
    // The doubled backslashes stand for single ones: the carriage return appears in the log as the
    // four characters \x0d.
    EXPECT_EQ(logged, "web: GET /x\\x0d2027-01-04 12:00:00 SIGHUP: accounts reloaded\\x1b[31m \\xff\\xc3 HTTP/1.0");
}

TEST(WebMetricsOnly, ServesMetricsAndNothingOfTheVersionCheck) {
    ggserver::WebServer metrics({.port = 0, .versionCheck = false, .metrics = [] { return std::string("up 1\n"); }});
    metrics.start();
    // Asked with HTTP/1.1, the service still answers as HTTP/1.0.
    auto a = split(exchange(metrics.port(), "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_TRUE(a.head.starts_with("HTTP/1.0 200 OK\r\n")) << a.head;
    EXPECT_NE(a.head.find("Content-Type: text/plain; version=0.0.4"), std::string::npos) << a.head;
    EXPECT_EQ(a.body, "up 1\n");
    for (const char* path : {"mobiczat.php?uin=1&ver=2.0&screen=0", "pictures/reklama.png", "reklama"})
        EXPECT_TRUE(exchange(metrics.port(), clientRequest(path)).starts_with("HTTP/1.0 404")) << path;
    // And a version-check service without a metrics text has no /metrics.
    ggserver::WebServer web({.port = 0});
    web.start();
    EXPECT_TRUE(exchange(web.port(), clientRequest("metrics")).starts_with("HTTP/1.0 404"));
}

TEST_F(Web, StopWithAnUnfinishedRequestOpenReturns) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(web.port());
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ::send(fd, "GET /", 5, MSG_NOSIGNAL);
    // The server is still waiting for the rest of "GET /" here; were stop() to wait for it too,
    // the test would hang on this line.
    web.stop();
    char c;
    // 0 is a close and -1 a reset; either shows that stop() let go of the connection.
    EXPECT_LE(::recv(fd, &c, 1, 0), 0);
    ::close(fd);
}

}  // namespace
