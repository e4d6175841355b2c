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

// ---- contacts/lista.cpp ----

// Bumped by every list primitive.
extern std::atomic<uint32_t> ListaZmianyPolaczen;

// ---- contacts/porzadek.cpp: the lookups ----

// True while the snapshot matches ListaKontaktow.
bool PorzadekAktualny();
// The record at a position of the snapshot (0 <= pozycja < its size); only while it is valid.
Kontakt* PorzadekRekord(int32_t pozycja);
// The first position of a record with the number, or -1; only while the snapshot is valid.
// Through the number index (built by the full sort) in constant time, plus a binary search
// for the record's position.
int32_t PorzadekZnajdzUin(uint32_t uin);
// The first record with the number, or null; the same, without the position where none is needed.
Kontakt* PorzadekZnajdzUinRekord(uint32_t uin);
// True when at most one record can have the number (so which of them comes first does not
// depend on the order); false when the snapshot or its index cannot tell.
bool PorzadekNumerJedyny(uint32_t uin);
// A search hands out the record at that position (-1: not known yet, found when it is
// needed): the next sort re-examines it.
void PorzadekWydano(Kontakt* rekord, int32_t pozycja);
// The position of handed-out record w (found now from its class and name as sorted when the
// search did not know it); -1 when it is not in the snapshot.
int32_t PorzadekPozycjaWydanego(int32_t w);
// Forgets the snapshot: the next sort examines every record.
void PorzadekUniewaznij();

// ---- contacts/porzadek.cpp: the snapshot's own state, for the two sorts ----

// The snapshot of ListaKontaktow's order: by position, the record, its class as sorted and
// its number (kept current for the records handed out, which may change it).
extern Kontakt** Porzadek;
extern uint8_t* KlasyPorzadku;
extern uint32_t* UinyPorzadku;
extern Kontakt** PorzadekRoboczy;  // scratch space of the incremental sort
extern uint8_t* KlasyRobocze;
extern uint32_t* UinyRobocze;
extern int32_t PojemnoscPorzadku;
extern int32_t RozmiarPorzadku;
extern int32_t IloscZadnych;  // snapshot records of neither class
extern uint32_t StempelPorzadku;
extern bool PorzadekWazny;

// Records handed out by the searches since the last sort, with their names and statuses as
// they were sorted (their class is in the snapshot).
constexpr int32_t MaksWydanych = 64;
struct WydanyRekord {
    Kontakt* Rekord;
    int32_t Pozycja;
    uint32_t Uin;    // as sorted
    uint8_t Status;  // as sorted
    unsigned char Nazwa[ROZMIAR_NAZWY];
};
extern WydanyRekord Wydane[MaksWydanych];
extern int32_t IloscWydanych;

// Builds the number index over the snapshot (after a full sort); when memory runs out the
// searches scan the snapshot instead.
void PorzadekZbudujIndeks();
// A handed-out record's number changed from stary: the index follows (the incremental sort).
void PorzadekZmienionoUin(Kontakt* rekord, uint32_t stary);
// A record that has just gone into the snapshot (its last entry counted) goes into the
// index too; the index is built anew when it would be more than half full.
void PorzadekDodanoRekord(Kontakt* rekord);
// Makes room in the snapshot's arrays for ilosc records; false when memory runs out.
bool PorzadekZapewnijPojemnosc(int32_t ilosc);
// The snapshot now matches ListaKontaktow: valid, stamped, nothing handed out yet.
void PorzadekZapisz();
