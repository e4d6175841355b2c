// The contact list: the contact record, the one global list in display order with its
// primitives and searches, adding and removing contacts, the display order and the
// contacts file.
//
// Every contact of the user is one fixed-size `Kontakt` record; all records hang in one
// doubly linked list, `ListaKontaktow`, whose order is the order of the contact view (row
// i of the view is the record at position i). The list header is its own end marker at
// both ends: read as an entry, the header's address has `Pierwszy` in the place of
// `Nastepny`, and the address of its `Zakonczenie` word has a null `Nastepny` and `Ostatni`
// in the place of `Poprzedni`. So an entry is a real record exactly when its `Nastepny` is
// not null, and every walk goes
//
//     for (Kontakt* k = ListaKontaktow.Pierwszy; KontaktJestRekordem(k); k = k->Nastepny)
//
// Locking: the receive thread and the user-interface thread both use the list. One
// recursive lock guards it: every operation below takes it itself, and a walk that another
// part of the program makes over the list (the contact view's row requests included) holds
// it with ListaZablokuj / ListaOdblokuj for the whole walk. Code that holds the lock never
// waits for another thread's window and never shows a message box; the operations below
// that report errors do so after they have released their own hold, so do not call them
// while holding the lock yourself.
//
// The display order depends on each record's `Status` and `Nazwa`, and the searches keep
// an index of the order with each record's `Uin`. ListaSortuj and the index re-examine only
// the records that a search (KontaktZnajdzUin, KontaktZnajdzNazwe, KontaktZnajdzPozycje) has
// handed out since the last sort, so change `Status`, `Nazwa` or `Uin` only on a record found
// by a search, holding the lock from the search to the ListaSortuj that follows (a new `Uin`
// alone needs no sort: nothing moves, the searches go by the record's new number, and the
// next sort takes it into the index); a record reached any other way (a walk of your own) is
// announced with ListaKontaktZmieniony.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "platform/platforma.h"

#define ROZMIAR_NAZWY          33  // name buffer: 32 bytes of text and a zero
#define NAZWANE_NIEPRZECZYTANE 32  // waiting conversations named to the platform (the count is whole)
#define DLUGOSC_NAZWY          32
#define ROZMIAR_OPISU_KONTAKTU 71   // description: 70 bytes of text and a zero
#define ROZMIAR_PLIKU_ARCHIWUM 261  // archive file name: a path of at most 260 bytes
#define ILOSC_STRON_ROZMOWY    5    // conversation pages per contact, newest first
#define ROZMIAR_STRONY_ROZMOWY 401  // one page: 400 bytes of text and a zero
#define DLUGOSC_STRONY_ROZMOWY 400

// The contact record: one allocation, zero-filled when made, its fields in this order. The
// record never leaves memory (no file or packet holds its layout), so its fields keep their
// natural alignment: a pointer on an odd address is one that the leak checker cannot follow
// and that C++ cannot bind to a reference. The list header is read through this type (see
// above), so the type may alias any memory.
struct __attribute__((may_alias)) Kontakt {
    Kontakt* Nastepny;                          // next entry (a record, or the list's end marker)
    Kontakt* Poprzedni;                         // previous entry (a record, or the list header)
    uint32_t Uin;                               // the contact's Gadu-Gadu number
    char* Nazwa;                                // display name, own buffer of ROZMIAR_NAZWY bytes
    uint8_t Status;                             // low byte of the last known status; 0 nothing known
    int32_t Koperta;                            // 1 while a message from the contact waits unread
    char PlikArchiwum[ROZMIAR_PLIKU_ARCHIWUM];  // this run's archive file; empty until first used
    char* BuforRozmowy[ILOSC_STRON_ROZMOWY];    // conversation pages, newest first; null until needed
    char* NiewyslanaWiadomosc;                  // text left unsent in the chat window, or null
    int32_t StronaHistorii;                     // page 0 to 4 the chat window shows
    char OpisKontaktu[ROZMIAR_OPISU_KONTAKTU];  // the contact's status description
};

// A list header of three pointer-wide words.
struct __attribute__((may_alias)) ListaNaglowek {
    Kontakt* Pierwszy;     // first record; for an empty list the address of Zakonczenie
    Kontakt* Zakonczenie;  // always null
    Kontakt* Ostatni;      // last record; for an empty list the address of the header
};

// ---- contacts/lista.cpp: the list, its count, its lock and its primitives ----

// The contact list in display order, and the number of its records (also the contact
// view's row count). Set up by KontaktInicjacjaListy.
extern ListaNaglowek ListaKontaktow;
extern std::atomic<int32_t> IloscKontaktow;

