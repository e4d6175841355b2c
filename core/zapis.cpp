// Safe replacement of a file of the data folder ("config", "desc", "kontakty.txt"). The new
// content goes to a temporary file in the same folder, is written through to the disk and
// then renamed over the old file in one step, so a crash, a full disk or a writer that gives
// up never leaves a torn or empty file: either the old file or the whole new one is there.
// A file created for its owner only is private from its first byte, not after a chmod.
//
// The files the program appends to (the archive, the log) get the same promise line by
// line: a line that cannot be written whole is cut back off, so that every line of such a
// file is either whole or absent, and the next line never glues to a torn one.
#include "core/rdzen.h"

namespace {

// One attempt; *bezPliku tells whether it failed for want of the temporary file alone.
bool Zapisz(const char* nazwa, bool tylkoWlasciciel, bool (*pisarz)(FILE* plik, void* dane), void* dane,
            bool* bezPliku) {
    char* katalog = ZnajdzKatalogGlowny();
    if (!katalog) return false;
    char* sciezka = static_cast<char*>(LocalAlloc(LPTR, ROZMIAR_SCIEZKI));
    WCHAR* tymczasowa = static_cast<WCHAR*>(LocalAlloc(LPTR, MAX_PATH * sizeof(WCHAR)));
    WCHAR* katalogW = ZamienZANSI(katalog);
    WCHAR* nazwaW = ZamienZANSI(nazwa);
    bool gotowe = false;
    DWORD blad = 0;  // why it failed, for the caller (the clean-up below sets errors of its own)
    if (!sciezka || !tymczasowa) {
        ZglosBlad("ZapiszPlikBezpiecznie(): Błąd alokacji pamięci", u"Błąd alokacji pamięci", 0);
    } else if (katalogW && nazwaW) {
        int dlugosc = snprintf(sciezka, ROZMIAR_SCIEZKI, "%s/%s", katalog, nazwa);
        WCHAR* sciezkaW = dlugosc > 0 && dlugosc < ROZMIAR_SCIEZKI ? ZamienZANSI(sciezka) : nullptr;
        FILE* plik = sciezkaW ? CreateTempFileW(katalogW, nazwaW, tylkoWlasciciel ? TRUE : FALSE, tymczasowa) : nullptr;
        *bezPliku = sciezkaW != nullptr && plik == nullptr;
        if (!plik) blad = GetLastError();
        if (plik) {
            bool napisane = pisarz(plik, dane);
            // Flushed even after a failed write: the flush says why the write failed.
            gotowe = FlushFileToDisk(plik) && napisane;
            if (!gotowe) blad = GetLastError();
            if (fclose(plik) != 0 && gotowe) {
                gotowe = false;
                blad = ERROR_GEN_FAILURE;
            }
            if (gotowe) {
                gotowe = MoveFileW(tymczasowa, sciezkaW) != FALSE;
                if (!gotowe) blad = GetLastError();
            }
            if (!gotowe) DeleteFileW(tymczasowa);
        }
        LocalFree(sciezkaW);
    }
    LocalFree(nazwaW);
    LocalFree(katalogW);
    LocalFree(tymczasowa);
    LocalFree(sciezka);
    LocalFree(katalog);
    if (!gotowe) SetLastError(blad);
    return gotowe;
}

}  // namespace

bool ZapiszPlikBezpiecznie(const char* nazwa, bool tylkoWlasciciel, bool (*pisarz)(FILE* plik, void* dane),
                           void* dane) {
    if (!nazwa || !*nazwa || !pisarz) return false;
    bool bezPliku = false;
    if (Zapisz(nazwa, tylkoWlasciciel, pisarz, dane, &bezPliku)) return true;
    if (!bezPliku) return false;
    // No temporary file: the data folder may have gone. Found (and made) afresh, once.
    ZapomnijKatalogGlowny();
    bezPliku = false;
    return Zapisz(nazwa, tylkoWlasciciel, pisarz, dane, &bezPliku);
}

// The temporary files are named "." + the file's name + "." + eight letters + ".tmp" (see
// CreateTempFileW); a save killed between creating and renaming one leaves it behind.
void UsunPozostalosciZapisu() {
    static const char* const Pliki[] = {"config", "desc", "kontakty.txt"};
    char* katalog = ZnajdzKatalogGlowny();
    if (!katalog) return;
    char* wzorzec = static_cast<char*>(LocalAlloc(LPTR, ROZMIAR_SCIEZKI));
    if (!wzorzec) {
        LocalFree(katalog);
        return;
    }
    for (const char* plik : Pliki) {
        int dlugosc = snprintf(wzorzec, ROZMIAR_SCIEZKI, "%s/.%s.*.tmp", katalog, plik);
        WCHAR* wzorzecW = dlugosc > 0 && dlugosc < ROZMIAR_SCIEZKI ? ZamienZANSI(wzorzec) : nullptr;
        if (!wzorzecW) continue;
        WIN32_FIND_DATAW dane;
        HANDLE szukanie = FindFirstFileW(wzorzecW, &dane);
        LocalFree(wzorzecW);
        if (szukanie == INVALID_HANDLE_VALUE) continue;
        do {
            char* nazwa = ZamienNaANSI(dane.cFileName);
            if (nazwa) {
                UsunPlik(nazwa);
                LocalFree(nazwa);
            }
        } while (FindNextFileW(szukanie, &dane));
        FindClose(szukanie);
    }
    LocalFree(wzorzec);
    LocalFree(katalog);
}

bool DopiszWiersz(FILE* plik, const char* tekst, size_t dlugosc) {
    if (dlugosc > 0xFFFFFFFFu - 2) return false;
    // The line and its end in one write; the file's length is needed only when it fails.
    DWORD zapisane = 0;
    if (WriteFileGathered(plik, tekst, static_cast<DWORD>(dlugosc), "\r\n", 2, &zapisane)) return true;
    DWORD blad = GetLastError();
    // This writer alone appends to the file meanwhile: what it wrote is what the file grew by.
    long long teraz = GetFileLength(plik);
    if (teraz >= static_cast<long long>(zapisane)) TruncateFile(plik, teraz - zapisane);  // else nothing more can be done
    SetLastError(blad);
    return false;
}
