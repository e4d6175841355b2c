// The version check end to end: the program asks the project's web service (on loopback) and
// reacts to each reply code as a person sees it, through the headless driver.
#include "version_check_fixture.h"

namespace {

using helpers::kNoServerBox;
using helpers::ExpectedBox;
using helpers::kLimitMs;
using helpers::kNewerVersionBox;
using helpers::kAfterCheck;
using helpers::SprawdzWersjeTest;

struct PrzypadekOdpowiedzi {
    const char* nazwa;
    const char* odpowiedz;
    std::vector<ExpectedBox> komunikaty;
    const char* log;  // the level-0 line it leaves, or null for none of the check's own
};

void PrintTo(const PrzypadekOdpowiedzi& p, std::ostream* os) {
    *os << p.nazwa;
}

class ReplyCodes : public SprawdzWersjeTest, public ::testing::WithParamInterface<PrzypadekOdpowiedzi> {};

TEST_P(ReplyCodes, EveryCodeIsFollowedByTheRestOfTheWork) {
    const PrzypadekOdpowiedzi& p = GetParam();
    server_.setVersionReply(p.odpowiedz);
    Run();
    for (const ExpectedBox& k : p.komunikaty) {
        Answer(k);
    }
    EXPECT_EQ(headless::WaitForExit(kLimitMs), kAfterCheck);

    auto zapytanie = server_.waitForRequest("/mobiczat.php", 1s);
    ASSERT_TRUE(zapytanie.has_value());
    EXPECT_EQ(zapytanie->params["uin"], "4321");
    EXPECT_EQ(zapytanie->params["ver"], "2.0");
    EXPECT_EQ(zapytanie->params["screen"], "320");

    const std::string log = folder_.LogText();
    if (p.log != nullptr) {
        EXPECT_NE(log.find(std::string(p.log) + " ( 0 )"), std::string::npos) << log;
    } else {
        EXPECT_EQ(log.find("SprawdzWersje()"), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Version, ReplyCodes,
    ::testing::Values(PrzypadekOdpowiedzi{"OK", "*OK", {}, nullptr}, PrzypadekOdpowiedzi{"OKX", "*OKX", {}, nullptr},
                      PrzypadekOdpowiedzi{"OLD", "*OLD", {kNewerVersionBox}, nullptr},
                      PrzypadekOdpowiedzi{"ERR", "*ERR", {}, "SprawdzWersje(): Błąd po stronie serwera"},
                      PrzypadekOdpowiedzi{
                          "XYZ", "*XYZ", {}, "SprawdzWersje(): Błąd nieobsługiwanego komunikatu od serwera"},
                      PrzypadekOdpowiedzi{"BezGwiazdki", "OK", {}, "SprawdzWersje(): Błąd formatu danych z serwera"}),
    [](const ::testing::TestParamInfo<PrzypadekOdpowiedzi>& info) { return std::string(info.param.nazwa); });

TEST_F(SprawdzWersjeTest, StarInTheHeaderIsReadFromThere) {
    helpers::WebPeer peer(helpers::WebPeer::Mode::Answer, "HTTP/1.0 200 OK\r\nX-Uwaga: *ERR\r\n\r\n*OK");
    UstawieniaPortWersji = peer.Port();
    Run();
    EXPECT_EQ(headless::WaitForExit(kLimitMs), kAfterCheck);
    EXPECT_NE(folder_.LogText().find("SprawdzWersje(): Błąd po stronie serwera"), std::string::npos) << folder_.LogText();
}

TEST_F(SprawdzWersjeTest, RefusedConnectionIsReported) {
    // Nothing listens: the connection is refused.
    UstawieniaPortWersji = helpers::FreePort();
    Run();
    Answer(kNoServerBox);
    EXPECT_EQ(headless::WaitForExit(kLimitMs), kAfterCheck);
    EXPECT_NE(folder_.LogText().find("SprawdzWersje(): Błąd połączenia z serwerem"), std::string::npos);
}

// A server that never answers, and one that answers a byte now and then (each in time, the
// whole answer not): both are the failure the user is told of, within the one time limit.
class SlowServer : public SprawdzWersjeTest, public ::testing::WithParamInterface<helpers::WebPeer::Mode> {};

TEST_P(SlowServer, DoesNotHoldUpTheLogin) {
    LimitCzasuHTTP = 300;
    helpers::WebPeer peer(GetParam(), "HTTP/1.0 200 OK\r\n\r\n*OK");
    UstawieniaPortWersji = peer.Port();
    Run();
    Answer(kNoServerBox);
    EXPECT_EQ(headless::WaitForExit(kLimitMs), kAfterCheck);
    EXPECT_EQ(peer.Connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, SlowServer, ::testing::Values(helpers::WebPeer::Mode::Silent, helpers::WebPeer::Mode::Trickle),
                         [](const ::testing::TestParamInfo<helpers::WebPeer::Mode>& i) {
                             return std::string(i.param == helpers::WebPeer::Mode::Silent ? "milczy" : "kapie");
                         });

}  // namespace