// The lock of the list, for walks made outside this subsystem. Recursive. Inside a batch of
// status notices (ListaPartiaZacznij) it first sorts what the batch has taken.
void ListaZablokuj();
void ListaOdblokuj();

// True for a real record, false for the list's end marker.
inline bool KontaktJestRekordem(const Kontakt* wpis) {
    return wpis->Nastepny != nullptr;
}

// List primitives, on any header of the form above.
void ListaNowa(ListaNaglowek* lista);                            // makes the list empty
void ListaDodajNaKoniec(ListaNaglowek* lista, Kontakt* rekord);  // links the record last
void ListaWyjmij(Kontakt* rekord);                               // unlinks the record
Kontakt* ListaWyjmijPierwszy(ListaNaglowek* lista);              // unlinks the first record; null when empty
void ListaWstawPrzed(Kontakt* rekord, Kontakt* nastepny);        // links rekord in front of nastepny

// ---- contacts/kontakt_znajdz.cpp: searches on ListaKontaktow, from the front; the first match or null ----
Kontakt* KontaktZnajdzUin(uint32_t uin);
// The program never searches by name; the list and sort tests and the order fuzz target do, as one of
// the searches that hand a record out.
Kontakt* KontaktZnajdzNazwe(const char* nazwa);  // byte for byte, case counts
Kontakt* KontaktZnajdzPozycje(int32_t pozycja);  // 0-based; null outside 0..IloscKontaktow-1
// The search by number for a caller that never changes the record's Status, Nazwa or Uin
// (it may read them, and change the fields outside the display order: the envelope, the
// conversation pages, the archive file name). Such a record need not be re-examined by the
// next sort, so this search does not hand it out: a stream of lookups (every received
// message makes some) keeps the order's index valid however many contacts there are.
Kontakt* KontaktZnajdzUinDoOdczytu(uint32_t uin);
// The search by position for the same kind of caller (the contact view's painting): drawing a
// row must not change what the next sort does.
Kontakt* KontaktZnajdzPozycjeDoOdczytu(int32_t pozycja);

// ---- contacts/kontakt.cpp: contact operations ----

// Makes a record for the number with the name (its first 32 bytes) and appends it to the
// list. Does not look for the number first: a number can be on the list twice. Returns the
// record, or null when memory runs out (reported; nothing is added). The program adds through
// ListaDodajKontakt; this bare append is for the tests, the sort benchmark and the order fuzz
// target, which build long lists without the server, the view or the file.
Kontakt* KontaktDodaj(ListaNaglowek* lista, const char* nazwa, uint32_t uin);

// Removes the first record of the number: wipes its conversation pages and unsent text
// before releasing them, unlinks it, tells the server, saves the contacts file and updates
// the view count. The unlinked record is kept (another thread may still hold it) and never
// released. False, reported, when the number is not on the list; then nothing changes.
bool KontaktUsun(uint32_t uin);

// Adds a contact. nowy != 0: a new contact of the user (tell the server, re-sort, save);
// 0: a contact being loaded from the contacts file. False when it could not be added.
bool ListaDodajKontakt(uint32_t uin, const char* nazwa, int32_t nowy);

// Sets the list up at start-up and loads the contacts file.
void KontaktInicjacjaListy();
// Before the About window: has the memory that the contacts file's list will take made
// ready meanwhile (platform::heap::PrepareAhead), when the list is a long one. Changes
// nothing else: the file is only measured.
void KontaktPrzygotujPamiec();

// Set every record's Status to 0, respectively 1, and update the view count.
void ListaWyczyscStatusy();
void ListaUstawNiedostepni();

// ---- contacts/sortowanie.cpp: display order ----

// Puts the list in display order in place: available contacts first, then those not
// available, each group by name without regard to case; equal names keep their order; a
// record of neither class stays behind the records that preceded it.
void ListaSortuj(ListaNaglowek* lista);

// Links one record into the list at its place, walking from the front: in front of the
// first record that it strictly precedes, else at the end.
void ListaWstawPosortowany(ListaNaglowek* lista, Kontakt* rekord);

// Announces that the Status, Nazwa or Uin of a record not handed out by a search has
// changed, so that the next search and ListaSortuj take it into account. The program changes
// records only through searches and never needs it; the sort tests change records behind the
// searches' back with it, to check that the order and the index catch up.
void ListaKontaktZmieniony(Kontakt* rekord);

// ---- contacts/lista_plik.cpp: the contacts file "kontakty.txt" ----

