// The incremental sort of the contact list. Most sorts follow a single status notice on a
// list already in order, so the snapshot of the last sort (contacts/porzadek.h) is used: a
// list whose class records are in order is its own result, so only the records handed out
// by the searches since then can be out of place. The sort compares their class and folded
// name with what it sorted, and moves each changed record (and each record of neither class
// whose anchor changes with it) to its place found by binary search over the snapshot.
// Anything else (a relink, a bulk status change, many changes) is left to the full sort.
//
// A new contact is sorted in the same way (SortujZNowym): the full sort of the list with the
// new record at its end gives the list in order with the record linked in front of the
// first record it strictly precedes, so one binary search places it, and the snapshot and its
// number index take it in where it goes instead of being rebuilt.
#include <algorithm>
#include <cstring>

#include "contacts/kontakty.h"
#include "contacts/porzadek.h"
#include "contacts/sortowanie.h"
#include "core/rdzen.h"
#include "platform/platforma.h"

namespace {

constexpr int32_t MaksZmienionych = 32;

// A record of the two classes as it will be sorted: its class, its record and its old
// position (the tie-break).
struct Klucz {
    uint8_t Klasa;
    const Kontakt* Rekord;
    int32_t Pozycja;
};

// The sorted order of class records: class, folded name, old position.
bool KluczPrzed(const Klucz& a, const Klucz& b) {
    if (a.Klasa != b.Klasa) return a.Klasa < b.Klasa;
    int wynik = PorownajNazwy(NazwaRekordu(a.Rekord), NazwaRekordu(b.Rekord), 0);
    if (wynik != 0) return wynik < 0;
    return a.Pozycja < b.Pozycja;
}

struct Zmieniony {
    Kontakt* Rekord;
    int32_t Pozycja;  // old position
    uint8_t Klasa;    // new class
    int32_t Punkt;    // for a class record: the unchanged class record it goes in front of (or n)
};

// A record that moves (where it goes in: RuchWPorzadku), and in what order among the records
// that go in at the same point.
struct Przenoszony {
    RuchWPorzadku Ruch;
    int32_t Lancuch;  // -1: behind the records of its anchor that stay; else the index in
                      // the changed records of the class record it follows
    bool Glowa;       // the class record of its chain itself
};

Zmieniony Zmienione[MaksZmienionych];
int32_t IloscZmienionych = 0;
Przenoszony Przenoszone[MaksRuchow];
RuchWPorzadku Ruchy[MaksRuchow];
int32_t IloscPrzenoszonych = 0;
int32_t Przeszukane = 0;
// The snapshot's classes as sorted, with the marks of this sort (PorzadekKlasy).
const uint8_t* Klasy = nullptr;

inline bool Stoi(uint8_t klasa) {
    return klasa <= KlasaZadna;
}
inline bool StojacyKlasowy(uint8_t klasa) {
    return klasa <= KlasaNiedostepny;
}

// The first unchanged class record at a position in [od, do_), or -1.
int32_t PierwszyStojacyKlasowy(int32_t od, int32_t do_) {
    for (int32_t p = od; p < do_; ++p) {
        if (StojacyKlasowy(Klasy[p])) return p;
        ++Przeszukane;
    }
    return -1;
}

// Binary search over the unchanged class records, which stand in sorted order: the first
// one that the changed record does not follow (n when there is none).
int32_t ZnajdzPunkt(const Zmieniony& zmieniony, int32_t ilosc) {
    Klucz klucz = {zmieniony.Klasa, zmieniony.Rekord, zmieniony.Pozycja};
    int32_t lo = 0, hi = ilosc;
    while (lo < hi) {
        int32_t srodek = lo + (hi - lo) / 2;
        int32_t p = PierwszyStojacyKlasowy(srodek, hi);
        if (p < 0) {
            hi = srodek;
        } else if (KluczPrzed({Klasy[p], PorzadekRekord(p), p}, klucz)) {
            lo = p + 1;
        } else {
            hi = p;
        }
    }
    int32_t p = PierwszyStojacyKlasowy(lo, ilosc);
    return p < 0 ? ilosc : p;
}

// The first record at a position after od that stays where it is, or n.
int32_t PierwszyStojacyPo(int32_t od, int32_t ilosc) {
    for (int32_t p = od + 1; p < ilosc; ++p) {
        if (Stoi(Klasy[p])) return p;
        ++Przeszukane;
    }
    return ilosc;
}

// The order in which moving records go in at one point: first those that join the records
// staying there (by old position), then each changed class record in sorted order, each
// followed by the records of neither class that now follow it (by old position).
bool PrzenoszonyPrzed(const Przenoszony& a, const Przenoszony& b) {
    if (a.Ruch.Punkt != b.Ruch.Punkt) return a.Ruch.Punkt < b.Ruch.Punkt;
    if ((a.Lancuch < 0) != (b.Lancuch < 0)) return a.Lancuch < 0;
    if (a.Lancuch >= 0 && a.Lancuch != b.Lancuch) {
        const Zmieniony& x = Zmienione[a.Lancuch];
        const Zmieniony& y = Zmienione[b.Lancuch];
        return KluczPrzed({x.Klasa, x.Rekord, x.Pozycja}, {y.Klasa, y.Rekord, y.Pozycja});
    }
    if (a.Glowa != b.Glowa) return a.Glowa;
    return a.Ruch.Pozycja < b.Ruch.Pozycja;
}

bool DodajPrzenoszony(const Przenoszony& przenoszony) {
    if (IloscPrzenoszonych == MaksRuchow) return false;
    Przenoszone[IloscPrzenoszonych++] = przenoszony;
    return true;
}

}  // namespace

