// The application core: the application-wide state that every part of the program reaches
// by name, the log, the data folder and its files, and text conversion between the 8-bit
// code page (Windows-1250) and UTF-16.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "platform/platforma.h"

// Log levels.
typedef int32_t PoziomLogu;
#define PoziomBlad       0
#define PoziomInformacja 1
#define PoziomSzczegoly  2

// Sizes of the fixed text buffers.
#define ROZMIAR_HASLA           64
#define ROZMIAR_OPISU           70
#define ROZMIAR_ADRESU_REKLAMY  128
#define ROZMIAR_TYTULU_KONTAKTU 128
#define ROZMIAR_SCIEZKI         261  // paths of at most 260 bytes
#define ROZMIAR_LOGU_MAX        204800

// ---- core/stan.cpp ----

// Application-wide state, reached by name from any thread. Every variable has one owner,
// named beside it, and whatever another thread reads of it is atomic or under the one lock
// named there.

// Set once by the start-up before any other thread runs, read-only afterwards; the three
// windows are made with the main window, before the first login starts the connection threads.
extern HINSTANCE Instancja;
extern const char* const Wersja;  // "2.0"
extern int32_t WersjaSystemu;
extern HWND OknoGlowne;
extern HWND OknoListy;
extern HWND MenuGlowne;
// The dialog whose procedure ran last: every dialog procedure sets it, on the thread that
// runs the dialog (the user-interface thread; a reconnection's advertisement and Internet
// window run on a connection thread). No thread acts on another's: delivery knows the chat
// window by its own handle (OknoRozmowyOtwarte, conversations/rozmowy.h).
extern std::atomic<HWND> OknoDialogu;
// The user-interface thread's: the number of the contact whose chat window is open, -1 while
// another dialog (an archive window, the settings...) is open (wider than a number, so that -1
// is none), 0 otherwise; and the contact the view has selected. Other threads read them.
extern std::atomic<int64_t> OtwarteOkno;
extern std::atomic<uint32_t> WybranyKontakt;
// The user-interface thread's alone: the title of a contact's window, the contact edit's
// mode, and the archive file chosen in the archive browser (its position in the folder
// listing, counted from 1; 0 while nothing is chosen).
extern char* const TytulKontaktu;  // 128 bytes
extern uint8_t TrybDodawania;
extern int32_t WybranyPlik;
// The settings: written on the user-interface thread (the configuration's load, the settings
// and the description dialog), read by the connection threads as well (a reconnection logs
// in with them and announces the status). The number, the option word and its five options
// are atomic; the password and the own description are written under KontoZablokuj (the
// number with the password), and any other thread copies them under it (the user-interface
// thread reads them without it).
extern std::atomic<uint32_t> MojUin;
extern char* const Haslo;  // 64 bytes
extern char* const Opis;   // 70 bytes
extern std::atomic<int32_t> Flagi;
extern std::atomic<int32_t> DzwiekDostepnosci;
extern std::atomic<int32_t> DzwiekWiadomosci;
extern std::atomic<int32_t> Autopolaczenie;
extern std::atomic<int32_t> OpisyObokNazw;
extern std::atomic<int32_t> Niewidoczny;
void KontoZablokuj();
void KontoOdblokuj();
// The connection's state and counters (protocol/, packets/), written and read by its threads
// and the user-interface thread alike.
extern std::atomic<uint8_t> Polaczony;
extern std::atomic<uint8_t> OdtwarzajPolaczenie;
extern std::atomic<uint8_t> OdbieranieWiadomosci;
extern std::atomic<uint32_t> CzasOstatniegoPakietu;
extern std::atomic<int32_t> PakietyOdebrane;
extern std::atomic<int32_t> PakietyWyslane;
extern std::atomic<int32_t> BajtyWyslane;
extern std::atomic<int32_t> BajtyOdebrane;
// The advertisement's web address: written by the version check and read by the
// advertisement window that the check shows, on the thread that runs the check; one check
// runs at a time (net/wersja.cpp), so two logins at once never share it.
extern char* const AdresReklamy;  // 128 bytes

// ---- core/log.cpp ----

// Log: one line per entry in "log.txt"; only level-0 entries are written. The message
// and the detail are arguments of the line's format, never the format itself.
extern const int32_t LogWlaczony;          // 1: the log is on
extern const int32_t NajwyzszyPoziomLogu;  // 0: the highest level above 0 that is written
// Sees every entry, of any level, before the level filter; null unless a test sets it
// before the program starts. Called on the logging thread.
extern void (*ObserwatorLogu)(PoziomLogu poziom, const char* wiadomosc, const char* szczegol, int32_t liczba);
void ZapiszLog(PoziomLogu poziom, const char* wiadomosc, int32_t liczba);
void ZapiszLog(PoziomLogu poziom, const char* wiadomosc, const char* szczegol, int32_t liczba);

