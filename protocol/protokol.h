// The Gadu-Gadu protocol client: what the other subsystems may use of it.
//
// One TCP connection to the server, `Gniazdo`, carries every packet. Every packet of the
// client goes out through GGWyslijPakiet, which holds the send lock for the whole packet
// (header, data and text are separate writes), keeps the traffic counters and the time of
// the last send, and closes the socket on any failed or short write, so that every later
// send fails at once until a new login opens a new socket. The packet layouts are in
// protocol/pakiety.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/winsock.h"
#include "protocol/pakiety.h"

// ---- Packet layer ----

// The connection to the server; INVALID_SOCKET (-1) when there is none.
extern std::atomic<SOCKET> Gniazdo;

// Sends one packet on Gniazdo: the header, then dlugoscDanych bytes of dane, then, when
// tekst is given and dlugoscTekstu is not 0, the text and its terminating zero
// (tekst[dlugoscTekstu] must be that zero). True when every byte went out. On a failed or
// short write the socket is closed and Gniazdo becomes INVALID_SOCKET; nothing is shown.
// Safe from any thread.
bool GGWyslijPakiet(uint32_t typ, const void* dane, int32_t dlugoscDanych, const char* tekst,
                    int32_t dlugoscTekstu);

// Creates a new TCP socket and makes it Gniazdo, closing the previous one. Done under the
// send lock, so that a send still running on the old socket can never write into the new
// one. Returns the new socket or INVALID_SOCKET (Gniazdo is then INVALID_SOCKET too).
SOCKET GGNoweGniazdo();

// Takes Gniazdo away (it becomes INVALID_SOCKET) and closes it; once only, however many
// threads find the connection broken at the same moment. A thread blocked on the socket wakes.
void GGZamknijGniazdo();

// The login hash of the password (zero-terminated 8-bit text) with the welcome seed.
uint32_t GGHashHasla(const char* haslo, uint32_t ziarno);

// Status classes; both look at the low byte of the status only.
bool CzyDostepny(uint32_t status);     // 2, 3, 4, 5
bool CzyNiedostepny(uint32_t status);  // 0, 1, 21, 153

// ---- Outgoing requests ----
// Each builds one packet and returns GGWyslijPakiet's result: false, with no message,
// while there is no connection.

// Asks the server to report the number's status (packet type 13).
bool GGDodajKontakt(int32_t numer);
// Asks the server to stop reporting the number's status (packet type 14).
bool GGUsunKontakt(int32_t numer);

// The own status change, messages, the directory query and the contact-list request join
// here with the outgoing requests; the login, the receive thread with its dispatch, the
// status notices and the keep-alive thread with the connection-loss handling join with
// their own parts of this subsystem.
