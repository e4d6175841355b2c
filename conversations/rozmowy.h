// Conversations: every contact's conversation memory, the conversation line, the delivery
// of incoming messages, the archive writer, and (below, in their own section) the chat
// window and the archive browser.
//
// The memory: each contact record carries five pages of 401 bytes (`BuforRozmowy`, page 0
// the current one, 1 to 4 earlier ones), allocated together on first use and released only
// by KontaktUsun. A page is at most 400 bytes of Windows-1250 text, its lines separated by
// CR LF. When the current page is full every page moves down by one and the new line starts
// a new page 0. The archive ("Archiwum/<number>/<file>" in the data folder) is the lasting
// record: one file per contact and run, one line appended per message, opened and closed
// for every line.
//
// Locking: the receive thread (delivery) and the user-interface thread (the chat window)
// both change a contact's pages, the open chat window's conversation box and the archive
// files. One recursive lock, RozmowaZablokuj / RozmowaOdblokuj, makes those changes happen
// one at a time. Rules:
// - Take it before the contact-list lock, never while holding the list lock (the list's
//   operations may be called inside it; ListaDodajKontakt and KontaktUsun may not, see
//   below).
// - Never hold it across a wait for another thread's window procedure or a message box.
//   The built-in controls' state messages (set/get text, EM_GETLINECOUNT) run on the
//   calling thread and may be sent inside it. Errors found inside it are reported with
//   RozmowaZglosBlad, which keeps the box until the lock is released.
// - Call nothing inside it that may show a box or wait on the network: ListaDodajKontakt,
//   ListaZapisz, KontaktUsun (which takes this lock itself to release the pages),
//   GGWyslijWiadomosc, MessageBoxW, dialogs.
// - `Koperta` is changed under the list lock on a record found by KontaktZnajdzUin in that
//   same hold (the contact view reads it under the list lock).
// - Delivery reads `OknoRozmowyOtwarte` and `OtwarteOkno` under this lock to decide whether
//   the sender's chat window is open, and writes into that window: the chat window sets them
//   (and loads page 0 into its box) under it, so that a delivery sees the window whole or not
//   at all. `OtwarteOkno` alone never decides it: its markers 0 and -1 may equal a sender's
//   number.
#pragma once

#include <cstddef>
#include <cstdint>

#include "contacts/kontakty.h"
#include "platform/platforma.h"

// ---- Limits ----
#define SZEROKOSC_LINII_EKRANU 39    // display columns of the conversation box
#define LINIE_STRONY           10    // display lines of one page (one screenful)
#define LIMIT_ODCZYTU_POLA     399   // PobierzTekst reads at most this many characters
#define LIMIT_LACZENIA_LINII   800   // DodajLinie joins into room for this many bytes
#define LIMIT_TEKSTU_EKRANU    394   // a longer received text is larger than the screen
#define LIMIT_LACZENIA_STRONY  390   // page 0 plus a line longer than this starts a new page
#define KONTROLKA_ROZMOWY      1001  // the chat window's conversation box

// The conversation line buffer: 400 bytes and a zero, one page's worth. A line is the
// time stamp "HH:MM", the direction mark and the text; the stamp and mark take 6 bytes, so
// a line holds at most 394 bytes of text: a received text larger than the screen keeps its
// first 394 bytes in the line (its sender is warned). An outgoing text (up to 800 characters
// typed) is sent whole; its line, shown and kept in page 0, holds its first 394 bytes. The
// archive gets both whole (ZapiszArchiwumCalejLinii).
#define ROZMIAR_LINII_ROZMOWY   401
#define DLUGOSC_ZNACZNIKA_LINII 6  // "HH:MM>" or "HH:MM<"

// Direction marks of a conversation line.
#define KIERUNEK_ODEBRANA '>'
#define KIERUNEK_WYSLANA  '<'

// ---- conversations/pamiec.cpp: conversation memory ----

// Gives the contact its five empty pages if it has none. 1 when it allocated them now; 0
// when there is no record (reported), the pages were already there (nothing changes), or
// memory ran out (reported; the contact is left with no pages at all, never with some).
// Takes the conversation lock itself; call it without holding that lock when a failure
// must be shown at once (under the lock the box waits for the release).
int32_t WiadomoscAlokujPamiec(Kontakt* kontakt);