// The common error report: log line at level 0, then the "Błąd" box without owner
// (PokazBlad). The text must live for the whole run (a literal).
void ZglosBlad(const char* log, const WCHAR* komunikat, int32_t liczba);
// The system's text for an error code (a GetLastError value) as 8-bit text, cut to fit cel.
void OpisBleduSystemu(DWORD blad, char* cel, size_t rozmiar);
// One line (8-bit text, without its line end) for the person who started the program, on
// standard error: said once the program's screen has given the terminal back.
void PowiedzNaTerminalu(const char* tekst);
// A file of the data folder (its name) that could not be written, reported where the person
// still sees it after the program has ended: the log line (with the file's path and the error
// code) and the line "Mobiczat: <tekst> <path>: <the system's reason>." on standard error.
void ZglosNiezapisanyPlik(const char* log, const char* tekst, const char* nazwa, DWORD blad);

// ---- core/komunikaty.cpp ----

// Message boxes are the main window's thread's: that thread waits for the user anyway, and no
// other thread may (the connection threads never stop receiving for a person). A box asked for
// on another thread is queued, a box of the same text, caption and kind that waits already is
// not queued again, a full queue drops it; the main window's thread shows the queue one box at
// a time, in the order asked for, when its procedure gets WM_ODLOZONE_KOMUNIKATY.

// What follows a box, on the thread that showed it, with its answer (IDOK, IDYES, IDNO...) and
// the data given with it; a box that was dropped gets 0, on the thread that asked for it.
typedef void (*PoKomunikacie)(int odpowiedz, void* dane);

// A box without owner: shown at once on the main window's thread (or while there is no main
// window), else queued. The texts must live until po has run (literals, or a buffer that po
// frees); po may be null.
void PokazKomunikat(const WCHAR* tekst, const WCHAR* tytul, UINT rodzaj, PoKomunikacie po, void* dane);
// Shows the queued boxes one after the other; for the main window's WM_ODLOZONE_KOMUNIKATY.
void PokazOdlozoneKomunikaty();
#define WM_ODLOZONE_KOMUNIKATY (WM_APP + 0x40)

// The "Błąd" box without owner, error icon, for a text that lives for the whole run. It is
// shown at once on the thread that asks, unless that thread defers its error boxes
// (OdkladajBledy): then it goes the way of PokazKomunikat, so it never makes the thread wait
// for the user.
void PokazBlad(const WCHAR* komunikat);
// The same for a box with an owner and a caption of its own (error icon); a deferred box is
// shown without its owner, which may be gone by then.
void PokazBladOkna(HWND wlasciciel, const WCHAR* komunikat, const WCHAR* tytul);
// Turns the deferral of this thread's error boxes on or off: the connection threads, which
// must never stop for a box, defer theirs for as long as they run.
void OdkladajBledy(bool odkladaj);

// ---- core/pliki.cpp ----

// Data folder and files. Returned texts are new buffers that the caller frees with
// LocalFree; null on failure (already reported to the user).
char* ZnajdzKatalogGlowny();
// The data folder is found (and made) afresh by the next lookup: for a write into it that failed.
void ZapomnijKatalogGlowny();
FILE* OtworzPlik(const char* nazwa, const char* tryb);
// At start: the data folder is there (made when missing) and a file can be made in it. When
// not, the user is told what is wrong and where (a box and a line on standard error, naming
// the folder and the system's reason; not the log, which would be in that folder) and the
// result is false: the program ends.
bool SprawdzKatalogGlowny();
void UsunPlik(const char* nazwa);
void OdtworzDzwiek(const char* nazwa);
// Hold this thread's sounds back until the matching DzwiekiWznow, which plays each sound asked
// for meanwhile once (the packets that arrived together ring once). The pairs may nest.
void DzwiekiWstrzymaj();
void DzwiekiWznow();
// A message arrived: the terminal is told (it rings once when out of sight). While this
// thread holds its sounds back, the messages of the hold tell it once, at its end.
void OglosWiadomosc();
// Opens a full 8-bit path (at most 260 bytes) with an fopen mode; null when it cannot.
FILE* OtworzSciezke(const char* sciezka, const char* tryb);
// The size in bytes of a file of the data folder (its name in ASCII), or -1 when it is not
// there or cannot be opened. Uses no memory of the program's heap.
long long RozmiarPlikuDanych(const char* nazwa);

