// The raw web peer of the network tests, over POSIX sockets (kept apart from the program's
// own socket layer, whose names it shares).
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pomocnicze.h"

namespace testy {

// Runs a small server on one thread that takes connections in turn: each is accepted, read,
// recorded and then treated as the mode says before the next is looked at. The record and the
// counter change under blokada_ before any answer goes out, so a test that has seen the answer
// also finds the request. Listening on port 0 lets the system pick a free port, which is read back
// afterwards; WolnyPort uses the same step.
static int Nasluchuj(uint16_t* port) {
    int gniazdo = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in adres = {};
    adres.sin_family = AF_INET;
    adres.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    adres.sin_port = 0;
    if (gniazdo < 0 || ::bind(gniazdo, reinterpret_cast<sockaddr*>(&adres), sizeof adres) != 0 ||
        ::listen(gniazdo, 8) != 0) {
        return -1;
    }
    socklen_t dlugosc = sizeof adres;
    ::getsockname(gniazdo, reinterpret_cast<sockaddr*>(&adres), &dlugosc);
    *port = ntohs(adres.sin_port);
    return gniazdo;
}

PeerWWW::PeerWWW(Tryb tryb, std::string odpowiedz) : tryb_(tryb), odpowiedz_(std::move(odpowiedz)) {
    nasluch_ = Nasluchuj(&port_);
    watek_ = std::thread([this] {
        while (!koniec_) {
            // The 50 ms limit lets the loop notice koniec_ even when nobody connects; a bare
            // accept would block the destructor's join.
            pollfd czekaj = {nasluch_, POLLIN, 0};
            if (::poll(&czekaj, 1, 50) <= 0) {
                continue;
            }
            int gniazdo = ::accept(nasluch_, nullptr, nullptr);
            if (gniazdo < 0) {
                continue;
            }
            Obsluz(gniazdo);
        }
    });
}

PeerWWW::~PeerWWW() {
    koniec_ = true;
    // The thread adds to otwarte_ without the lock, so the list and the listening socket are
    // touched here only after it has ended.
    watek_.join();
    for (int gniazdo : otwarte_) {
        ::close(gniazdo);
    }
    ::close(nasluch_);
}

void PeerWWW::Obsluz(int gniazdo) {
    // The request ends with an empty line; a client that sends less is waited for 2 s.
    std::string zapytanie;
    auto koniecCzasu = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The program ends its lines with a bare "\n", so that is the ending looked for. A request
    // ending in "\r\n\r\n" would not match and would be held until the time limit.
    while (zapytanie.find("\n\n") == std::string::npos && std::chrono::steady_clock::now() < koniecCzasu) {
        pollfd czekaj = {gniazdo, POLLIN, 0};
        if (::poll(&czekaj, 1, 50) <= 0) {
            continue;
        }
        char bufor[4096];
        ssize_t n = ::recv(gniazdo, bufor, sizeof bufor, 0);
        if (n <= 0) {
            break;
        }
        zapytanie.append(bufor, static_cast<size_t>(n));
    }
    {
        std::lock_guard<std::mutex> blokada(blokada_);
        zapytania_.push_back(zapytanie);
        // Counted after the request is stored, so once CzekajNaPolaczenia(1, ...) succeeds,
        // Zapytania() already holds that request.
        polaczenia_++;
    }
    zmiana_.notify_all();
    switch (tryb_) {
        case Tryb::Odpowiedz:
            for (size_t wyslano = 0; wyslano < odpowiedz_.size();) {
                // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client
                // that has hung up into an error return instead of a signal that would end the
                // test process.
                ssize_t n = ::send(gniazdo, odpowiedz_.data() + wyslano, odpowiedz_.size() - wyslano, MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                wyslano += static_cast<size_t>(n);
            }
            ::close(gniazdo);
            break;
        case Tryb::Kapie:
            // Ten bytes take about half a second; checking koniec_ lets a long answer be cut short
            // when the peer is destroyed.
            for (size_t i = 0; i < odpowiedz_.size() && !koniec_; i++) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (::send(gniazdo, odpowiedz_.data() + i, 1, MSG_NOSIGNAL) != 1) {
                    break;
                }
            }
            ::close(gniazdo);
            break;
        case Tryb::Zamknij: ::close(gniazdo); break;
        case Tryb::Milcz: otwarte_.push_back(gniazdo); break;
    }
}

std::vector<std::string> PeerWWW::Zapytania() const {
    std::lock_guard<std::mutex> blokada(blokada_);
    return zapytania_;
}

bool PeerWWW::CzekajNaPolaczenia(int n, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> blokada(blokada_);
    return zmiana_.wait_for(blokada, limit, [&] { return polaczenia_ >= n; });
}

uint16_t WolnyPort() {
    uint16_t port = 0;
    int gniazdo = Nasluchuj(&port);
    ::close(gniazdo);
    return port;
}

int OtwarteDeskryptory() {
    int ile = 0;
    DIR* katalog = ::opendir("/proc/self/fd");
    // The count includes ".", ".." and the descriptor opened for this listing, so with 0, 1 and 2
    // open it gives 6. Compare two calls rather than reading one as an exact number.
    while (katalog != nullptr && ::readdir(katalog) != nullptr) {
        ile++;
    }
    if (katalog != nullptr) {
        ::closedir(katalog);
    }
    return ile;
}

}  // namespace testy
