// The Gadu-Gadu protocol client: what the other subsystems may use of it.
//
// The packets themselves, their layouts and the one path every packet takes to the server,
// are below the contact list and the conversations, in packets/pakiety.h, which this header
// brings along. Here: the login, the receive thread that decodes what the server sends and
// applies it to the contacts and conversations, the own status, the import of the server's
// list, and the connection's threads.
//
// A login makes a connection; its receive thread and its keep-alive thread work for that
// connection only and end when it ends (protocol/polaczenie.h has the model). Message boxes of
// these operations are shown by the main window's thread (protocol/zdarzenia.cpp holds every
// one of them), so that no connection thread waits for a person. The status numbers and
// classes are in core/statusy.h (through packets/pakiety.h).
//
// One section per file of this folder.
#pragma once

#include <atomic>
#include <cstdint>

#include "packets/pakiety.h"
#include "platform/winsock.h"

// ---- protocol/haslo.cpp ----

// The login hash of the password (zero-terminated 8-bit text) with the welcome seed.
uint32_t GGHashHasla(const char* haslo, uint32_t ziarno);

// ---- protocol/logowanie.cpp: the login ----

// Logs in with the number and the password (zero-terminated 8-bit text): the version
// check, the connection, the welcome and its seed, the login packet, the two threads, every
// contact at status 1, the initial status with the description, the contact list upload and,
// for an empty list, the import question. True when the login succeeded and the list was
// sent; what it reports itself is reported, the caller adds its own message on false. Runs
// on the user-interface thread, or on the connection thread that lost the connection. The
// password is never logged or shown; only its hash leaves the device.
bool GGPolacz(uint32_t numer, const char* haslo);

// ---- protocol/odbior.cpp: the receive thread ----

// Thread entry of the receive thread (started by StworzWatki; the parameter is private to
// it). Reads every packet of the connection, bounds it at 102400 bytes, reads the payload
// whole and dispatches it by type; ends through GGBlad when the connection breaks, quietly
// when the connection has already ended. Exit code 0.
DWORD GGObslugaPolaczenia(LPVOID parametr);

// ---- protocol/stan_kontaktow.cpp: status notices ----

// Applies one status notice to the contact of that number: the availability sound, the
// status, the description (statuses 4, 5 and 21 only; at most 70 bytes of it), the order and
// the view. opis need not be zero-terminated: dlugoscOpisu bytes of it are used. A number not
// on the list is answered with a remove notification and changes nothing.
void GGZmianaStanuKontaktu(uint32_t numer, uint8_t status, const uint8_t* opis, uint8_t dlugoscOpisu);

// ---- protocol/status_wlasny.cpp: the own status ----

// The own status, 1, 2, 3 or 20; sent as 21, 4, 5 or 22 with the description when `Opis` is
// not empty, which also puts the check mark on the "Opis" menu item. The main window's title
// follows the status asked for; going not available (1 or 21) stops the reconnection after
// the connection ends.
bool GGZmienStatus(int32_t status);

// ---- protocol/odbior_lista.cpp: the import of the server's contact list ----

// Asks the server for the contact list it keeps; the answer comes to the receive thread.
bool ListaImportuj();

// ---- protocol/odbior_katalog.cpp: the public directory ----

// Asks the server's public directory about the number; its answer is shown once it comes,
// the one answer of this query (the receive thread drops any other).
void GGKatalogZapytaj(uint32_t numer);

// ---- protocol/watki.cpp: threads, keep-alive and connection loss ----

// Starts the receive thread (normal priority) and the keep-alive thread (idle priority) for
// the connection of that generation, just logged in (see protocol/polaczenie.h). A thread
// that cannot be created is reported and the other one still runs.
void StworzWatki(uint32_t pokolenie);

// Thread entry of the keep-alive thread (started by StworzWatki). Sleeps until a ping is due
// (more than 60 whole seconds after the last packet sent, of any kind) or the connection
// ends, and never spins; when a ping is due it checks the Internet connection and pings.
DWORD GGPing(LPVOID parametr);

// The loss of the connection of that generation, found by one of its threads (which ends
// when this returns). A loss is handled once, by whichever thread reports it first, and
// only while that connection is still the current one: the title, the log line, the socket
// closed, every status 0, then up to five logins ten seconds apart, each announcing the own
// status of before the loss, and the messages when they all fail. No tries follow going not
// available or another copy's login with the number; after going not available nothing is
// shown either. A later report does nothing.
void GGBlad(uint32_t pokolenie);

// The program's exit while connected: ends the connection threads without a message, a
// reconnection or a packet, and waits a short while for them (one still in a reconnection's
// dialog is left to end with the process), then stops the vibration of the last message. Call
// it before the socket layer is shut down.
void GGZakonczPolaczenie();
