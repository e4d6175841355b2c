// The HTTP fetch against a raw peer on loopback: the exact request on the wire, the answer
// as it came (cut at 51200 bytes), the traffic counters, the failures, the time limit, and
// that every fetch gives its socket back.
#include <gtest/gtest.h>

#include <string>

#include "net/siec.h"
#include "platform/testing.h"
#include "net_fixture.h"

using namespace std::chrono_literals;
using helpers::WebPeer;

namespace {

class OtworzURLTest : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA dane = {};
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &dane), 0);
        PakietyWyslane = 0;
        BajtyWyslane = 0;
        PakietyOdebrane = 0;
        BajtyOdebrane = 0;
    }
    void TearDown() override { platform::testing::ResetFaults(); }

    static std::string Adres(uint16_t port, const std::string& sciezka) {
        return "http://127.0.0.1:" + std::to_string(port) + "/" + sciezka;
    }
    // The fetch as a string, with its length checked against the zero after it.
    static bool Pobierz(const std::string& adres, std::string* wynik) {
        int32_t odebrano = -1;
        char* odpowiedz = OtworzURL(adres.c_str(), &odebrano);
        if (odpowiedz == nullptr) {
            EXPECT_EQ(odebrano, 0);
            return false;
        }
        EXPECT_EQ(odpowiedz[odebrano], 0);
        wynik->assign(odpowiedz, static_cast<size_t>(odebrano));
        LocalFree(odpowiedz);
        return true;
    }

    helpers::AppDataFolder folder_;
};

TEST_F(OtworzURLTest, SendsTheFixedRequestAndReturnsTheWholeReply) {
    const std::string odpowiedz = std::string("HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nab\0cd!", 44);
    WebPeer peer(WebPeer::Mode::Answer, odpowiedz);
    std::string wynik;
    ASSERT_TRUE(Pobierz(Adres(peer.Port(), "a/b?c=1"), &wynik));
    EXPECT_EQ(wynik, odpowiedz);  // the zero byte of the body included

    const std::string zapytanie =
        "GET /a/b?c=1 HTTP/1.0\nHost: 127.0.0.1\nUser-agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)"
        "\nAccept: */*\n\n";
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(peer.Requests()[0], zapytanie);
    EXPECT_EQ(PakietyWyslane, 1);
    EXPECT_EQ(BajtyWyslane, static_cast<int32_t>(zapytanie.size()));
    EXPECT_EQ(PakietyOdebrane, 1);
    EXPECT_EQ(BajtyOdebrane, static_cast<int32_t>(odpowiedz.size()));
}

TEST_F(OtworzURLTest, LongReplyIsCutTo51200Bytes) {
    std::string odpowiedz(60000, 'x');
    for (size_t i = 0; i < odpowiedz.size(); i++) {
        odpowiedz[i] = static_cast<char>('a' + i % 26);
    }
    WebPeer peer(WebPeer::Mode::Answer, odpowiedz);
    std::string wynik;
    ASSERT_TRUE(Pobierz(Adres(peer.Port(), ""), &wynik));
    EXPECT_EQ(wynik, odpowiedz.substr(0, ROZMIAR_ODPOWIEDZI_HTTP));
    EXPECT_EQ(BajtyOdebrane, ROZMIAR_ODPOWIEDZI_HTTP);
}

TEST_F(OtworzURLTest, ServerClosingWithoutAReplyGivesAnEmptyText) {
    WebPeer peer(WebPeer::Mode::Close);
    std::string wynik = "nie";
    ASSERT_TRUE(Pobierz(Adres(peer.Port(), "x"), &wynik));
    EXPECT_EQ(wynik, "");
    EXPECT_EQ(PakietyOdebrane, 1);
}

TEST_F(OtworzURLTest, SilentServerRunsOverTheTimeLimit) {
    LimitCzasuHTTP = 200;
    WebPeer peer(WebPeer::Mode::Silent);
    std::string wynik;
    EXPECT_FALSE(Pobierz(Adres(peer.Port(), "x"), &wynik));
    EXPECT_EQ(peer.Connections(), 1);
    EXPECT_EQ(PakietyWyslane, 1);  // the request went out
    EXPECT_EQ(PakietyOdebrane, 0);
    EXPECT_NE(folder_.LogText().find("OtworzURL(): Brak odpowiedzi serwera"), std::string::npos) << folder_.LogText();
}

TEST_F(OtworzURLTest, ServerTricklingBytesRunsOverTheOneOverallLimit) {
    // Each byte comes well within the limit; the whole answer does not.
    LimitCzasuHTTP = 300;
    WebPeer peer(WebPeer::Mode::Trickle, "HTTP/1.0 200 OK\r\n\r\n*OK");
    std::string wynik;
    EXPECT_FALSE(Pobierz(Adres(peer.Port(), "x"), &wynik));
    EXPECT_EQ(PakietyOdebrane, 0);
    EXPECT_NE(folder_.LogText().find("OtworzURL(): Brak odpowiedzi serwera"), std::string::npos) << folder_.LogText();
}

