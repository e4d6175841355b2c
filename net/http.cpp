// The HTTP fetch: one connection per fetch, one fixed HTTP/1.0 GET, the answer read until
// the server closes the connection (which ends every HTTP/1.0 answer) into one buffer of
// at most 51200 bytes. Nothing is evaluated here: the caller picks the answer apart.
// Every fetch waits at most LimitCzasuHTTP for the connection and for each piece of the
// answer, and always closes its socket.
#include <cstdio>
#include <cstring>

#include "net/siec.h"

std::atomic<int32_t> LimitCzasuHTTP = LIMIT_CZASU_HTTP_MS;

// The fixed parts of the request. Lines end with a bare line feed.
static const char ZapytanieGet[] = "GET /";
static const char ZapytanieHost[] = " HTTP/1.0\nHost: ";
static const char ZapytanieReszta[] =
    "\nUser-agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)"
    "\nAccept: */*\n\n";

#define DLUGOSC_PRZEDROSTKA_HTTP 7  // "http://"
#ifndef WSAEISCONN
#define WSAEISCONN 10056  // a second connect on a socket that is already connected
#endif
#define PORT_HTTP 80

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

// Waits until the socket can be read (czytanie) or written, for at most the time limit.
static bool CzekajNaGniazdo(SOCKET gniazdo, bool czytanie) {
    fd_set zbior;
    FD_ZERO(&zbior);
    FD_SET(static_cast<int>(gniazdo), &zbior);
    int32_t limit = LimitCzasuHTTP;
    timeval czas = {};
    czas.tv_sec = limit / 1000;
    czas.tv_usec = (limit % 1000) * 1000;
    int gotowe = select(static_cast<int>(gniazdo) + 1, czytanie ? &zbior : nullptr, czytanie ? nullptr : &zbior,
                        nullptr, &czas);
    return gotowe > 0;
}

// Connects within the time limit. The socket is left in blocking mode.
static bool PolaczZLimitem(SOCKET gniazdo, const sockaddr_in* adres) {
    ULONG nieblokujace = 1;
    if (ioctlsocket(gniazdo, FIONBIO, &nieblokujace) == SOCKET_ERROR) {
        return false;
    }
    bool polaczono = connect(gniazdo, reinterpret_cast<const sockaddr*>(adres), sizeof *adres) == 0;
    if (!polaczono) {
        int blad = WSAGetLastError();
        if ((blad == WSAEWOULDBLOCK || blad == WSAEINPROGRESS) && CzekajNaGniazdo(gniazdo, false)) {
            // Writable means the attempt ended; a second connect tells how.
            polaczono = connect(gniazdo, reinterpret_cast<const sockaddr*>(adres), sizeof *adres) == 0 ||
                        WSAGetLastError() == WSAEISCONN;
        }
    }
    ULONG blokujace = 0;
    ioctlsocket(gniazdo, FIONBIO, &blokujace);
    return polaczono;
}

char* OtworzURL(const char* adres, int32_t* odebrano) {
    if (odebrano != nullptr) {
        *odebrano = 0;
    }
    AdresURL* czesci = static_cast<AdresURL*>(LocalAlloc(LPTR, sizeof(AdresURL)));
    if (czesci == nullptr) {
        return nullptr;
    }
    if (!AdresURLRozbierz(adres, czesci)) {
        LocalFree(czesci);
        return nullptr;
    }
    char* zapytanie = static_cast<char*>(LocalAlloc(LPTR, ROZMIAR_ZAPYTANIA_HTTP));
    if (zapytanie == nullptr) {
        LocalFree(czesci);
        return nullptr;
    }
    // A request that would not fit is refused before anything goes out.
    int32_t dlugoscZapytania = ZapytanieHTTPZbuduj(czesci, zapytanie, ROZMIAR_ZAPYTANIA_HTTP);
    if (dlugoscZapytania < 0) {
        ZapiszLog(PoziomBlad, "OtworzURL(): Zbyt długi adres", static_cast<int32_t>(strlen(adres)));
        LocalFree(zapytanie);
        LocalFree(czesci);
        return nullptr;
    }

    hostent* host = gethostbyname(czesci->Host);
    uint16_t port = czesci->Port;
    LocalFree(czesci);
    if (host == nullptr || host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr) {
        LocalFree(zapytanie);
        return nullptr;
    }
    sockaddr_in cel = {};
    cel.sin_family = AF_INET;
    cel.sin_port = htons(port);
    memcpy(&cel.sin_addr.s_addr, host->h_addr_list[0], sizeof cel.sin_addr.s_addr);

    SOCKET gniazdo = socket(AF_INET, SOCK_STREAM, 0);
    if (gniazdo == INVALID_SOCKET) {
        LocalFree(zapytanie);
        return nullptr;
    }
    if (!PolaczZLimitem(gniazdo, &cel)) {
        ZapiszLog(PoziomBlad, "OtworzURL(): Błąd połączenia", 0);
        closesocket(gniazdo);
        LocalFree(zapytanie);
        return nullptr;
    }
    ZapiszLog(PoziomSzczegoly, "OtworzURL(): Połączenie zestawione", 0);

    int wyslano = send(gniazdo, zapytanie, dlugoscZapytania, 0);
    PakietyWyslane += 1;
    BajtyWyslane += dlugoscZapytania;
    LocalFree(zapytanie);
    if (wyslano == SOCKET_ERROR) {
        closesocket(gniazdo);
        return nullptr;
    }

    char* odpowiedz = static_cast<char*>(LocalAlloc(LMEM_FIXED, ROZMIAR_ODPOWIEDZI_HTTP + 1));
    if (odpowiedz == nullptr) {
        closesocket(gniazdo);
        return nullptr;
    }
    int32_t razem = 0;
    bool przekroczonoCzas = false;
    while (razem < ROZMIAR_ODPOWIEDZI_HTTP) {
        if (!CzekajNaGniazdo(gniazdo, true)) {
            przekroczonoCzas = true;
            break;
        }
        int porcja = recv(gniazdo, odpowiedz + razem, ROZMIAR_ODPOWIEDZI_HTTP - razem, 0);
        if (porcja <= 0) {
            break;
        }
        razem += porcja;
        BajtyOdebrane += porcja;
    }
    closesocket(gniazdo);
    if (przekroczonoCzas && razem == 0) {
        // The server took the connection and never answered: no answer at all.
        ZapiszLog(PoziomBlad, "OtworzURL(): Brak odpowiedzi serwera", LimitCzasuHTTP);
        LocalFree(odpowiedz);
        return nullptr;
    }
    odpowiedz[razem] = 0;
    PakietyOdebrane += 1;
    ZapiszLog(PoziomSzczegoly, "OtworzURL(): Dane odebrane", 0);
    if (odebrano != nullptr) {
        *odebrano = razem;
    }
    return odpowiedz;
}
