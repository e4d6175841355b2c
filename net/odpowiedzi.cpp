// Reading what web servers send and what the fetch asks them: the address split and the
// request text, the version-check reply codes, the advertisement's description and the
// header of a picture answer. All of it is outside input, so every read stays inside the
// text it was given; nothing here touches the network, a file or a window.
#include <cstdio>
#include <cstring>

#include "net/siec.h"

// Far beyond any 32-bit value, and far from overflowing 64 bits.
#define LICZBA_NASYCENIE (INT64_C(1) << 40)

int64_t LiczbaDziesietna(const char* tekst, const char* koniec) {
    while (tekst < koniec && (*tekst == ' ' || (*tekst >= '\t' && *tekst <= '\r'))) {
        tekst++;
    }
    bool ujemna = false;
    if (tekst < koniec && (*tekst == '+' || *tekst == '-')) {
        ujemna = *tekst == '-';
        tekst++;
    }
    int64_t wartosc = 0;
    for (; tekst < koniec && *tekst >= '0' && *tekst <= '9'; tekst++) {
        if (wartosc < LICZBA_NASYCENIE) {
            wartosc = wartosc * 10 + (*tekst - '0');
        }
    }
    return ujemna ? -wartosc : wartosc;
}

// The fixed parts of the request. Lines end with a bare line feed.
static const char ZapytanieGet[] = "GET /";
static const char ZapytanieHost[] = " HTTP/1.0\nHost: ";
static const char ZapytanieReszta[] =
    "\nUser-agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)"
    "\nAccept: */*\n\n";

#define DLUGOSC_PRZEDROSTKA_HTTP 7  // "http://"
#define PORT_HTTP                80

// The port is the low 16 bits of the number at the start of its text; none, or 0, is 80.
static uint16_t PortZTekstu(const char* tekst, const char* koniec) {
    uint16_t port = static_cast<uint16_t>(static_cast<uint64_t>(LiczbaDziesietna(tekst, koniec)) & 0xFFFF);
    return port == 0 ? PORT_HTTP : port;
}

// Copies [od, do) into a part buffer; false when it does not fit.
static bool KopiujCzesc(char* cel, const char* od, const char* koniec) {
    size_t dlugosc = static_cast<size_t>(koniec - od);
    if (dlugosc >= ROZMIAR_ZAPYTANIA_HTTP) {
        return false;
    }
    memcpy(cel, od, dlugosc);
    cel[dlugosc] = 0;
    return true;
}

bool AdresURLRozbierz(const char* adres, AdresURL* wynik) {
    // The scheme is compared exactly: "Http://" is refused.
    if (strncmp(adres, "HTTP://", DLUGOSC_PRZEDROSTKA_HTTP) != 0 &&
        strncmp(adres, "http://", DLUGOSC_PRZEDROSTKA_HTTP) != 0) {
        return false;
    }
    const char* reszta = adres + DLUGOSC_PRZEDROSTKA_HTTP;
    const char* koniec = reszta + strlen(reszta);
    // The first "/" ends the host and its port; a ":" in the path is part of the path.
    const char* ukosnik = strchr(reszta, '/');
    const char* koniecHosta = ukosnik != nullptr ? ukosnik : koniec;
    const char* dwukropek = static_cast<const char*>(memchr(reszta, ':', static_cast<size_t>(koniecHosta - reszta)));
    wynik->Port = PORT_HTTP;
    if (dwukropek != nullptr) {
        wynik->Port = PortZTekstu(dwukropek + 1, koniecHosta);
    } else {
        dwukropek = koniecHosta;
    }
    if (!KopiujCzesc(wynik->Host, reszta, dwukropek)) {
        return false;
    }
    return KopiujCzesc(wynik->Sciezka, ukosnik != nullptr ? ukosnik + 1 : koniec, koniec);
}

int32_t ZapytanieHTTPZbuduj(const AdresURL* adres, char* bufor, int32_t rozmiar) {
    int dlugosc = snprintf(bufor, static_cast<size_t>(rozmiar), "%s%s%s%s%s", ZapytanieGet, adres->Sciezka,
                           ZapytanieHost, adres->Host, ZapytanieReszta);
    if (dlugosc < 0 || dlugosc >= rozmiar) {
        return -1;
    }
    return dlugosc;
}

// The reply codes, in the order they are tried: a longer code before the shorter one it
// begins with.
struct KodOdpowiedzi {
    const char* Tekst;
    KodWersji Kod;
};
static const KodOdpowiedzi KodyOdpowiedzi[] = {
    {"OKADV", KodWersjiOKADV}, {"OLDADV", KodWersjiOLDADV}, {"OK", KodWersjiOK},
    {"OLD", KodWersjiOLD},     {"ERR", KodWersjiERR},
};

KodWersji KodWersjiRozpoznaj(const char* odpowiedz, size_t* poczatekOpisu) {
    const char* gwiazdka = strchr(odpowiedz, '*');
    if (gwiazdka == nullptr) {
        return KodWersjiBrak;
    }
    const char* kod = gwiazdka + 1;
    for (const KodOdpowiedzi& znany : KodyOdpowiedzi) {
        size_t dlugosc = strlen(znany.Tekst);
        if (strncmp(kod, znany.Tekst, dlugosc) == 0) {
            if (poczatekOpisu != nullptr) {
                *poczatekOpisu = static_cast<size_t>(kod + dlugosc - odpowiedz);
            }
            return znany.Kod;
        }
    }
    return KodWersjiNieznany;
}

static const char NaglowekDlugosci[] = "Content-Length: ";
#define DLUGOSC_NAGLOWKA_DLUGOSCI 16
static const char KoniecNaglowka[] = "\r\n\r\n";
#define DLUGOSC_KONCA_NAGLOWKA 4

void ReklamaRozdzielOpis(char* opis, char** obrazek, char** link) {
    char* malpa = strchr(opis, '@');
    *obrazek = opis;
    if (malpa == nullptr) {
        *link = opis;
        return;
    }
    *malpa = 0;
    *link = malpa + 1;
}

int32_t ReklamaZnajdzCialo(const char* odpowiedz, int32_t dlugosc, int32_t* dlugoscCiala) {
    *dlugoscCiala = 0;
    for (int32_t pozycja = 0; pozycja < ZASIEG_NAGLOWKA_REKLAMY && pozycja < dlugosc;) {
        int32_t reszta = dlugosc - pozycja;
        const char* tutaj = odpowiedz + pozycja;
        if (reszta >= DLUGOSC_NAGLOWKA_DLUGOSCI && memcmp(tutaj, NaglowekDlugosci, DLUGOSC_NAGLOWKA_DLUGOSCI) == 0) {
            int64_t wartosc = LiczbaDziesietna(tutaj + DLUGOSC_NAGLOWKA_DLUGOSCI, odpowiedz + dlugosc);
            *dlugoscCiala = wartosc < 0 ? 0 : wartosc > INT32_MAX ? INT32_MAX : static_cast<int32_t>(wartosc);
            pozycja += DLUGOSC_NAGLOWKA_DLUGOSCI + 1;
        } else if (reszta >= DLUGOSC_KONCA_NAGLOWKA && memcmp(tutaj, KoniecNaglowka, DLUGOSC_KONCA_NAGLOWKA) == 0) {
            return pozycja + DLUGOSC_KONCA_NAGLOWKA;
        } else {
            pozycja++;
        }
    }
    return -1;
}
