// What the network tests share: a temporary data folder with its log, and a raw web peer
// on loopback that records each request and answers as it is told (or does not answer),
// for the cases where the exact bytes on the wire matter.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testy {

// A fresh application-data folder for the test; removed with everything in it at the end.
class FolderDanych {
public:
    FolderDanych();
    ~FolderDanych();
    const std::string& Sciezka() const { return sciezka_; }
    // The program's own data folder inside it, as the program names it.
    std::string KatalogProgramu() const;
    // The log's content as it stands (empty when there is none).
    std::string Log() const;
    // The content of a file of the program's data folder; nothing when it does not exist.
    bool CzytajPlik(const std::string& nazwa, std::string* tresc) const;

private:
    std::string sciezka_;
};

// A web peer on 127.0.0.1 and an ephemeral port. Every accepted connection has its request
// read (up to the empty line that ends it, or a time limit) and recorded; then the peer
// does what the mode says.
class PeerWWW {
public:
    enum class Tryb {
        Odpowiedz,     // sends the answer and closes
        Zamknij,       // closes without a byte
        Milcz,         // keeps the connection open and silent until the peer stops
    };
    explicit PeerWWW(Tryb tryb, std::string odpowiedz = {});
    ~PeerWWW();
    uint16_t Port() const { return port_; }
    // Requests seen so far, in order.
    std::vector<std::string> Zapytania() const;
    int Polaczenia() const { return polaczenia_; }
    // Waits until n connections were accepted.
    bool CzekajNaPolaczenia(int n, std::chrono::milliseconds limit);

private:
    void Obsluz(int gniazdo);
    Tryb tryb_;
    std::string odpowiedz_;
    int nasluch_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> koniec_{false};
    std::atomic<int> polaczenia_{0};
    mutable std::mutex blokada_;
    std::condition_variable zmiana_;
    std::vector<std::string> zapytania_;
    std::vector<int> otwarte_;
    std::thread watek_;
};

// A port on 127.0.0.1 where nothing listens (a connection there is refused).
uint16_t WolnyPort();
// How many file descriptors the process holds: a fetch must not leave its socket open.
int OtwarteDeskryptory();
// Waits until the condition holds, polling, for at most the limit; true when it held.
bool CzekajAz(const std::function<bool()>& warunek, std::chrono::milliseconds limit);

}  // namespace testy
