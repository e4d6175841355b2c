// The diagnostic log "log.txt" of the data folder, and the program's common error report.
//
// Every entry opens the log, appends one line with one formatted write and closes it, so
// lines of different threads never mix. Only level-0 entries reach the file: the switch
// and the highest level written are fixed. The thread's last error is taken before anything
// else can change it, and is given back when the entry is done, so that logging never
// changes what the caller sees.
//
// The log reports its own failures with a message box. Two things must not come back into
// the log from there: the reports of the log's own file access (the data folder functions
// report their failures through the log), and the entries logged while the box's modal loop
// runs, which must not open a second box when the log still cannot be written.
#include "core/rdzen.h"

const int32_t LogWlaczony = 1;
const int32_t NajwyzszyPoziomLogu = 0;
void (*ObserwatorLogu)(PoziomLogu poziom, const char* wiadomosc, const char* szczegol, int32_t liczba) = nullptr;

namespace {

thread_local bool OtwieranieLogu = false;  // this thread is opening the log for an entry
thread_local bool OknoBleduLogu = false;   // this thread shows the log's failure box

void ZapiszWpis(PoziomLogu poziom, const char* wiadomosc, const char* szczegol, int32_t liczba) {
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

    SYSTEMTIME czas;
    GetLocalTime(&czas);
    int takty = static_cast<int>(GetTickCount());
    bool zapisano = false;
    if (plik) {
        const char* tekst = wiadomosc ? wiadomosc : "";
        int wynik;
        if (szczegol) {
            wynik = fprintf(plik, "%d,%d-%d-%d %d:%d:%d:%d: %s ( %s %d ) :%d\r\n", poziom, czas.wYear, czas.wMonth,
                            czas.wDay, czas.wHour, czas.wMinute, czas.wSecond, takty, tekst, szczegol, liczba,
                            static_cast<int>(blad));
        } else {
            wynik =
                fprintf(plik, "%d,%d-%d-%d %d:%d:%d:%d: %s ( %d ) :%d\r\n", poziom, czas.wYear, czas.wMonth, czas.wDay,
                        czas.wHour, czas.wMinute, czas.wSecond, takty, tekst, liczba, static_cast<int>(blad));
        }
        zapisano = wynik >= 0 && fflush(plik) == 0;
        if (fclose(plik) != 0) zapisano = false;
    }
    if (!zapisano && !OknoBleduLogu) {
        OknoBleduLogu = true;
        MessageBoxW(nullptr, u"ZapiszLog(): Błąd zapisu logu do pliku", u"Błąd", MB_ICONERROR);
        OknoBleduLogu = false;
    }
    SetLastError(blad);
}

}  // namespace

void ZapiszLog(PoziomLogu poziom, const char* wiadomosc, int32_t liczba) {
    ZapiszWpis(poziom, wiadomosc, nullptr, liczba);
}

void ZapiszLog(PoziomLogu poziom, const char* wiadomosc, const char* szczegol, int32_t liczba) {
    ZapiszWpis(poziom, wiadomosc, szczegol ? szczegol : "", liczba);
}

void ZglosBlad(const char* log, const WCHAR* komunikat, int32_t liczba) {
    ZapiszLog(PoziomBlad, log, liczba);
    MessageBoxW(nullptr, komunikat, u"Błąd", MB_ICONERROR);
}
