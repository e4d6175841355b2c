// The diagnostic log "log.txt" of the data folder, and the program's common error report.
//
// Every entry opens the log, appends one line and closes it. The line is formatted first
// and appended whole or not at all (DopiszWiersz), under the log's lock, so lines of
// different threads never mix and a full disk never leaves a torn line. Only level-0
// entries reach the file: the switch and the highest level written are fixed. The thread's
// last error is taken before anything else can change it, and is given back when the entry
// is done, so that logging never changes what the caller sees.
//
// The log reports its own failures with a message box, once per spell of failures: after
// the box, entries that cannot be written are dropped quietly until one is written again.
// Two things must not come back into the log from there: the reports of the log's own file
// access (the data folder functions report their failures through the log), and the
// entries logged while the box's modal loop runs.
#include <mutex>

#include "core/rdzen.h"

const int32_t LogWlaczony = 1;
const int32_t NajwyzszyPoziomLogu = 0;
void (*ObserwatorLogu)(PoziomLogu poziom, const char* wiadomosc, const char* szczegol, int32_t liczba) = nullptr;

namespace {

#define ROZMIAR_WPISU 1024  // a longer entry is cut; its line still ends with CR LF

thread_local bool OtwieranieLogu = false;  // this thread is opening the log for an entry
std::mutex BlokadaLogu;                    // one append at a time: a failed one is cut back
std::atomic<bool> LogZawodzi = false;      // the last entry could not be written (reported)

// The entry's line without its line end; its length (cut to the buffer).
size_t FormatujWpis(char* bufor, PoziomLogu poziom, const char* wiadomosc, const char* szczegol, int32_t liczba,
                    DWORD blad) {
    SYSTEMTIME czas;
    GetLocalTime(&czas);
    int takty = static_cast<int>(GetTickCount());
    const char* tekst = wiadomosc ? wiadomosc : "";
    int wynik;
    if (szczegol) {
        wynik = snprintf(bufor, ROZMIAR_WPISU, "%d,%d-%d-%d %d:%d:%d:%d: %s ( %s %d ) :%d", poziom, czas.wYear,
                         czas.wMonth, czas.wDay, czas.wHour, czas.wMinute, czas.wSecond, takty, tekst, szczegol, liczba,
                         static_cast<int>(blad));
    } else {
        wynik =
            snprintf(bufor, ROZMIAR_WPISU, "%d,%d-%d-%d %d:%d:%d:%d: %s ( %d ) :%d", poziom, czas.wYear, czas.wMonth,
                     czas.wDay, czas.wHour, czas.wMinute, czas.wSecond, takty, tekst, liczba, static_cast<int>(blad));
    }
    if (wynik < 0) return 0;
    return static_cast<size_t>(wynik) < ROZMIAR_WPISU ? static_cast<size_t>(wynik) : ROZMIAR_WPISU - 1;
}

void Wpisz(PoziomLogu poziom, const char* wiadomosc, const char* szczegol, int32_t liczba) {
    DWORD blad = GetLastError();
    if (ObserwatorLogu != nullptr) {
        ObserwatorLogu(poziom, wiadomosc, szczegol, liczba);
    }
    if (poziom != PoziomBlad) {
        if (LogWlaczony == 0) return;
        if (static_cast<uint32_t>(poziom) > static_cast<uint32_t>(NajwyzszyPoziomLogu)) return;
    }
    if (OtwieranieLogu) return;

    OtwieranieLogu = true;
    FILE* plik = OtworzPlik("log.txt", "a+");
    OtwieranieLogu = false;

    bool zapisano = false;
    if (plik) {
        char wiersz[ROZMIAR_WPISU];
        size_t dlugosc = FormatujWpis(wiersz, poziom, wiadomosc, szczegol, liczba, blad);
        {
            std::lock_guard<std::mutex> blokada(BlokadaLogu);
            zapisano = DopiszWiersz(plik, wiersz, dlugosc);
        }
        if (fclose(plik) != 0) zapisano = false;
    }
    if (zapisano) {
        LogZawodzi = false;
    } else if (!LogZawodzi.exchange(true)) {
        // The first failure of a spell; the box's own loop may log, and those entries fail quietly.
        PokazBlad(u"ZapiszLog(): Błąd zapisu logu do pliku");
    }
    SetLastError(blad);
}

}  // namespace

void ZapiszLog(PoziomLogu poziom, const char* wiadomosc, int32_t liczba) {
    Wpisz(poziom, wiadomosc, nullptr, liczba);
}

void ZapiszLog(PoziomLogu poziom, const char* wiadomosc, const char* szczegol, int32_t liczba) {
    Wpisz(poziom, wiadomosc, szczegol ? szczegol : "", liczba);
}

void ZglosBlad(const char* log, const WCHAR* komunikat, int32_t liczba) {
    ZapiszLog(PoziomBlad, log, liczba);
    PokazBlad(komunikat);
}

void OpisBleduSystemu(DWORD blad, char* cel, size_t rozmiar) {
    if (rozmiar == 0) return;
    cel[0] = '\0';
    WCHAR opis[256];
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, blad, 0, opis,
                       sizeof opis / sizeof opis[0], nullptr) == 0) {
        snprintf(cel, rozmiar, "błąd %u", static_cast<unsigned>(blad));
        return;
    }
    char* tekst = ZamienNaANSI(opis);
    if (tekst != nullptr) KopiujTekst(cel, rozmiar, tekst);
    LocalFree(tekst);
}

void PowiedzNaTerminalu(const char* tekst) {
    WCHAR* szeroki = ZamienZANSI(tekst != nullptr ? tekst : "");
    if (szeroki != nullptr) ReportOnStandardError(szeroki);
    LocalFree(szeroki);
}

void ZglosNiezapisanyPlik(const char* log, const char* tekst, const char* nazwa, DWORD blad) {
    char* katalog = ZnajdzKatalogGlowny();
    char sciezka[ROZMIAR_SCIEZKI];
    snprintf(sciezka, sizeof sciezka, "%s/%s", katalog != nullptr ? katalog : "", nazwa);
    LocalFree(katalog);
    char powod[256];
    OpisBleduSystemu(blad, powod, sizeof powod);
    ZapiszLog(PoziomBlad, log, sciezka, static_cast<int32_t>(blad));
    char linia[ROZMIAR_SCIEZKI + 512];
    snprintf(linia, sizeof linia, "Mobiczat: %s %s: %s.", tekst, sciezka, powod);
    PowiedzNaTerminalu(linia);
}
