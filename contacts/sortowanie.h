// Inside the display order: the pieces of the order rule that the full sort
// (contacts/sortowanie.cpp) and the incremental sort (contacts/sortowanie_przyrostowe.cpp)
// share. Everything here runs under the list lock, after PrzygotujTablice.
#pragma once

#include <cstdint>

#include "contacts/kontakty.h"

// Status classes in the order they are shown.
constexpr uint8_t KlasaDostepny = 0;
constexpr uint8_t KlasaNiedostepny = 1;
constexpr uint8_t KlasaZadna = 2;
// Marks in the snapshot's class array during an incremental sort.
constexpr uint8_t ZnacznikZmieniony = 3;    // a changed record, about to move
constexpr uint8_t ZnacznikPrzenoszony = 4;  // a record of neither class whose anchor moves

// ---- contacts/sortowanie.cpp: the tables ----

// Tables built once (by PrzygotujTablice): the fold of every byte
// (the same as stricmp's) and the class of every status byte.
extern unsigned char TablicaMalych[256];
extern uint8_t TablicaKlas[256];
void PrzygotujTablice();

inline uint8_t KlasaRekordu(const Kontakt* rekord) {
    return TablicaKlas[rekord->Status];
}

inline const unsigned char* NazwaRekordu(const Kontakt* rekord) {
    return rekord->Nazwa != nullptr ? (const unsigned char*)rekord->Nazwa : (const unsigned char*)"";
}

// strcmp of the folded names, from byte od on; never reads past a name buffer.
inline int PorownajNazwy(const unsigned char* a, const unsigned char* b, int od) {
    for (int i = od; i < ROZMIAR_NAZWY; ++i) {
        unsigned char x = TablicaMalych[a[i]];
        unsigned char y = TablicaMalych[b[i]];
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
    return 0;
}

// The rule's "strictly precedes" between two records of the same class or of the two
// classes; records of neither class precede nothing.
inline bool Poprzedza(const Kontakt* nowy, uint8_t klasaNowego, const Kontakt* inny, uint8_t klasaInnego) {
    if (klasaNowego == KlasaZadna || klasaInnego == KlasaZadna) return false;
    if (klasaNowego != klasaInnego) return klasaNowego == KlasaDostepny;
    return PorownajNazwy(NazwaRekordu(nowy), NazwaRekordu(inny), 0) < 0;
}

// ---- contacts/sortowanie_przyrostowe.cpp ----

// The incremental sort of ListaKontaktow: re-sorts the
// records handed out since the last sort into the snapshot's order. False when the snapshot
// cannot be used (the caller then sorts the whole list); the list is untouched in that case.
bool SortujPrzyrostowo();
// A new record (on no list yet) sorted into ListaKontaktow as ListaSortuj would sort it after
// it was appended: the list is sorted incrementally first, then the record is linked in at
// its place and taken into the snapshot. The caller counts it in IloscKontaktow next, under
// the same hold of the lock. False when the snapshot cannot be used (nothing was linked; the
// caller appends the record and sorts).
bool SortujZNowym(Kontakt* rekord);

// ---- contacts/sortowanie.cpp: the full sort ----

// Sorts the whole list (and, for ListaKontaktow, makes a new snapshot and its number index).
void SortujCaloscListy(ListaNaglowek* lista);

// ---- contacts/sortowanie_partii.cpp ----

// For ListaZablokuj, which has just taken the lock: inside a batch that has taken changes, the
// list is sorted now (unless the batch's own operations hold the lock), so that whoever walks
// it, searches it or changes it sees the order of sorting after each change.
void PartiaPrzedOdczytem();
