// A flood of received messages through the real receive path: the client logged in to the
// project's server on loopback, which sends 10,000 messages from 100 senders as fast as it
// can; each goes through the receive thread, delivery (sound option on), the archive file on
// disk and the sender's page with the envelope. With 10 contacts (90 of the senders are
// new and become contacts) and with 10,000 (every sender listed). Reported:
//  - msgs_per_s: messages delivered per second, from the first send to the last delivery;
//  - archived_in_order: 1 when every message is in its sender's archive file, in order;
//  - ui_stall_max_ms: the longest that a stand-in user-interface thread waited on one round
//    of what it does meanwhile (the contact view's row requests under the list lock, a
//    chat window's page read under the conversation lock), with one round a millisecond.
// And a burst of ten with the default settings (Seria): last_shown_ms, from the send to
// the delivery of the tenth.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "contacts/kontakty.h"
#include "conversations/rozmowy.h"
#include "core/rdzen.h"
#include "core/ustawienia.h"
#include "gg_server.h"
#include "platform/platforma.h"
#include "platform/testing.h"
#include "protocol/protokol.h"
#include "sesja_bench.h"
#include "web_server.h"

namespace {

constexpr int kWiadomosci = 10000;
constexpr int kNadawcy = 100;
constexpr int kWierszeWidoku = 18;

std::atomic<int> Dostarczone{0};

void Licz(PoziomLogu, const char* wiadomosc, const char*, int32_t) {
    if (strcmp(wiadomosc,
               "GGPokazWiadomosc(): Wiadomość wpisana do pamięci kontaktu bo nie jest otwarte okno rozmowy") == 0) {
        Dostarczone.fetch_add(1, std::memory_order_relaxed);
    }
}

// Every sender's archive holds its messages, all of them, in the order they were sent.
bool ArchiwumWPorzadku(const std::string& katalogDanych) {
    int wszystkie = 0;
    for (int s = 1; s <= kNadawcy; ++s) {
        std::string plik;
        ListaZablokuj();
        Kontakt* k = KontaktZnajdzUin(s);
        if (k != nullptr) plik = k->PlikArchiwum;
        ListaOdblokuj();
        std::ifstream in(katalogDanych + "/Archiwum/" + std::to_string(s) + "/" + plik, std::ios::binary);
        std::string linia;
        int nastepny = s - 1;  // message k comes from sender k % 100 + 1
        while (std::getline(in, linia)) {
            if (linia.size() < 8 || linia[5] != '>' || std::atoi(linia.c_str() + 6) != nastepny) return false;
            nastepny += kNadawcy;
            ++wszystkie;
        }
    }
    return wszystkie == kWiadomosci;
}

using bench::Pakiet;
using bench::Sesja;
using bench::Zaloguj;

// A data folder of its own with the contacts 1 to kontakty, the message-sound option, the
// deliveries counted, and the logged-in session; null (the run skipped) when the login failed.
Sesja* Przygotuj(benchmark::State& stan, int32_t kontakty, int32_t dzwiek, std::string* folder) {
    char wzor[] = "/tmp/mobiczat-bench-XXXXXX";
    *folder = mkdtemp(wzor);
    platform::testing::SetAppDataFolder(folder->c_str());
    support::EmptyTheContactList();
    for (int32_t i = 1; i <= kontakty; ++i) ListaDodajKontakt(i, ("kontakt " + std::to_string(i)).c_str(), 0);
    ListaSortuj(&ListaKontaktow);
    ListaZapisz();
    DzwiekWiadomosci = dzwiek;
    ObserwatorLogu = Licz;
    Sesja* sesja = Zaloguj();
    if (sesja == nullptr) stan.SkipWithError("login failed");
    return sesja;
}

void Zalew(benchmark::State& stan) {
    std::string folder;
    Sesja* sesja = Przygotuj(stan, static_cast<int32_t>(stan.range(0)), 1, &folder);
    if (sesja == nullptr) return;
    ggserver::Server& serwer = sesja->serwer;
    const ggserver::ConnectionId polaczenie = *sesja->polaczenie;
    std::vector<std::vector<uint8_t>> pakiety;
    for (int i = 0; i < kWiadomosci; ++i) pakiety.push_back(Pakiet(i % kNadawcy + 1, std::to_string(i) + " wiadomość"));

    double przepustowosc = 0;
    double najdluzszyPostoj = 0;
    for (auto _ : stan) {
        Dostarczone = 0;
        std::atomic<bool> koniec{false};
        std::thread watekOkna([&] {
            while (!koniec.load()) {
                auto t0 = std::chrono::steady_clock::now();
                ListaZablokuj();
                for (int32_t w = 0; w < kWierszeWidoku; ++w) {
                    Kontakt* k = KontaktZnajdzPozycje(w);
                    if (k != nullptr) benchmark::DoNotOptimize(k->Koperta + k->Nazwa[0]);
                }
                ListaOdblokuj();
                RozmowaZablokuj();
                Kontakt* k = KontaktZnajdzUinDoOdczytu(1);
                if (k != nullptr && k->BuforRozmowy[0] != nullptr) benchmark::DoNotOptimize(strlen(k->BuforRozmowy[0]));
                RozmowaOdblokuj();
                double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                if (ms > najdluzszyPostoj) najdluzszyPostoj = ms;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        auto poczatek = std::chrono::steady_clock::now();
        for (const std::vector<uint8_t>& p : pakiety) serwer.sendPacket(polaczenie, 10, p);
        auto limit = poczatek + std::chrono::seconds(120);
        while (Dostarczone.load() < kWiadomosci && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        double sekundy = std::chrono::duration<double>(std::chrono::steady_clock::now() - poczatek).count();
        koniec = true;
        watekOkna.join();
        przepustowosc = Dostarczone.load() / sekundy;
        stan.SetIterationTime(sekundy);
    }
    stan.counters["msgs_per_s"] = przepustowosc;
    stan.counters["delivered"] = Dostarczone.load();
    stan.counters["archived_in_order"] = ArchiwumWPorzadku(folder + "/Mobiczat") ? 1 : 0;
    stan.counters["ui_stall_max_ms"] = najdluzszyPostoj;

    ObserwatorLogu = nullptr;
    std::filesystem::remove_all(folder);
}

// A burst as a person has it with the default settings (message sounds off, so every
// message vibrates): ten messages from one contact, sent at once; the time until the last
// of them is delivered, as the user waits for it on the screen.
void Seria(benchmark::State& stan) {
    constexpr int kSeria = 10;
    std::string folder;
    Sesja* sesja = Przygotuj(stan, 1, 0, &folder);
    if (sesja == nullptr) return;
    double ostatnia = 0;
    for (auto _ : stan) {
        Dostarczone = 0;
        auto poczatek = std::chrono::steady_clock::now();
        for (int i = 0; i < kSeria; ++i)
            sesja->serwer.sendPacket(*sesja->polaczenie, 10, Pakiet(1, "seria " + std::to_string(i)));
        auto limit = poczatek + std::chrono::seconds(60);
        while (Dostarczone.load() < kSeria && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ostatnia = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - poczatek).count();
        stan.SetIterationTime(ostatnia / 1000);
    }
    stan.counters["last_shown_ms"] = ostatnia;
    stan.counters["delivered"] = Dostarczone.load();
    ObserwatorLogu = nullptr;
    DzwiekWiadomosci = 1;
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(Seria)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(Zalew)
    ->ArgName("contacts")
    ->Arg(10)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
