// The raw user of raw_user.h, over POSIX sockets.
#include "support/raw_user.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "gg_server.h"

namespace support {

namespace {

// Appends the number lowest byte first, whatever the host's byte order: 0x20 becomes 20 00 00 00.
void DopiszLe32(std::vector<uint8_t>* bajty, uint32_t liczba) {
    for (int i = 0; i < 4; ++i) bajty->push_back(static_cast<uint8_t>(liczba >> (8 * i)));
}

// Loops because TCP may deliver the bytes in pieces. False on a close, an error or an expired
// receive timeout, with the buffer then possibly part filled.
bool ReadWhole(int gniazdo, uint8_t* bufor, size_t dlugosc) {
    for (size_t mam = 0; mam < dlugosc;) {
        ssize_t n = ::recv(gniazdo, bufor + mam, dlugosc - mam, 0);
        if (n <= 0) return false;
        mam += static_cast<size_t>(n);
    }
    return true;
}

bool SendRawPacket(int gniazdo, uint32_t typ, const std::vector<uint8_t>& dane) {
    std::vector<uint8_t> pakiet;
    DopiszLe32(&pakiet, typ);
    // The length counts the data alone, without the eight header bytes.
    DopiszLe32(&pakiet, static_cast<uint32_t>(dane.size()));
    pakiet.insert(pakiet.end(), dane.begin(), dane.end());
    return ::send(gniazdo, pakiet.data(), pakiet.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(pakiet.size());
}

}  // namespace

int LogInRaw(uint16_t port, uint32_t numer, const std::string& haslo, int limitMs) {
    int gniazdo = ::socket(AF_INET, SOCK_STREAM, 0);
    if (gniazdo < 0) return -1;
    sockaddr_in adres = {};
    adres.sin_family = AF_INET;
    adres.sin_port = htons(port);
    adres.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000. The limit
    // bounds each receive.
    timeval limit = {limitMs / 1000, (limitMs % 1000) * 1000};
    setsockopt(gniazdo, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    uint8_t powitanie[12];
    uint8_t odpowiedz[8];
    bool dobrze = ::connect(gniazdo, reinterpret_cast<sockaddr*>(&adres), sizeof adres) == 0 &&
                  ReadWhole(gniazdo, powitanie, sizeof powitanie);
    if (dobrze) {
        // The seed follows the eight-byte header. The top byte is widened to unsigned first, since
        // 0x80 or more shifted by 24 does not fit a signed int.
        uint32_t ziarno =
            powitanie[8] | powitanie[9] << 8 | powitanie[10] << 16 | static_cast<uint32_t>(powitanie[11]) << 24;
        std::vector<uint8_t> logowanie;
        DopiszLe32(&logowanie, numer);
        DopiszLe32(&logowanie, ggserver::loginHash(haslo, ziarno));
        DopiszLe32(&logowanie, 2);     // status: available
        DopiszLe32(&logowanie, 0x20);  // protocol version
        // Four fields of 4 bytes, these 14 zeros and the closing byte make a 31-byte body.
        logowanie.insert(logowanie.end(), 14, 0);
        logowanie.push_back(0xBE);
        // Accepted only when all four bytes of the reply's type read as 3, lowest byte first.
        dobrze = SendRawPacket(gniazdo, 21, logowanie) && ReadWhole(gniazdo, odpowiedz, sizeof odpowiedz) &&
                 odpowiedz[0] == 3 && odpowiedz[1] == 0 && odpowiedz[2] == 0 && odpowiedz[3] == 0;
    }
    if (!dobrze) {
        ::close(gniazdo);
        return -1;
    }
    return gniazdo;
}

// The terminating zero is part of the body, so "abc" gives 12 + 3 + 1 = 16 bytes.
bool SendMessageRaw(int gniazdo, uint32_t odbiorca, const std::string& tekst) {
    std::vector<uint8_t> dane;
    DopiszLe32(&dane, odbiorca);
    DopiszLe32(&dane, 1);
    DopiszLe32(&dane, 8);
    dane.insert(dane.end(), tekst.begin(), tekst.end());
    dane.push_back(0);
    return SendRawPacket(gniazdo, 11, dane);
}

bool ReadMessageRaw(int gniazdo, std::string* tekst, int limitMs) {
    timeval limit = {limitMs / 1000, (limitMs % 1000) * 1000};
    setsockopt(gniazdo, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    for (;;) {
        uint8_t naglowek[8];
        if (!ReadWhole(gniazdo, naglowek, sizeof naglowek)) return false;
        uint32_t typ = naglowek[0] | naglowek[1] << 8 | naglowek[2] << 16 | static_cast<uint32_t>(naglowek[3]) << 24;
        uint32_t dlugosc =
            naglowek[4] | naglowek[5] << 8 | naglowek[6] << 16 | static_cast<uint32_t>(naglowek[7]) << 24;
        // Bounds the allocation, as the length comes straight from the peer. The body stays
        // unread, so the stream is no longer at a packet boundary.
        if (dlugosc > 100000) return false;
        std::vector<uint8_t> dane(dlugosc);
        // The body is read before the type is checked, so that skipping a packet leaves the next
        // header first in the stream.
        if (dlugosc > 0 && !ReadWhole(gniazdo, dane.data(), dlugosc)) return false;
        // sender, sequence, time, class, then the text and its zero
        if (typ != 10 || dlugosc < 16) continue;
        // The text starts after 16 bytes of fields: a 20-byte body ending in a zero gives three
        // characters.
        tekst->assign(dane.begin() + 16, dane.end());
        if (!tekst->empty() && tekst->back() == 0) tekst->pop_back();
        return true;
    }
}

void CloseRaw(int gniazdo) {
    ::close(gniazdo);
}

}  // namespace support
