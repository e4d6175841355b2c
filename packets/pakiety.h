// The packets of the Gadu-Gadu connection, below everything that sends them: every packet
// type the client sends or understands, one packed record per payload layout, the protocol's
// constants, the socket to the server, the one path every packet takes to it, and the
// requests that are one packet each (a message, a status, the notifications of a number, the
// directory query, the request for the server's list). The contact list and the conversations
// send through here; the login, the decoding of what comes in and its effects are in
// protocol/, which includes this header.
//
// A packet is an 8-byte header (type, payload length) followed by the payload. On the wire
// every integer is unsigned little-endian and nothing is padded, so every field of the
// records below is a byte array of its exact width: the records have alignment 1, can be
// laid over any received buffer, and their byte order is handled in one place, the
// ZapiszLe / CzytajLe helpers near the end of this file. Texts are 8-bit Windows-1250.
//
// Several type numbers mean different things in the two directions (11, 13, 14, 16), so
// the sent types are named GGWysylany..., the received ones GGOdbierany....
//
// Every packet of the client goes out through GGWyslijPakiet, which holds the send lock for
// the whole packet (header, data and text are separate writes), keeps the traffic counters
// and the time of the last send, and closes the socket on any failed or short write, so that
// every later send fails at once until a new login opens a new socket. The requests each
// build one packet and return GGWyslijPakiet's result: false, with no message, while there is
// no connection.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/statusy.h"
#include "platform/winsock.h"

// Little-endian integers of the wire.
struct Le16 {
    uint8_t Bajty[2];
};
struct Le32 {
    uint8_t Bajty[4];
};

#pragma pack(push, 1)

// The header of every packet, in both directions.
struct NaglowekPakietu {
    Le32 Typ;      // packet type number (below)
    Le32 Dlugosc;  // number of payload bytes that follow the header
};

// ---- Packets sent by the client ----

// Type 2: own status change. Followed by the own description (0 to 70 bytes, no zero);
// length 4 + description length.
struct PakietZmianaStatusu {
    Le32 Status;  // status number (below)
};

// Type 8: ping, no payload.

// Type 11: message. Followed by the text and its zero byte; an empty text sends neither.
struct PakietWiadomosc {
    Le32 Odbiorca;   // recipient's number
    Le32 Sekwencja;  // sequence number: a pseudo-random value
    Le32 Klasa;      // message class, always GGKlasaWiadomosci
};

// Types 13 (add notification) and 14 (remove notification), and each entry of the contact
// list of type 16 (whose length is 5 x the number of entries).
struct WpisKontaktu {
    Le32 Numer;      // the contact's number
    uint8_t Rodzaj;  // user kind, always GGRodzajUzytkownika
};

// Type 18: empty contact list, no payload; sent instead of type 16 when the list is empty.

// Type 20: public directory request. Followed by "FmNumber", a zero, the number's decimal
// digits and two zero bytes; length 16 + number of digits.
struct PakietKatalog {
    uint8_t Rodzaj;  // request kind, always GGKatalogSzukaj
    Le32 Sekwencja;  // sequence number: a pseudo-random value
};

// Type 21: login.
struct PakietLogowanie {
    Le32 Numer;            // own number
    Le32 Hash;             // GGHashHasla of the password with the welcome seed
    Le32 Status;           // initial status: invisible or available
    Le32 Wersja;           // client version number, GGWersjaKlienta
    uint8_t Zero1;         // 0
    Le32 AdresLokalny;     // local IPv4 address, 0
    Le16 PortLokalny;      // local port, 0
    Le32 AdresZewnetrzny;  // external IPv4 address, 0
    Le16 PortZewnetrzny;   // external port, 0
    uint8_t Zero2;         // 0
    uint8_t Zakonczenie;   // GGKoniecLogowania
};

// Type 22: request for the contact list stored on the server.
struct PakietZapytanieOListe {
    uint8_t Rodzaj;   // request kind, always GGListaPobierz
    uint8_t Dodatek;  // unused, 0
};

// ---- Packets received from the server ----

// Type 1: welcome. Exactly these 4 payload bytes are read.
struct PakietPowitanie {
    Le32 Ziarno;  // seed of the login hash
};

// Type 3: login accepted; only the header is read. Any other type in reply to the login
// means the login was refused.

// Type 2: status notice, old form. The description follows at offset 8 (payload length - 8).
struct PakietStatusStary {
    Le32 Numer;         // low 24 bits: the contact's number; the top 8 bits are ignored
    uint8_t Status;     // status (low byte of a 4-byte field)
    uint8_t Reszta[3];  // rest of the status field, ignored
};

// Type 5: message acknowledgement.
struct PakietPotwierdzenie {
    Le32 Pomijane;  // not read
    Le32 Odbiorca;  // recipient's number
};

