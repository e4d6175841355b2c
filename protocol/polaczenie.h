// Inside the protocol client: the connection generations that tie the two connection
// threads to their connection, and the pieces that the login, the receive thread and the
// loss handling share.
//
// Every login attempt starts a new generation of the connection (GGPokolenie). The two
// threads of a successful login carry its generation and run while it is current and the
// client is logged in (GGPolaczenieTrwa). Whatever ends a connection moves the generation
// on: a newer login, the loss handling (which claims the generation of the lost connection,
// so that the second thread to find the same loss finds it claimed) and the program's exit.
// So a thread of an earlier connection never acts on a later one, and a late loss report
// never tears down the connection that a reconnection has just made. `Polaczony` stays the
// flag the rest of the program reads; it changes together with the generation, under one
// short lock that is never held across a wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "platform/types.h"

// ---- protocol/watki.cpp: connection generations ----

// The generation of the current connection, or of the login attempt under way.
extern std::atomic<uint32_t> GGPokolenie;

// True while the connection of this generation is the current one and logged in.
bool GGPolaczenieTrwa(uint32_t pokolenie);

// A login attempt begins: `Polaczony` becomes 0 and a new generation starts, which ends the
// threads of any earlier connection. Returns the new generation, or 0 once the program is
// ending (then nothing is started).
uint32_t GGNowePokolenie();

// The server accepted the login of that generation: `Polaczony` becomes 1. False, with
// nothing changed, when the generation is no longer current (a newer login or the exit came
// in between).
bool GGZalogowano(uint32_t pokolenie);

// Claims the loss of the connection of that generation: true for the first claim while it
// is current (`Polaczony` becomes 0 and the generation moves on), false otherwise.
bool GGZglosStrate(uint32_t pokolenie);

// The thread parameter that carries a generation, and back.
inline LPVOID GGParametrWatku(uint32_t pokolenie) {
    return reinterpret_cast<LPVOID>(static_cast<uintptr_t>(pokolenie));
}
inline uint32_t GGPokolenieWatku(LPVOID parametr) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(parametr));
}

// ---- protocol/logowanie.cpp ----

// How long the login's handshake waits for the connection and for each piece of the
// server's answer; LIMIT_CZASU_LOGOWANIA_MS unless a test lowers it.
#define LIMIT_CZASU_LOGOWANIA_MS 15000
extern std::atomic<int32_t> LimitCzasuLogowania;

// Sends the whole contact list in one packet: type 16 with every contact's number and the
// user kind, in list order. An empty list sends the empty-list packet (type 18) when
// pustaTez is set, else nothing. A missing buffer or a failed send is reported here. Returns
// the number of entries sent, 0 for an empty list, -1 on failure.
int32_t GGWyslijKontakty(bool pustaTez);

// The automatic reconnection's login: as GGPolacz, but announces the status given (the login
// packet itself says invisible for 20, else available) and only logs a failed version check.
bool GGPolaczPonownie(uint32_t numer, const char* haslo, int32_t status);

// ---- protocol/odbior_obsluga.cpp ----

// Hands one received payload to the handler of its type. dane holds dlugosc bytes and a zero
// byte after them; a handler may change the bytes. An unknown type, or a payload too short
// for the fields its type reads, is logged and dropped.
void GGObsluzPakiet(uint32_t typ, uint8_t* dane, uint32_t dlugosc);

// ---- protocol/odbior_lista.cpp: the import of the server's contact list ----

// One part of the server's contact list (type 16, at least 1 byte; a reply shorter than 2
// bytes means the server holds none). Taken only while an import asked for by ListaImportuj
// is under way; any other is logged and dropped.
void GGOdebranoListe(const uint8_t* dane, uint32_t dlugosc);

// An import begins: the server's reply is awaited from now on (what an earlier, unfinished
// import had written is dropped). Ends with the reply's last part, its "no list" answer, or
// GGPorzucImport.
void GGZacznijImport();
// The import under way, if any, ends unfinished: its parts' file is removed and a reply that
// comes later is not taken. Every login attempt calls it, since the parts of an earlier
// connection's reply never come on a new one.
void GGPorzucImport();

// The file the server's contact list is written to while its parts arrive; null until the
// first part of an import and after its end.
extern FILE* PlikImportu;

// ---- protocol/odbior_katalog.cpp: the public directory's answer ----

// The directory's answer (type 14, at least its 5 leading bytes; the bytes are changed in
// place): shown when a query waits for it and no other answer's box is up; else logged and
// dropped.
void GGOdebranoKatalog(uint8_t* dane, uint32_t dlugosc);
// A query was asked: one answer is awaited from now on (GGKatalogZapytaj, before it sends).
void GGZacznijKatalog();
// Every login attempt forgets the queries asked: their answers never come on a new connection.
void GGPorzucKatalog();
// The box of the answer was answered: the next answer of a query may be shown.
void GGKatalogZamkniety();

// ---- protocol/status_wlasny.cpp ----

// The own status the user last asked for (1, 2, 3 or 20; GGZmienStatus keeps it): the
// automatic reconnection announces it again, and after going not available (1) the end of
// the connection is no error.
extern std::atomic<int32_t> WybranyStatus;

// ---- protocol/zdarzenia.cpp: what the connection shows the user, one function per event ----

// The boxes among these are shown by the main window's thread: called on any other thread,
// each returns at once and its box follows there (core/komunikaty.cpp), so that no thread of
// the connection waits for a person.

// The own status changed (GGZmienStatus): the check mark of "Opis" when it goes with a
// description, and the main window's title for the status asked for.
void GGPokazOpisWlasny();
void GGPokazStatusWlasny(int32_t status);
// The login: no buffer for the contact list, the list not sent, the login refused, and the
// question whether to import the server's list into an empty one: "Tak" asks the server for
// it (ListaImportuj), on the thread that showed the question.
void GGPokazBrakPamieciNaKontakty();
void GGPokazBladWyslaniaKontaktow();
void GGPokazBladLogowania();
void GGZapytajOImport();
// The import: the server holds no list.
void GGPokazBrakListyNaSerwerze();
// The contact list changed (a status notice, an import): the view shows it.
void GGPokazKontakty();
// The receive thread: another copy logged in with the number (the box, then the title); the
// server confirmed going not available (the title); the public directory's answer, a text of
// ZamienZANSI that the box frees when it is answered (then GGKatalogZamkniety); no memory for
// a packet (logged and shown).
void GGPokazKonkurencyjnePolaczenie();
void GGPokazWylogowanie();
void GGPokazKatalog(WCHAR* tekst);
void GGPokazBrakPamieciOdbioru(uint32_t dlugosc);
// The connection threads: one could not be started; the connection was lost (the title);
// every reconnection failed; and the last word after a loss that was not repaired.
void GGPokazBladWatku();
void GGPokazUtrate();
void GGPokazNieudaneOdtworzenie();
void GGPokazRozlaczenie();
