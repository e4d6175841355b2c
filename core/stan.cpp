// The application-wide state (its owners are in core/rdzen.h). Every variable lives for the
// whole run and is reached by name from any thread; the four text buffers exist before the
// entry point runs and are never freed or reallocated.
#include <mutex>

#include "core/rdzen.h"
#include "core/ustawienia.h"

static char BuforHasla[ROZMIAR_HASLA];
static char BuforOpisu[ROZMIAR_OPISU];
static char BuforAdresuReklamy[ROZMIAR_ADRESU_REKLAMY];
static char BuforTytuluKontaktu[ROZMIAR_TYTULU_KONTAKTU];

HINSTANCE Instancja = nullptr;
const char* const Wersja = MOBICZAT_WERSJA;  // the build's version (CMakeLists.txt), "2.0"
int32_t WersjaSystemu = 0;
HWND OknoGlowne = nullptr;
HWND OknoListy = nullptr;
HWND MenuGlowne = nullptr;
std::atomic<HWND> OknoDialogu = nullptr;
std::atomic<int64_t> OtwarteOkno = 0;
std::atomic<uint32_t> WybranyKontakt = 0;
char* const TytulKontaktu = BuforTytuluKontaktu;
uint8_t TrybDodawania = 0;
std::atomic<uint32_t> MojUin = 0;
char* const Haslo = BuforHasla;
char* const Opis = BuforOpisu;
std::atomic<int32_t> Flagi = 0;
std::atomic<int32_t> DzwiekDostepnosci = 0;
std::atomic<int32_t> DzwiekWiadomosci = 0;
std::atomic<int32_t> Autopolaczenie = 0;
std::atomic<int32_t> OpisyObokNazw = 0;
std::atomic<int32_t> Niewidoczny = 0;
std::atomic<uint8_t> Polaczony = 0;
std::atomic<uint8_t> OdtwarzajPolaczenie = 0;
std::atomic<uint8_t> OdbieranieWiadomosci = 0;
std::atomic<uint32_t> CzasOstatniegoPakietu = 0;
std::atomic<int32_t> PakietyOdebrane = 0;
std::atomic<int32_t> PakietyWyslane = 0;
std::atomic<int32_t> BajtyWyslane = 0;
std::atomic<int32_t> BajtyOdebrane = 0;
char* const AdresReklamy = BuforAdresuReklamy;
int32_t WybranyPlik = 0;

namespace {
std::mutex BlokadaKonta;  // Haslo and Opis
}  // namespace

void KontoZablokuj() {
    BlokadaKonta.lock();
}

void KontoOdblokuj() {
    BlokadaKonta.unlock();
}

char UstawieniaSerwerGG[64] = MOBICZAT_SERWER_GG;
int UstawieniaPortGG = MOBICZAT_PORT_GG;
char UstawieniaSerwerWersji[64] = MOBICZAT_SERWER_WERSJI;
int UstawieniaPortWersji = MOBICZAT_PORT_WERSJI;
char UstawieniaStronaWWW[128] = MOBICZAT_STRONA_WWW;
