// Inside the contact list: the sorts of the display order, over the rule and the snapshot of
// contacts/porzadek.h. Everything here runs under the list lock.
#pragma once

#include <cstdint>

#include "contacts/kontakty.h"

// ---- contacts/sortowanie.cpp ----

// Sorts the whole list (and, for ListaKontaktow, makes a new snapshot and its number index).
void SortujCaloscListy(ListaNaglowek* lista);

// ---- contacts/sortowanie_przyrostowe.cpp ----

// The incremental sort of ListaKontaktow: re-sorts the records handed out since the last sort
// into the snapshot's order. False when the snapshot cannot be used (the caller then sorts
// the whole list); the list is untouched in that case.
bool SortujPrzyrostowo();
// A new record (on no list yet) sorted into ListaKontaktow as ListaSortuj would sort it after
// it was appended: the list is sorted incrementally first, then the record is linked in at
// its place and taken into the snapshot. The caller counts it in IloscKontaktow next, under
// the same hold of the lock (ListaZablokuj, which has sorted a batch's changes first). False
// when the snapshot cannot be used (nothing was linked; the caller appends the record and sorts).
bool SortujZNowym(Kontakt* rekord);

// ---- contacts/sortowanie_partii.cpp ----

// For ListaZablokuj, which has just taken the lock: inside a batch that has taken changes, the
// list is sorted now (unless the batch's own operations hold the lock), so that whoever walks
// it, searches it or changes it sees the order of sorting after each change.
void PartiaPrzedOdczytem();
