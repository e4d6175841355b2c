// mobiczat-server as a program: started with an accounts file on free ports, it serves a
// login, echoes a message, answers the version check, logs on standard error without the
// passwords, reloads its accounts file on SIGHUP and ends cleanly on SIGTERM and SIGINT.
#include "program_fixture.h"
#include "raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <cstdlib>
#include <set>

#ifdef MOBICZAT_SERVER_BIN

namespace rawgg {
namespace {

TEST_F(Program, ServesALoginAndTheEchoAndEndsOnSigterm) {
    start();
    {
        RawClient c(ggPort);
        ASSERT_EQ(c.login(1001, "tajne-haslo"), 3u);
        EXPECT_TRUE(converse(
            c, {send("u32:11 u32:16 u32:1000 u32:4 u32:8 \"hej\" 00"), expect("u32:5 u32:12 u32:2 u32:1000 u32:4"),
                expect("u32:10 u32:20 u32:1000 ?? ?? ?? ?? ?? ?? ?? ?? u32:8 \"hej\" 00")}));
        // Awaited before the signal, so the message is known to be logged before the program
        // starts to stop.
        ASSERT_TRUE(readLogUntil("message to 1000, echoed"));
    }
    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(), 0) << log;
    EXPECT_NE(log.find("stopping on SIGTERM"), std::string::npos);
    EXPECT_NE(log.find("logged in"), std::string::npos);
    // Checked after waitExit has read the log to its end, so it covers the stop as well as the
    // login.
    EXPECT_EQ(log.find("tajne-haslo"), std::string::npos) << "the password reached the log";
}

TEST_F(Program, AnswersTheVersionCheckWithTheAdvertisementAndEndsOnSigint) {
    start({"--advertise"});
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(webPort);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    std::string request = "GET /mobiczat.php?uin=1001&ver=2.0&screen=320 HTTP/1.0\nHost: 127.0.0.1\n\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[512];
    // Collects the answer until recv returns 0, that is, until the server closes the connection.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    // The empty line before the text ties it to the very start of the body. The picture's address
    // must carry the port that was really chosen, not the 0 asked for.
    EXPECT_NE(answer.find("\r\n\r\n*OKADVhttp://127.0.0.1:" + std::to_string(webPort) + "/pictures/reklama.png@"),
              std::string::npos)
        << answer;

    ::kill(pid, SIGINT);
    EXPECT_EQ(waitExit(), 0) << log;
    EXPECT_NE(log.find("stopping on SIGINT"), std::string::npos);
}

TEST_F(Program, ReloadsItsAccountsFileOnSighupAndKeepsThemWhenTheFileIsFaulty) {
    start();
    // Replaces the whole file: 1001 goes, 1002 comes and the echo account stays.
    std::ofstream(accountsPath) << "1002;nowe-haslo;Ola;;;\n1000;;Echo;;;;echo\n";
    // Taken before the signal, so that only lines read after it can match.
    std::size_t from = log.size();
    ::kill(pid, SIGHUP);
    ASSERT_TRUE(readLogUntil("SIGHUP: accounts reloaded", from)) << log;
    {
        RawClient c(ggPort);
        EXPECT_EQ(c.login(1002, "nowe-haslo"), 3u) << "an added account cannot log in";
    }
    {
        RawClient c(ggPort);
        EXPECT_EQ(c.login(1001, "tajne-haslo"), 9u) << "a removed account still logs in";
    }

    std::ofstream(accountsPath) << "1003;;Bez hasla;;;\n";  // an empty password: a faulty line
    from = log.size();
    ::kill(pid, SIGHUP);
    ASSERT_TRUE(readLogUntil("SIGHUP: accounts not reloaded", from)) << log;
    EXPECT_NE(log.find("line 1", from), std::string::npos) << log;
    {
        RawClient c(ggPort);
        // The faulty file names neither 1002 nor the echo account, so this login works only if the
        // earlier accounts were kept whole.
        EXPECT_EQ(c.login(1002, "nowe-haslo"), 3u) << "a faulty file changed the accounts";
    }
    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(), 0) << log;
    EXPECT_EQ(log.find("nowe-haslo"), std::string::npos) << "the password reached the log";
}

// A reload that would leave no account (a file caught while it is rewritten) changes nothing;
// one that takes an account away says how many messages wait for it, and they come once the
// account is back.
TEST_F(Program, RefusesAReloadWithoutAccountsAndNamesWhatWaitsForAGoneAccount) {
    start();
    std::ofstream(accountsPath) << "1001;tajne-haslo;Ala;;;\n1002;nowe-haslo;Ola;;;\n";
    std::size_t from = log.size();
    ::kill(pid, SIGHUP);
    ASSERT_TRUE(readLogUntil("SIGHUP: accounts reloaded", from)) << log;
    {
        RawClient c(ggPort);
        ASSERT_EQ(c.login(1001, "tajne-haslo"), 3u);
        ASSERT_TRUE(converse(c, {send("u32:11 u32:16 u32:1002 u32:4 u32:8 \"hej\" 00"),
                                 expect("u32:5 u32:12 u32:3 u32:1002 u32:4")}));
    }
    for (const char* text : {"", "# nothing but a comment\n\n"}) {
        std::ofstream(accountsPath) << text;
        from = log.size();
        ::kill(pid, SIGHUP);
        ASSERT_TRUE(readLogUntil("SIGHUP: accounts not reloaded, keeping the old ones: no account in the file", from))
            << log;
        RawClient c(ggPort);
        EXPECT_EQ(c.login(1001, "tajne-haslo"), 3u) << "an empty file took the accounts away";
    }
    std::ofstream(accountsPath) << "1001;tajne-haslo;Ala;;;\n";
    from = log.size();
    ::kill(pid, SIGHUP);
    ASSERT_TRUE(readLogUntil("account 1002 is gone: its 1 waiting messages stay in the store", from)) << log;
    std::ofstream(accountsPath) << "1001;tajne-haslo;Ala;;;\n1002;nowe-haslo;Ola;;;\n";
    from = log.size();
    ::kill(pid, SIGHUP);
    ASSERT_TRUE(readLogUntil("SIGHUP: accounts reloaded", from)) << log;
    RawClient ola(ggPort);
    ASSERT_EQ(ola.login(1002, "nowe-haslo"), 3u);
    ola.expect("u32:10 u32:20 u32:1001 u32:4 ?? ?? ?? ?? u32:9 \"hej\" 00");
}

