// The display order against its rule, over histories that the input spells out: records
// added and removed, statuses, names and numbers changed through the searches, reads of
// the view, bulk status resets and sorts. After every sort the list must be exactly what
// rebuilding it by insertion gives, and KontaktZnajdzUin must find what a walk finds.
#include <cstdint>
#include <cstring>
#include <vector>

#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "katalog_fuzz.h"
#include "platform/platforma.h"
#include "protocol/protokol.h"
#include "tests/unit/contacts/reference_order.h"

namespace {

// Walks the list to its end and requires as many records as the counter says. Sprawdz calls it
// before and after the sort, so a record lost or doubled by either a step or the sort stops the
// run.
std::vector<Kontakt*> Rekordy() {
    std::vector<Kontakt*> rekordy;
    for (Kontakt* k = ListaKontaktow.Pierwszy; KontaktJestRekordem(k); k = k->Nastepny) rekordy.push_back(k);
    WYMAGAJ((int32_t)rekordy.size() == IloscKontaktow);
    return rekordy;
}

// Several names differ only in the case of their letters. The letter d is written as \x64 because
// a plain d after \xf3 would be read as one more hex digit of that escape.
const char* const Nazwy[] = {"",
                             "a",
                             "A",
                             "ala",
                             "Ala",
                             "ALA",
                             "alan",
                             "\xa3\xf3\x64\x9f",
                             "\xb3\xf3\x64\x9f",
                             "Ola",
                             "ola",
                             "zenek",
                             "Aleksandra",
                             "aleksander",
                             "ALEKSANDRA Nowak"};
const uint8_t Statusy[] = {0, 1, 2, 3, 4, 5, 21, 153, 20, 22, 6};

// Past the end of the input Bajt gives 0, so a step whose bytes run out still completes.
struct Wejscie {
    const uint8_t* dane;
    size_t dlugosc;
    size_t pozycja = 0;
    uint8_t Bajt() { return pozycja < dlugosc ? dane[pozycja++] : 0; }
};

// The expected order is taken before ListaSortuj changes the list. The vectors compare pointers,
// so records with equal names and numbers must also come out in the expected places.
void Sprawdz(Wejscie& we) {
    std::vector<Kontakt*> oczekiwane = ReferenceOrder(Rekordy());
    ListaSortuj(&ListaKontaktow);
    WYMAGAJ(Rekordy() == oczekiwane);
    uint32_t uin = we.Bajt() % 20u;
    Kontakt* pierwszy = nullptr;
    for (Kontakt* k : oczekiwane)
        if (k->Uin == uin) {
            pierwszy = k;
            break;
        }
    WYMAGAJ(KontaktZnajdzUin(uin) == pierwszy);
}

// An empty list gives nullptr, which also keeps the modulo from dividing by zero. Numbers and
// names repeat, so a search by either may return a different record than the position did.
Kontakt* Wyszukany(Wejscie& we) {
    int32_t ilosc = IloscKontaktow;
    if (ilosc == 0) return nullptr;
    Kontakt* k = KontaktZnajdzPozycje(we.Bajt() % ilosc);
    switch (we.Bajt() % 3) {
        case 1: return KontaktZnajdzUin(k->Uin);
        case 2: return KontaktZnajdzNazwe(k->Nazwa);
        default: return k;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrzygotujKatalogFuzz();
    KontaktInicjacjaListy();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dane, size_t dlugosc) {
    Wejscie we{dane, dlugosc};
    while (we.pozycja < we.dlugosc) {
        uint8_t krok = we.Bajt();
        switch (krok % 8) {
            case 0:
                if (IloscKontaktow < 200) {
                    Kontakt* k = KontaktDodaj(&ListaKontaktow, Nazwy[we.Bajt() % std::size(Nazwy)], we.Bajt() % 20);
                    k->Status = Statusy[we.Bajt() % std::size(Statusy)];
                }
                break;
            case 1:
            case 2:
                if (Kontakt* k = Wyszukany(we)) k->Status = Statusy[we.Bajt() % std::size(Statusy)];
                break;
            case 3:
                if (Kontakt* k = Wyszukany(we))
                    KopiujTekst(k->Nazwa, ROZMIAR_NAZWY, Nazwy[we.Bajt() % std::size(Nazwy)]);
                break;
            case 4:
                if (Kontakt* k = Wyszukany(we)) k->Uin = we.Bajt() % 20;
                break;
            case 5:
                for (int i = we.Bajt() % 80; i > 0 && IloscKontaktow > 0; --i)
                    KontaktZnajdzPozycje(we.Bajt() % IloscKontaktow);
                break;
            case 6:
                // Both kinds of step have remainder 6: 0x86 (134) resets the statuses, 0x06
                // removes one record.
                if (krok & 0x80) {
                    ListaUstawNiedostepni();
                } else if (Kontakt* k = Wyszukany(we)) {
                    // The record is unlinked while its links are still valid, the counter is
                    // lowered here so that Rekordy still agrees, and the name is freed before the
                    // record that holds its pointer.
                    ListaWyjmij(k);
                    --IloscKontaktow;
                    LocalFree(k->Nazwa);
                    LocalFree(k);
                }
                break;
            default: Sprawdz(we); break;
        }
    }
    // Checks histories that end without a sort; the bytes are used up, so the number looked up is
    // 0.
    Sprawdz(we);
    support::EmptyTheContactList();
    return 0;
}
