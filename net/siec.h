// Network access: the Internet connection through the device's connection manager (with
// its "Wymagane połączenie" dialog), the one-shot HTTP/1.0 fetch, the version check that
// precedes every login with its advertisement window, and handing a web address to the
// browser. Everything here runs on the calling thread; only InternetSprawdzPolaczenie is
// called from every thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/rdzen.h"

// ---- net/polaczenie.cpp: the connection manager and its dialog ----

// The connection obtained from the connection manager; 0 while there is none. Written by
// InternetNawiazPolaczenie, cleared when the dialog releases that connection.
extern std::atomic<HANDLE> UchwytPolaczenia;

// What the connection dialog keeps as its window's user data; it starts zeroed.
struct DaneOknaPolaczenia {
    HWND ListaPolaczen;    // list box 3: the destinations
    HANDLE Polaczenie;     // connection requested from this dialog, 0 when none
    UINT NumerWiadomosci;  // the "CM Event" message that carries the connection status
};

// True when the connection in UchwytPolaczenia is up (status 16 or 38); any other status
// is logged. No connection at all gives false without a log line.
bool InternetSprawdzPolaczenie();
// Shows the connection dialog modally, without owner. True when it could be shown,
// whatever the user did in it; false (reported to the user) when it could not.
bool InternetOtworzPolaczenie();
INT_PTR OknoPolaczeniaObsluga(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam);
// The dialog's own set-up: full screen, soft-key bar, title, the Back key reported to the
// dialog instead of its default action. False when the shell refused.
bool InicjacjaOknaPolaczenia(HWND okno, UINT menu);
// Asks the connection manager for the destination selected in the dialog's list; the
// progress arrives later as the "CM Event" message. Negative on failure (a refusal by the
// connection manager is shown to the user with its code).
HRESULT InternetNawiazPolaczenie(HWND okno, DaneOknaPolaczenia* dane);

// ---- net/przegladarka.cpp ----

// Opens a web address in the browser. Only "http://" and "https://" addresses are handed
// on: the address comes from the web service or from another user, so anything else is
// refused and logged. True when the platform accepted the request.
bool OtworzStroneWWW(const char* adres);

// ---- net/http.cpp: the HTTP fetch ----

#define ROZMIAR_ZAPYTANIA_HTTP  2048   // the request, with its terminating zero
#define ROZMIAR_ODPOWIEDZI_HTTP 51200  // the most answer bytes kept
// How long a whole fetch may take, from the connect to the answer's last byte, so that a
// server that never answers, or answers a byte now and then, cannot hold a login for ever.
#define LIMIT_CZASU_HTTP_MS 15000

// The time limit in force, in milliseconds; LIMIT_CZASU_HTTP_MS unless a test lowers it.
extern std::atomic<int32_t> LimitCzasuHTTP;

// Fetches one resource with a single HTTP/1.0 GET and returns the whole answer (status
// line, header lines and body, at most ROZMIAR_ODPOWIEDZI_HTTP bytes) followed by a zero
// byte, in a buffer that the caller frees with LocalFree. An answer of 0 bytes is an empty
// text. Null when the address is refused, the host is unknown, the connection fails, the
// request cannot be sent or nothing arrives within the time limit. When odebrano is given
// it gets the number of answer bytes (the body may hold zero bytes of its own).
char* OtworzURL(const char* adres, int32_t* odebrano = nullptr);

// ---- net/wersja.cpp: the version check ----

// Asks the version-check service about this version and tells the user what it found;
// shows the advertisement when asked to. The caller goes on whatever happened. With
// pokazBledy false (a check nobody waits at, such as the automatic reconnection's) a failed
// check is only logged, so that no message box holds up what follows. One check runs at a
// time: a call while another runs (two logins at once) returns at once and tells nothing.
void SprawdzWersje(bool pokazBledy = true);
// ---- net/reklama.cpp: the advertisement ----

// The picture loaded from "temp", shown by the advertisement window; null when none. Only
// the version check touches it, one check at a time, as it does AdresReklamy.
extern HBITMAP ObrazReklamy;

// Fetches the advertisement picture named by the description into "temp" of the data
// folder and loads it into ObrazReklamy; the link goes to AdresReklamy. True when loaded.
bool WczytajReklame(char* opis);
// Shows the advertisement window modally, owned by the main window.
void OknoReklamy();
INT_PTR OknoReklamaObsluga(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam);

// ---- net/odpowiedzi.cpp: reading the answers of web servers and the addresses they name ----
//
// Pure functions that touch neither the network nor files nor windows.

// An address split into its parts. Host and path are bounded by the request they must fit.
struct AdresURL {
    char Host[ROZMIAR_ZAPYTANIA_HTTP];
    char Sciezka[ROZMIAR_ZAPYTANIA_HTTP];  // without its leading "/"
    uint16_t Port;
};

// Splits "http://" or "HTTP://", a host, optionally ":" and a decimal port, optionally
// "/" and a path. False for any other scheme, and for a host or path that could never fit
// a request.
bool AdresURLRozbierz(const char* adres, AdresURL* wynik);
// Writes the GET request for the address into bufor (rozmiar bytes, with its zero).
// Returns its length, or -1 when it does not fit.
int32_t ZapytanieHTTPZbuduj(const AdresURL* adres, char* bufor, int32_t rozmiar);

// The reply codes of the version check.
enum KodWersji {
    KodWersjiBrak,      // no "*" in the answer
    KodWersjiOKADV,     // newest version, with an advertisement
    KodWersjiOLDADV,    // newer version available, with an advertisement
    KodWersjiOK,        // newest version
    KodWersjiOLD,       // newer version available
    KodWersjiERR,       // the server failed
    KodWersjiNieznany,  // anything else
};
// Reads the reply code that follows the first "*" of the answer (headers included). For a
// known code *poczatekOpisu gets the offset in odpowiedz of the text after the code (the
// advertisement's description for the advertisement codes).
KodWersji KodWersjiRozpoznaj(const char* odpowiedz, size_t* poczatekOpisu);

// Splits an advertisement description "picture@link" at its first "@" (overwritten by a
// zero); without "@" both are the whole description.
void ReklamaRozdzielOpis(char* opis, char** obrazek, char** link);
// How far the header of a picture answer is searched for its end.
#define ZASIEG_NAGLOWKA_REKLAMY 1000
// Finds the picture's body in an answer of dlugosc bytes: scans at most the first 1000
// positions for "Content-Length: " and the empty line that ends the header. Returns the
// body's offset and sets *dlugoscCiala to the announced length (0 when none, never
// negative); -1 when the header does not end within those positions.
int32_t ReklamaZnajdzCialo(const char* odpowiedz, int32_t dlugosc, int32_t* dlugoscCiala);

// Reads a decimal number from [tekst, koniec) as the run-time's scanners do (blanks, a
// sign, digits), never reading past koniec; saturates far beyond 32 bits instead of
// overflowing. 0 when there are no digits.
int64_t LiczbaDziesietna(const char* tekst, const char* koniec);