// Moves every page down by one: page 4's text is dropped, page 0 keeps its text (the
// caller writes the new page 0, holding the conversation lock across both). A null record
// is reported and nothing moves; a contact without pages is left alone. Takes the lock
// itself too.
void WiadomoscKopiuj(Kontakt* kontakt);

// Whether the line may be joined to the page's text (CR LF between them) in one page: the
// two lengths together are at most 390 bytes. A line that may not starts a new page 0, so
// that no line is ever cut from a page.
bool WiadomoscMiesciSieNaStronie(const char* strona, const char* linia);

// Joins the line to the page (a page buffer of 401 bytes): the line alone when the page is
// empty, else the page, CR LF and the line, cut at the page's end. Call it when
// WiadomoscMiesciSieNaStronie allows, under the conversation lock.
void WiadomoscDolaczDoStrony(char* strona, const char* linia);

// The display lines the 8-bit text takes in a conversation box, at least 1: a line feed
// breaks, every other byte (CR included) takes a column, and a line breaks after 39
// columns. A null text counts as empty.
int32_t PoliczLinie(const char* tekst);

// ---- conversations/pola.cpp: the text boxes ----

// The text of the control (a text box) of the window, at most its first 399 characters,
// in a new UTF-16 block of 1601 characters that the caller frees with LocalFree. Null when
// the block cannot be allocated (reported, with the box owned by the window).
WCHAR* PobierzTekst(HWND okno, int kontrolka);

// Shows the 8-bit page (at most 400 bytes; null for none: the empty text) in the control.
// Converts in a block of its own, so it may run under the conversation lock.
void PokazStroneRozmowy(HWND okno, int kontrolka, const char* strona);

// Adds the 8-bit line at the end of the control's text. separator != 0: CR LF between the
// old text and the line. zastap != 0 and the box showing 10 or more lines: the box's text
// becomes the line alone. An empty box gets the line alone whatever the flags. The joined
// text has room for 800 bytes: when the old text and the line are longer, the oldest text
// is dropped from the front so the whole line stays. On an allocation failure the box
// keeps its text (reported).
void DodajLinie(HWND okno, int kontrolka, const char* linia, int32_t zastap, int32_t separator);

// ---- conversations/linia.cpp ----

// Makes the conversation line of the text at the time with the direction mark into cel
// (rozmiar bytes, ROZMIAR_LINII_ROZMOWY for a page's line): "HH:MM" with two digits each,
// the mark, the text unchanged. The result always ends with a zero; true when the whole
// text fit, false when it was cut at the end of cel (or cel is too small for the stamp).
bool UtworzLinieRozmowy(char* cel, size_t rozmiar, const SYSTEMTIME& czas, char kierunek, const char* tekst);

// Archives the line of the whole text (ZapiszArchiwum), in a block as long as the text,
// wiped before it is released. When the block cannot be allocated, the page's line
// liniaStrony is archived instead (logged).
void ZapiszArchiwumCalejLinii(uint32_t uin, const SYSTEMTIME& czas, char kierunek, const char* tekst,
                              const char* liniaStrony);

// ---- conversations/blokada.cpp: the conversation lock ----

// One recursive lock for the changes to the contacts' pages, the chat window's
// conversation box and the archive appends (see the rules at the top).
void RozmowaZablokuj();
void RozmowaOdblokuj();

// The common error report for code of this subsystem: the log line at level 0 now, then
// the message box (error icon) with the owner (null for none), the text and the caption
// (null for "Błąd"); both texts must live for the whole run (literals), as the box may be
// shown later. While this thread holds the conversation lock the box is kept and
// shown when its outermost hold is released (a few boxes at most; later ones are only
// logged).
void RozmowaZglosBlad(HWND wlasciciel, const char* log, int32_t liczba, const WCHAR* komunikat, const WCHAR* tytul);

// ---- conversations/archiwum.cpp: the archive ----

// The archive file's name for a first line at that time: year, month, day, hour (no
// leading zero), minute, as "2006-03-07 9.05". True when it fit in rozmiar bytes.
bool UtworzNazwePlikuArchiwum(char* cel, size_t rozmiar, const SYSTEMTIME& czas);