// Type 10: incoming message. The text follows at offset 16, ended by a zero byte.
struct PakietOdebranaWiadomosc {
    Le32 Nadawca;         // sender's number
    uint8_t Pomijane[8];  // not read
    Le32 Klasa;           // message class; 0 means the message is dropped
};

// Type 11: disconnect notice (another client logged in with the same number); payload not read.
// Type 13: disconnect acknowledgement (answer to going not available); payload not read.

// Type 14: public directory reply. Followed by zero-terminated texts, alternately a key
// and its value, the run ended by an empty text.
struct PakietOdpowiedzKatalogu {
    uint8_t Rodzaj;  // reply kind, not read
    Le32 Sekwencja;  // sequence number, not read
};

// Type 15: status notice, new form. The description follows at offset 14 (payload length
// - 14); only a notice of status 21 shorter than 14 bytes has it from offset 7 (payload
// length - 7).
struct PakietStatusNowy {
    Le32 Numer;           // low 24 bits: the contact's number
    uint8_t Status;       // status
    uint8_t Pomijane[9];  // not read
};
constexpr size_t GGPrzesuniecieOpisuNiedostepny = 7;  // where a short notice of status 21 has its description

// Type 16: contact list reply. Followed by contacts-file text ended by a zero byte. A
// payload shorter than 2 bytes means the server holds no list.
struct PakietOdpowiedzListy {
    uint8_t RodzajCzesci;  // GGCzescListyNastepne or GGCzescListyOstatnia
};

// Type 17: status notices for several contacts: records one after another to the end of
// the payload. For statuses 4, 5, 21 and 22 a record is this header, a length byte and
// that many description bytes (15 + n); for every other status only the first 14 bytes.
struct RekordStatusu {
    Le32 Numer;            // low 24 bits: number
    uint8_t Status;        // status
    uint8_t Pomijane[9];   // not read
    uint8_t DlugoscOpisu;  // description length n (statuses 4, 5, 21 and 22 only)
};
constexpr size_t GGRozmiarRekorduStatusu = 14;  // a record of a status without description

#pragma pack(pop)

static_assert(sizeof(NaglowekPakietu) == 8);
static_assert(sizeof(PakietZmianaStatusu) == 4);
static_assert(sizeof(PakietWiadomosc) == 12);
static_assert(sizeof(WpisKontaktu) == 5);
static_assert(sizeof(PakietKatalog) == 5);
static_assert(sizeof(PakietLogowanie) == 31);
static_assert(sizeof(PakietZapytanieOListe) == 2);
static_assert(sizeof(PakietPowitanie) == 4);
static_assert(sizeof(PakietStatusStary) == 8);
static_assert(sizeof(PakietPotwierdzenie) == 8);
static_assert(sizeof(PakietOdebranaWiadomosc) == 16);
static_assert(sizeof(PakietOdpowiedzKatalogu) == 5);
static_assert(sizeof(PakietStatusNowy) == 14);
static_assert(sizeof(PakietOdpowiedzListy) == 1);
static_assert(sizeof(RekordStatusu) == 15);

// Packet types sent by the client.
constexpr uint32_t GGWysylanyStatus = 0x02;
constexpr uint32_t GGWysylanyPing = 0x08;
constexpr uint32_t GGWysylanaWiadomosc = 0x0B;
constexpr uint32_t GGWysylaneDodaniePowiadomienia = 0x0D;
constexpr uint32_t GGWysylaneUsunieciePowiadomienia = 0x0E;
constexpr uint32_t GGWysylanaListaKontaktow = 0x10;
constexpr uint32_t GGWysylanaPustaLista = 0x12;
constexpr uint32_t GGWysylanyKatalog = 0x14;
constexpr uint32_t GGWysylaneLogowanie = 0x15;
constexpr uint32_t GGWysylaneZapytanieOListe = 0x16;

// Packet types received from the server. Every other type after login is unknown.
constexpr uint32_t GGOdbieranePowitanie = 0x01;
constexpr uint32_t GGOdbieraneZalogowano = 0x03;
constexpr uint32_t GGOdbieranyStatusStary = 0x02;
constexpr uint32_t GGOdbieranePotwierdzenie = 0x05;
constexpr uint32_t GGOdbieranaWiadomosc = 0x0A;
constexpr uint32_t GGOdbieraneRozlaczenie = 0x0B;
constexpr uint32_t GGOdbieranePotwierdzenieRozlaczenia = 0x0D;
constexpr uint32_t GGOdbieranaOdpowiedzKatalogu = 0x0E;
constexpr uint32_t GGOdbieranyStatusNowy = 0x0F;
constexpr uint32_t GGOdbieranaOdpowiedzListy = 0x10;
constexpr uint32_t GGOdbieraneStatusyKontaktow = 0x11;

