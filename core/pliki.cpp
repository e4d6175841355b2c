// The data folder "Mobiczat" inside the application-data folder, and the files in it.
//
// Every call finds the folder afresh (and creates it when it is missing); nothing is
// cached, so a folder removed while the program runs comes back with the next file. Paths
// are 8-bit texts of at most 260 bytes: a longer one is refused, never cut, and the
// operation then does nothing. A folder whose name has characters outside the code page
// cannot be written as such a text and is refused too. Files are opened through their
// UTF-16 names, so Polish letters in the path reach the file system as they are.
#include <cstring>

#include "core/rdzen.h"

namespace {

// The full path of a file of the data folder in a new buffer, or null (an allocation
// failure reported under the calling operation's name).
char* SciezkaPliku(const char* nazwa, const char* bladAlokacji) {
    char* sciezka = static_cast<char*>(LocalAlloc(LPTR, ROZMIAR_SCIEZKI));
    if (!sciezka) {
        ZglosBlad(bladAlokacji, u"Błąd alokacji pamięci", 0);
        return nullptr;
    }
    char* katalog = ZnajdzKatalogGlowny();
    if (!katalog) {
        LocalFree(sciezka);
        return nullptr;
    }
    int dlugosc = snprintf(sciezka, ROZMIAR_SCIEZKI, "%s/%s", katalog, nazwa ? nazwa : "");
    LocalFree(katalog);
    if (dlugosc < 0 || dlugosc >= ROZMIAR_SCIEZKI) {
        LocalFree(sciezka);
        return nullptr;
    }
    return sciezka;
}

}  // namespace

char* ZnajdzKatalogGlowny() {
    WCHAR* folder = static_cast<WCHAR*>(LocalAlloc(LPTR, 1044));
    char* wynik = static_cast<char*>(LocalAlloc(LPTR, ROZMIAR_SCIEZKI));
    if (!folder || !wynik) {
        LocalFree(folder);
        LocalFree(wynik);
        ZglosBlad("ZnajdzKatalogGlowny(): Błąd alokacji pamięci", u"Błąd alokacji pamięci", 0);
        return nullptr;
    }
    BOOL zastepczy = FALSE;
    if (!SHGetSpecialFolderPath(OknoGlowne, folder, CSIDL_APPDATA, FALSE) ||
        WideCharToMultiByte(CP_ACP, 0, folder, -1, nullptr, 0, nullptr, &zastepczy) <= 0 || zastepczy) {
        LocalFree(folder);
        LocalFree(wynik);
        return nullptr;
    }
    char* folderANSI = ZamienNaANSI(folder);
    LocalFree(folder);
    if (!folderANSI) {
        LocalFree(wynik);
        return nullptr;
    }
    int dlugosc = snprintf(wynik, ROZMIAR_SCIEZKI, "%s/Mobiczat", folderANSI);
    LocalFree(folderANSI);
    if (dlugosc < 0 || dlugosc >= ROZMIAR_SCIEZKI) {
        LocalFree(wynik);
        return nullptr;
    }
    WCHAR* wynikW = ZamienZANSI(wynik);
    if (wynikW) {
        CreateDirectoryW(wynikW, nullptr);  // normally there already
        LocalFree(wynikW);
    }
    return wynik;
}

FILE* OtworzSciezke(const char* sciezka, const char* tryb) {
    if (!sciezka || !tryb || strlen(sciezka) >= ROZMIAR_SCIEZKI) return nullptr;
    WCHAR trybW[16];
    size_t i = 0;
    for (; tryb[i] && i + 1 < sizeof trybW / sizeof trybW[0]; ++i) trybW[i] = static_cast<unsigned char>(tryb[i]);
    trybW[i] = 0;
    WCHAR* sciezkaW = ZamienZANSI(sciezka);
    if (!sciezkaW) return nullptr;
    FILE* plik = _wfopen(sciezkaW, trybW);
    LocalFree(sciezkaW);
    return plik;
}

FILE* OtworzPlik(const char* nazwa, const char* tryb) {
    char* sciezka = SciezkaPliku(nazwa, "OtworzPlik(): Błąd alokacji pamięci");
    if (!sciezka) return nullptr;
    FILE* plik = OtworzSciezke(sciezka, tryb);
    LocalFree(sciezka);
    return plik;
}

void UsunPlik(const char* nazwa) {
    char* sciezka = SciezkaPliku(nazwa, "UsunPlik(): Błąd alokacji pamięci");
    if (!sciezka) return;
    WCHAR* sciezkaW = ZamienZANSI(sciezka);
    if (sciezkaW) {
        DeleteFileW(sciezkaW);
        ZapiszLog(PoziomSzczegoly, "UsunPlik(): usunięto plik", sciezka, 0);
        LocalFree(sciezkaW);
    }
    LocalFree(sciezka);
}

void OdtworzDzwiek(const char* nazwa) {
    char* sciezka = SciezkaPliku(nazwa, "OdtworzDzwiek(): Błąd alokacji pamięci");
    if (!sciezka) return;
    WCHAR* sciezkaW = ZamienZANSI(sciezka);
    if (sciezkaW) {
        sndPlaySoundW(sciezkaW, SND_ASYNC);
        LocalFree(sciezkaW);
    }
    LocalFree(sciezka);
}
