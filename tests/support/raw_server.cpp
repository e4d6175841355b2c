// Raw loopback sockets of the tests, over POSIX directly (kept apart from the program's own
// socket layer, whose names they share): another copy of the client logging in with the
// same number, and a peer that greets with bytes of the test's choosing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/client_fixture.h"
#include "support/raw_user.h"

namespace support {

bool LogInAnotherCopy(uint16_t port, uint32_t numer, const std::string& haslo) {
    // The socket stays open for the rest of the test: this copy stays logged in.
    return support::LogInRaw(port, numer, haslo, kLimitMs) >= 0;
}

struct RawServer::State {
    std::mutex blokada;
    std::condition_variable zmiana;
    std::vector<uint8_t> odebrane;
    bool zamkniete = false;
    std::atomic<bool> koniec{false};
    int nasluch = -1;
    std::thread watek;
};

RawServer::RawServer(std::vector<uint8_t> powitanie)
    : RawServer(std::vector<std::vector<uint8_t>>{std::move(powitanie)}, std::chrono::milliseconds(0)) {}

namespace {

// True when the client's bytes hold a whole packet of the type.
bool IsPacketOfType(const std::vector<uint8_t>& bajty, uint32_t typ) {
    auto le32 = [&](size_t i) {
        return uint32_t(bajty[i]) | uint32_t(bajty[i + 1]) << 8 | uint32_t(bajty[i + 2]) << 16 |
               uint32_t(bajty[i + 3]) << 24;
    };
    for (size_t i = 0; i + 8 <= bajty.size();) {
        size_t koniec = i + 8 + le32(i + 4);
        if (koniec > bajty.size()) return false;
        if (le32(i) == typ) return true;
        i = koniec;
    }
    return false;
}

}  // namespace

RawServer::RawServer(std::vector<std::vector<uint8_t>> czesci, std::chrono::milliseconds przerwa,
                           size_t poStatusie)
    : state_(std::make_shared<State>()) {
    state_->nasluch = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in adres = {};
    adres.sin_family = AF_INET;
    adres.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t dlugosc = sizeof adres;
    if (::bind(state_->nasluch, reinterpret_cast<sockaddr*>(&adres), sizeof adres) != 0 ||
        ::listen(state_->nasluch, 4) != 0 ||
        ::getsockname(state_->nasluch, reinterpret_cast<sockaddr*>(&adres), &dlugosc) != 0) {
        return;
    }
    port_ = ntohs(adres.sin_port);
    std::shared_ptr<State> stan = state_;
    state_->watek = std::thread([stan, czesci, przerwa, poStatusie] {
        int gniazdo = -1;
        while (!stan->koniec && gniazdo < 0) {
            pollfd czekaj = {stan->nasluch, POLLIN, 0};
            if (::poll(&czekaj, 1, 20) > 0) gniazdo = ::accept(stan->nasluch, nullptr, nullptr);
        }
        if (gniazdo < 0) return;
        int bezOpoznien = 1;  // each piece goes out as a segment of its own
        setsockopt(gniazdo, IPPROTO_TCP, TCP_NODELAY, &bezOpoznien, sizeof bezOpoznien);
        // Takes what the client sent within 20 ms; false once it closed.
        auto odbierz = [&] {
            pollfd czekaj = {gniazdo, POLLIN, 0};
            if (::poll(&czekaj, 1, 20) <= 0) return true;
            uint8_t bufor[256];
            ssize_t n = ::recv(gniazdo, bufor, sizeof bufor, 0);
            std::lock_guard<std::mutex> b(stan->blokada);
            if (n <= 0) {
                stan->zamkniete = true;
                stan->zmiana.notify_all();
                return false;
            }
            stan->odebrane.insert(stan->odebrane.end(), bufor, bufor + n);
            return true;
        };
        auto poStatusieKlienta = [&] {
            std::lock_guard<std::mutex> b(stan->blokada);
            return IsPacketOfType(stan->odebrane, 2);
        };
        bool otwarte = true;
        size_t wyslane = 0;
        for (size_t i = 0; i < czesci.size() && !stan->koniec && otwarte; ++i) {
            if (i > 0) std::this_thread::sleep_for(przerwa);
            if (wyslane >= poStatusie) {
                while (!stan->koniec && otwarte && !poStatusieKlienta()) otwarte = odbierz();
            }
            ::send(gniazdo, czesci[i].data(), czesci[i].size(), MSG_NOSIGNAL);
            wyslane += czesci[i].size();
        }
        while (!stan->koniec && otwarte) otwarte = odbierz();
        ::close(gniazdo);
    });
}

RawServer::~RawServer() {
    state_->koniec = true;
    if (state_->watek.joinable()) state_->watek.join();
    if (state_->nasluch >= 0) ::close(state_->nasluch);
}

bool RawServer::WaitForClose(int limitMs) {
    std::unique_lock<std::mutex> b(state_->blokada);
    return state_->zmiana.wait_for(b, std::chrono::milliseconds(limitMs), [this] { return state_->zamkniete; });
}

std::vector<uint8_t> RawServer::Received() {
    std::lock_guard<std::mutex> b(state_->blokada);
    return state_->odebrane;
}

}  // namespace support
