// Inside the contact list: the order snapshot that ListaSortuj keeps and the searches use.
//
// After each sort of ListaKontaktow the snapshot holds the records by position, each
// position's status class as it was sorted and each record's number. It stays valid while no link of any list
// changes (every primitive counts its relinks in ListaZmianyPolaczen) and no bulk status
// change happens; while it is valid a position maps to its record at once, and the next
// sort only has to re-examine the records that the searches handed out meanwhile.
// Everything here runs under the list lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "contacts/kontakty.h"

// Bumped by every list primitive.
extern std::atomic<uint32_t> ListaZmianyPolaczen;

// True while the snapshot matches ListaKontaktow.
bool PorzadekAktualny();
// The record at a position of the snapshot (0 <= pozycja < its size); only while it is valid.
Kontakt* PorzadekRekord(int32_t pozycja);
// The first position of a record with the number, or -1; only while the snapshot is valid.
int32_t PorzadekZnajdzUin(int32_t uin);
// A search hands out the record at that position: the next sort re-examines it.
void PorzadekWydano(Kontakt* rekord, int32_t pozycja);
// Forgets the snapshot: the next sort examines every record.
void PorzadekUniewaznij();
