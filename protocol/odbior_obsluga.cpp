// The dispatch of received packets: a table of packet type, the shortest payload its
// handler accepts, and the handler. Everything the server sends is outside input, so the
// table guarantees that no handler ever sees a payload too short for the fixed fields it
// reads, and each handler keeps every further read inside the payload: a description is cut
// at the payload's end (a length that would come out below 0 counts as 0), a record of a
// multi-contact notice is read only while it lies wholly inside, and a directory answer
// without its closing double zero ends at the payload's end. The buffer always has a zero
// byte after the payload (the receive loop puts it there).
//
// The contact-list reply (type 16) lives in odbior_lista.cpp, the directory's answer (type 14)
// in odbior_katalog.cpp.
#include <cstring>

#include "contacts/kontakty.h"
#include "conversations/rozmowy.h"
#include "core/rdzen.h"
#include "protocol/polaczenie.h"
#include "protocol/protokol.h"

namespace {

// The description length handed on for a description of n bytes: it travels as one byte,
// and a longer description is cut to its first 255 bytes (of which at most 70 are kept),
// never wrapped round to a few bytes.
uint8_t DlugoscOpisu(uint32_t dlugoscPakietu, uint32_t poczatek) {
    if (dlugoscPakietu <= poczatek) return 0;
    uint32_t dlugosc = dlugoscPakietu - poczatek;
    return dlugosc > 0xFF ? 0xFF : static_cast<uint8_t>(dlugosc);
}

// The old notice's "dlugosc opisu" line counts its description from this offset, two bytes
// past where the description starts (sizeof(PakietStatusStary)): the line is the system's own.
constexpr int32_t PoczatekOpisuWLogu = 10;

uint32_t NumerZPowiadomienia(const Le32& pole) {
    return CzytajLe32(pole) & GGMaskaNumeru;
}

// Type 2: the status notice in its old form; the description follows at offset 8.
void ObsluzStaryStatus(uint8_t* dane, uint32_t dlugosc) {
    const PakietStatusStary* pakiet = reinterpret_cast<const PakietStatusStary*>(dane);
    ZapiszLog(PoziomSzczegoly, "GGObslugaPolacznia(): Odebrano stary status", CzytajLe32(pakiet->Numer) != 0 ? 1 : 0);
    ZapiszLog(PoziomSzczegoly, "dlugosc opisu", static_cast<int32_t>(dlugosc) - PoczatekOpisuWLogu);
    const uint32_t poczatek = sizeof(PakietStatusStary);
    GGZmianaStanuKontaktu(NumerZPowiadomienia(pakiet->Numer), pakiet->Status,
                          dlugosc > poczatek ? dane + poczatek : nullptr, DlugoscOpisu(dlugosc, poczatek));
}

// Type 5: the server took a message for delivery. Nothing follows from it.
void ObsluzPotwierdzenie(uint8_t* dane, uint32_t) {
    const PakietPotwierdzenie* pakiet = reinterpret_cast<const PakietPotwierdzenie*>(dane);
    ZapiszLog(PoziomSzczegoly, "GGObslugaPolaczenia(): Odebrano potwierdzenie wysłania wiadomości",
              static_cast<int32_t>(CzytajLe32(pakiet->Odbiorca)));
}

// Type 10: a message; the text at offset 16 ends at its zero (the buffer's own at the
// latest). A message of class 0 is dropped without a further word.
void ObsluzWiadomosc(uint8_t* dane, uint32_t) {
    const PakietOdebranaWiadomosc* pakiet = reinterpret_cast<const PakietOdebranaWiadomosc*>(dane);
    uint32_t nadawca = CzytajLe32(pakiet->Nadawca);
    ZapiszLog(PoziomSzczegoly, "GGObslugaPolaczenia(): Odebrano wiadomość", nadawca);
    if (CzytajLe32(pakiet->Klasa) == 0) return;
    // The chat window's send command waits once while this flag is up.
    OdbieranieWiadomosci = 1;
    GGPokazWiadomosc(nadawca, reinterpret_cast<const char*>(dane + sizeof(PakietOdebranaWiadomosc)));
    OdbieranieWiadomosci = 0;
}

// Type 11: another client logged in with the same number; the server closes the
// connection next, and the loss handling follows from the receive loop. That end is not
// repaired: two copies with one number would otherwise throw each other out for ever. The
// user reconnects by hand.
void ObsluzRozlaczenie(uint8_t*, uint32_t) {
    OdtwarzajPolaczenie = 0;
    ZapiszLog(PoziomBlad, "GGObslugaPolaczenia(): Rozłączenie z serwerem z powodu konkurencyjnego połączenia", 0);
    GGPokazKonkurencyjnePolaczenie();
}

// Type 13: the server's answer to going not available; it closes the connection next.
void ObsluzPotwierdzenieRozlaczenia(uint8_t*, uint32_t) {
    ZapiszLog(PoziomInformacja, "GGObslugaPolaczenia(): Zmiana statusu spowoduje rozłączenie z serwerem", 0);
    GGPokazWylogowanie();
}

// Type 14: the public directory's answer (odbior_katalog.cpp).
void ObsluzKatalog(uint8_t* dane, uint32_t dlugosc) {
    GGOdebranoKatalog(dane, dlugosc);
}

// Type 15: the status notice in its new form; the description follows at offset 14. A
// notice of status 21 shorter than those 14 bytes is the short form, whose description
// starts at offset 7; a full-length one keeps the description where every other notice has it.
void ObsluzNowyStatus(uint8_t* dane, uint32_t dlugosc) {
    const PakietStatusNowy* pakiet = reinterpret_cast<const PakietStatusNowy*>(dane);
    ZapiszLog(PoziomSzczegoly, "GGObslugaPolacznia(): Odebrano status", CzytajLe32(pakiet->Numer) != 0 ? 1 : 0);
    bool krotkaPostac = pakiet->Status == GGStatusNiedostepnyOpis && dlugosc < sizeof(PakietStatusNowy);
    uint32_t poczatek = krotkaPostac ? static_cast<uint32_t>(GGPrzesuniecieOpisuNiedostepny)
                                     : static_cast<uint32_t>(sizeof(PakietStatusNowy));
    GGZmianaStanuKontaktu(NumerZPowiadomienia(pakiet->Numer), pakiet->Status,
                          dlugosc > poczatek ? dane + poczatek : nullptr, DlugoscOpisu(dlugosc, poczatek));
}

void ObsluzListe(uint8_t* dane, uint32_t dlugosc) {
    GGOdebranoListe(dane, dlugosc);
}

// Type 17: the statuses of several contacts, one record after another. The packet is one
// change of the list and of the view: its records are applied in one hold of the list lock,
// sorted once where that gives the order of sorting after each (contacts/sortowanie_partii.cpp),
// and the view is refreshed once, after the last record.
void ObsluzStatusy(uint8_t* dane, uint32_t dlugosc) {
    ListaOdswiezanieWstrzymaj();
    ListaPartiaZacznij();
    int32_t rekordy = 0;
    uint32_t r = 0;
    while (r < dlugosc && dlugosc - r >= GGRozmiarRekorduStatusu) {
        const RekordStatusu* rekord = reinterpret_cast<const RekordStatusu*>(dane + r);
        uint32_t numer = NumerZPowiadomienia(rekord->Numer);
        uint8_t status = rekord->Status;
        // Every described status has the length byte in its record, 22 included, even
        // though only 4, 5 and 21 keep their description.
        if (status == GGStatusDostepnyOpis || status == GGStatusZajetyOpis || status == GGStatusNiedostepnyOpis ||
            status == GGStatusNiewidocznyOpis) {
            if (dlugosc - r < sizeof(RekordStatusu)) break;
            uint8_t n = rekord->DlugoscOpisu;
            if (dlugosc - r - sizeof(RekordStatusu) < n) break;
            GGZmianaStanuKontaktu(numer, status, dane + r + sizeof(RekordStatusu), n);
            r += static_cast<uint32_t>(sizeof(RekordStatusu)) + n;
        } else {
            // Its description length byte would belong to the next record; it has no use here.
            GGZmianaStanuKontaktu(numer, status, nullptr, 0);
            r += GGRozmiarRekorduStatusu;
        }
        ++rekordy;
    }
    ListaPartiaZakoncz();
    ListaOdswiezanieWznow();
    ZapiszLog(PoziomInformacja, "GGObslugaPolaczenia(): Odebrano powiadomienie o statusach", rekordy);
}

struct ObslugaPakietu {
    uint32_t Typ;
    uint32_t NajkrotszyPakiet;  // the fixed fields the handler reads end here
    void (*Obsluga)(uint8_t* dane, uint32_t dlugosc);
};

const ObslugaPakietu TablicaObslugi[] = {
    {GGOdbieranyStatusStary, offsetof(PakietStatusStary, Reszta), ObsluzStaryStatus},
    {GGOdbieranePotwierdzenie, sizeof(PakietPotwierdzenie), ObsluzPotwierdzenie},
    {GGOdbieranaWiadomosc, sizeof(PakietOdebranaWiadomosc), ObsluzWiadomosc},
    {GGOdbieraneRozlaczenie, 0, ObsluzRozlaczenie},
    {GGOdbieranePotwierdzenieRozlaczenia, 0, ObsluzPotwierdzenieRozlaczenia},
    {GGOdbieranaOdpowiedzKatalogu, sizeof(PakietOdpowiedzKatalogu), ObsluzKatalog},
    {GGOdbieranyStatusNowy, offsetof(PakietStatusNowy, Pomijane), ObsluzNowyStatus},
    {GGOdbieranaOdpowiedzListy, 0, ObsluzListe},
    {GGOdbieraneStatusyKontaktow, 0, ObsluzStatusy},
};

}  // namespace

void GGObsluzPakiet(uint32_t typ, uint8_t* dane, uint32_t dlugosc) {
    for (const ObslugaPakietu& obsluga : TablicaObslugi) {
        if (obsluga.Typ != typ) continue;
        if (dlugosc < obsluga.NajkrotszyPakiet) {
            ZapiszLog(PoziomBlad, "GGObslugaPolaczenia(): Odebrano za krótki pakiet", static_cast<int32_t>(typ));
            return;
        }
        obsluga.Obsluga(dane, dlugosc);
        return;
    }
    ZapiszLog(PoziomBlad, "GGObslugaPolaczenia(): Odebrano nieznany pakiet", static_cast<int32_t>(typ));
}
