// The data folder "Mobiczat" inside the application-data folder, and the files in it.
//
// The folder is found once and made when missing; later calls ask only for the
// application-data folder and reuse the rest while that is the same. A file that cannot be
// created or written forgets it, so a folder removed while the program runs comes back with
// the next file. Paths
// are 8-bit texts of at most 260 bytes: a longer one is refused, never cut, and the
// operation then does nothing. A folder whose name has characters outside the code page
// cannot be written as such a text and is refused too. Files are opened through their
// UTF-16 names, so Polish letters in the path reach the file system as they are.
#include <cstring>
#include <string>
#include <mutex>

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

namespace {

// The data folder as last found, with the application-data folder it was found under. The
// application-data folder is asked for every time (a test may move it); only when it is
// the same as before is the rest (the conversion, creating the folder) skipped. A failed
// open forgets it, so the next lookup creates the folder again.
std::mutex BlokadaKatalogu;
WCHAR ZnanyFolderDanych[MAX_PATH];
char ZnanyKatalogGlowny[ROZMIAR_SCIEZKI];
bool KatalogZnany = false;
uint32_t PokolenieKatalogu = 0;  // changes whenever the known folder does

// The sounds' full paths as last built, by name, with the known folder's generation.
struct SciezkaDzwieku {
    char Nazwa[32];
    uint32_t Pokolenie;
    WCHAR Sciezka[ROZMIAR_SCIEZKI];
};
SciezkaDzwieku SciezkiDzwiekow[4];
int32_t NastepnaSciezkaDzwieku = 0;

bool RowneTeksty(const WCHAR* a, const WCHAR* b) {
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}


// Copies the known data folder into wynik when the folder just asked for is the known one.
bool ZnanyKatalog(const WCHAR* folder, char* wynik) {
    std::lock_guard<std::mutex> blokada(BlokadaKatalogu);
    if (!KatalogZnany) return false;
    if (!RowneTeksty(folder, ZnanyFolderDanych)) {
        KatalogZnany = false;  // another application-data folder: found afresh
        ++PokolenieKatalogu;
        return false;
    }
    KopiujTekst(wynik, ROZMIAR_SCIEZKI, ZnanyKatalogGlowny);
    return true;
}

void ZapamietajKatalog(const WCHAR* folder, const char* katalog) {
    std::lock_guard<std::mutex> blokada(BlokadaKatalogu);
    size_t dlugosc = std::char_traits<WCHAR>::length(folder);
    if (dlugosc >= MAX_PATH) return;
    std::char_traits<WCHAR>::copy(ZnanyFolderDanych, folder, dlugosc + 1);
    KopiujTekst(ZnanyKatalogGlowny, ROZMIAR_SCIEZKI, katalog);
    KatalogZnany = true;
    ++PokolenieKatalogu;
}

// A mode that creates or writes the file: its failure may be a data folder that went away.
bool TrybZapisu(const char* tryb) {
    return strpbrk(tryb, "wa+") != nullptr;
}

}  // namespace

long long RozmiarPlikuDanych(const char* nazwa) {
    // On the stack: this is asked before the About window, and an allocation here would be
    // one the program did not make before (the tests fail allocations by their count). The
    // thread's last error stays as it was.
    DWORD blad = GetLastError();
    WCHAR sciezka[MAX_PATH + 64];
    long long rozmiar = -1;
    size_t dlugosc = 0;
    bool dobra = nazwa != nullptr && SHGetSpecialFolderPath(OknoGlowne, sciezka, CSIDL_APPDATA, FALSE);
    if (dobra) {
        while (sciezka[dlugosc] != 0) ++dlugosc;
        const char* dalej[] = {"/Mobiczat/", nazwa};
        for (const char* czesc : dalej) {
            for (; dobra && *czesc != '\0'; ++czesc) {
                dobra = dlugosc + 1 < sizeof sciezka / sizeof sciezka[0] && (unsigned char)*czesc < 0x80;
                if (dobra) sciezka[dlugosc++] = (unsigned char)*czesc;
            }
        }
        sciezka[dlugosc] = 0;
    }
    FILE* plik = dobra ? _wfopen(sciezka, u"rb") : nullptr;
    if (plik) {
        rozmiar = GetFileLength(plik);
        fclose(plik);
    }
    SetLastError(blad);
    return rozmiar;
}

