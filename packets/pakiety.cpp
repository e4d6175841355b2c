// The packet layer: the socket to the server, the one path every packet takes to it and the
// one read of whatever comes back (GGOdbierzCalosc, which keeps the received bytes' count).
//
// A packet is written as up to three separate sends (header, data, text) with no
// intermediate buffer. Three threads send (user interface, receive, keep-alive), so one
// lock is held from building the header to updating the counters: packets of different
// threads never interleave on the socket. A failed or short write ends the connection as
// far as this layer is concerned: the socket is closed and every later send fails at once;
// the receive thread then finds the socket closed and handles the loss.
#include <mutex>

#include "core/rdzen.h"
#include "packets/pakiety.h"

std::atomic<SOCKET> Gniazdo = INVALID_SOCKET;

namespace {
std::mutex BlokadaWysylania;

// One send call for the whole block; anything but the full length is a failure.
bool WyslijCalosc(SOCKET gniazdo, const void* bajty, int32_t dlugosc) {
    return send(gniazdo, (const char*)bajty, dlugosc, 0) == dlugosc;
}

// Closes the socket a failed send was using, unless another thread has already taken it
// away (then that thread closes it).
void ZamknijPoBledzie(SOCKET gniazdo) {
    SOCKET oczekiwane = gniazdo;
    if (Gniazdo.compare_exchange_strong(oczekiwane, INVALID_SOCKET)) closesocket(gniazdo);
}

// A header whose length does not match the bytes that follow would desynchronise the
// connection, so such a call is refused before anything is sent.
bool CzyPoprawnePola(const void* dane, int32_t dlugoscDanych, const char* tekst, int32_t dlugoscTekstu) {
    if (dlugoscDanych < 0 || dlugoscTekstu < 0) return false;
    if (dane == nullptr && dlugoscDanych != 0) return false;
    if (tekst == nullptr || dlugoscTekstu == 0) return true;
    if ((int64_t)dlugoscDanych + dlugoscTekstu + 1 > INT32_MAX) return false;
    return tekst[dlugoscTekstu] == '\0';
}
}  // namespace

bool GGOdbierzCalosc(SOCKET gniazdo, void* bufor, uint32_t dlugosc, bool zLogiem) {
    uint32_t odebrano = 0;
    while (odebrano < dlugosc) {
        if (zLogiem) {
            ZapiszLog(PoziomSzczegoly, "GGObslugaPolaczenia(): Odbieranie pakietu. Pozostało",
                      static_cast<int32_t>(dlugosc - odebrano));
        }
        int wynik = recv(gniazdo, static_cast<char*>(bufor) + odebrano, static_cast<int>(dlugosc - odebrano), 0);
        if (zLogiem) ZapiszLog(PoziomSzczegoly, "GGObslugaPolaczenia(): Odebrano", wynik);
        if (wynik <= 0) {
            if (zLogiem) {
                ZapiszLog(PoziomBlad,
                          "GGObslugaPolaczenia(): Nie odebrano pakietu. Przerwanie połączenia w trakcie odbioru",
                          static_cast<int32_t>(odebrano) + wynik);
            }
            return false;
        }
        odebrano += static_cast<uint32_t>(wynik);
        if (zLogiem) ZapiszLog(PoziomSzczegoly, "GGObslugaPolaczenia(): Odebrano pakiet", static_cast<int32_t>(odebrano));
    }
    BajtyOdebrane += static_cast<int32_t>(dlugosc);
    return true;
}

void GGZamknijGniazdo() {
    SOCKET stare = Gniazdo.exchange(INVALID_SOCKET);
    if (stare != INVALID_SOCKET) closesocket(stare);
}

SOCKET GGNoweGniazdo() {
    std::lock_guard<std::mutex> blokada(BlokadaWysylania);
    GGZamknijGniazdo();
    SOCKET nowe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    Gniazdo = nowe;
    return nowe;
}

bool GGWyslijPakiet(uint32_t typ, const void* dane, int32_t dlugoscDanych, const char* tekst, int32_t dlugoscTekstu) {
    ZapiszLog(PoziomSzczegoly, "GGWyslijPakiet(): Wysyłanie pakietu", (int32_t)typ);

    if (!CzyPoprawnePola(dane, dlugoscDanych, tekst, dlugoscTekstu)) {
        ZapiszLog(PoziomBlad, "GGWyslijPakiet(): Nieprawidłowa długość pakietu", (int32_t)typ);
        return false;
    }
    bool zTekstem = tekst != nullptr && dlugoscTekstu != 0;

    std::lock_guard<std::mutex> blokada(BlokadaWysylania);
    SOCKET gniazdo = Gniazdo;
    if (gniazdo == INVALID_SOCKET) return false;

    NaglowekPakietu naglowek;
    ZapiszLe32(naglowek.Typ, typ);
    ZapiszLe32(naglowek.Dlugosc, (uint32_t)(zTekstem ? dlugoscDanych + dlugoscTekstu + 1 : dlugoscDanych));

    if (!WyslijCalosc(gniazdo, &naglowek, sizeof naglowek)) {
        ZamknijPoBledzie(gniazdo);
        return false;
    }
    PakietyWyslane += 1;
    BajtyWyslane += (int32_t)sizeof naglowek;

    if (dane != nullptr && dlugoscDanych != 0) {
        if (!WyslijCalosc(gniazdo, dane, dlugoscDanych)) {
            ZamknijPoBledzie(gniazdo);
            return false;
        }
        PakietyWyslane += 1;
        BajtyWyslane += dlugoscDanych;
    }

    if (zTekstem) {
        if (!WyslijCalosc(gniazdo, tekst, dlugoscTekstu + 1)) {
            ZamknijPoBledzie(gniazdo);
            return false;
        }
        BajtyWyslane += dlugoscTekstu + 1;
        PakietyWyslane += 1;
    }

    CzasOstatniegoPakietu = GetTickCount() / 1000;
    return true;
}
