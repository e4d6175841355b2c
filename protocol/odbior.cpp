// The receive thread: every packet the server sends, read one at a time.
//
// Each packet is its 8-byte header, then its payload, each read whole by GGOdbierzCalosc,
// which never takes a byte of the next packet. A payload longer than 102400 bytes ends the
// connection before any of it is read. The payload goes into a buffer of its own with a zero
// byte after it, so that a text at its end is always terminated, and is handed to the
// dispatch (odbior_obsluga.cpp).
//
// Packets whose bytes are already waiting in the socket one after another (the socket is
// asked how many wait, which consumes nothing) ring their sounds once at the end, and the status notices among
// them are one batch of list changes and one refresh of the view; the batch ends before the
// thread waits or handles any other packet.
//
// The thread works for one connection generation (protocol/polaczenie.h) and the socket
// that connection had when the thread started. A read that fails while the connection is
// still current is a loss, handled by GGBlad; one that fails after the connection has ended
// (a newer login, the loss handling of the keep-alive thread, the exit) ends the thread
// without a word.
#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "protocol/polaczenie.h"
#include "protocol/protokol.h"

namespace {

// The connection this thread serves is still the one in use.
bool SwojePolaczenie(uint32_t pokolenie, SOCKET gniazdo) {
    return GGPolaczenieTrwa(pokolenie) && Gniazdo == gniazdo;
}

// Packets that are already whole in the socket one after another arrived together: their
// sounds play once, after the last of them, and status notices (types 2, 15 and 17) among
// them that follow one another are one batch of changes of the list (ListaPartiaZacznij)
// and one refresh of the view. The batch holds the list lock, so it ends before the thread
// waits for the network or handles any other packet.
bool PakietStatusu(uint32_t typ) {
    return typ == GGOdbieranyStatusStary || typ == GGOdbieranyStatusNowy || typ == GGOdbieraneStatusyKontaktow;
}

struct Seria {
    bool Dzwieki = false;  // sounds held back
    bool Statusy = false;  // a batch of status notices is open
    ULONG Zapas = 0;       // bytes known to be waiting in the socket, not read yet
};

void ZakonczStatusy(Seria* seria) {
    if (!seria->Statusy) return;
    ListaPartiaZakoncz();
    ListaOdswiezanieWznow();
    seria->Statusy = false;
}

void ZakonczSerie(Seria* seria) {
    ZakonczStatusy(seria);
    if (seria->Dzwieki) DzwiekiWznow();
    seria->Dzwieki = false;
    seria->Zapas = 0;  // the bytes read outside a run are not counted
}

// Before a packet is handled: it joins the run.
void DolaczDoSerii(Seria* seria, uint32_t typ) {
    if (!seria->Dzwieki) {
        DzwiekiWstrzymaj();
        seria->Zapas = 0;  // asked afresh before the next read
    }
    seria->Dzwieki = true;
    if (!PakietStatusu(typ)) {
        ZakonczStatusy(seria);
    } else if (!seria->Statusy) {
        ListaOdswiezanieWstrzymaj();
        ListaPartiaZacznij();
        seria->Statusy = true;
    }
}

// Before bytes are read while a run is open: it goes on only while they are all waiting
// (reading them will not wait). The socket is asked only when the bytes known to wait fall
// short, so a run of small packets costs no more than their reads.
void CzekajaceBajty(SOCKET gniazdo, Seria* seria, uint32_t potrzeba) {
    if (!seria->Dzwieki && !seria->Statusy) return;
    if (seria->Zapas < potrzeba) {
        ULONG czeka = 0;
        seria->Zapas = ioctlsocket(gniazdo, FIONREAD, &czeka) == 0 ? czeka : 0;
    }
    if (seria->Zapas < potrzeba) {
        ZakonczSerie(seria);
        return;
    }
    seria->Zapas -= potrzeba;
}

}  // namespace

DWORD GGObslugaPolaczenia(LPVOID parametr) {
    uint32_t pokolenie = GGPokolenieWatku(parametr);
    // No box stops receiving (a full disk fails every line a packet writes): the main
    // window's thread shows them.
    OdkladajBledy(true);
    // The socket is taken before the generation is looked at: a newer login replaces the
    // socket only after it has moved the generation on, so a socket taken here either
    // belongs to this connection or the look that follows ends the thread.
    SOCKET gniazdo = Gniazdo;
    Seria seria;  // the run of packets that arrived together
    while (SwojePolaczenie(pokolenie, gniazdo)) {
        CzekajaceBajty(gniazdo, &seria, sizeof(NaglowekPakietu));
        NaglowekPakietu naglowek;
        if (!GGOdbierzCalosc(gniazdo, &naglowek, sizeof naglowek, false)) {
            ZakonczSerie(&seria);
            DWORD blad = GetLastError();
            if (!GGPolaczenieTrwa(pokolenie)) return 0;
            ZapiszLog(PoziomBlad, "GGObslugaPolaczenia(): Błąd odbierania pakietu", static_cast<int32_t>(blad));
            GGBlad(pokolenie);
            return 0;
        }
        uint32_t typ = CzytajLe32(naglowek.Typ);
        uint32_t dlugosc = CzytajLe32(naglowek.Dlugosc);
        PakietyOdebrane += 1;
        ZapiszLog(PoziomSzczegoly, "GGObslugaPolaczenia(): Przychodzi pakiet", static_cast<int32_t>(dlugosc));

        if (dlugosc > GGMaksymalnyPakiet) {
            ZakonczSerie(&seria);
            ZapiszLog(PoziomBlad,
                      "GGObslugaPolaczenia(): Pakiet przekroczył dopuszczalny rozmiar 100kB. Nastąpi rozłączenie.",
                      static_cast<int32_t>(dlugosc));
            GGBlad(pokolenie);
            return 0;
        }
        // A batch of notices never holds the list lock over another packet's payload.
        if (!PakietStatusu(typ)) ZakonczStatusy(&seria);
        CzekajaceBajty(gniazdo, &seria, dlugosc);
        uint8_t* bufor = static_cast<uint8_t*>(LocalAlloc(LMEM_FIXED, dlugosc + 1));
        if (bufor == nullptr) {
            ZakonczSerie(&seria);
            GGPokazBrakPamieciOdbioru(dlugosc);
            GGBlad(pokolenie);
            return 0;
        }
        if (!GGOdbierzCalosc(gniazdo, bufor, dlugosc, true)) {
            ZakonczSerie(&seria);
            LocalFree(bufor);
            if (GGPolaczenieTrwa(pokolenie)) GGBlad(pokolenie);
            return 0;
        }
        bufor[dlugosc] = 0;
        ZapiszLog(PoziomInformacja, "GGObslugaPolaczenia(): Odebrano caly pakiet", static_cast<int32_t>(dlugosc));

        DolaczDoSerii(&seria, typ);
        GGObsluzPakiet(typ, bufor, dlugosc);
        LocalFree(bufor);
    }
    ZakonczSerie(&seria);
    // A send that failed meanwhile (a handler's, or another thread's) closed the socket of
    // this connection, which is still the current one: its loss is handled here, at once, not
    // at the keep-alive thread's next ping.
    if (GGPolaczenieTrwa(pokolenie) && Gniazdo == INVALID_SOCKET) {
        ZapiszLog(PoziomBlad, "GGObslugaPolaczenia(): Gniazdo zamknięte po błędzie wysyłania", 0);
        GGBlad(pokolenie);
    }
    return 0;
}
