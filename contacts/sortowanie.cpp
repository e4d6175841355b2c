// The display order of the contact list.
//
// The rule: rebuild the list by taking its records from the front one at a time and
// inserting each in front of the first record it strictly precedes (ListaWstawPosortowany):
// an available record precedes every not-available one, and within a class a record
// precedes another whose name is greater without regard to case; a record of neither class
// precedes nothing and goes to the end of the list built so far. ListaSortuj gives exactly
// the result of that rule, without its quadratic cost:
//
// - The records of the two classes end up stably sorted by (class, folded name): each
//   insertion lands behind every equal record inserted before it.
// - A record x of neither class ends up directly behind the class record that has the
//   highest place in that sorted order among the class records that stood before x in the
//   old order (at the very front when there is none); several such records keep their old
//   order. (Records inserted after x land in front of x exactly when the record they are
//   linked in front of stands in front of x, that is, when they sort below that highest
//   earlier record.)
//
// A full sort therefore sorts the class records in an array and places the others by that
// rule: n log n comparisons of folded bytes, no allocation per comparison.
//
// The full sort keeps a snapshot of the order it produced (contacts/porzadek.cpp), so that
// the next sort after a few changes can be the incremental one
// (contacts/sortowanie_przyrostowe.cpp); anything else takes the full sort.
#include <algorithm>
#include <cstring>

#include "contacts/kontakty.h"
#include "contacts/porzadek.h"
#include "contacts/sortowanie.h"
#include "core/rdzen.h"
#include "platform/platforma.h"