// ---- core/zapis.cpp ----

// Writes a file of the data folder safely: the content goes to a temporary file in the
// same folder, is flushed and renamed over the old one. The writer gets the open
// temporary stream and returns false to abandon the write (the old file stays). Returns
// true when the new file is in place; false, with the last error saying why, otherwise.
bool ZapiszPlikBezpiecznie(const char* nazwa, bool tylkoWlasciciel, bool (*pisarz)(FILE* plik, void* dane), void* dane);
// Removes the temporary files that a save killed halfway left in the data folder. Called at
// start by the copy that holds the data folder, before anything is saved.
void UsunPozostalosciZapisu();
// Appends one line, the dlugosc bytes of tekst and CR LF, to a file opened for appending:
// the whole line or nothing. A write that fails (a full disk) is cut back to the length the
// file had, so the file never ends in a torn line. True when the line is in the file. The
// caller keeps other writers of the file out meanwhile.
bool DopiszWiersz(FILE* plik, const char* tekst, size_t dlugosc);

// ---- core/tekst.cpp ----

// Text conversion; the caller frees the result with LocalFree.
char* ZamienNaANSI(const WCHAR* tekst);
WCHAR* ZamienZANSI(const char* tekst);

// Case-insensitive comparison of 8-bit texts: A-Z and the Polish capitals of
// Windows-1250 are folded to their small forms, then the bytes are compared. The sort folds
// through its own tables (contacts/sortowanie.h); this is the same comparison for the tests'
// reference order and the contacts fuzz target, which check the sort against it.
int stricmp(const char* a, const char* b);
// The same fold for one byte.
unsigned char ZnakMaly(unsigned char znak);

// Bounded copy: copies at most rozmiar-1 bytes and always ends the result with a zero.
void KopiujTekst(char* cel, size_t rozmiar, const char* zrodlo);

// A signed decimal number at the start of the dlugosc bytes of tekst, as "%d" reads it:
// leading white space, a sign, digits; what follows the digits is left alone. False, with
// *wynik unchanged, when no digit comes or the number does not fit in 32 bits. *przeczytano
// (when not null) gets the count of bytes read up to the last digit.
bool CzytajLiczbe(const char* tekst, size_t dlugosc, int32_t* wynik, size_t* przeczytano);
// A Gadu-Gadu number (unsigned, 0 to 4294967295) at the start of the text, read the same way
// but without a minus: false, with *wynik unchanged, for a negative number, no digit or a
// number past 32 bits.
bool CzytajNumer(const char* tekst, size_t dlugosc, uint32_t* wynik, size_t* przeczytano);

// ---- core/start.cpp ----

// Start-up (the entry point and its steps).
int WinMain(HINSTANCE instancja, HINSTANCE poprzednia, LPWSTR wierszPolecen, int pokaz);
HRESULT PrzywrocPoprzedniaSesje(const WCHAR* klasa, const WCHAR* tytul, int32_t* przywrocono);
int32_t SprawdzSystem();
// Creates the soft-key bar of a window from its menu-bar resource (36-byte record, flags 0,
// no bitmap). The bar's window, or null when it could not be made (nothing is reported).
HWND UtworzPasekKlawiszy(HWND okno, UINT menu);
// The set-up of every dialog: full screen, soft-key bar, title, keys reported to the
// dialog. 1 on success, 0 on failure (logged).
int InicjacjaOkna(HWND okno, UINT menu, const WCHAR* tytul);

// ---- core/dialogi.cpp ----

// The result of a dialog left with "Wróć" (1 is OK, -1 a dialog that could not be made).
constexpr INT_PTR WynikWroc = 1002;

// Runs a dialog template of the program's resources modally with the procedure and the
// initialisation value: the dialog's result, or -1 when the template is missing or the
// dialog could not be made.
INT_PTR PokazDialog(WORD szablon, HWND wlasciciel, DLGPROC obsluga, LPARAM dane);

// Reads a whole edit field of a dialog as 8-bit text: a new buffer for LocalFree, or null
// when memory runs out. *zgloszono (when not null) tells whether that failure was already
// reported (the conversion reports its own). The field may hold the password, so no copy of
// it stays behind in freed memory.
char* DialogCzytajPole(HWND okno, int pole, bool* zgloszono);

// The Back key of a dialog (WM_HOTKEY with VK_TBACK) goes to the focused field, where it
// erases. True when it was the Back key.
bool DialogKlawiszPowrotu(UINT wiadomosc, WPARAM wParam, LPARAM lParam);
