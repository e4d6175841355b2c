// The HTTP fetch: one connection per fetch, one fixed HTTP/1.0 GET, the answer read until
// the server closes the connection (which ends every HTTP/1.0 answer) into one buffer of
// at most 51200 bytes. Nothing is evaluated here: the caller picks the answer apart.
// The whole exchange, from the connect to the last byte of the answer, gets one time limit,
// LimitCzasuHTTP: a server that answers slowly, a byte now and then, cannot hold up the
// caller longer than one that never answers. The fetch always closes its socket.
#include <cstdio>
#include <cstring>

#include "net/siec.h"

std::atomic<int32_t> LimitCzasuHTTP = LIMIT_CZASU_HTTP_MS;

#ifndef WSAEISCONN
#define WSAEISCONN 10056  // a second connect on a socket that is already connected
#endif

// Waits until the socket can be read (czytanie) or written, at the latest until the tick
// count reaches koniec; false when that moment came first.
static bool CzekajNaGniazdo(SOCKET gniazdo, bool czytanie, DWORD koniec) {
    int32_t limit = static_cast<int32_t>(koniec - GetTickCount());
    if (limit <= 0) {
        return false;
    }
    fd_set zbior;
    FD_ZERO(&zbior);
    FD_SET(static_cast<int>(gniazdo), &zbior);
    timeval czas = {};
    czas.tv_sec = limit / 1000;
    czas.tv_usec = (limit % 1000) * 1000;
    int gotowe =
        select(static_cast<int>(gniazdo) + 1, czytanie ? &zbior : nullptr, czytanie ? nullptr : &zbior, nullptr, &czas);
    return gotowe > 0;
}

// Connects within the time limit. The socket is left in blocking mode.
static bool PolaczZLimitem(SOCKET gniazdo, const sockaddr_in* adres, DWORD koniec) {
    ULONG nieblokujace = 1;
    if (ioctlsocket(gniazdo, FIONBIO, &nieblokujace) == SOCKET_ERROR) {
        return false;
    }
    bool polaczono = connect(gniazdo, reinterpret_cast<const sockaddr*>(adres), sizeof *adres) == 0;
    if (!polaczono) {
        int blad = WSAGetLastError();
        if ((blad == WSAEWOULDBLOCK || blad == WSAEINPROGRESS) && CzekajNaGniazdo(gniazdo, false, koniec)) {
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
    DWORD koniec = GetTickCount() + static_cast<DWORD>(LimitCzasuHTTP.load());
    if (!PolaczZLimitem(gniazdo, &cel, koniec)) {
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
        if (!CzekajNaGniazdo(gniazdo, true, koniec)) {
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
    if (przekroczonoCzas) {
        // The server did not finish its answer in time: a part of an answer is no answer.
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
