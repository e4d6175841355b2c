// The pieces of the network code that read text: the address split and the request it
// makes, the version-check reply codes, and the advertisement's description and picture
// header. Outside input, so the edges matter: every read must stay inside the text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/siec.h"

namespace {

struct PrzypadekAdresu {
    const char* adres;
    bool przyjety;
    const char* host;
    int port;
    const char* sciezka;
};

const PrzypadekAdresu PrzypadkiAdresow[] = {
    {"http://example.com", true, "example.com", 80, ""},
    {"http://example.com/", true, "example.com", 80, ""},
    {"HTTP://EXAMPLE.com/X", true, "EXAMPLE.com", 80, "X"},
    {"http://host:8080/a/b?c=1", true, "host", 8080, "a/b?c=1"},
    {"http://host:8080", true, "host", 8080, ""},
    {"http://127.0.0.1:8075/mobiczat.php?uin=1&ver=2.0&screen=320", true, "127.0.0.1", 8075,
     "mobiczat.php?uin=1&ver=2.0&screen=320"},
    // A port that reads as 0 is 80: no digits, letters, 0.
    {"http://host:/x", true, "host", 80, "x"},
    {"http://host:abc/x", true, "host", 80, "x"},
    {"http://host:0/x", true, "host", 80, "x"},
    {"http://host:", true, "host", 80, ""},
    // Digits then letters: the digits count.
    {"http://host:81zz/x", true, "host", 81, "x"},
    // The port is the number's low 16 bits.
    {"http://host:65616/", true, "host", 80, ""},
    {"http://host:65537/", true, "host", 1, ""},
    // A colon in the path belongs to the path.
    {"http://host/a:b", true, "host", 80, "a:b"},
    {"http://host:99/a:b/c", true, "host", 99, "a:b/c"},
    // Only the two exact spellings of the scheme.
    {"Http://host/", false, nullptr, 0, nullptr},
    {"https://host/", false, nullptr, 0, nullptr},
    {"ftp://host/", false, nullptr, 0, nullptr},
    {"http:/", false, nullptr, 0, nullptr},
    {"", false, nullptr, 0, nullptr},
};

TEST(AdresURL, SplitsAddressesIntoHostPortAndPath) {
    for (const PrzypadekAdresu& p : PrzypadkiAdresow) {
        SCOPED_TRACE(p.adres);
        AdresURL wynik = {};
        ASSERT_EQ(AdresURLRozbierz(p.adres, &wynik), p.przyjety);
        if (p.przyjety) {
            EXPECT_STREQ(wynik.Host, p.host);
            EXPECT_EQ(wynik.Port, p.port);
            EXPECT_STREQ(wynik.Sciezka, p.sciezka);
        }
    }
}

TEST(AdresURL, RequestHasAFixedFormWithTheHostAlone) {
    AdresURL adres = {};
    ASSERT_TRUE(AdresURLRozbierz("http://host:8080/a/b?c=1", &adres));
    char bufor[ROZMIAR_ZAPYTANIA_HTTP];
    int32_t dlugosc = ZapytanieHTTPZbuduj(&adres, bufor, sizeof bufor);
    const std::string oczekiwane =
        "GET /a/b?c=1 HTTP/1.0\nHost: host\nUser-agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)"
        "\nAccept: */*\n\n";
    EXPECT_EQ(std::string(bufor), oczekiwane);
    EXPECT_EQ(dlugosc, static_cast<int32_t>(oczekiwane.size()));

    ASSERT_TRUE(AdresURLRozbierz("http://host", &adres));
    ZapytanieHTTPZbuduj(&adres, bufor, sizeof bufor);
    EXPECT_EQ(std::string(bufor).rfind("GET / HTTP/1.0\nHost: host\n", 0), 0u) << bufor;
}

TEST(AdresURL, TooLongRequestIsRefused) {
    // The fixed parts take 126 bytes beside the host and the path.
    AdresURL adres = {};
    const std::string przedrostek = "http://h/";
    ASSERT_TRUE(AdresURLRozbierz((przedrostek + std::string(1920, 'p')).c_str(), &adres));
    char bufor[ROZMIAR_ZAPYTANIA_HTTP];
    int32_t dlugosc = ZapytanieHTTPZbuduj(&adres, bufor, sizeof bufor);
    ASSERT_GT(dlugosc, 0);
    const int32_t wolne = ROZMIAR_ZAPYTANIA_HTTP - 1 - dlugosc;

    // Exactly filling the buffer fits; one byte more does not.
    ASSERT_TRUE(AdresURLRozbierz((przedrostek + std::string(1920 + wolne, 'p')).c_str(), &adres));
    EXPECT_EQ(ZapytanieHTTPZbuduj(&adres, bufor, sizeof bufor), ROZMIAR_ZAPYTANIA_HTTP - 1);
    ASSERT_TRUE(AdresURLRozbierz((przedrostek + std::string(1921 + wolne, 'p')).c_str(), &adres));
    EXPECT_EQ(ZapytanieHTTPZbuduj(&adres, bufor, sizeof bufor), -1);

    // A host or a path that alone exceeds a request is refused by the split.
    EXPECT_FALSE(AdresURLRozbierz(("http://" + std::string(5000, 'h')).c_str(), &adres));
    EXPECT_FALSE(AdresURLRozbierz((przedrostek + std::string(5000, 'p')).c_str(), &adres));
}

TEST(KodWersji, RecognisesTheCodeAfterTheFirstStar) {
    struct Przypadek {
        const char* odpowiedz;
        KodWersji kod;
        const char* opis;  // the text after the code, for the known codes
    };
    const Przypadek przypadki[] = {
        {"HTTP/1.0 200 OK\r\n\r\n*OK", KodWersjiOK, ""},
        {"*OKX", KodWersjiOK, "X"},
        {"*OKADVhttp://a/p.png@http://b/", KodWersjiOKADV, "http://a/p.png@http://b/"},
        {"*OLD", KodWersjiOLD, ""},
        {"*OLDADVhttp://a/p.png", KodWersjiOLDADV, "http://a/p.png"},
        {"*ERR", KodWersjiERR, ""},
        {"*XYZ", KodWersjiNieznany, nullptr},
        {"*", KodWersjiNieznany, nullptr},
        {"*O", KodWersjiNieznany, nullptr},
        {"HTTP/1.0 200 OK\r\n\r\nOK", KodWersjiBrak, nullptr},
        {"", KodWersjiBrak, nullptr},
        // The first "*" counts, even in a header line.
        {"HTTP/1.0 200 OK\r\nX-Note: *ERR\r\n\r\n*OK", KodWersjiERR, "\r\n\r\n*OK"},
    };
    for (const Przypadek& p : przypadki) {
        SCOPED_TRACE(p.odpowiedz);
        size_t opis = 12345;
        EXPECT_EQ(KodWersjiRozpoznaj(p.odpowiedz, &opis), p.kod);
        if (p.opis != nullptr) {
            EXPECT_STREQ(p.odpowiedz + opis, p.opis);
        }
    }
}

TEST(AdvertisementDescription, SplitsIntoPictureAndLinkAtTheFirstAtSign) {
    struct Przypadek {
        const char* opis;
        const char* obrazek;
        const char* link;
    };
    const Przypadek przypadki[] = {
        {"http://a/p.png@http://b/", "http://a/p.png", "http://b/"},
        {"http://a/p.png", "http://a/p.png", "http://a/p.png"},
        {"http://a/p.png@http://b/@c", "http://a/p.png", "http://b/@c"},
        {"@", "", ""},
        {"", "", ""},
    };
    for (const Przypadek& p : przypadki) {
        SCOPED_TRACE(p.opis);
        std::string bufor = p.opis;
        char* obrazek = nullptr;
        char* link = nullptr;
        ReklamaRozdzielOpis(bufor.data(), &obrazek, &link);
        EXPECT_STREQ(obrazek, p.obrazek);
        EXPECT_STREQ(link, p.link);
    }
}

TEST(PictureReply, FindsTheBodyAndTheLengthInTheFirst1000Bytes) {
    struct Przypadek {
        std::string odpowiedz;
        int32_t poczatek;
        int32_t dlugosc;
    };
    const std::string naglowek = "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\n";
    const std::vector<Przypadek> przypadki = {
        {naglowek + "Content-Length: 5\r\n\r\nABCDE", static_cast<int32_t>(naglowek.size()) + 21, 5},
        {naglowek + "\r\nABCDE", static_cast<int32_t>(naglowek.size()) + 2, 0},
        {"Content-Length:  42 \r\n\r\n", 24, 42},
        {"Content-Length: -5\r\n\r\nxx", 22, 0},
        {"Content-Length: 99999999999999999999\r\n\r\n", 40, INT32_MAX},
        // The empty line must begin within the first 1000 positions.
        {"X: " + std::string(996, 'a') + "\r\n\r\nbody", 1003, 0},
        {"X: " + std::string(997, 'a') + "\r\n\r\nbody", -1, 0},
        // A header cut short: neither a read past the answer nor an end found.
        {"HTTP/1.0 200 OK\r\nContent-Length: ", -1, 0},
        {"HTTP/1.0 200 OK\r\n\r", -1, 0},
        {"", -1, 0},
    };
    for (const Przypadek& p : przypadki) {
        SCOPED_TRACE(p.odpowiedz.substr(0, 60));
        int32_t dlugosc = -7;
        EXPECT_EQ(ReklamaZnajdzCialo(p.odpowiedz.data(), static_cast<int32_t>(p.odpowiedz.size()), &dlugosc),
                  p.poczatek);
        if (p.poczatek >= 0) {
            EXPECT_EQ(dlugosc, p.dlugosc);
        }
    }
}

TEST(PictureReply, NumberIsNeverReadPastTheReply) {
    // The digits stop where the answer stops, even when more follow in memory.
    const char tekst[] = "Content-Length: 12345";
    int32_t dlugosc = 0;
    EXPECT_EQ(LiczbaDziesietna(tekst + 16, tekst + 18), 12);
    EXPECT_EQ(ReklamaZnajdzCialo(tekst, 18, &dlugosc), -1);
    EXPECT_EQ(LiczbaDziesietna(tekst + 16, tekst + 16), 0);
}

}  // namespace
