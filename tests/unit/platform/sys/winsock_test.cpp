// The Winsock layer over loopback connections.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "loopback_peer.h"
#include "platform/system.h"
#include "platform/testing.h"
#include "platform/winsock.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
namespace pt = platform::testing;
using pt::Fault;

// Joins a client socket of the Winsock layer to a POSIX peer on loopback. SetUp opens the
// listener, Connected makes the pair, and TearDown closes the peer's side, while each test closes
// its own client socket.
class Sockets : public ::testing::Test {
protected:
    void SetUp() override {
        listener = peer::Listen(&port);
        ASSERT_GE(listener, 0);
    }
    void TearDown() override {
        // Clears planned failures that were not reached, so they cannot strike the next test.
        pt::ResetFaults();
        // A test that closes the peer itself sets other back to -1; otherwise the descriptor would
        // be closed twice.
        if (other >= 0) peer::Close(other);
        peer::Close(listener);
    }
    sockaddr_in Address(uint16_t p) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(p);
        a.sin_addr.s_addr = inet_addr("127.0.0.1");
        return a;
    }
    // A connected client socket; its peer's end is `other`.
    SOCKET Connected() {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        EXPECT_NE(s, INVALID_SOCKET);
        sockaddr_in a = Address(port);
        // This can finish before Accept is called, because the kernel completes the handshake for
        // a listening socket and queues the connection.
        EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        other = peer::Accept(listener);
        EXPECT_GE(other, 0);
        return s;
    }
    int listener = -1;
    int other = -1;
    uint16_t port = 0;
};

TEST_F(Sockets, DataGoesBothWays) {
    SOCKET s = Connected();
    // The zero byte in the middle shows that the length decides what is sent, not the end of a C
    // string.
    EXPECT_EQ(send(s, "abc\0d", 5, 0), 5);
    EXPECT_EQ(peer::Read(other, 5), std::string("abc\0d", 5));
    ASSERT_TRUE(peer::Write(other, "odpowiedz"));
    char buffer[32] = {};
    int got = 0;
    // TCP keeps no message borders, so the nine bytes may come in several pieces.
    while (got < 9) {
        int n = recv(s, buffer + got, sizeof buffer - got, 0);
        ASSERT_GT(n, 0);
        got += n;
    }
    EXPECT_STREQ(buffer, "odpowiedz");
    peer::Close(other);
    other = -1;
    EXPECT_EQ(recv(s, buffer, sizeof buffer, 0), 0) << "the peer's close reads as the end";
    EXPECT_EQ(closesocket(s), 0);
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(Sockets, ClosingWakesAThreadBlockedInRecv) {
    SOCKET s = Connected();
    std::atomic<long> tid{0};
    auto reader = std::async(std::launch::async, [&] {
        tid = static_cast<long>(GetCurrentThreadId());
        char c;
        return recv(s, &c, 1, 0);
    });
    // Waits until the reader has published its id and sleeps in the kernel, so that the close
    // meets a recv already blocked.
    ASSERT_TRUE(support::WaitUntil([&] { return tid != 0 && peer::ThreadIsBlocked(tid); }));
    EXPECT_EQ(closesocket(s), 0);
    ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
    // Either the end of the stream or an error is accepted; what matters is that recv returns.
    EXPECT_LE(reader.get(), 0);
}

TEST_F(Sockets, SendingToAClosedPeerFailsWithoutASignal) {
    SOCKET s = Connected();
    peer::Close(other);
    other = -1;
    int result = 0;
    // The first sends may succeed, since they only hand data to the kernel before the peer's reset
    // arrives. A SIGPIPE here would end the whole test program.
    for (int i = 0; i < 1000 && result != SOCKET_ERROR; ++i) result = send(s, "ping", 4, 0);
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    closesocket(s);
}

TEST_F(Sockets, ConnectErrors) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in closed = Address(peer::ClosedPort());
    EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&closed), sizeof closed), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    closesocket(s);
    EXPECT_EQ(connect(INVALID_SOCKET, reinterpret_cast<sockaddr*>(&closed), sizeof closed), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(socket(AF_INET, 2 /* datagrams */, 0), INVALID_SOCKET);
}