namespace {

struct ElementSortu {
    uint64_t Prefiks;  // the first 8 folded bytes, most significant first
    Kontakt* Rekord;
    int32_t Indeks;  // position in the old order
    uint8_t Klasa;
};

uint64_t PrefiksNazwy(const unsigned char* nazwa) {
    uint64_t prefiks = 0;
    bool koniec = false;
    for (int i = 0; i < 8; ++i) {
        unsigned char znak = koniec ? 0 : TablicaMalych[nazwa[i]];
        if (znak == 0) koniec = true;
        prefiks = (prefiks << 8) | znak;
    }
    return prefiks;
}

// Class, then folded name, then old position: a strict order whose sort is the stable one.
bool MniejszyElement(const ElementSortu& a, const ElementSortu& b) {
    if (a.Klasa != b.Klasa) return a.Klasa < b.Klasa;
    if (a.Prefiks != b.Prefiks) return a.Prefiks < b.Prefiks;
    // Equal prefixes: either both names ended inside it (equal names) or both go on.
    if ((a.Prefiks & 0xFF) != 0) {
        int wynik = PorownajNazwy(NazwaRekordu(a.Rekord), NazwaRekordu(b.Rekord), 8);
        if (wynik != 0) return wynik < 0;
    }
    return a.Indeks < b.Indeks;
}

// The working memory of the full sort per record: its element, its old and new place, its
// rank, its number, the old place of each new one and its class.
constexpr size_t BajtySortu = sizeof(ElementSortu) + 2 * sizeof(Kontakt*) + 3 * sizeof(int32_t) + 1;

// Sorts any list by the rule's own method; needs no memory. Used when the array for the
// full sort cannot be had.
void SortujWstawianiem(ListaNaglowek* lista) {
    ListaNaglowek tymczasowa;
    ListaNowa(&tymczasowa);
    while (Kontakt* rekord = ListaWyjmijPierwszy(lista)) ListaDodajNaKoniec(&tymczasowa, rekord);
    while (Kontakt* rekord = ListaWyjmijPierwszy(&tymczasowa)) ListaWstawPosortowany(lista, rekord);
}

// The full sort's working memory for ilosc records, grown when a sort needs more and kept:
// a sort that follows another (every login's burst) needs no new memory. Null when memory
// runs out. Under the list lock, as every sort runs.
char* BlokSortu(int32_t ilosc) {
    static char* blok = nullptr;  // kept for the life of the process
    static int32_t pojemnosc = 0;
    if (ilosc <= pojemnosc) return blok;
    int32_t nowa = std::max(ilosc, pojemnosc * 2);
    char* nowy = (char*)LocalAlloc(LMEM_FIXED, (size_t)nowa * BajtySortu);
    if (nowy == nullptr) return nullptr;
    if (blok != nullptr) LocalFree(blok);
    blok = nowy;
    pojemnosc = nowa;
    return blok;
}

void SortujCalosc(ListaNaglowek* lista) {
    bool glowna = lista == &ListaKontaktow;
    if (glowna) PorzadekUniewaznij();

    int32_t ilosc = 0;
    for (Kontakt* k = lista->Pierwszy; KontaktJestRekordem(k); k = k->Nastepny) ++ilosc;
    if (ilosc == 0) {
        if (glowna) PorzadekNowy(nullptr, nullptr, nullptr, nullptr, 0);
        return;
    }

    // One block, kept for the next full sort: the old order with its classes and numbers, the
    // class records to sort, the rank of each old position in the sorted order, and the new
    // order. The list is walked once; the rest works on the block.
    char* blok = BlokSortu(ilosc);
    if (blok == nullptr) {
        SortujWstawianiem(lista);
        return;
    }
    ElementSortu* elementy = (ElementSortu*)blok;
    Kontakt** stare = (Kontakt**)(elementy + ilosc);
    Kontakt** nowe = stare + ilosc;
    int32_t* ranga = (int32_t*)(nowe + ilosc);
    uint32_t* uiny = (uint32_t*)(ranga + ilosc);
    int32_t* zNowego = (int32_t*)(uiny + ilosc);  // the old position of each new one
    uint8_t* klasy = (uint8_t*)(zNowego + ilosc);

    int32_t iloscKlasowych = 0;
    int32_t i = 0;
    for (Kontakt* k = lista->Pierwszy; KontaktJestRekordem(k); k = k->Nastepny, ++i) {
        stare[i] = k;
        uiny[i] = k->Uin;
        klasy[i] = KlasaRekordu(k);
        if (klasy[i] != KlasaZadna) elementy[iloscKlasowych++] = {PrefiksNazwy(NazwaRekordu(k)), k, i, klasy[i]};
    }
    // A list already in order (a contacts file written while every contact had the same
    // class, read at start-up) is only checked, in one pass.
    if (!std::is_sorted(elementy, elementy + iloscKlasowych, MniejszyElement))
        std::sort(elementy, elementy + iloscKlasowych, MniejszyElement);
    for (int32_t p = 0; p < iloscKlasowych; ++p) ranga[elementy[p].Indeks] = p;

    // Each record of neither class follows the highest-ranked class record that stood
    // before it; those anchors never go down along the old order, so one merge places them.
    int32_t zapisane = 0;
    int32_t najwyzsza = -1;
    int32_t nastepnaZadna = 0;  // the next old position to look at for records of neither class
    auto wypiszZadne = [&](int32_t kotwica) {
        for (; nastepnaZadna < ilosc; ++nastepnaZadna) {
            if (klasy[nastepnaZadna] != KlasaZadna) {
                najwyzsza = std::max(najwyzsza, ranga[nastepnaZadna]);
                continue;
            }
            if (najwyzsza > kotwica) break;
            zNowego[zapisane] = nastepnaZadna;
            nowe[zapisane++] = stare[nastepnaZadna];
        }
    };
    wypiszZadne(-1);
    for (int32_t p = 0; p < iloscKlasowych; ++p) {
        zNowego[zapisane] = elementy[p].Indeks;
        nowe[zapisane++] = elementy[p].Rekord;
        wypiszZadne(p);
    }

    // An order that did not change is not linked again (a list just loaded, whose statuses
    // are not known yet, keeps its order).
    bool zmieniony = false;
    for (int32_t j = 0; j < ilosc && !zmieniony; ++j) zmieniony = zNowego[j] != j;
    if (zmieniony) {
        ListaNowa(lista);
        for (int32_t j = 0; j < ilosc; ++j) ListaDodajNaKoniec(lista, nowe[j]);
    }

    // The snapshot takes the classes and numbers as they were read above: no record is read again.
    if (glowna) PorzadekNowy(nowe, klasy, uiny, zNowego, ilosc);
}

}  // namespace

void SortujCaloscListy(ListaNaglowek* lista) {
    SortujCalosc(lista);
}

void ListaWstawPosortowany(ListaNaglowek* lista, Kontakt* rekord) {
    ListaZablokuj();
    PrzygotujTablice();
    uint8_t klasa = KlasaRekordu(rekord);
    Kontakt* r = lista->Pierwszy;
    for (; KontaktJestRekordem(r); r = r->Nastepny) {
        if (Poprzedza(rekord, klasa, r, KlasaRekordu(r))) break;
    }
    if (KontaktJestRekordem(r))
        ListaWstawPrzed(rekord, r);
    else
        ListaDodajNaKoniec(lista, rekord);
    ListaOdblokuj();
}

void ListaSortuj(ListaNaglowek* lista) {
    ListaZablokuj();
    PrzygotujTablice();
    if (lista != &ListaKontaktow || !SortujPrzyrostowo()) SortujCalosc(lista);
    ListaOdblokuj();
    ZapiszLog(PoziomSzczegoly, "ListaSortuj(): Przesortowano liste kontaktów", 0);
}

void ListaKontaktZmieniony(Kontakt* rekord) {
    ListaZablokuj();
    PorzadekUniewaznij();
    ListaOdblokuj();
}
