// finch itself, the text-mode client of libpurple, on our server: it logs in, sees a 6.0
// user's status, gets a message with Polish letters, "<b>" and "&" and answers one that
// reaches the 6.0 user in Windows-1250. finch's own debug lines (-d) are the evidence on its
// side, its conversation window on the screen of a tmux pane.
//
// finch knows no port setting: it always tries 8074 (then 443). The test therefore runs in a
// network namespace of its own, with nothing but its own loopback: the server listens on
// 8074 there, seen by no other program, and finch can reach no other address.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "gg_server.h"
#include "harness.h"
#include "support/raw_user.h"

namespace {

using harness::Tmux;
using harness::Utf8;

constexpr std::uint16_t kFinchPort = 8074;  // finch's only port, inside the test's own namespace
constexpr std::uint32_t kFinch = 3001;
constexpr std::uint32_t kAla = 1001;

bool FinchInstalled() {
    return ::access("/usr/bin/finch", X_OK) == 0;
}

class Finch : public testing::Test {
protected:
    void SetUp() override {
        if (!Tmux::Available() || !FinchInstalled()) GTEST_SKIP() << "tmux or finch is not installed";
        if (!harness::PrivateNetwork()) GTEST_SKIP() << "no network namespace of its own";
        server_ = std::make_unique<ggserver::Server>(ggserver::Config{.port = kFinchPort});
        const std::string password = Utf8(u8"zażółć");
        server_->addAccount({.number = kAla, .password = "ala123"});
        server_->addAccount({.number = kFinch, .password = "\xBF\x61\xBF\xF3\xB3\xE6", .passwordUtf8 = password});
        server_->start();
        WriteFinchConfiguration(password);
    }
    void TearDown() override {
        if (ala_ >= 0) support::CloseRaw(ala_);
        if (server_) server_->stop();
    }

    // finch's account (the server at 127.0.0.1, no encryption, logging in at start) and its
    // buddy list with Ala.
    void WriteFinchConfiguration(const std::string& password) {
        std::ofstream(config_.File("accounts.xml"))
            << "<?xml version='1.0' encoding='UTF-8' ?>\n<account version='1.0'><account>"
               "<protocol>prpl-gg</protocol><name>3001</name><password>"
            << password
            << "</password><settings>"
               "<setting name='gg_server' type='string'>127.0.0.1</setting>"
               "<setting name='encryption' type='string'>none</setting></settings>"
               "<settings ui='gnt-purple'><setting name='auto-login' type='bool'>1</setting></settings>"
               "</account></account>\n";
        std::ofstream(config_.File("blist.xml"))
            << "<?xml version='1.0' encoding='UTF-8' ?>\n<purple version='1.0'><blist><group name='Kontakty'>"
               "<contact><buddy account='3001' proto='prpl-gg'><name>1001</name><alias>Ala</alias></buddy>"
               "</contact></group></blist></purple>\n";
    }
    bool FinchLogged(const std::string& utf8) { return harness::ReadFile(log_).find(utf8) != std::string::npos; }

    harness::TempFolder folder_, config_;
    std::string log_ = folder_.File("finch-debug.log");
    std::unique_ptr<ggserver::Server> server_;
    Tmux tmux_;
    int ala_ = -1;
};

TEST_F(Finch, LogsInSeesOurUserAndChatsBothWaysWithPolishLetters) {
    ASSERT_TRUE(tmux_.Start(120, 40, {"HOME=" + folder_.Path(), "LANG=C.UTF-8"},
                            {"sh", "-c", "exec finch -c '" + config_.Path() + "' -d 2>'" + log_ + "'"}));
    ASSERT_TRUE(server_->waitForLogin(kFinch, std::chrono::seconds(20)).has_value()) << harness::ReadFile(log_);

    // Ala on our client's bytes: finch sees her status and her message.
    ala_ = support::LogInRaw(kFinchPort, kAla, "ala123");
    ASSERT_GE(ala_, 0);
    EXPECT_TRUE(harness::WaitUntil([&] { return FinchLogged("status of 1001 is available"); }))
        << harness::ReadFile(log_);
    ASSERT_TRUE(support::SendMessageRaw(ala_, kFinch, "zażółć gęślą jaźń <b> & koniec"));  // Windows-1250
    EXPECT_TRUE(harness::WaitUntil([&] {
        return FinchLogged(Utf8(u8"msg from (1001): zażółć gęślą jaźń &lt;b&gt; &amp; koniec"));
    })) << harness::ReadFile(log_);

    // The message opened a conversation window; bring it forward and answer.
    std::vector<std::string> screen;
    bool conversation = harness::WaitUntil([&] {
        screen = tmux_.Screen();
        if (harness::Joined(screen).find(Utf8(u8"Ala: zażółć gęślą jaźń <b> & koniec")) != std::string::npos)
            return true;
        tmux_.Keys({"M-n"});
        return false;
    });
    ASSERT_TRUE(conversation) << harness::Dump(screen);
    tmux_.Literal(Utf8(u8"odpowiedź: jaźń & <i>"));
    tmux_.Keys({"Enter"});
    std::string text;
    ASSERT_TRUE(support::ReadMessageRaw(ala_, &text));
    EXPECT_EQ(text, "odpowiedź: jaźń & <i>");  // Windows-1250
}

}  // namespace