// Appends the 8-bit line and CR LF to the contact's archive file of this run, naming the
// file at the contact's first line of the run and creating the folders "Archiwum" and
// "Archiwum/<number>" when they are missing. The file is opened, written and closed within
// the call, so the line is in the file when it returns. A number not on the list archives
// nothing (logged). A file that cannot be opened or written is logged at level 0 with its
// path, once per spell of failures (until a line is written again, whichever files fail
// meanwhile), and the call returns; a line that did not go in whole is cut back off, so
// the file never ends in a torn line; nothing is shown and the
// caller goes on. Only the number
// names the folder; the line's bytes are written as they are. Takes the conversation lock
// itself (two threads' appends to one file come one after the other).
void ZapiszArchiwum(uint32_t uin, const char* linia);

// ---- conversations/dostarczanie.cpp: delivery ----

// Delivers one received message (called by the receive thread, which sets
// OdbieranieWiadomosci around it): the sound, or the one-second vibration at the end, which
// does not hold the thread; a message from number 0 is dropped (logged); an unknown sender
// becomes a contact named by the number; a message larger than the screen is answered once
// with a warning and cut to 394 bytes on the screen and in the pages; the whole line goes
// to the archive, the cut one to the sender's open chat window or to page 0 with the
// envelope. The text is 8-bit and ends with a zero; it is only ever copied, never used as a
// format, a path or a command.
void GGPokazWiadomosc(uint32_t nadawca, const char* tekst);

// ---- conversations/wibracja.cpp: the vibration of a received message ----

// Starts the one-second vibration, or, while one runs, moves its end to a second from now;
// returns at once. A timer thread stops it and logs the stop. Does nothing after
// WibracjaZakoncz has begun.
void WibracjaWlacz(uint32_t nadawca);
// At exit, after the receive thread: stops a running vibration now (logged) and waits up
// to a second for the timer thread.
void WibracjaZakoncz();

// =========================================================================================
// The chat window and the archive browser
// =========================================================================================
//
// All of them run on the user-interface thread as modal dialogs owned by the main window.

// ---- conversations/okno_rozmowy.cpp: the chat window (dialogs 107 / 126) ----

// Shows the chat window for the contact of that number (callers pass WybranyKontakt) and
// returns when it has closed; clears the contact's envelope first. A number not on the
// list does nothing. Afterwards OtwarteOkno is 0 and the contact view is sorted and redrawn.
void OknoRozmowy(uint32_t numer);
// The open chat window, null while none is: the chat window's own, set and cleared under the
// conversation lock together with OtwarteOkno, which then holds the contact's number.
extern HWND OknoRozmowyOtwarte;
// Its dialog procedure: 1 for WM_INITDIALOG, WM_COMMAND and WM_HOTKEY, else 0. Results:
// 1002 "Wróć", -2 a message that could not be sent, -1 a set-up or memory failure.
INT_PTR OknoRozmowyObsluga(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam);

// The font of the conversation boxes (chat and archive view): "Tahoma", height 16 on a
// screen 320 pixels high and 12 otherwise. Given to the box, which redraws.
void UstawCzcionkeRozmowy(HWND okno, int kontrolka);

// The set-up of a window about one contact (chat, archive choice, archive view):
// InicjacjaOkna with the soft-key bar and TytulKontaktu as the title. When it fails the
// window is ended with -1 and the result is false.
bool InicjacjaOknaKontaktu(HWND okno, UINT menu);

// Longest web address the address search offers; a longer one is passed over.
#define DLUGOSC_ADRESU_MAX 400

// The address search of the chat window over an 8-bit text, from position od: the first
// "http://" or "www." (case counts) at or after od. Gives the start of the match and the
// length of the address in the text (up to the first space, tab, CR or LF after it, else
// the end). False when there is none.
bool ZnajdzAdresWWW(const char* tekst, size_t od, size_t* poczatek, size_t* dlugosc);

// ---- conversations/przegladarka_archiwum.cpp: the archive browser (dialogs 118 / 127, then 125 / 128) ----

// Most of an archive file that the view reads; a longer file is shown up to this size and
// its label says so.
#define ROZMIAR_ARCHIWUM_MAX (1024 * 1024)

// Runs the choice window for the contact of that number (callers pass WybranyKontakt) and,
// when a file was chosen, the view window. Returns when both have closed; OtwarteOkno is 0.
void OknoWyboruArchiwum(uint32_t numer);
// Runs the view window for the file at position WybranyPlik of the contact's archive folder.
void OknoArchiwum(uint32_t numer);
// The two dialog procedures: 1 for WM_INITDIALOG, WM_COMMAND and WM_HOTKEY, else 0.
INT_PTR OknoWyboruArchiwumObsluga(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam);
INT_PTR OknoArchiwumObsluga(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam);
