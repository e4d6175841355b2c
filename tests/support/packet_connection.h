// A connection of the client's packet layer to the project's own server on loopback, for
// the tests of the packet layer and of what the contact list tells the server. The login
// is done here by hand (welcome, login packet, reply) with the packet layer's own pieces.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "gg_server.h"
#include "platform/winsock.h"
#include "protocol/protokol.h"

namespace support::packets {

using namespace std::chrono_literals;

// A server on a free loopback port with one account.
inline void StartServer(ggserver::Server& serwer, uint32_t uin, const char* haslo) {
    serwer.addAccount({.number = uin, .password = haslo});
    serwer.start();
}

// Receives exactly dlugosc bytes; false when the connection ends first.
inline bool Receive(SOCKET gniazdo, void* bufor, int dlugosc) {
    int razem = 0;
    while (razem < dlugosc) {
        int n = recv(gniazdo, (char*)bufor + razem, dlugosc - razem, 0);
        if (n <= 0) return false;
        razem += n;
    }
    return true;
}

// The login packet for the number, the password hashed with the seed, and a status.
inline PakietLogowanie LoginPacket(int32_t uin, const char* haslo, uint32_t ziarno, uint32_t status) {
    PakietLogowanie logowanie{};
    ZapiszLe32(logowanie.Numer, (uint32_t)uin);
    ZapiszLe32(logowanie.Hash, GGHashHasla(haslo, ziarno));
    ZapiszLe32(logowanie.Status, status);
    ZapiszLe32(logowanie.Wersja, GGWersjaKlienta);
    logowanie.Zakonczenie = GGKoniecLogowania;
    return logowanie;
}

// Opens Gniazdo to the server and logs in; the reply's type (3 when accepted), or 0 when
// the connection failed.
inline uint32_t LogIn(ggserver::Server& serwer, int32_t uin, const char* haslo) {
    SOCKET gniazdo = GGNoweGniazdo();
    if (gniazdo == INVALID_SOCKET) return 0;
    sockaddr_in adres{};
    adres.sin_family = AF_INET;
    adres.sin_port = htons(serwer.port());
    adres.sin_addr.s_addr = inet_addr("127.0.0.1");
    if (connect(gniazdo, (const sockaddr*)&adres, sizeof adres) != 0) return 0;
    NaglowekPakietu naglowek;
    PakietPowitanie powitanie;
    if (!Receive(gniazdo, &naglowek, sizeof naglowek) || CzytajLe32(naglowek.Typ) != GGOdbieranePowitanie ||
        !Receive(gniazdo, &powitanie, sizeof powitanie))
        return 0;
    PakietLogowanie logowanie = LoginPacket(uin, haslo, CzytajLe32(powitanie.Ziarno), GGStatusDostepny);
    if (!GGWyslijPakiet(GGWysylaneLogowanie, &logowanie, sizeof logowanie, nullptr, 0)) return 0;
    if (!Receive(gniazdo, &naglowek, sizeof naglowek)) return 0;
    return CzytajLe32(naglowek.Typ);
}

// Starts the server with the account and logs Gniazdo in to it; the server's side of the
// connection, or nothing when the login failed.
inline std::optional<ggserver::ConnectionId> StartAndLogIn(ggserver::Server& serwer, int32_t uin, const char* haslo) {
    StartServer(serwer, (uint32_t)uin, haslo);
    if (LogIn(serwer, uin, haslo) != GGOdbieraneZalogowano) return std::nullopt;
    return serwer.waitForLogin((uint32_t)uin, 5s);
}

// The packets of a connection after its login packet.
inline std::vector<ggserver::Packet> AfterLogin(ggserver::Server& serwer, ggserver::ConnectionId id) {
    std::vector<ggserver::Packet> pakiety = serwer.received(id);
    if (!pakiety.empty()) pakiety.erase(pakiety.begin());
    return pakiety;
}

// Waits (up to 5 s) until the server has at least `ile` packets after the login; returns them.
inline std::vector<ggserver::Packet> Received(ggserver::Server& serwer, ggserver::ConnectionId id, size_t ile) {
    serwer.waitUntil([&] { return AfterLogin(serwer, id).size() >= ile; }, 5s);
    return AfterLogin(serwer, id);
}

// Bytes of a packed record.
template <typename Rekord>
std::vector<uint8_t> RecordBytes(const Rekord& rekord) {
    const uint8_t* p = (const uint8_t*)&rekord;
    return std::vector<uint8_t>(p, p + sizeof rekord);
}

}  // namespace support::packets
