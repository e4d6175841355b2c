// Logging in, the competing login, the keep-alive and the connection-ending faults of a
// client: the server closes that connection and goes on serving the others.
#include "server_fixture.h"

#include <mutex>
#include <system_error>

namespace rawgg {
namespace {

// Talks to a running server over TCP with raw clients and reads the replies in the order they
// come, then asks the server itself which connection holds a number. In the replies 3 accepts a
// login, 9 refuses it, 11 tells a client that a newer login took its place and 7 answers a ping.
// The fixtures derive from ServerTest, which supplies the configuration, the server and the
// connected or logged-in clients. A test that needs another setting changes config, stops the
// server and starts it again before it connects a client.
class Login : public ServerTest {};

TEST_F(Login, RightPasswordIsAcceptedWithAnEmptyReply) {
    auto c = connect();
    ASSERT_TRUE(c->send(21, c->loginPacket(kAla, "ala123")));
    c->expect("u32:3 u32:0");
    EXPECT_TRUE(server->waitForLogin(kAla, 3s).has_value());
}

// The log lines live as long as the server that writes them: its stop in TearDown logs too.
class LoginLog : public ServerTest {
protected:
    // Guards lines, which the server's log callback appends to while the test body reads them.
    std::mutex m;
    std::vector<std::string> lines;
    // Members of this class are destroyed before those of ServerTest, which holds the server. The
    // reset ends the server while lines and m still exist, so its last log calls have somewhere to
    // go.
    void TearDown() override {
        ServerTest::TearDown();
        server.reset();
    }
};

TEST_F(LoginLog, AnyProtocolVersionIsServedAndAnUnknownOneLoggedOnce) {
    config.log = [this](const std::string& l) {
        std::lock_guard lock(m);
        lines.push_back(l);
    };
    server->stop();
    startServer();
    // Takes the lock itself, and std::mutex is not recursive, so it must not be called with m
    // held: the count below comes before the test takes its own lock.
    auto versionLines = [&] {
        std::lock_guard lock(m);
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find("unknown protocol version") != std::string::npos; });
    };
    // Version 0x11 comes twice to show that a repeat adds no second line.
    for (std::uint32_t version : {0x20u, 0x11u, 0x11u, 0x1bu}) {
        auto c = connect();
        Bytes login = c->loginPacket(kAla, "ala123");
        Bytes v = le32(version);
        // The version is the four little-endian bytes at offset 12 of the payload; the rest stays
        // a valid login.
        std::copy(v.begin(), v.end(), login.begin() + 12);
        ASSERT_TRUE(c->send(21, login));
        c->expect("u32:3 u32:0");
    }
    EXPECT_EQ(versionLines(), 2);
    std::lock_guard lock(m);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("version 0x11") != std::string::npos; }));
}

