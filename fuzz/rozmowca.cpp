// The peer of the receive-loop fuzz target (rozmowca.h).
#include "rozmowca.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Stays open once listening; -1 after a failure lets the next call try again.
int Nasluch = -1;

}  // namespace

uint16_t RozmowcaNasluchuj() {
    if (Nasluch >= 0) {
        sockaddr_in adres{};
        socklen_t dlugosc = sizeof adres;
        getsockname(Nasluch, reinterpret_cast<sockaddr*>(&adres), &dlugosc);
        return ntohs(adres.sin_port);
    }
    Nasluch = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Nasluch < 0) return 0;
    sockaddr_in adres{};
    adres.sin_family = AF_INET;
    adres.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 has the kernel pick a free port, which the call at the end reads back through
    // getsockname.
    adres.sin_port = 0;
    if (bind(Nasluch, reinterpret_cast<sockaddr*>(&adres), sizeof adres) != 0 || listen(Nasluch, 4) != 0) {
        close(Nasluch);
        Nasluch = -1;
        return 0;
    }
    return RozmowcaNasluchuj();
}

int RozmowcaPrzyjmij() {
    // Blocks until a connection is queued.
    return Nasluch >= 0 ? accept4(Nasluch, nullptr, nullptr, SOCK_CLOEXEC) : -1;
}

void RozmowcaWyslij(int polaczenie, const uint8_t* dane, size_t dlugosc, uint32_t ziarno) {
    size_t wyslano = 0;
    // Seeds 0 and 1 therefore give the same sizes.
    uint32_t los = ziarno | 1;
    while (wyslano < dlugosc) {
        los = los * 1103515245u + 12345u;
        // Uses the high bits, as the low ones repeat quickly. Seed 0: los becomes 1103527590,
        // shifted 16838, remainder 6, so 7 bytes.
        size_t kawalek = 1 + (los >> 16) % 64;
        if (kawalek > dlugosc - wyslano) kawalek = dlugosc - wyslano;
        // Without MSG_NOSIGNAL a closed peer would raise SIGPIPE and end the process.
        ssize_t n = send(polaczenie, dane + wyslano, kawalek, MSG_NOSIGNAL);
        if (n <= 0) break;
        wyslano += static_cast<size_t>(n);
    }
    shutdown(polaczenie, SHUT_WR);
}

void RozmowcaZamknij(int polaczenie) {
    close(polaczenie);
}