// Constants of the payloads.
constexpr uint32_t GGWersjaKlienta = 0x20;
constexpr uint8_t GGRodzajUzytkownika = 3;
constexpr uint32_t GGKlasaWiadomosci = 8;
constexpr uint8_t GGKoniecLogowania = 0xBE;
constexpr uint8_t GGKatalogSzukaj = 3;
constexpr uint8_t GGListaPobierz = 2;
constexpr uint8_t GGCzescListyNastepne = 4;
constexpr uint8_t GGCzescListyOstatnia = 6;
constexpr uint32_t GGMaksymalnyPakiet = 102400;  // longest payload accepted from the server
constexpr uint16_t GGPortSerwera = 8074;
constexpr int32_t GGMaksymalnyOpis = 70;        // longest description in a packet
constexpr uint32_t GGMaskaNumeru = 0x00FFFFFF;  // the number in a status notice

// The status numbers of the own status (types 2 and 21) and of contacts' statuses (types 2,
// 15, 17) are in core/statusy.h: the contact list keeps and orders by them too.

// Byte order of the wire, in one place.
inline void ZapiszLe32(Le32& pole, uint32_t wartosc) {
    pole.Bajty[0] = (uint8_t)(wartosc & 0xFF);
    pole.Bajty[1] = (uint8_t)((wartosc >> 8) & 0xFF);
    pole.Bajty[2] = (uint8_t)((wartosc >> 16) & 0xFF);
    pole.Bajty[3] = (uint8_t)((wartosc >> 24) & 0xFF);
}
inline uint32_t CzytajLe32(const Le32& pole) {
    return (uint32_t)pole.Bajty[0] | ((uint32_t)pole.Bajty[1] << 8) | ((uint32_t)pole.Bajty[2] << 16) |
           ((uint32_t)pole.Bajty[3] << 24);
}
inline void ZapiszLe16(Le16& pole, uint16_t wartosc) {
    pole.Bajty[0] = (uint8_t)(wartosc & 0xFF);
    pole.Bajty[1] = (uint8_t)((wartosc >> 8) & 0xFF);
}
inline uint16_t CzytajLe16(const Le16& pole) {
    return (uint16_t)(pole.Bajty[0] | (pole.Bajty[1] << 8));
}

// ---- packets/pakiety.cpp: the socket and the one path of every packet ----

// The connection to the server; INVALID_SOCKET (-1) when there is none.
extern std::atomic<SOCKET> Gniazdo;

// Sends one packet on Gniazdo: the header, then dlugoscDanych bytes of dane, then, when
// tekst is given and dlugoscTekstu is not 0, the text and its terminating zero
// (tekst[dlugoscTekstu] must be that zero). True when every byte went out. On a failed or
// short write the socket is closed and Gniazdo becomes INVALID_SOCKET; nothing is shown.
// Safe from any thread.
bool GGWyslijPakiet(uint32_t typ, const void* dane, int32_t dlugoscDanych, const char* tekst, int32_t dlugoscTekstu);

// Creates a new TCP socket and makes it Gniazdo, closing the previous one. Done under the
// send lock, so that a send still running on the old socket can never write into the new
// one. Returns the new socket or INVALID_SOCKET (Gniazdo is then INVALID_SOCKET too).
SOCKET GGNoweGniazdo();

// Takes Gniazdo away (it becomes INVALID_SOCKET) and closes it; once only, however many
// threads find the connection broken at the same moment. A thread blocked on the socket wakes.
void GGZamknijGniazdo();

// Reads exactly dlugosc bytes from the socket into bufor, in as many receive calls as the
// network splits them into, each asking only for the bytes still missing (so no byte of
// what follows is taken); they count in BajtyOdebrane once they are all in. False when the
// connection ends, fails or times out first. Every read of the client goes through here. The
// receive thread's payload logs each call (zLogiem): the bytes still missing before it, its
// result after it, then the total so far, or the total and the failed result when it fails.
bool GGOdbierzCalosc(SOCKET gniazdo, void* bufor, uint32_t dlugosc, bool zLogiem);

// ---- packets/powiadomienia.cpp: asking for status notices of a number ----

// Asks the server to report the number's status (packet type 13).
bool GGDodajKontakt(uint32_t numer);
// Asks the server to stop reporting the number's status (packet type 14).
bool GGUsunKontakt(uint32_t numer);

// ---- packets/zadania.cpp: the requests of one packet each ----

// A message to the number: class 8, the text (zero-terminated 8-bit) and its zero.
bool GGWyslijWiadomosc(uint32_t numer, const char* tekst);
// The public directory query about the number; false when it was not sent. What its answer
// means is the caller's (GGKatalogZapytaj, protocol/).
bool GGKatalog(uint32_t numer);
// The own status packet (type 2): the status, sent as 21, 4, 5 or 22 when dlugoscOpisu bytes
// of opis (at most 70, no zero) go with it, and those bytes.
bool GGWyslijStatus(int32_t status, const char* opis, size_t dlugoscOpisu);
// The request for the contact list the server keeps (type 22).
bool GGWyslijZapytanieOListe();