TEST_F(Sockets, InjectedFaults) {
    pt::FailNth(Fault::Socket, 1);
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEMFILE);

    pt::FailNth(Fault::Connect, 1);
    SOCKET refused = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Address(port);
    EXPECT_EQ(connect(refused, reinterpret_cast<sockaddr*>(&a), sizeof a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    closesocket(refused);

    // Both faults above are used up by now; a pending one would break the calls inside Connected.
    SOCKET s = Connected();
    // Both counts start here and the failed call counts too: send 1 passes whole, send 2 fails,
    // send 3 is cut to 4 bytes. The peer therefore reads 8 + 4 = 12 bytes, with none of the x's.
    pt::FailNth(Fault::Send, 2);
    pt::FailNth(Fault::ShortSend, 3);
    EXPECT_EQ(send(s, "12345678", 8, 0), 8);
    EXPECT_EQ(send(s, "xxxxxxxx", 8, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    EXPECT_EQ(send(s, "abcdefgh", 8, 0), 4) << "a send cut short reports what went out";
    EXPECT_EQ(peer::Read(other, 12), "12345678abcd");

    pt::FailNth(Fault::Recv, 1);
    ASSERT_TRUE(peer::Write(other, "z"));
    char c = 0;
    EXPECT_EQ(recv(s, &c, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    // The injected failure took nothing from the stream, so the byte is still there to read.
    EXPECT_EQ(recv(s, &c, 1, 0), 1);
    EXPECT_EQ(c, 'z');
    closesocket(s);
}

TEST_F(Sockets, TimeoutsAndNonBlockingReads) {
    SOCKET s = Connected();
    // Winsock takes this timeout as a DWORD of milliseconds, where POSIX takes a timeval.
    DWORD ms = 50;
    ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms), 0);
    char c;
    EXPECT_EQ(recv(s, &c, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);

    ULONG on = 1;
    ASSERT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
    EXPECT_EQ(recv(s, &c, 1, 0), SOCKET_ERROR);
    // Linux reports an expired timeout and an empty non-blocking socket with the same error, so
    // the layer has to tell the two cases apart.
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    ASSERT_TRUE(peer::Write(other, "ab"));
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval limit{10, 0};
    EXPECT_EQ(select(0, &readable, nullptr, nullptr, &limit), 1) << "the first argument is ignored";
    EXPECT_TRUE(FD_ISSET(s, &readable));
    ULONG waiting = 0;
    // One byte is enough to make the socket readable, so the count of 2 is waited for.
    ASSERT_TRUE(support::WaitUntil([&] { return ioctlsocket(s, FIONREAD, &waiting) == 0 && waiting == 2; }));
    EXPECT_EQ(setsockopt(s, SOL_SOCKET, 0x7777, reinterpret_cast<const char*>(&ms), sizeof ms), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
    closesocket(s);
}

TEST(Winsock, NamesAndAddresses) {
    hostent* host = gethostbyname("localhost");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->h_addrtype, AF_INET);
    EXPECT_EQ(host->h_length, 4);
    ULONG first;
    std::memcpy(&first, host->h_addr, 4);
    EXPECT_EQ(first, inet_addr("127.0.0.1"));
    hostent* numeric = gethostbyname("10.1.2.3");
    ASSERT_NE(numeric, nullptr);
    std::memcpy(&first, numeric->h_addr_list[0], 4);
    EXPECT_EQ(ntohl(first), 0x0A010203u);
    EXPECT_EQ(numeric->h_addr_list[1], nullptr);
    // The .invalid domain is reserved and never resolves.
    EXPECT_EQ(gethostbyname("nie-ma-takiego-hosta.invalid"), nullptr);
    int error = WSAGetLastError();  // a machine without a name server cannot say more than "try again"
    EXPECT_TRUE(error == WSAHOST_NOT_FOUND || error == WSATRY_AGAIN) << error;

    struct Case {
        const char* text;
        ULONG host;  // host order; INADDR_NONE for a refused text
    } cases[] = {
        {"127.0.0.1", 0x7F000001},  {"192.168.1.254", 0xC0A801FE}, {"0x7f.1", 0x7F000001},
        {"010.0.0.1", 0x08000001},  {"10.65535", 0x0A00FFFF},      {"1.2.3.256", INADDR_NONE},
        {"1.2.3.4.5", INADDR_NONE}, {"host", INADDR_NONE},         {"1.2.3.", INADDR_NONE},
        {"", INADDR_NONE},          {"08.1.1.1", INADDR_NONE},
    };
    // Parts may be decimal, hex after 0x or octal after 0, so 010 is 8 and 08 is refused. The last
    // part fills the bytes left over: in 10.65535 it covers three, giving 0A 00 FF FF.
    for (const auto& c : cases) {
        ULONG got = inet_addr(c.text);
        EXPECT_EQ(c.host == INADDR_NONE ? got : ntohl(got), c.host) << c.text;
    }
    // These values hold on a little-endian machine, where network order reverses the bytes.
    EXPECT_EQ(htons(0x1234), 0x3412);
    EXPECT_EQ(htonl(0x12345678u), 0x78563412u);
    EXPECT_EQ(ntohs(htons(8074)), 8074);
}

TEST(Winsock, StartupAndCleanup) {
    WSADATA data{};
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &data), WSAVERNOTSUPPORTED);
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
    EXPECT_EQ(WSACleanup(), 0);
    // Cleanups are counted against successful startups: the refused version 1.0 added none, so
    // only one cleanup succeeds.
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

}  // namespace
