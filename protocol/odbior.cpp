// The receive thread: every packet the server sends, read one at a time.
//
// Each packet is its 8-byte header, then its payload, each read in as many receive calls as
// the network splits them into, each call asking exactly for the bytes still missing, so
// that no byte of the next packet is ever consumed. A payload longer than 102400 bytes ends
// the connection before any of it is read. The payload goes into a buffer of its own with a zero
// byte after it, so that a text at its end is always terminated, and is handed to the
// dispatch (odbior_obsluga.cpp).
//
// The thread works for one connection generation (protocol/polaczenie.h) and the socket
// that connection had when the thread started. A read that fails while the connection is
// still current is a loss, handled by GGBlad; one that fails after the connection has ended
// (a newer login, the loss handling of the keep-alive thread, the exit) ends the thread
// without a word.
#include "core/rdzen.h"
#include "protocol/polaczenie.h"
#include "protocol/protokol.h"

namespace {

// The connection this thread serves is still the one in use.
bool SwojePolaczenie(uint32_t pokolenie, SOCKET gniazdo) {
    return GGPolaczenieTrwa(pokolenie) && Gniazdo == gniazdo;
}

// Reads the payload into bufor. False, logged, when the connection breaks first.
bool OdbierzDane(SOCKET gniazdo, uint8_t* bufor, uint32_t dlugosc) {
    uint32_t odebrano = 0;
    while (odebrano < dlugosc) {
        ZapiszLog(PoziomSzczegoly, "GGObslugaPolaczenia(): Odbieranie pakietu. Pozostało",
                  static_cast<int32_t>(dlugosc - odebrano));
        int wynik = recv(gniazdo, reinterpret_cast<char*>(bufor + odebrano), static_cast<int>(dlugosc - odebrano), 0);
        ZapiszLog(PoziomSzczegoly, "GGObslugaPolaczenia(): Odebrano", wynik);
        if (wynik <= 0) {
            ZapiszLog(PoziomBlad,
                      "GGObslugaPolaczenia(): Nie odebrano pakietu. Przerwanie połączenia w trakcie odbioru",
                      static_cast<int32_t>(odebrano) + wynik);
            return false;
        }
        odebrano += static_cast<uint32_t>(wynik);
        ZapiszLog(PoziomSzczegoly, "GGObslugaPolaczenia(): Odebrano pakiet", static_cast<int32_t>(odebrano));
    }
    return true;
}

}  // namespace

DWORD GGObslugaPolaczenia(LPVOID parametr) {
    uint32_t pokolenie = GGPokolenieWatku(parametr);
    // The socket is taken before the generation is looked at: a newer login replaces the
    // socket only after it has moved the generation on, so a socket taken here either
    // belongs to this connection or the look that follows ends the thread.
    SOCKET gniazdo = Gniazdo;
    while (SwojePolaczenie(pokolenie, gniazdo)) {
        NaglowekPakietu naglowek;
        if (!GGOdbierzCalosc(gniazdo, &naglowek, sizeof naglowek)) {
            DWORD blad = GetLastError();
            if (!GGPolaczenieTrwa(pokolenie)) return 0;
            ZapiszLog(PoziomBlad, "GGObslugaPolaczenia(): Błąd odbierania pakietu", static_cast<int32_t>(blad));
            GGBlad(pokolenie);
            return 0;
        }
        uint32_t typ = CzytajLe32(naglowek.Typ);
        uint32_t dlugosc = CzytajLe32(naglowek.Dlugosc);
        PakietyOdebrane += 1;
        BajtyOdebrane += static_cast<int32_t>(sizeof naglowek);
        ZapiszLog(PoziomSzczegoly, "GGObslugaPolaczenia(): Przychodzi pakiet", static_cast<int32_t>(dlugosc));

        if (dlugosc > GGMaksymalnyPakiet) {
            ZapiszLog(PoziomBlad,
                      "GGObslugaPolaczenia(): Pakiet przekroczył dopuszczalny rozmiar 100kB. Nastąpi rozłączenie.",
                      static_cast<int32_t>(dlugosc));
            GGBlad(pokolenie);
            return 0;
        }
        uint8_t* bufor = static_cast<uint8_t*>(LocalAlloc(LMEM_FIXED, dlugosc + 1));
        if (bufor == nullptr) {
            GGPokazBrakPamieciOdbioru(dlugosc);
            GGBlad(pokolenie);
            return 0;
        }
        if (!OdbierzDane(gniazdo, bufor, dlugosc)) {
            LocalFree(bufor);
            if (GGPolaczenieTrwa(pokolenie)) GGBlad(pokolenie);
            return 0;
        }
        bufor[dlugosc] = 0;
        ZapiszLog(PoziomInformacja, "GGObslugaPolaczenia(): Odebrano caly pakiet", static_cast<int32_t>(dlugosc));
        BajtyOdebrane += static_cast<int32_t>(dlugosc);

        // A packet's handling never waits for a box (a full disk fails every line it writes):
        // the main window's thread shows them.
        OdkladajBledy(true);
        GGObsluzPakiet(typ, bufor, dlugosc);
        OdkladajBledy(false);
        LocalFree(bufor);
    }
    // A send that failed meanwhile (a handler's, or another thread's) closed the socket of
    // this connection, which is still the current one: its loss is handled here, at once, not
    // at the keep-alive thread's next ping.
    if (GGPolaczenieTrwa(pokolenie) && Gniazdo == INVALID_SOCKET) {
        ZapiszLog(PoziomBlad, "GGObslugaPolaczenia(): Gniazdo zamknięte po błędzie wysyłania", 0);
        GGBlad(pokolenie);
    }
    return 0;
}
