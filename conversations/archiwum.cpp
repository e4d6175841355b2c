// The archive writer: every conversation line, received or sent, is appended to the
// contact's file of this run, "Archiwum/<number>/<date time>" in the data folder.
//
// A file is named at the contact's first archived line of the run and keeps that name
// (`PlikArchiwum`) until the program ends or the contact is removed. Each line is appended
// with its own open, write and close, so a line is on disk (in the system's hands, not in a
// buffer of ours) when the call returns, and whole: a line the disk has no room for is cut
// back off (DopiszWiersz), so a full disk never leaves a torn line for the next to glue to. The conversation lock makes two threads' appends
// one after the other. Only the contact's number and the clock name the folder and the
// file; the line's bytes are written as data.
#include <cstdio>
#include <cstring>

#include "conversations/rozmowy.h"
#include "core/rdzen.h"

namespace {

// A line could not be written: the failure was logged, and the lines that fail after it are
// not, whichever file they were meant for, until a line is written again (a full disk fails
// every file). Under the lock.
bool ZapisZawodzi = false;

// An 8-bit path into a UTF-16 buffer of ROZMIAR_SCIEZKI characters; false when it does not
// convert.
bool SciezkaSzeroka(const char* sciezka, WCHAR* cel) {
    return MultiByteToWideChar(CP_ACP, 0, sciezka, -1, cel, ROZMIAR_SCIEZKI) > 0;
}

void UtworzKatalog(const char* sciezka) {
    WCHAR szeroka[ROZMIAR_SCIEZKI];
    if (SciezkaSzeroka(sciezka, szeroka)) CreateDirectoryW(szeroka, nullptr);  // there already is fine
}

void ZglosBladZapisu(const char* sciezka, uint32_t uin) {
    if (ZapisZawodzi) return;
    ZapisZawodzi = true;
    ZapiszLog(PoziomBlad, "ZapiszArchiwum(): Błąd zapisu do archiwum", sciezka, uin);
}

// Appends the line and CR LF to the file: NIE_OTWARTO when the file cannot be opened (then
// nothing was written), NIE_ZAPISANO when it opened but did not take the whole line (then the
// file is cut back to what it was), ZAPISANO.
enum WynikDopisania { NIE_OTWARTO, NIE_ZAPISANO, ZAPISANO };

WynikDopisania DopiszLinie(const char* sciezka, const char* linia) {
    WCHAR szeroka[ROZMIAR_SCIEZKI];
    if (!SciezkaSzeroka(sciezka, szeroka)) return NIE_OTWARTO;
    FILE* plik = _wfopen(szeroka, u"a+");
    if (plik == nullptr) return NIE_OTWARTO;
    bool zapisano = DopiszWiersz(plik, linia, strlen(linia));
    if (fclose(plik) != 0) zapisano = false;
    return zapisano ? ZAPISANO : NIE_ZAPISANO;
}

}  // namespace

bool UtworzNazwePlikuArchiwum(char* cel, size_t rozmiar, const SYSTEMTIME& czas) {
    int dlugosc =
        snprintf(cel, rozmiar, "%d-%02d-%02d %d.%02d", czas.wYear, czas.wMonth, czas.wDay, czas.wHour, czas.wMinute);
    return dlugosc > 0 && static_cast<size_t>(dlugosc) < rozmiar;
}

void ZapiszArchiwum(uint32_t uin, const char* linia) {
    if (linia == nullptr) linia = "";
    // Found before the lock: its failures are reported with a message box.
    char* katalog = ZnajdzKatalogGlowny();
    if (katalog == nullptr) {
        ZapiszLog(PoziomBlad, "ZapiszArchiwum(): Brak katalogu danych, linia nie zapisana", uin);
        return;
    }

    RozmowaZablokuj();
    char plik[ROZMIAR_PLIKU_ARCHIWUM];
    ListaZablokuj();
    Kontakt* kontakt = KontaktZnajdzUinDoOdczytu(uin);
    if (kontakt != nullptr) {
        if (kontakt->PlikArchiwum[0] == '\0') {
            SYSTEMTIME czas;
            GetLocalTime(&czas);
            UtworzNazwePlikuArchiwum(kontakt->PlikArchiwum, sizeof kontakt->PlikArchiwum, czas);
        }
        KopiujTekst(plik, sizeof plik, kontakt->PlikArchiwum);
    }
    ListaOdblokuj();
    if (kontakt == nullptr) {
        RozmowaOdblokuj();
        LocalFree(katalog);
        ZapiszLog(PoziomBlad, "ZapiszArchiwum(): Kontaktu nie ma na liście, linia nie zapisana", uin);
        return;
    }

    char sciezka[ROZMIAR_SCIEZKI];
    int dlugosc = snprintf(sciezka, sizeof sciezka, "%s/Archiwum/%u/%s", katalog, static_cast<unsigned>(uin), plik);
    bool sciezkaCala = dlugosc > 0 && dlugosc < ROZMIAR_SCIEZKI;
    WynikDopisania wynik = sciezkaCala ? DopiszLinie(sciezka, linia) : NIE_OTWARTO;
    if (wynik == NIE_OTWARTO && sciezkaCala) {
        // The folders are made when the file cannot be opened without them (the first line
        // of a contact, or a folder removed meanwhile, the data folder itself included); then
        // the line is tried once more.
        UtworzKatalog(katalog);
        char folder[ROZMIAR_SCIEZKI];
        snprintf(folder, sizeof folder, "%s/Archiwum", katalog);
        UtworzKatalog(folder);
        snprintf(folder, sizeof folder, "%s/Archiwum/%u", katalog, static_cast<unsigned>(uin));
        UtworzKatalog(folder);
        wynik = DopiszLinie(sciezka, linia);
    }
    bool zapisano = wynik == ZAPISANO;
    LocalFree(katalog);

    if (!zapisano) {
        ZglosBladZapisu(sciezka, uin);  // a cut path still names the file that was meant
    } else {
        ZapisZawodzi = false;
        ZapiszLog(PoziomSzczegoly, "ZapiszArchiwum(): Zapisano w archiwum", sciezka, uin);
    }
    RozmowaOdblokuj();
}