bool SortujPrzyrostowo() {
    if (!PorzadekAktualny()) return false;
    const int32_t ilosc = PorzadekRozmiar();
    Klasy = PorzadekKlasy();

    // Which of the handed-out records have a new class or a new folded name. Their numbers
    // may have changed too; the snapshot takes them over, and moves them along with the records.
    IloscZmienionych = 0;
    for (int32_t w = 0, wydanych = PorzadekIloscWydanych(); w < wydanych; ++w) {
        const WydanyRekord& wydany = PorzadekWydany(w);
        if (PorzadekPozycjaWydanego(w) < 0) return false;
        if (wydany.Pozycja >= ilosc || PorzadekRekord(wydany.Pozycja) != wydany.Rekord) return false;
        PorzadekPrzyjmijUin(wydany.Pozycja);
        uint8_t klasa = KlasaRekordu(wydany.Rekord);
        if (klasa == Klasy[wydany.Pozycja] && PorownajNazwy(wydany.Nazwa, NazwaRekordu(wydany.Rekord), 0) == 0)
            continue;
        if (IloscZmienionych == MaksZmienionych) return false;
        Zmienione[IloscZmienionych++] = {wydany.Rekord, wydany.Pozycja, klasa, 0};
    }
    if (IloscZmienionych == 0) {  // a list in order is its own result
        PorzadekZapisz();
        return true;
    }
    std::sort(Zmienione, Zmienione + IloscZmienionych,
              [](const Zmieniony& a, const Zmieniony& b) { return a.Pozycja < b.Pozycja; });

    // From here on the snapshot's class array marks the moving records; a fall-back to the
    // full sort rebuilds it.
    int32_t zadneWczesniej = 0, zadnePotem = 0;
    for (int32_t z = 0; z < IloscZmienionych; ++z) {
        if (Klasy[Zmienione[z].Pozycja] == KlasaZadna) ++zadneWczesniej;
        if (Zmienione[z].Klasa == KlasaZadna) ++zadnePotem;
        PorzadekOznacz(Zmienione[z].Pozycja, ZnacznikZmieniony);
    }
    Przeszukane = 0;
    IloscPrzenoszonych = 0;

    int32_t pierwszyKlasowy = ilosc;  // old position of the first changed class record
    for (int32_t z = 0; z < IloscZmienionych; ++z) {
        Zmieniony& zmieniony = Zmienione[z];
        if (zmieniony.Klasa == KlasaZadna) continue;
        pierwszyKlasowy = std::min(pierwszyKlasowy, zmieniony.Pozycja);
        zmieniony.Punkt = ZnajdzPunkt(zmieniony, ilosc);
        if (Przeszukane > MaksPrzeszukanych) return false;
        if (!DodajPrzenoszony({{zmieniony.Rekord, zmieniony.Pozycja, zmieniony.Klasa, zmieniony.Punkt}, z, true}))
            return false;
    }

    // A record of neither class follows the highest of: the last unchanged class record
    // before it, and every changed class record that stood before it. So an unchanged one
    // can only get a new anchor when a changed class record stood before it, and then it
    // follows that record. One sweep along the old positions visits the unchanged records
    // of neither class after the first changed class record and every changed record of
    // neither class, keeping the best changed class record so far and the last unchanged
    // class record.
    int32_t najlepszy = -1;  // index of the highest changed class record so far
    int32_t zPrzesuniete = 0;
    int32_t stojacy = -1, granica = 0;                // last unchanged class record before `granica`
    auto kotwica = [&](int32_t pozycja) -> int32_t {  // a changed record's index, or -1
        for (; zPrzesuniete < IloscZmienionych && Zmienione[zPrzesuniete].Pozycja < pozycja; ++zPrzesuniete) {
            const Zmieniony& c = Zmienione[zPrzesuniete];
            if (c.Klasa == KlasaZadna) continue;
            if (najlepszy < 0 ||
                KluczPrzed({Zmienione[najlepszy].Klasa, Zmienione[najlepszy].Rekord, Zmienione[najlepszy].Pozycja},
                           {c.Klasa, c.Rekord, c.Pozycja}))
                najlepszy = zPrzesuniete;
        }
        if (najlepszy < 0) return -1;
        for (int32_t q = pozycja - 1; q >= granica; --q, ++Przeszukane) {
            if (StojacyKlasowy(Klasy[q])) {
                stojacy = q;
                break;
            }
        }
        granica = pozycja;
        const Zmieniony& c = Zmienione[najlepszy];
        if (stojacy >= 0 &&
            !KluczPrzed({Klasy[stojacy], PorzadekRekord(stojacy), stojacy}, {c.Klasa, c.Rekord, c.Pozycja}))
            return -1;
        return najlepszy;
    };
    bool szukajStojacych = PorzadekIloscZadnych() > zadneWczesniej && pierwszyKlasowy < ilosc;
    int32_t nastepnyStojacy = szukajStojacych ? pierwszyKlasowy + 1 : ilosc;  // where to look for the next one
    int32_t zZadnych = 0;  // the next changed record to look at for one of neither class
    for (;;) {
        if (nastepnyStojacy < ilosc) {
            const void* znalezione = memchr(Klasy + nastepnyStojacy, KlasaZadna, (size_t)(ilosc - nastepnyStojacy));
            nastepnyStojacy = znalezione ? (int32_t)((const uint8_t*)znalezione - Klasy) : ilosc;
        }
        while (zZadnych < IloscZmienionych && Zmienione[zZadnych].Klasa != KlasaZadna) ++zZadnych;
        int32_t pozycjaZmienionego = zZadnych < IloscZmienionych ? Zmienione[zZadnych].Pozycja : ilosc;
        if (nastepnyStojacy >= ilosc && pozycjaZmienionego >= ilosc) break;
        if (nastepnyStojacy < pozycjaZmienionego) {
            int32_t p = nastepnyStojacy++;
            int32_t z = kotwica(p);
            if (z < 0) continue;
            PorzadekOznacz(p, ZnacznikPrzenoszony);
            if (!DodajPrzenoszony({{PorzadekRekord(p), p, KlasaZadna, Zmienione[z].Punkt}, z, false})) return false;
        } else {
            const Zmieniony& zmieniony = Zmienione[zZadnych++];
            int32_t z = kotwica(zmieniony.Pozycja);
            if (!DodajPrzenoszony(
                    {{zmieniony.Rekord, zmieniony.Pozycja, KlasaZadna, z >= 0 ? Zmienione[z].Punkt : -1}, z, false}))
                return false;
        }
        if (Przeszukane > MaksPrzeszukanych) return false;
    }
    // The points of records that stay with an unchanged anchor: the next record that stays
    // (only now that every moving record is marked).
    for (int32_t m = 0; m < IloscPrzenoszonych; ++m) {
        RuchWPorzadku& ruch = Przenoszone[m].Ruch;
        if (Przenoszone[m].Lancuch < 0) ruch.Punkt = PierwszyStojacyPo(ruch.Pozycja, ilosc);
    }
    if (Przeszukane > MaksPrzeszukanych) return false;
    std::sort(Przenoszone, Przenoszone + IloscPrzenoszonych, PrzenoszonyPrzed);

    // Relink: out with every moving record, then in at its point, in order.
    for (int32_t m = 0; m < IloscPrzenoszonych; ++m) ListaWyjmij(Przenoszone[m].Ruch.Rekord);
    for (int32_t m = 0; m < IloscPrzenoszonych; ++m) {
        const RuchWPorzadku& ruch = Przenoszone[m].Ruch;
        if (ruch.Punkt < ilosc)
            ListaWstawPrzed(ruch.Rekord, PorzadekRekord(ruch.Punkt));
        else
            ListaDodajNaKoniec(&ListaKontaktow, ruch.Rekord);
        Ruchy[m] = ruch;
    }
    PorzadekPrzestaw(Ruchy, IloscPrzenoszonych, zadnePotem - zadneWczesniej);
    return true;
}

bool SortujZNowym(Kontakt* rekord) {
    PrzygotujTablice();
    if (!PorzadekMaMiejsce() || !SortujPrzyrostowo()) return false;
    const int32_t ilosc = PorzadekRozmiar();
    uint8_t klasa = KlasaRekordu(rekord);
    int32_t punkt = ilosc;  // a record of neither class precedes nothing: the end
    if (klasa != KlasaZadna) {
        Przeszukane = 0;
        // Its old position is behind every record, so it goes behind the equal names.
        punkt = ZnajdzPunkt({rekord, ilosc, klasa, 0}, ilosc);
        if (Przeszukane > MaksPrzeszukanych) return false;
    }
    if (punkt < ilosc)
        ListaWstawPrzed(rekord, PorzadekRekord(punkt));
    else
        ListaDodajNaKoniec(&ListaKontaktow, rekord);
    PorzadekWstaw(punkt, rekord);
    return true;
}