struct RefusedCase {
    const char* name;
    std::uint32_t number;
    const char* password;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the bytes of the struct.
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class LoginRefused : public ServerTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(LoginRefused, IsAnsweredWithLoginFailedAndClosed) {
    auto c = connect();
    ASSERT_TRUE(c->send(21, c->loginPacket(GetParam().number, GetParam().password)));
    c->expect("u32:9 u32:0");
    EXPECT_TRUE(c->waitClosed());
    // Asked with no waiting time: the connection has already closed, so a login recorded by
    // mistake would show now.
    EXPECT_FALSE(server->waitForLogin(GetParam().number, 0ms).has_value());
}

// An unknown number gets the same answer as a wrong password. The last case pairs an existing
// number with a password that is right for another one.
INSTANTIATE_TEST_SUITE_P(Cases, LoginRefused,
                         ::testing::Values(RefusedCase{"WrongPassword", 1001, "ala124"},
                                           RefusedCase{"EmptyPassword", 1001, ""},
                                           RefusedCase{"UnknownNumber", 4242, "ala123"},
                                           RefusedCase{"OtherAccountsPassword", 1002, "ala123"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Only bytes above 0x7F can tell the two readings apart: 0xBF is -65 as a signed char and 191 as
// an unsigned one, which gives another hash.
TEST_F(Login, PolishPasswordIsCheckedWithItsBytesReadAsSigned) {
    const std::string polish = "\xBF\xF3\xB3w";  // "żółw" in Windows-1250
    server->addAccount({.number = 2001, .password = polish});

    auto wrong = connect();
    Bytes packet = wrong->loginPacket(2001, polish);
    Bytes hash = le32(gg32Unsigned(polish, wrong->seed()));
    // Only the hash at offset 4 is replaced, so nothing else in the packet can be the reason for
    // the refusal. It uses this connection's own seed.
    std::copy(hash.begin(), hash.end(), packet.begin() + 4);
    ASSERT_TRUE(wrong->send(21, packet));
    wrong->expect("u32:9 u32:0");

    auto right = connect();
    EXPECT_EQ(right->login(2001, polish), 3u);
}

TEST_F(Login, EchoAccountCannotBeLoggedInto) {
    server->addAccount({.number = 1000, .password = "echo", .echo = true});
    auto c = connect();
    // The password is the right one; the echo flag alone leads to the refusal.
    EXPECT_EQ(c->login(1000, "echo"), 9u);
}

TEST_F(Login, SecondLoginOfTheSameNumberWinsAndTheFirstIsToldAndClosed) {
    auto first = loggedIn(kAla);
    // Must be taken before the second login, because afterwards the same question gives the id of
    // the newer connection.
    auto firstId = server->waitForLogin(kAla, 3s);
    auto second = loggedIn(kAla);

    first->expect("u32:11 u32:0");
    EXPECT_TRUE(first->waitClosed());
    auto now = server->waitForLogin(kAla, 3s);
    ASSERT_TRUE(now && firstId);
    EXPECT_NE(*now, *firstId);
    // The new connection is the one that works.
    ASSERT_TRUE(second->send(8));
    second->expect("u32:7 u32:0");
}

TEST_F(Login, PingIsAnsweredWithPong) {
    auto c = loggedIn(kAla);
    EXPECT_TRUE(converse(*c, {send("u32:8 u32:0"), expect("u32:7 u32:0"), send("u32:8 u32:0"), expect("u32:7 u32:0")}));
}

TEST_F(Login, ScriptedLoginReplyReplacesTheVerdictOnce) {
    server->scriptLoginReply(0x63);
    auto scripted = connect();
    // The right password gives 0x63 instead of 3, and the connection is closed. The next login,
    // with the same password, gets the normal verdict.
    EXPECT_EQ(scripted->login(kAla, "ala123"), 0x63u);
    EXPECT_TRUE(scripted->waitClosed());

    auto normal = connect();
    EXPECT_EQ(normal->login(kAla, "ala123"), 3u);
}

// Bytes that end a connection, sent either before or after the login.
struct BadInput {
    const char* name;
    bool afterLogin;
    // A whole packet with its header: type, payload length, then the payload.
    const char* notation;
};

void PrintTo(const BadInput& c, std::ostream* os) {
    *os << c.name;
}

class ConnectionEndingInput : public ServerTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(ConnectionEndingInput, ClosesOnlyThatConnection) {
    config.maxPacketLength = 100;
    server->stop();
    startServer();
    // Logged in before the bad bytes are sent, so its later pong shows that an existing connection
    // survived them.
    auto bystander = loggedIn(kOla);

    auto c = GetParam().afterLogin ? loggedIn(kAla) : connect();
    ASSERT_TRUE(c->sendNotation(GetParam().notation));
    EXPECT_TRUE(c->waitClosed());

    ASSERT_TRUE(bystander->send(8));
    bystander->expect("u32:7 u32:0");
    auto late = connect();
    EXPECT_EQ(late->login(kAla, "ala123"), 3u);
}

// The two overlong cases send only a header: 101 against the limit of 100, and 0xFFFFFFFF, must
// end the connection before a payload byte arrives. ShortLogin carries just the number, e9030000
// being 1001 in little-endian order. ShortMessage stops after recipient and sequence, without the
// class, and ShortStatus has two of the four status bytes.
INSTANTIATE_TEST_SUITE_P(Cases, ConnectionEndingInput,
                         ::testing::Values(BadInput{"UnknownTypeAfterLogin", true, "u32:0x63 u32:0"},
                                           BadInput{"LoginAgain", true, "u32:21 u32:0"},
                                           BadInput{"LongerThanTheLimit", true, "u32:8 u32:101"},
                                           BadInput{"HugeLength", false, "u32:21 u32:0xFFFFFFFF"},
                                           BadInput{"PacketBeforeLogin", false, "u32:8 u32:0"},
                                           BadInput{"ShortLogin", false, "u32:21 u32:4 e9030000"},
                                           BadInput{"ShortMessage", true, "u32:11 u32:8 u32:1002 u32:1"},
                                           BadInput{"ShortStatus", true, "u32:2 u32:2 0200"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Login, PacketAtTheLimitIsStillAccepted) {
    config.maxPacketLength = 100;
    server->stop();
    startServer();
    auto c = loggedIn(kAla);
    // A status change of exactly 100 bytes: its description is cut, the connection lives.
    Bytes payload = le32(4);
    // Four status bytes and 96 of text make 100, equal to the limit; one byte more is refused in
    // the cases above.
    payload.resize(100, 'x');
    ASSERT_TRUE(c->send(2, payload));
    ASSERT_TRUE(c->send(8));
    c->expect("u32:7 u32:0");
}

TEST_F(Login, SilentClientIsDisconnectedAfterTheIdleTime) {
    config.idleTimeout = 200ms;
    server->stop();
    startServer();
    auto c = loggedIn(kAla);
    // The client sends nothing after its login. The 5 s are only the test's patience, far above
    // the 200 ms the server allows.
    EXPECT_TRUE(c->waitClosed(5s));
}

TEST_F(Login, StopClosesEveryConnection) {
    auto a = loggedIn(kAla);
    auto b = connect();
    server->stop();
    EXPECT_TRUE(a->waitClosed());
    EXPECT_TRUE(b->waitClosed());
}

TEST(LoginAddress, ServerOnALoopbackAddressOfItsOwnAtTheStandardPort) {
    ggserver::Server own({.address = "127.83.41.7", .port = 8074});
    own.addAccount({.number = 1001, .password = "ala123"});
    own.start();
    EXPECT_EQ(own.port(), 8074);
    RawClient c(8074, "127.83.41.7");
    EXPECT_EQ(c.login(1001, "ala123"), 3u);

    // The same address and port cannot be taken twice.
    ggserver::Server second({.address = "127.83.41.7", .port = 8074});
    EXPECT_THROW(second.start(), std::system_error);
}

}  // namespace
}  // namespace rawgg
