// Raw loopback sockets of the tests, over POSIX directly (kept apart from the program's own
// socket layer, whose names they share): another copy of the client logging in with the
// same number, and a peer that greets with bytes of the test's choosing.
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "pomoc.h"

namespace testy {

namespace {

// Talks over loopback sockets byte by byte, as a client and as a server. PolaczJakoInny reads the
// greeting, logs in and returns the open descriptor, to which WyslijWiadomoscJakoInny can write.
// SurowySerwer takes one connection on its own thread, sends its pieces and collects the replies
// in a shared Stan until the peer closes or the destructor stops it. CzytajWszystko repeats recv,
// which may return fewer bytes than asked, and fails on a close, an error or a timeout.
bool CzytajWszystko(int gniazdo, uint8_t* bufor, size_t dlugosc) {
    size_t mam = 0;
    while (mam < dlugosc) {
        ssize_t n = ::recv(gniazdo, bufor + mam, dlugosc - mam, 0);
        if (n <= 0) return false;
        mam += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// Returns a logged-in socket that the caller then owns, or -1 on failure, with any socket opened
// here already closed.
int PolaczJakoInny(uint16_t port, uint32_t numer, const std::string& haslo) {
    int gniazdo = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in adres = {};
    adres.sin_family = AF_INET;
    adres.sin_port = htons(port);
    adres.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (gniazdo < 0) return -1;
    if (::connect(gniazdo, reinterpret_cast<sockaddr*>(&adres), sizeof adres) != 0) {
        ::close(gniazdo);
        return -1;
    }
    // Bounds each recv, so a silent server fails the login instead of hanging the test. The
    // division keeps whole seconds only, and zero would mean no limit, so kLimitMs must be at
    // least 1000.
    timeval limit = {kLimitMs / 1000, 0};
    setsockopt(gniazdo, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    uint8_t powitanie[12];
    uint8_t odpowiedz[8];
    Bajty pakiet;
    bool dobrze = CzytajWszystko(gniazdo, powitanie, sizeof powitanie);
    if (dobrze) {
        // The hash is seeded with the greeting's value at offset 8, its last four bytes. The 31 is
        // the length of what follows it: 4 + 4 + 4 + 4 + 14 + 1.
        pakiet.u32(21).u32(31).u32(numer).u32(ggserver::loginHash(haslo, Le32({powitanie, powitanie + 12}, 8)));
        pakiet.u32(2).u32(0x20).zera(14).u8(0xBE);
        // All eight bytes of the answer must arrive, but only the first number is compared; any
        // value but 3 counts as a refused login.
        dobrze = ::send(gniazdo, pakiet.b.data(), pakiet.b.size(), MSG_NOSIGNAL) ==
                     static_cast<ssize_t>(pakiet.b.size()) &&
                 CzytajWszystko(gniazdo, odpowiedz, sizeof odpowiedz) && Le32({odpowiedz, odpowiedz + 8}, 0) == 3;
    }
    if (!dobrze) {
        ::close(gniazdo);
        return -1;
    }
    return gniazdo;
}

bool ZalogujInnaAplikacja(uint16_t port, uint32_t numer, const std::string& haslo) {
    // The socket stays open for the rest of the test: this copy stays logged in.
    return PolaczJakoInny(port, numer, haslo) >= 0;
}

bool WyslijWiadomoscJakoInny(int gniazdo, uint32_t odbiorca, const std::string& tekst) {
    Bajty dane;
    // Built before the header, because the header carries its size.
    dane.u32(odbiorca).u32(1).u32(8).tekst(tekst).u8(0);
    Bajty pakiet;
    pakiet.u32(11).u32(static_cast<uint32_t>(dane.b.size()));
    pakiet.b.insert(pakiet.b.end(), dane.b.begin(), dane.b.end());
    return ::send(gniazdo, pakiet.b.data(), pakiet.b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(pakiet.b.size());
}

// The server thread holds its own shared_ptr to this. blokada guards odebrane and zamkniete;
// koniec is atomic because the loops read it without the lock.
struct SurowySerwer::Stan {
    std::mutex blokada;
    std::condition_variable zmiana;
    std::vector<uint8_t> odebrane;
    bool zamkniete = false;
    std::atomic<bool> koniec{false};
    int nasluch = -1;
    std::thread watek;
};

SurowySerwer::SurowySerwer(std::vector<uint8_t> powitanie)
    : SurowySerwer(std::vector<std::vector<uint8_t>>{std::move(powitanie)}, std::chrono::milliseconds(0)) {}

SurowySerwer::SurowySerwer(std::vector<std::vector<uint8_t>> czesci, std::chrono::milliseconds przerwa)
    : stan_(std::make_shared<Stan>()) {
    stan_->nasluch = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in adres = {};
    adres.sin_family = AF_INET;
    // The port stays zero, so the system picks a free one and getsockname reads it back into
    // adres.
    adres.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t dlugosc = sizeof adres;
    if (::bind(stan_->nasluch, reinterpret_cast<sockaddr*>(&adres), sizeof adres) != 0 ||
        ::listen(stan_->nasluch, 4) != 0 ||
        ::getsockname(stan_->nasluch, reinterpret_cast<sockaddr*>(&adres), &dlugosc) != 0) {
        return;
    }
    port_ = ntohs(adres.sin_port);
    std::shared_ptr<Stan> stan = stan_;
    stan_->watek = std::thread([stan, czesci, przerwa] {
        int gniazdo = -1;
        while (!stan->koniec && gniazdo < 0) {
            // The short poll lets the thread notice koniec even when nobody connects.
            pollfd czekaj = {stan->nasluch, POLLIN, 0};
            if (::poll(&czekaj, 1, 20) > 0) gniazdo = ::accept(stan->nasluch, nullptr, nullptr);
        }
        if (gniazdo < 0) return;
        int bezOpoznien = 1;  // each piece goes out as a segment of its own
        setsockopt(gniazdo, IPPROTO_TCP, TCP_NODELAY, &bezOpoznien, sizeof bezOpoznien);
        for (size_t i = 0; i < czesci.size() && !stan->koniec; ++i) {
            // The pause comes only between pieces: three pieces with 50 ms wait 100 ms in all, and
            // a single piece goes out at once.
            if (i > 0) std::this_thread::sleep_for(przerwa);
            ::send(gniazdo, czesci[i].data(), czesci[i].size(), MSG_NOSIGNAL);
        }
        while (!stan->koniec) {
            pollfd czekaj = {gniazdo, POLLIN, 0};
            if (::poll(&czekaj, 1, 20) <= 0) continue;
            uint8_t bufor[256];
            ssize_t n = ::recv(gniazdo, bufor, sizeof bufor, 0);
            std::lock_guard<std::mutex> b(stan->blokada);
            if (n <= 0) {
                stan->zamkniete = true;
                stan->zmiana.notify_all();
                break;
            }
            stan->odebrane.insert(stan->odebrane.end(), bufor, bufor + n);
        }
        ::close(gniazdo);
    });
}

SurowySerwer::~SurowySerwer() {
    // The thread polls nasluch, so it is stopped and joined before that socket is closed.
    stan_->koniec = true;
    if (stan_->watek.joinable()) stan_->watek.join();
    if (stan_->nasluch >= 0) ::close(stan_->nasluch);
}

bool SurowySerwer::CzekajNaZamkniecie(int limitMs) {
    std::unique_lock<std::mutex> b(stan_->blokada);
    // The condition is checked before waiting, so a close that happened earlier is not missed;
    // false means the limit passed.
    return stan_->zmiana.wait_for(b, std::chrono::milliseconds(limitMs), [this] { return stan_->zamkniete; });
}

std::vector<uint8_t> SurowySerwer::Odebrane() {
    std::lock_guard<std::mutex> b(stan_->blokada);
    return stan_->odebrane;
}

}  // namespace testy