void ZapomnijKatalogGlowny() {
    std::lock_guard<std::mutex> blokada(BlokadaKatalogu);
    KatalogZnany = false;
    ++PokolenieKatalogu;
}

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
    if (!SHGetSpecialFolderPath(OknoGlowne, folder, CSIDL_APPDATA, FALSE)) {
        LocalFree(folder);
        LocalFree(wynik);
        return nullptr;
    }
    if (ZnanyKatalog(folder, wynik)) {
        LocalFree(folder);
        return wynik;
    }
    if (WideCharToMultiByte(CP_ACP, 0, folder, -1, nullptr, 0, nullptr, &zastepczy) <= 0 || zastepczy) {
        LocalFree(folder);
        LocalFree(wynik);
        return nullptr;
    }
    char* folderANSI = ZamienNaANSI(folder);
    if (!folderANSI) {
        LocalFree(folder);
        LocalFree(wynik);
        return nullptr;
    }
    int dlugosc = snprintf(wynik, ROZMIAR_SCIEZKI, "%s/Mobiczat", folderANSI);
    LocalFree(folderANSI);
    if (dlugosc < 0 || dlugosc >= ROZMIAR_SCIEZKI) {
        LocalFree(folder);
        LocalFree(wynik);
        return nullptr;
    }
    WCHAR* wynikW = ZamienZANSI(wynik);
    if (wynikW) {
        // Normally there already; known only once it is there.
        if (CreateDirectoryW(wynikW, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) ZapamietajKatalog(folder, wynik);
        LocalFree(wynikW);
    }
    LocalFree(folder);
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
    if (plik || !tryb || !TrybZapisu(tryb)) return plik;
    // The folder may have gone: found (and made) afresh, once.
    ZapomnijKatalogGlowny();
    sciezka = SciezkaPliku(nazwa, "OtworzPlik(): Błąd alokacji pamięci");
    if (!sciezka) return nullptr;
    plik = OtworzSciezke(sciezka, tryb);
    LocalFree(sciezka);
    return plik;
}

