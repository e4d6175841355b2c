// A flood of messages from strangers through the real receive path: the client logged in to
// the project's server on loopback, which sends one message from each of N numbers that are
// not on the list, as fast as it can. Each becomes a contact (the server is told, the list is
// sorted and the contacts file saved, batched to about once a second), gets its archive
// folder and file, and its page. With 1,000 and 10,000 strangers, so that the growth shows.
// Reported:
//  - seconds: from the first send to the last delivery (what the user waits for);
//  - strangers_per_s: deliveries per second over that time;
//  - on_file_at_end: how many of the strangers the contacts file holds the moment the last
//    delivery is done (each new contact's line is appended at once; the rewrites are batched);
//  - saves: how many times the contacts file was rewritten meanwhile and after (the last one
//    a second after the flood, with every new contact);
//  - saved_all: 1 when the file finally holds every contact (the strangers and the one friend).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "core/ustawienia.h"
#include "gg_server.h"
#include "platform/platforma.h"
#include "platform/testing.h"
#include "protocol/protokol.h"
#include "sesja_bench.h"
#include "web_server.h"

namespace {


std::atomic<int> Dostarczone{0};
std::atomic<int> Zapisy{0};

void Licz(PoziomLogu, const char* wiadomosc, const char*, int32_t) {
    if (strcmp(wiadomosc,
               "GGPokazWiadomosc(): Wiadomość wpisana do pamięci kontaktu bo nie jest otwarte okno rozmowy") == 0) {
        Dostarczone.fetch_add(1, std::memory_order_relaxed);
    } else if (strcmp(wiadomosc, "ListaZapisz(): Zapisano plik kontaktów") == 0) {
        Zapisy.fetch_add(1, std::memory_order_relaxed);
    }
}

size_t LinieWPliku(const std::string& sciezka) {
    std::ifstream in(sciezka, std::ios::binary);
    return static_cast<size_t>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

using bench::Pakiet;
using bench::Sesja;
using bench::Zaloguj;

void Nieznajomi(benchmark::State& stan) {
    const int ilosc = static_cast<int>(stan.range(0));
    char wzor[] = "/tmp/mobiczat-bench-XXXXXX";
    std::string folder = mkdtemp(wzor);
    platform::testing::SetAppDataFolder(folder.c_str());
    support::EmptyTheContactList();
    ListaDodajKontakt(1, "znajomy", 0);  // an empty list would ask about an import at login
    ListaZapisz();
    DzwiekWiadomosci = 1;
    ObserwatorLogu = Licz;

    Sesja* sesja = Zaloguj();
    if (sesja == nullptr) {
        stan.SkipWithError("login failed");
        ObserwatorLogu = nullptr;
        return;
    }
    ggserver::Server& serwer = sesja->serwer;
    const ggserver::ConnectionId polaczenie = *sesja->polaczenie;
    std::vector<std::vector<uint8_t>> pakiety;
    const uint32_t pierwszy = 100000 + static_cast<uint32_t>(ilosc) * 10;  // numbers no earlier run used
    for (int i = 0; i < ilosc; ++i) pakiety.push_back(Pakiet(pierwszy + static_cast<uint32_t>(i), "dzień dobry"));

    double sekundy = 0;
    const std::string plik = folder + "/Mobiczat/kontakty.txt";
    size_t naKoniec = 0;
    for (auto _ : stan) {
        Dostarczone = 0;
        Zapisy = 0;
        auto poczatek = std::chrono::steady_clock::now();
        for (const std::vector<uint8_t>& p : pakiety) serwer.sendPacket(polaczenie, 10, p);
        auto limit = poczatek + std::chrono::seconds(120);
        while (Dostarczone.load() < ilosc && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        sekundy = std::chrono::duration<double>(std::chrono::steady_clock::now() - poczatek).count();
        stan.SetIterationTime(sekundy);
        size_t linie = LinieWPliku(plik);
        naKoniec = linie > 0 ? linie - 1 : 0;  // the friend's line aside
    }
    // The batched save rewrites the file with the last contacts a second after the save before it.
    const int zapisyPrzedTym = Zapisy.load();
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((Zapisy.load() == zapisyPrzedTym || LinieWPliku(plik) < static_cast<size_t>(ilosc) + 1) &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stan.counters["seconds"] = sekundy;
    stan.counters["on_file_at_end"] = static_cast<double>(naKoniec);
    stan.counters["strangers_per_s"] = Dostarczone.load() / sekundy;
    stan.counters["delivered"] = Dostarczone.load();
    stan.counters["saves"] = Zapisy.load();
    stan.counters["saved_all"] = LinieWPliku(plik) == static_cast<size_t>(ilosc) + 1 ? 1 : 0;

    ObserwatorLogu = nullptr;
    support::EmptyTheContactList();
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(Nieznajomi)
    ->ArgName("strangers")
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
