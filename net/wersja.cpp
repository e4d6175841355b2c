// The version check that runs before every login: one request to the version-check web
// service with the user's number, the program's version and the screen height, and a
// short reply code after the first "*" of the answer. The user hears of a newer version;
// the advertisement codes also bring the advertisement window. Whatever the check finds,
// the login goes on afterwards.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/ustawienia.h"
#include "net/siec.h"

#define ROZMIAR_ADRESU_WERSJI 255
#define ROZMIAR_POWIADOMIENIA 256

// What each reply code brings: its log line, the update notice, the advertisement.
struct ReakcjaNaKod {
    KodWersji Kod;
    PoziomLogu Poziom;
    const char* Log;
    bool Powiadom;
    bool Reklama;
};
static const char LogNajnowsza[] = "SprawdzWersje(): Zainstalowana jest najnowsza wersja";
static const char LogNowsza[] = "SprawdzWersje(): Na stronie jest nowsza wersja";
static const ReakcjaNaKod ReakcjeNaKody[] = {
    {KodWersjiBrak, PoziomBlad, "SprawdzWersje(): Błąd formatu danych z serwera", false, false},
    {KodWersjiOKADV, PoziomInformacja, LogNajnowsza, false, true},
    {KodWersjiOLDADV, PoziomInformacja, LogNowsza, true, true},
    {KodWersjiOK, PoziomInformacja, LogNajnowsza, false, false},
    {KodWersjiOLD, PoziomInformacja, LogNowsza, true, false},
    {KodWersjiERR, PoziomBlad, "SprawdzWersje(): Błąd po stronie serwera", false, false},
    {KodWersjiNieznany, PoziomBlad, "SprawdzWersje(): Błąd nieobsługiwanego komunikatu od serwera", false, false},
};

// Tells the user that the product's web site has a newer version.
static void PowiadomONowszejWersji() {
    char tekst[ROZMIAR_POWIADOMIENIA];
    snprintf(tekst, sizeof tekst,
             "Masz starą wersję Mobiczat.\nZe strony %s można już pobrać najnowszą wersję Mobiczat",
             UstawieniaStronaWWW);
    WCHAR* szeroki = ZamienZANSI(tekst);
    if (szeroki != nullptr) {
        MessageBoxW(nullptr, szeroki, u"Nowsza wersja", MB_ICONINFORMATION);
        LocalFree(szeroki);
    }
}

// A failure of the check: logged, and shown too when someone waits at the screen.
static void BladSprawdzania(bool pokazBledy, const char* log, const WCHAR* komunikat, int32_t liczba) {
    if (pokazBledy) {
        ZglosBlad(log, komunikat, liczba);
    } else {
        ZapiszLog(PoziomBlad, log, liczba);
    }
}

// Fetches and shows the advertisement of the description.
static void PokazReklame(char* opis, bool pokazBledy) {
    if (WczytajReklame(opis)) {
        OknoReklamy();
    } else {
        BladSprawdzania(pokazBledy, "SprawdzWersje(): Błąd zapisu do pliku", u"Błąd zapisu do pliku", -1);
    }
}

// One check at a time. Two logins may overlap (the menu's during a reconnection's tries), and
// every check shares the advertisement with any other: `AdresReklamy`, `ObrazReklamy` and the
// window that shows them. A check that finds another under way leaves the telling to that one
// and returns at once, without waiting: the other may be waiting for a person at its box or
// its window. The flag's exchange also orders one check's writes before the next one's.
static std::atomic<bool> SprawdzanieTrwa{false};

static void SprawdzWersjeTeraz(bool pokazBledy) {
    char* adres = static_cast<char*>(LocalAlloc(LPTR, ROZMIAR_ADRESU_WERSJI));
    if (adres == nullptr) {
        BladSprawdzania(pokazBledy, "SprawdzWersje(): Błąd alokacji pamięci", u"Błąd alokacji pamięci", 0);
        return;
    }
    snprintf(adres, ROZMIAR_ADRESU_WERSJI, "http://%s:%d/mobiczat.php?uin=%u&ver=%s&screen=%d", UstawieniaSerwerWersji,
             UstawieniaPortWersji, static_cast<unsigned>(MojUin), Wersja, GetSystemMetrics(SM_CYSCREEN));
    char* odpowiedz = OtworzURL(adres);
    LocalFree(adres);
    if (odpowiedz == nullptr) {
        BladSprawdzania(pokazBledy, "SprawdzWersje(): Błąd połączenia z serwerem", u"Błąd połączenia z serwerem",
                        static_cast<int32_t>(GetLastError()));
        return;
    }
    // The answer is ours: the advertisement's description is changed in place while it is read.
    size_t opis = 0;
    KodWersji kod = KodWersjiRozpoznaj(odpowiedz, &opis);
    for (const ReakcjaNaKod& reakcja : ReakcjeNaKody) {
        if (reakcja.Kod != kod) {
            continue;
        }
        ZapiszLog(reakcja.Poziom, reakcja.Log, 0);
        if (reakcja.Powiadom) {
            PowiadomONowszejWersji();
        }
        if (reakcja.Reklama) {
            PokazReklame(odpowiedz + opis, pokazBledy);
        }
    }
    LocalFree(odpowiedz);
}

void SprawdzWersje(bool pokazBledy) {
    if (SprawdzanieTrwa.exchange(true)) {
        ZapiszLog(PoziomInformacja, "SprawdzWersje(): Sprawdzanie wersji już trwa", 0);
        return;
    }
    SprawdzWersjeTeraz(pokazBledy);
    SprawdzanieTrwa = false;
}