TEST_F(OtworzURLTest, RefusedConnectionIsLogged) {
    std::string wynik;
    EXPECT_FALSE(Pobierz(Adres(helpers::FreePort(), "x"), &wynik));
    EXPECT_NE(folder_.LogText().find("OtworzURL(): Błąd połączenia ( 0 )"), std::string::npos) << folder_.LogText();
    EXPECT_EQ(PakietyWyslane, 0);
}

TEST_F(OtworzURLTest, OtherAddressMakesNoNetworkTraffic) {
    WebPeer peer(WebPeer::Mode::Answer, "HTTP/1.0 200 OK\r\n\r\n*OK");
    const std::string port = std::to_string(peer.Port());
    const std::string adresy[] = {
        "https://127.0.0.1:" + port + "/",
        "ftp://127.0.0.1:" + port + "/",
        "Http://127.0.0.1:" + port + "/",
        // The request would not fit its buffer.
        "http://127.0.0.1:" + port + "/" + std::string(ROZMIAR_ZAPYTANIA_HTTP, 'p'),
    };
    for (const std::string& adres : adresy) {
        SCOPED_TRACE(adres.substr(0, 40));
        std::string wynik;
        EXPECT_FALSE(Pobierz(adres, &wynik));
    }
    EXPECT_FALSE(peer.WaitForConnections(1, 100ms));
    EXPECT_EQ(PakietyWyslane, 0);
    EXPECT_EQ(BajtyWyslane, 0);
}

TEST_F(OtworzURLTest, UnknownHostGivesNoReply) {
    std::string wynik;
    EXPECT_FALSE(Pobierz("http://nie-ma-takiego-hosta.invalid/x", &wynik));
    EXPECT_EQ(PakietyWyslane, 0);
}

TEST_F(OtworzURLTest, EveryFetchGivesItsSocketBack) {
    LimitCzasuHTTP = 100;
    WebPeer odpowiada(WebPeer::Mode::Answer, "HTTP/1.0 200 OK\r\n\r\n*OK");
    WebPeer milczy(WebPeer::Mode::Silent);
    const uint16_t zamkniety = helpers::FreePort();
    std::string wynik;
    ASSERT_TRUE(Pobierz(Adres(odpowiada.Port(), ""), &wynik));  // the first fetch sets up what stays
    const int przed = helpers::OpenDescriptors();
    for (int i = 0; i < 3; i++) {
        Pobierz(Adres(odpowiada.Port(), ""), &wynik);
        Pobierz(Adres(milczy.Port(), ""), &wynik);
        Pobierz(Adres(zamkniety, ""), &wynik);
    }
    // The silent peer keeps its own ends of the connections: three more.
    EXPECT_EQ(helpers::OpenDescriptors(), przed + 3);
}

TEST_F(OtworzURLTest, BledyGniazdaKonczaPobranie) {
    const std::string odpowiedz = "HTTP/1.0 200 OK\r\n\r\n*OK";
    using platform::testing::Fault;
    struct Przypadek {
        Fault rodzaj;
        bool jestOdpowiedz;
        int pakietyWyslane;
    };
    const Przypadek przypadki[] = {
        {Fault::Socket, false, 0},
        {Fault::Connect, false, 0},
        // A failed send still counts the request.
        {Fault::Send, false, 1},
        // A failed read ends the answer with what came so far: here nothing.
        {Fault::Recv, true, 1},
    };
    for (const Przypadek& p : przypadki) {
        SCOPED_TRACE(static_cast<int>(p.rodzaj));
        PakietyWyslane = 0;
        WebPeer peer(WebPeer::Mode::Answer, odpowiedz);
        platform::testing::FailNth(p.rodzaj, 1);
        std::string wynik = "nie";
        EXPECT_EQ(Pobierz(Adres(peer.Port(), ""), &wynik), p.jestOdpowiedz);
        if (p.jestOdpowiedz) {
            EXPECT_EQ(wynik, "");
        }
        EXPECT_EQ(PakietyWyslane, p.pakietyWyslane);
        platform::testing::ResetFaults();
    }
}

TEST_F(OtworzURLTest, NoMemoryForTheReplyEndsTheFetch) {
    WebPeer peer(WebPeer::Mode::Answer, "HTTP/1.0 200 OK\r\n\r\n*OK");
    // The parts of the address, the request, then the answer.
    platform::testing::FailNth(platform::testing::Fault::Alloc, 3);
    std::string wynik;
    EXPECT_FALSE(Pobierz(Adres(peer.Port(), ""), &wynik));
    EXPECT_EQ(PakietyWyslane, 1);
}

}  // namespace
