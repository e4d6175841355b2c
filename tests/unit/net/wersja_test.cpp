// The version check end to end: the program asks the project's web service (on loopback) and
// reacts to each reply code as a person sees it, through the headless driver.
#include "sprawdzenie_wersji.h"

namespace {

using testy::BrakSerwera;
using testy::Komunikat;
using testy::LimitMs;
using testy::NowszaWersja;
using testy::PoSprawdzeniu;
using testy::SprawdzWersjeTest;

struct PrzypadekOdpowiedzi {
    const char* nazwa;
    const char* odpowiedz;
    std::vector<Komunikat> komunikaty;
    const char* log;  // the level-0 line it leaves, or null for none of the check's own
};

void PrintTo(const PrzypadekOdpowiedzi& p, std::ostream* os) {
    *os << p.nazwa;
}

class ReplyCodes : public SprawdzWersjeTest, public ::testing::WithParamInterface<PrzypadekOdpowiedzi> {};

TEST_P(ReplyCodes, EveryCodeIsFollowedByTheRestOfTheWork) {
    const PrzypadekOdpowiedzi& p = GetParam();
    serwer_.setVersionReply(p.odpowiedz);
    Uruchom();
    for (const Komunikat& k : p.komunikaty) {
        Odpowiedz(k);
    }
    EXPECT_EQ(headless::WaitForExit(LimitMs), PoSprawdzeniu);

    auto zapytanie = serwer_.waitForRequest("/mobiczat.php", 1s);
    ASSERT_TRUE(zapytanie.has_value());
    EXPECT_EQ(zapytanie->params["uin"], "4321");
    EXPECT_EQ(zapytanie->params["ver"], "2.0");
    EXPECT_EQ(zapytanie->params["screen"], "320");

    const std::string log = folder_.Log();
    if (p.log != nullptr) {
        EXPECT_NE(log.find(std::string(p.log) + " ( 0 )"), std::string::npos) << log;
    } else {
        EXPECT_EQ(log.find("SprawdzWersje()"), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Version, ReplyCodes,
    ::testing::Values(PrzypadekOdpowiedzi{"OK", "*OK", {}, nullptr}, PrzypadekOdpowiedzi{"OKX", "*OKX", {}, nullptr},
                      PrzypadekOdpowiedzi{"OLD", "*OLD", {NowszaWersja}, nullptr},
                      PrzypadekOdpowiedzi{"ERR", "*ERR", {}, "SprawdzWersje(): Błąd po stronie serwera"},
                      PrzypadekOdpowiedzi{
                          "XYZ", "*XYZ", {}, "SprawdzWersje(): Błąd nieobsługiwanego komunikatu od serwera"},
                      PrzypadekOdpowiedzi{"BezGwiazdki", "OK", {}, "SprawdzWersje(): Błąd formatu danych z serwera"}),
    [](const ::testing::TestParamInfo<PrzypadekOdpowiedzi>& info) { return std::string(info.param.nazwa); });

TEST_F(SprawdzWersjeTest, StarInTheHeaderIsReadFromThere) {
    testy::PeerWWW peer(testy::PeerWWW::Tryb::Odpowiedz, "HTTP/1.0 200 OK\r\nX-Uwaga: *ERR\r\n\r\n*OK");
    UstawieniaPortWersji = peer.Port();
    Uruchom();
    EXPECT_EQ(headless::WaitForExit(LimitMs), PoSprawdzeniu);
    EXPECT_NE(folder_.Log().find("SprawdzWersje(): Błąd po stronie serwera"), std::string::npos) << folder_.Log();
}

TEST_F(SprawdzWersjeTest, RefusedConnectionIsReported) {
    // Nothing listens: the connection is refused.
    UstawieniaPortWersji = testy::WolnyPort();
    Uruchom();
    Odpowiedz(BrakSerwera);
    EXPECT_EQ(headless::WaitForExit(LimitMs), PoSprawdzeniu);
    EXPECT_NE(folder_.Log().find("SprawdzWersje(): Błąd połączenia z serwerem"), std::string::npos);
}

// A server that never answers, and one that answers a byte now and then (each in time, the
// whole answer not): both are the failure the user is told of, within the one time limit.
class SlowServer : public SprawdzWersjeTest, public ::testing::WithParamInterface<testy::PeerWWW::Tryb> {};

TEST_P(SlowServer, DoesNotHoldUpTheLogin) {
    LimitCzasuHTTP = 300;
    testy::PeerWWW peer(GetParam(), "HTTP/1.0 200 OK\r\n\r\n*OK");
    UstawieniaPortWersji = peer.Port();
    Uruchom();
    Odpowiedz(BrakSerwera);
    EXPECT_EQ(headless::WaitForExit(LimitMs), PoSprawdzeniu);
    EXPECT_EQ(peer.Polaczenia(), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, SlowServer, ::testing::Values(testy::PeerWWW::Tryb::Milcz, testy::PeerWWW::Tryb::Kapie),
                         [](const ::testing::TestParamInfo<testy::PeerWWW::Tryb>& i) {
                             return std::string(i.param == testy::PeerWWW::Tryb::Milcz ? "milczy" : "kapie");
                         });

}  // namespace
