// The display order under the load it meets: a sort after every status notice from the
// server. For 1,000, 5,000, 7,000 and 10,000 contacts:
//  - JednaZmiana: one ListaSortuj after one status change;
//  - Logowanie: a whole login burst: every contact set to not available, then one notice
//    per contact (the record found by its number, as the notice handler finds it, its
//    status written) each followed by ListaSortuj; and the same burst with the record found
//    by position, which leaves the sort's own share;
// and beside them, at 1,000 contacts, the rule's own method ("wzorzec"): rebuild the list
// by insertion, comparing names through two lower-case copies each time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "platform/platforma.h"
#include "platform/testing.h"
#include "protocol/protokol.h"
#include "tests/support/empty_list.h"

namespace {

// ---- The rule's own method, as the reference ----

// Names compared through two lower-case copies made for every comparison.
int PorownajKopiami(const char* a, const char* b) {
    size_t la = strlen(a), lb = strlen(b);
    char* x = (char*)LocalAlloc(LMEM_FIXED, la + 1);
    char* y = (char*)LocalAlloc(LMEM_FIXED, lb + 1);
    for (size_t i = 0; i <= la; ++i) x[i] = (char)ZnakMaly((unsigned char)a[i]);
    for (size_t i = 0; i <= lb; ++i) y[i] = (char)ZnakMaly((unsigned char)b[i]);
    int wynik = strcmp(x, y);
    LocalFree(x);
    LocalFree(y);
    return wynik;
}

void WstawWzorcowo(ListaNaglowek* lista, Kontakt* rekord) {
    Kontakt* r = lista->Pierwszy;
    for (; KontaktJestRekordem(r); r = r->Nastepny) {
        if (CzyDostepny(rekord->Status) && CzyNiedostepny(r->Status)) break;
        if (CzyDostepny(rekord->Status) && CzyDostepny(r->Status) && PorownajKopiami(rekord->Nazwa, r->Nazwa) < 0)
            break;
        if (CzyNiedostepny(rekord->Status) && CzyNiedostepny(r->Status) && PorownajKopiami(rekord->Nazwa, r->Nazwa) < 0)
            break;
    }
    if (KontaktJestRekordem(r))
        ListaWstawPrzed(rekord, r);
    else
        ListaDodajNaKoniec(lista, rekord);
}

void SortujWzorcowo(ListaNaglowek* lista) {
    ListaNaglowek tymczasowa;
    ListaNowa(&tymczasowa);
    while (Kontakt* k = ListaWyjmijPierwszy(lista)) ListaDodajNaKoniec(&tymczasowa, k);
    while (Kontakt* k = ListaWyjmijPierwszy(&tymczasowa)) WstawWzorcowo(lista, k);
}

// ---- The list of the benchmarks ----

const uint8_t StatusyZgloszen[] = {2, 2, 2, 4, 4, 3, 5, 1, 1, 21};  // what the notices of a login bring

std::mt19937 Los(20060501);

std::string LosowaNazwa() {
    static const char* const Litery[] = {"a", "b", "c", "d", "e", "k", "l", "m", "n", "o", "r", "s", "t",
                                         "w", "z", "A", "B", "K", "M", "T", "Z", "ł", "ó", "ż", "Ł", "Ś"};
    std::string nazwa;
    for (size_t i = 3 + Los() % 10; i > 0; --i) nazwa += Litery[Los() % std::size(Litery)];
    return nazwa;
}

// n contacts as after a login: all not available, in display order.
void PrzygotujListe(int32_t n) {
    support::EmptyTheContactList();
    for (int32_t i = 1; i <= n; ++i) KontaktDodaj(&ListaKontaktow, LosowaNazwa().c_str(), 100000 + i);
    ListaUstawNiedostepni();
    ListaSortuj(&ListaKontaktow);
}

std::vector<int32_t> LosowaKolejnosc(int32_t n) {
    std::vector<int32_t> kolejnosc(n);
    for (int32_t i = 0; i < n; ++i) kolejnosc[i] = i;
    std::shuffle(kolejnosc.begin(), kolejnosc.end(), Los);
    return kolejnosc;
}

// ---- Benchmarks ----

typedef void (*Sortowanie)(ListaNaglowek* lista);

// One contact's status flips between the two classes, then one sort.
void JednaZmiana(benchmark::State& stan, Sortowanie sortuj) {
    int32_t n = (int32_t)stan.range(0);
    PrzygotujListe(n);
    for (auto _ : stan) {
        Kontakt* k = KontaktZnajdzPozycje((int32_t)(Los() % n));
        k->Status = CzyDostepny(k->Status) ? GGStatusNiedostepny : GGStatusDostepny;
        sortuj(&ListaKontaktow);
    }
}

// A login: every contact not available, then one notice per contact in random order, the
// record found by its number (as the notice handler finds it) or by position.
void Logowanie(benchmark::State& stan, Sortowanie sortuj, bool poNumerze) {
    int32_t n = (int32_t)stan.range(0);
    PrzygotujListe(n);
    std::vector<int32_t> kolejnosc = LosowaKolejnosc(n);
    for (auto _ : stan) {
        ListaUstawNiedostepni();
        for (int32_t i = 0; i < n; ++i) {
            Kontakt* k = poNumerze ? KontaktZnajdzUin(100000 + 1 + kolejnosc[i]) : KontaktZnajdzPozycje(kolejnosc[i]);
            k->Status = StatusyZgloszen[i % std::size(StatusyZgloszen)];
            sortuj(&ListaKontaktow);
        }
    }
    stan.counters["notices"] = n;
}

}  // namespace

BENCHMARK_CAPTURE(JednaZmiana, ListaSortuj, ListaSortuj)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(7000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Logowanie, ListaSortuj_po_numerze, ListaSortuj, true)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(7000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Logowanie, ListaSortuj_po_pozycji, ListaSortuj, false)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(7000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(JednaZmiana, wzorzec, SortujWzorcowo)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Logowanie, wzorzec_po_numerze, SortujWzorcowo, true)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int EndToEndScenario(const std::string& scenario, int argument);  // end_to_end_bench.cpp

int main(int argc, char** argv) {
    // A run of an end-to-end benchmark, in a process of its own.
    if (argc == 4 && std::string(argv[1]) == "--end-to-end") return EndToEndScenario(argv[2], std::atoi(argv[3]));
    // The log and the files go to a folder of the benchmark's own.
    std::string katalog = (std::filesystem::temp_directory_path() / "mobiczat-bench-XXXXXX").string();
    if (!mkdtemp(katalog.data())) return 1;
    platform::testing::SetAppDataFolder(katalog.c_str());
    KontaktInicjacjaListy();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    support::EmptyTheContactList();
    std::error_code pomin;
    std::filesystem::remove_all(katalog, pomin);
    return 0;
}
