// Inside the contact list: the display order's rule and state, which contacts/porzadek.cpp
// alone keeps; the sorts (contacts/sortowanie.h) and the searches use them through the
// functions below.
//
// The rule. A record's class is that of its status: available (2, 3, 4, 5), not available (0,
// 1, 21, 153) or neither; names compare by their folded bytes (the fold of stricmp). The list
// stands in the order of inserting its records one by one, each in front of the first record
// it strictly precedes: an available record precedes every not-available one, within a class a
// smaller folded name precedes a greater one, and a record of neither class precedes nothing
// (contacts/sortowanie.cpp gives the closed form of that order).
//
// The snapshot. A full sort of ListaKontaktow leaves a snapshot of the order it made: by
// position, the record, its class as sorted and its number as sorted, the count of records of
// neither class, and an index from number to record. While the snapshot is valid:
// - position p holds the p-th record of ListaKontaktow, and the class records stand in order
//   of (class as sorted, folded name as sorted);
// - every record has the class, name and number the snapshot gives it, except the records
//   handed out since the last sort: a search that hands a record out (KontaktZnajdzUin,
//   KontaktZnajdzNazwe, KontaktZnajdzPozycje) notes it with its status, name and number as
//   they were sorted, since its holder may change them; the next sort re-examines exactly
//   these records (and the searches take the noted ones as they are now);
// - it stays valid while no link of any list changes (every list primitive counts its relinks
//   in ListaZmianyPolaczen, and the snapshot keeps the count it was made at), no bulk status
//   change happens (PorzadekUniewaznij) and no more than MaksWydanych records are handed out.
// A sort that cannot keep it makes it invalid, and the next sort is a full one.
//
// Everything here runs under the list lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "contacts/kontakty.h"

// ---- contacts/porzadek.cpp ----

// Status classes in the order they are shown.
constexpr uint8_t KlasaDostepny = 0;
constexpr uint8_t KlasaNiedostepny = 1;
constexpr uint8_t KlasaZadna = 2;
// Marks in the snapshot's class array during an incremental sort.
constexpr uint8_t ZnacznikZmieniony = 3;    // a changed record, about to move
constexpr uint8_t ZnacznikPrzenoszony = 4;  // a record of neither class whose anchor moves

// The records a snapshot notes as handed out; one more makes it invalid.
constexpr int32_t MaksWydanych = 64;
// How many snapshot entries a sort or a search passes over while it looks for a place in the
// snapshot; beyond that it takes the slow way (the full sort, a scan of the whole snapshot).
constexpr int32_t MaksPrzeszukanych = 4096;
// The most records one incremental sort moves (PorzadekPrzestaw).
constexpr int32_t MaksRuchow = 160;

// The fold of every byte (the same as stricmp's) and the class of every status byte, built
// once by PrzygotujTablice (every sort calls it first).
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

// Bumped by every list primitive (contacts/lista.cpp).
extern std::atomic<uint32_t> ListaZmianyPolaczen;

// -- Reading the snapshot --

// True while the snapshot matches ListaKontaktow.
bool PorzadekAktualny();
// Its size, the record at a position (0 <= pozycja < size), and every position's class as
// sorted (or an incremental sort's mark); only while it is valid. The array lives until the
// next sort.
int32_t PorzadekRozmiar();
Kontakt* PorzadekRekord(int32_t pozycja);
const uint8_t* PorzadekKlasy();
// The snapshot's records of neither class.
int32_t PorzadekIloscZadnych();
// The first position of a record with the number, or -1; only while the snapshot is valid.
// Through the number index in constant time, plus a binary search for the record's position.
int32_t PorzadekZnajdzUin(uint32_t uin);
// The first record with the number, or null; the same, without the position where none is needed.
Kontakt* PorzadekZnajdzUinRekord(uint32_t uin);
// True when at most one record can have the number (so which of them comes first does not
// depend on the order); false when the snapshot or its index cannot tell.
bool PorzadekNumerJedyny(uint32_t uin);

// -- The records handed out --

// A record handed out since the last sort, with what it had when it was sorted.
struct WydanyRekord {
    Kontakt* Rekord;
    int32_t Pozycja;  // -1 until it is looked for
    uint32_t Uin;
    uint8_t Status;
    unsigned char Nazwa[ROZMIAR_NAZWY];
};
// A search hands out the record at that position (-1: not known yet, found when it is
// needed): the next sort re-examines it.
void PorzadekWydano(Kontakt* rekord, int32_t pozycja);
int32_t PorzadekIloscWydanych();
const WydanyRekord& PorzadekWydany(int32_t w);
// The position of handed-out record w (found now from its class and name as sorted when the
// search did not know it); -1 when it is not in the snapshot.
int32_t PorzadekPozycjaWydanego(int32_t w);

// -- Writing the snapshot (the sorts) --

// Forgets the snapshot: the next sort examines every record.
void PorzadekUniewaznij();
// The snapshot of a full sort: ListaKontaktow's records in their new order, with the class and
// the number of each as the sort read them (klasy and uiny by old position; zNowego[j] is the
// old position of new position j), and their number index. Without memory for it the
// snapshot stays invalid.
void PorzadekNowy(Kontakt* const* rekordy, const uint8_t* klasy, const uint32_t* uiny, const int32_t* zNowego,
                  int32_t ilosc);
// The list is in order as the snapshot says: it is stamped afresh and nothing is handed out.
void PorzadekZapisz();
// The record at a position may have taken a new number (a handed-out one): the snapshot and
// its index follow.
void PorzadekPrzyjmijUin(int32_t pozycja);
// Marks a position in the class array (ZnacznikZmieniony, ZnacznikPrzenoszony) until the
// incremental sort's PorzadekPrzestaw.
void PorzadekOznacz(int32_t pozycja, uint8_t znacznik);
// A record the incremental sort moves: from its old position to in front of the record that
// stays at old position Punkt (the snapshot's size: at the end), with its class after the sort.
struct RuchWPorzadku {
    Kontakt* Rekord;
    int32_t Pozycja;
    uint8_t Klasa;
    int32_t Punkt;
};
// The incremental sort has relinked the list: the moving records (in their new order, each
// with its point) leave their old positions and go in at their points, and the count of
// records of neither class changes by zmianaZadnych; the snapshot is stamped afresh.
void PorzadekPrzestaw(const RuchWPorzadku* ruchy, int32_t ilosc, int32_t zmianaZadnych);
// Whether the snapshot has room for one record more without growing (its arrays keep their
// contents only while they do not).
bool PorzadekMaMiejsce();
// A new record linked into ListaKontaktow in front of the record at position punkt (the
// snapshot's size: at the end): the snapshot and its index take it in, stamped afresh.
void PorzadekWstaw(int32_t punkt, Kontakt* rekord);