// "Delivered" is said only of what the reader's system has. Ola stops reading, with a small
// receive buffer, and Ala sends her far more than it holds; then the server is paused, Ola
// speaks (its end of her connection holds unread bytes, so the kill resets the connection and
// its kernel drops what it still held for her) and the server is killed. Every message
// answered "delivered" or "kept" reaches Ola all the same: from what her system took, or at
// her next login.
TEST_F(Program, EveryMessageAnsweredBeforeAKillReachesItsReader) {
    writeAccounts("1001;tajne-haslo;Ala;;;\n1002;haslo-oli;Ola;;;\n");
    start();
    auto ola = std::make_unique<RawClient>(ggPort);
    ola->shrinkReceiveBuffer(16 * 1024);
    ASSERT_EQ(ola->login(1002, "haslo-oli"), 3u);
    RawClient ala(ggPort);
    ASSERT_EQ(ala.login(1001, "tajne-haslo"), 3u);
    constexpr std::uint32_t kMessages = 100;
    const std::string text(2000, 'm');
    for (std::uint32_t seq = 1; seq <= kMessages; ++seq)
        ASSERT_TRUE(ala.send(11, bytes("u32:1002 u32:" + std::to_string(seq) + " u32:8 \"" + text + "\" 00")));
    ASSERT_TRUE(ala.send(8));
    ASSERT_TRUE(ala.readType(7));  // every message was routed
    ::kill(pid, SIGSTOP);
    ASSERT_TRUE(ola->send(8));
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    pid = -1;

    ala.waitClosed();
    std::set<std::uint32_t> answered;
    for (const auto& p : ala.skipped())
        if (p.type == 5 && (readLe32(p.payload, 0) == 2 || readLe32(p.payload, 0) == 3))
            answered.insert(readLe32(p.payload, 8));
    std::set<std::uint32_t> arrived;
    ola->waitClosed();
    for (const auto& p : ola->skipped())
        if (p.type == 10) arrived.insert(readLe32(p.payload, 4));
    ::close(errFd);
    errFd = -1;
    start();
    ola = std::make_unique<RawClient>(ggPort);
    ASSERT_EQ(ola->login(1002, "haslo-oli"), 3u);
    ASSERT_TRUE(ola->send(8));
    ASSERT_TRUE(ola->readType(7));
    for (const auto& p : ola->skipped())
        if (p.type == 10) arrived.insert(readLe32(p.payload, 4));
    for (std::uint32_t seq : answered) EXPECT_TRUE(arrived.count(seq)) << "message " << seq << " was lost";
    EXPECT_LT(answered.size(), kMessages) << "more was answered than Ola's system could have taken";
}

TEST(ProgramOptions, HelpAndVersionAnswerOnStandardOutputWithStatus0) {
    struct Case {
        const char* option;
        std::string expected;
    };
    // The version is compared with its line end, while for the help only the beginning is given.
    // MOBICZAT_VERSION must be a string literal to join its neighbours.
    for (const Case& c : {Case{"--version", "mobiczat-server " MOBICZAT_VERSION "\n"},
                          Case{"--help", "usage: mobiczat-server --accounts FILE"}}) {
        // Standard error is thrown away, so the text can only have come from standard output.
        std::string command = std::string(MOBICZAT_SERVER_BIN) + " " + c.option + " 2>/dev/null";
        FILE* out = ::popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr);
        std::string text;
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
        int status = ::pclose(out);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.option;
        // rfind from position 0 can match only there, which makes this a test for a prefix.
        EXPECT_EQ(text.rfind(c.expected, 0), 0u) << c.option << ": " << text;
    }
}

TEST(ProgramOptions, BadOptionsEndWithUsageAndStatus2) {
    // In turn: no options at all, an accounts file that does not exist, an address without a port,
    // and an unknown option.
    for (std::vector<std::string> args : {std::vector<std::string>{},
                                          {"--accounts", "/nonexistent"},
                                          {"--accounts", "x", "--gg", "127.0.0.1"},
                                          {"--bogus"}}) {
        std::string command = std::string(MOBICZAT_SERVER_BIN);
        for (auto& a : args) command += " '" + a + "'";
        int status = std::system((command + " 2>/dev/null").c_str());
        // system returns a wait status, not the exit code. Asking for exactly 2 also sets this
        // apart from 127, the shell's answer when it cannot find the program.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << command;
    }
}

}  // namespace
}  // namespace rawgg

#endif
