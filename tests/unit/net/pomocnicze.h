// What the network tests share: a temporary data folder with its log, the program run
// through the headless driver with a scenario of the test's, and a raw web peer on
// loopback that records each request and answers as it is told (or does not answer), for
// the cases where the exact bytes on the wire matter.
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
        Odpowiedz,  // sends the answer and closes
        Zamknij,    // closes without a byte
        Milcz,      // keeps the connection open and silent until the peer stops
        Kapie,      // sends the answer a byte at a time, 50 ms apart, and closes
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

// Starts the program with the headless front end, its thread running the scenario (after
// what WinMain sets up first) and ending with the scenario's result as its exit code, so
// that a test sees the caller go on. The data folder is the test's.
bool UruchomScenariusz(std::function<int()> scenariusz, const FolderDanych& folder);

// A message box as a person sees it.
struct Komunikat {
    std::u16string tytul;
    std::u16string tekst;
    unsigned ikona;
};
// Waits for the message box on top, checks what it says, and presses its "OK".
void OdpowiedzNaKomunikat(const Komunikat& oczekiwany);

// A browser for the tests: $BROWSER points at a script that appends every address it gets
// to a record in the test's folder.
class PrzegladarkaTestowa {
public:
    explicit PrzegladarkaTestowa(const FolderDanych& folder);
    // Waits (up to 10 s) until the record holds n addresses; returns the record, one a line.
    std::string CzekajNaZapis(size_t n) const;

private:
    std::string zapis_;
};

// A port on 127.0.0.1 where nothing listens (a connection there is refused).
uint16_t WolnyPort();
// How many file descriptors the process holds: a fetch must not leave its socket open.
int OtwarteDeskryptory();

}  // namespace testy