bool SprawdzKatalogGlowny() {
    DWORD bylBlad = GetLastError();  // given back: the check leaves the thread's last error as it found it
    char* katalog = ZnajdzKatalogGlowny();
    if (!katalog) {
        SetLastError(bylBlad);
        return true;  // no folder can be named: every file operation fails quietly, as before
    }
    WCHAR* katalogW = ZamienZANSI(katalog);
    DWORD blad = 0;
    if (katalogW) {
        if (!CreateDirectoryW(katalogW, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            blad = GetLastError();
        } else {
            // Named as a save's temporary file, which the start-up removes if this one stays.
            WCHAR tymczasowa[MAX_PATH];
            FILE* plik = CreateTempFileW(katalogW, u"kontakty.txt", FALSE, tymczasowa);
            if (plik) {
                fclose(plik);
                DeleteFileW(tymczasowa);
            } else {
                blad = GetLastError();
            }
        }
        LocalFree(katalogW);
    }
    if (blad != 0) {
        // Not to the log, which lives in that folder: the box and standard error say it.
        char powod[256];
        OpisBleduSystemu(blad, powod, sizeof powod);
        char tekst[ROZMIAR_SCIEZKI + 512];
        snprintf(tekst, sizeof tekst, "Nie można zapisywać w folderze danych %s (%s). Mobiczat kończy pracę.", katalog,
                 powod);
        WCHAR* komunikat = ZamienZANSI(tekst);
        if (komunikat) MessageBoxW(nullptr, komunikat, u"Błąd", MB_ICONERROR);
        LocalFree(komunikat);
        snprintf(tekst, sizeof tekst, "Mobiczat: nie można zapisywać w folderze danych %s: %s.", katalog, powod);
        PowiedzNaTerminalu(tekst);
    }
    LocalFree(katalog);
    SetLastError(bylBlad);
    return blad == 0;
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

namespace {

// The sound's path from the known folder, as built before for this name and generation, or
// built now and kept. False when no folder is known yet, or the path does not fit.
bool ZnanaSciezkaDzwieku(const char* nazwa, WCHAR* sciezkaW) {
    std::lock_guard<std::mutex> blokada(BlokadaKatalogu);
    if (!KatalogZnany) return false;
    for (const SciezkaDzwieku& znana : SciezkiDzwiekow) {
        if (znana.Pokolenie == PokolenieKatalogu && znana.Nazwa[0] != 0 && strcmp(znana.Nazwa, nazwa) == 0) {
            memcpy(sciezkaW, znana.Sciezka, sizeof znana.Sciezka);
            return true;
        }
    }
    char sciezka[ROZMIAR_SCIEZKI];
    int dlugosc = snprintf(sciezka, sizeof sciezka, "%s/%s", ZnanyKatalogGlowny, nazwa);
    if (dlugosc < 0 || dlugosc >= ROZMIAR_SCIEZKI) return false;
    if (MultiByteToWideChar(CP_ACP, 0, sciezka, -1, sciezkaW, ROZMIAR_SCIEZKI) <= 0) return false;
    if (strlen(nazwa) < sizeof SciezkiDzwiekow[0].Nazwa) {
        SciezkaDzwieku& nowa = SciezkiDzwiekow[NastepnaSciezkaDzwieku];
        NastepnaSciezkaDzwieku = (NastepnaSciezkaDzwieku + 1) % 4;
        KopiujTekst(nowa.Nazwa, sizeof nowa.Nazwa, nazwa);
        nowa.Pokolenie = PokolenieKatalogu;
        memcpy(nowa.Sciezka, sciezkaW, sizeof nowa.Sciezka);
    }
    return true;
}

}  // namespace

namespace {

// Sounds asked for by this thread while it holds them back: each plays once at the end.
constexpr int MaksOdlozonych = 4;
thread_local int32_t WstrzymaneDzwieki = 0;
thread_local char OdlozoneDzwieki[MaksOdlozonych][32];
thread_local int32_t IloscOdlozonych = 0;
// A message arrived during the hold: the terminal is told at its end.
thread_local bool OdlozoneOgloszenie = false;

// True when the sound was kept for the end of the hold.
bool OdlozDzwiek(const char* nazwa) {
    if (WstrzymaneDzwieki == 0) return false;
    for (int32_t i = 0; i < IloscOdlozonych; ++i) {
        if (strcmp(OdlozoneDzwieki[i], nazwa) == 0) return true;
    }
    if (IloscOdlozonych == MaksOdlozonych || strlen(nazwa) >= sizeof OdlozoneDzwieki[0]) return false;
    KopiujTekst(OdlozoneDzwieki[IloscOdlozonych++], sizeof OdlozoneDzwieki[0], nazwa);
    return true;
}

}  // namespace

void DzwiekiWstrzymaj() {
    ++WstrzymaneDzwieki;
}

void DzwiekiWznow() {
    if (WstrzymaneDzwieki == 0 || --WstrzymaneDzwieki > 0) return;
    int32_t ilosc = IloscOdlozonych;
    IloscOdlozonych = 0;
    for (int32_t i = 0; i < ilosc; ++i) OdtworzDzwiek(OdlozoneDzwieki[i]);
    if (OdlozoneOgloszenie) {
        OdlozoneOgloszenie = false;
        NotifyMessageArrival();
    }
}

void OglosWiadomosc() {
    // Each announcement wakes the display thread: a flood of messages wakes it once.
    if (WstrzymaneDzwieki > 0) {
        OdlozoneOgloszenie = true;
        return;
    }
    NotifyMessageArrival();
}

void OdtworzDzwiek(const char* nazwa) {
    // The sound goes by the data folder as last found (every file operation finds it again);
    // its path is built once per name and folder: a flood of messages with the sound on costs
    // no lookup.
    if (nazwa == nullptr) nazwa = "";
    if (OdlozDzwiek(nazwa)) return;
    WCHAR sciezkaW[ROZMIAR_SCIEZKI];
    if (!ZnanaSciezkaDzwieku(nazwa, sciezkaW)) {
        // Found now; a folder that could not be made is not kept, and its path is built here.
        char* katalog = ZnajdzKatalogGlowny();
        if (!katalog) return;
        bool gotowa = ZnanaSciezkaDzwieku(nazwa, sciezkaW);
        if (!gotowa) {
            char sciezka[ROZMIAR_SCIEZKI];
            int dlugosc = snprintf(sciezka, sizeof sciezka, "%s/%s", katalog, nazwa);
            gotowa = dlugosc >= 0 && dlugosc < ROZMIAR_SCIEZKI &&
                     MultiByteToWideChar(CP_ACP, 0, sciezka, -1, sciezkaW, ROZMIAR_SCIEZKI) > 0;
        }
        LocalFree(katalog);
        if (!gotowa) return;
    }
    sndPlaySoundW(sciezkaW, SND_ASYNC);
}