// Writes the whole list and the kept lines to the file (replacing it safely). False when the
// file cannot be written (reported once per spell of failures, until a save succeeds; the
// last error says why); the old file then stays as it was, and the changes wait for the next
// attempt.
bool ListaZapisz();
// Counts the new contact just linked into the list, under the list lock that linked it: its
// number for ListaZapiszWkrotce.
uint64_t ListaPoliczNowy();
// Saves after a new contact (the number and name given, counted by ListaPoliczNowy), but the
// whole list at most about once a second: within a second of the last save the contact's
// line is appended to the file at once, and the saving thread writes the whole list (with
// every change made meanwhile) a second after that save. For the changes that may come in a
// flood.
void ListaZapiszWkrotce(uint32_t uin, const char* nazwa, uint64_t nowy);
// At exit: the changes that wait are saved now (and the whole list when its file has gone
// meanwhile, with the data folder say), and the saving thread stops. False when they could
// not be (reported once: the log and a line on standard error naming the file).
bool ListaZapiszZalegle();

// Adds every contact of the file to the list (no server notice, no sorting, no saving). A
// missing file loads nothing and reports nothing.
void ListaWczytaj();

// The loader over an open stream (the file, or bytes from elsewhere): reads it to its end.
// The lines that add no contact are kept, as they are, for every later ListaZapisz (logged
// once per reading with their count).
void ListaWczytajZeStrumienia(FILE* plik);

// Forgets the kept lines of earlier readings: the list starts afresh.
void ListaZapomnijZachowane();

// ---- contacts/odswiezanie.cpp: the contact view ----

// Tells the contact view its new row count (callers pass IloscKontaktow); unless a dialog is
// open, WybranyKontakt then follows the row shown selected (ListaZaznaczPierwszy when none
// is). On the view's own thread this happens at once; from another thread it is asked of the
// main window (WM_ODSWIEZ_LISTE), once for every change until the view's thread makes it.
void ListaOdswierz(int32_t ilosc);
// The main window's message that makes the refresh asked for from another thread.
constexpr UINT WM_ODSWIEZ_LISTE = WM_APP + 18;
// On the user-interface thread, for WM_ODSWIEZ_LISTE: the refresh with today's count, if one is due.
void ListaOdswierzOczekujace();
// Hold this thread's refreshes back until the matching ListaOdswiezanieWznow, which gives one
// refresh for all of them (none when none was asked for). The pairs may nest.
void ListaOdswiezanieWstrzymaj();
void ListaOdswiezanieWznow();
// True when this thread holds its refreshes back: the caller then leaves the view alone, and
// the batch's end refreshes it.
bool ListaOdswiezenieOdlozone();

// Unless a dialog is open: when the view has rows and none is selected, selects its first
// row, as the handheld's view shows it, so that Enter and "Rozmowa" act at once. The
// selection is posted to the view's thread, whose report makes the contact view set
// WybranyKontakt there. Call it without the list lock (it asks the view for its selection).
void ListaZaznaczPierwszy(int32_t ilosc);

// Counts the contacts whose envelope is lit (conversations with messages not read yet)
// and gives the number to the terminal's title, with the first NAZWANE_NIEPRZECZYTANE of
// them named (for the window's notices); called after an envelope changes. Takes the list
// lock itself.
void ListaPokazNieprzeczytane();

// ---- contacts/sortowanie_partii.cpp: a batch of status changes ----

// A batch of status notices applied by one thread in one hold of the list lock (the notices
// that arrived together): ListaPartiaZacznij takes the lock, ListaPartiaZakoncz gives the list
// its display order and lets the lock go; the pairs may nest. Within it, the sorts of the
// notices' changes (ListaZmienStatus) are joined into one at the end wherever that gives the
// very order that sorting after each gives: changes of status between the two classes, each
// record once, no two of them ending with the same class and folded name, and no record of
// neither class on the list. Whatever else is done with the list within the batch (whatever
// may be done holding the list lock) sees it as if each change had been sorted at once: the
// batch is sorted first when a notice names a number that another record may share, and
// whenever anything else takes the list lock (a walk, a search, any other change). Other
// threads wait for the lock meanwhile.
void ListaPartiaZacznij();
void ListaPartiaZakoncz();

// A status notice's change of the list: the first record of the number gets the status and
// the description (opis: ROZMIAR_OPISU_KONTAKTU bytes, zero-padded) and goes to its place; in
// a batch, the batch takes it where it can. *poprzedni gets the status it had. False, with
// nothing changed, when no record has the number.
bool ListaZmienStatus(uint32_t uin, uint8_t status, const char* opis, uint8_t* poprzedni);

// ---- contacts/edycja_kontaktu.cpp: the contact edit dialog (dialog 115) ----

// The dialog's procedure: adds a contact while TrybDodawania is 1, edits WybranyKontakt while
// it is 0. Results: 1 after OK (the caller saves the list), 1002 after "Wróć" or when the
// contact to edit is not on the list, -1 when the dialog cannot be set up or memory runs out.
INT_PTR OknoEdycjiKontaktuObsluga(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam);
