// The archive browser: two full-screen windows in a row. The choice window lists the files
// of the contact's archive folder (one per run of the program, named by the date and time
// its conversation began); after "OK" the view window shows the chosen file in a read-only
// box with its name above it. The view finds the file again by its position in the folder
// listing, which the platform gives sorted by name, so both windows see one order. The
// browser only reads: lines archived meanwhile appear the next time the file is viewed.
// While either window is open OtwarteOkno is -1, so incoming messages set the envelope.
#include <cstdio>
#include <cstring>

#include "contacts/kontakty.h"
#include "conversations/rozmowy.h"
#include "core/rdzen.h"
#include "resources/zasoby.h"

// Said in the label after the file's name when the view shows only its first part.
static const char* const DopiskiObciecia = " (tylko 1 MB)";

// Whether the number is on the contact list; when it is, TytulKontaktu gets "name (number)".
static bool ArchiwumTytul(uint32_t numer, bool ustawTytul) {
    bool jest = false;
    ListaZablokuj();
    Kontakt* kontakt = KontaktZnajdzUinDoOdczytu(numer);
    if (kontakt != nullptr) {
        jest = true;
        if (ustawTytul) {
            snprintf(TytulKontaktu, ROZMIAR_TYTULU_KONTAKTU, "%s (%u)", kontakt->Nazwa,
                     static_cast<unsigned>(kontakt->Uin));
        }
    }
    ListaOdblokuj();
    return jest;
}

// Both windows: the contact of the browser is not on the list (any more).
static bool ArchiwumKontaktJest(HWND okno) {
    if (ArchiwumTytul(WybranyKontakt, false)) {
        return true;
    }
    ZglosBlad("OknoArchiwumObsluga(): Próba otwarcia archiwum kontaktu, którego nie ma na liście",
              u"OknoArchiwumObsluga(): Próba otwarcia archiwum kontaktu, którego nie ma na liście.", WybranyKontakt);
    EndDialog(okno, WynikWroc);
    return false;
}

// Writes the path of the contact's archive folder followed by the name ("*" for the
// listing pattern) into a buffer of ROZMIAR_SCIEZKI bytes. False when the data folder is
// not there or the path would be longer than 260 bytes.
static bool ArchiwumSciezka(char* sciezka, uint32_t numer, const char* nazwa) {
    char* katalog = ZnajdzKatalogGlowny();
    if (katalog == nullptr) {
        return false;
    }
    int dlugosc = snprintf(sciezka, ROZMIAR_SCIEZKI, "%s/Archiwum/%u/%s", katalog, static_cast<unsigned>(numer), nazwa);
    LocalFree(katalog);
    return dlugosc > 0 && dlugosc < ROZMIAR_SCIEZKI;
}

// Starts the listing of the pattern; INVALID_HANDLE_VALUE with the platform's last error
// when it finds nothing or the pattern cannot be widened.
static HANDLE ArchiwumListuj(const char* wzorzec, WIN32_FIND_DATAW* wpis) {
    WCHAR* wzorzecW = ZamienZANSI(wzorzec);
    if (wzorzecW == nullptr) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE lista = FindFirstFileW(wzorzecW, wpis);
    LocalFree(wzorzecW);
    return lista;
}

// Set-up of the choice window: the list of the contact's archive files.
static void WyborArchiwumInicjuj(HWND okno) {
    if (!InicjacjaOknaKontaktu(okno, IDM_WROC_OK)) return;
    WybranyPlik = 0;
    SetFocus(GetDlgItem(okno, IDC_LISTA_ARCHIWUM));
    OtwarteOkno = -1;
    if (!ArchiwumKontaktJest(okno)) {
        return;
    }
    uint32_t numer = WybranyKontakt;
    char* wzorzec = static_cast<char*>(LocalAlloc(LPTR, ROZMIAR_SCIEZKI));
    if (wzorzec == nullptr) {
        ZglosBlad("LoadArchive(): Błąd alokacji pamięci", u"LoadArchive(): Błąd alokacji pamięci", numer);
        EndDialog(okno, WynikWroc);
        return;
    }
    if (!ArchiwumSciezka(wzorzec, numer, "*")) {
        wzorzec[0] = 0;
    }
    ZapiszLog(PoziomSzczegoly, "OknoWyboruArchiwumObsluga(): Otwarcie katalogu archiwum", wzorzec, numer);
    WIN32_FIND_DATAW wpis = {};
    HANDLE lista = wzorzec[0] != 0 ? ArchiwumListuj(wzorzec, &wpis) : INVALID_HANDLE_VALUE;
    if (lista == INVALID_HANDLE_VALUE) {
        // An empty folder leaves the window open with an empty list.
        if (wzorzec[0] == 0 || GetLastError() != ERROR_NO_MORE_FILES) {
            ZapiszLog(PoziomBlad, "LoadArchive(): Brak archiwum dla wybranego kontaktu", wzorzec, numer);
            MessageBoxW(nullptr, u"Brak archiwum dla wybranego kontaktu", u"Informacja", MB_ICONINFORMATION);
            EndDialog(okno, WynikWroc);
        }
        LocalFree(wzorzec);
        return;
    }
    LocalFree(wzorzec);
    HWND pole = GetDlgItem(okno, IDC_LISTA_ARCHIWUM);
    int i = 0;
    do {
        char* nazwa = ZamienNaANSI(wpis.cFileName);
        ZapiszLog(PoziomSzczegoly, "OknoWyboruArchiwumObsluga(): Znaleziono plik archiwum",
                  nazwa != nullptr ? nazwa : "", i + 1);
        LocalFree(nazwa);
        SendMessageW(pole, LB_INSERTSTRING, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(wpis.cFileName));
        i++;
    } while (FindNextFileW(lista, &wpis));
    FindClose(lista);
    // The first file is selected, so the list shows which one "OK" opens.
    SendMessageW(pole, LB_SETCURSEL, 0, 0);
}

// "OK" of the choice window: one entry (or none) is chosen by itself, else the selected one
// (the first until the person moves the selection).
static void WyborArchiwumZatwierdz(HWND okno) {
    HWND pole = GetDlgItem(okno, IDC_LISTA_ARCHIWUM);
    LRESULT ilosc = SendMessageW(pole, LB_GETCOUNT, 0, 0);
    if (ilosc <= 1) {
        WybranyPlik = 1;
        ZapiszLog(PoziomSzczegoly, "OknoWyboruArchiwumObsluga(): Automatycznie wybrano plik", 1);
    } else {
        LRESULT zaznaczony = SendMessageW(pole, LB_GETCURSEL, 0, 0);
        WybranyPlik = zaznaczony >= 0 ? static_cast<int32_t>(zaznaczony) + 1 : 0;
    }
    if (WybranyPlik > 0) {
        ZapiszLog(PoziomSzczegoly, "OknoWyboruArchiwumObsluga(): Wybrano plik", WybranyPlik);
        EndDialog(okno, 1);
    }
}

INT_PTR OknoWyboruArchiwumObsluga(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam) {
    OknoDialogu = okno;
    switch (wiadomosc) {
        case WM_INITDIALOG: WyborArchiwumInicjuj(okno); return 1;
        case WM_COMMAND:
            if (LOWORD(wParam) == ID_WROC) {
                EndDialog(okno, WynikWroc);
            } else if (LOWORD(wParam) == ID_ZATWIERDZ) {
                WyborArchiwumZatwierdz(okno);
            }
            return 1;
        case WM_HOTKEY:
            // Enter and the volume keys are ignored: a file is chosen only with "OK".
            DialogKlawiszPowrotu(wiadomosc, wParam, lParam);
            return 1;
        default: return 0;
    }
}

// Reads the archive file into the view's box: at most ROZMIAR_ARCHIWUM_MAX bytes. True
// when the file was longer and only its beginning is shown. False in *dalej after a
// reported failure (the window has been ended).
static bool ArchiwumWczytaj(HWND okno, FILE* plik, bool* dalej) {
    *dalej = true;
    if (fseek(plik, 0, SEEK_END) != 0) {
        return false;
    }
    long rozmiar = ftell(plik);
    if (rozmiar < 0) {
        return false;
    }
    ZapiszLog(PoziomSzczegoly, "LoadArchive(): Wielkosc pliku archiwum", static_cast<int32_t>(rozmiar));
    bool obciety = rozmiar > ROZMIAR_ARCHIWUM_MAX;
    size_t doCzytania = obciety ? ROZMIAR_ARCHIWUM_MAX : static_cast<size_t>(rozmiar);
    char* tresc = static_cast<char*>(LocalAlloc(LPTR, doCzytania + 1));
    if (tresc == nullptr) {
        ZglosBlad("OknoArchiwumObsluga(): Błąd alokacji pamięci dla bufora",
                  u"LoadArchive(): Błąd alokacji pamięci dla bufora", WybranyKontakt);
        EndDialog(okno, WynikWroc);
        *dalej = false;
        return false;
    }
    fseek(plik, 0, SEEK_SET);
    size_t przeczytane = fread(tresc, 1, doCzytania, plik);
    tresc[przeczytane] = 0;
    ZapiszLog(PoziomSzczegoly, "OknoArchiwumObsluga(): Wczytano archiwum", WybranyKontakt);
    WCHAR* trescW = ZamienZANSI(tresc);
    LocalFree(tresc);
    if (trescW != nullptr) {
        SetDlgItemTextW(okno, IDC_TRESC_ARCHIWUM, trescW);
        LocalFree(trescW);
    }
    return obciety;
}

// Finds the entry at position WybranyPlik of the listing: its name into nazwa (MAX_PATH
// characters). False when the listing fails (reported; the window has been ended) and in
// *jest whether there is such an entry.
static bool ArchiwumZnajdzPlik(HWND okno, const char* wzorzec, WCHAR* nazwa, bool* jest) {
    *jest = false;
    WIN32_FIND_DATAW wpis = {};
    HANDLE lista = ArchiwumListuj(wzorzec, &wpis);
    if (lista == INVALID_HANDLE_VALUE) {
        if (GetLastError() != ERROR_NO_MORE_FILES) {
            MessageBoxW(nullptr, u"Błąd systemu plików", u"Błąd", MB_ICONERROR);
            EndDialog(okno, WynikWroc);
            return false;
        }
        return true;
    }
    int32_t pozycja = 1;
    do {
        if (pozycja == WybranyPlik) {
            memcpy(nazwa, wpis.cFileName, sizeof wpis.cFileName);
            *jest = true;
            break;
        }
        pozycja++;
    } while (FindNextFileW(lista, &wpis));
    FindClose(lista);
    return true;
}

// Set-up of the view window: the chosen file's name in the label and its text in the box.
static void ArchiwumInicjuj(HWND okno) {
    if (WybranyPlik == 0) {
        EndDialog(okno, -1);
        return;
    }
    if (!InicjacjaOknaKontaktu(okno, IDM_OK)) return;
    OtwarteOkno = -1;
    SetDlgItemTextW(okno, IDC_TRESC_ARCHIWUM, u"");
    if (!ArchiwumKontaktJest(okno)) {
        return;
    }
    UstawCzcionkeRozmowy(okno, IDC_TRESC_ARCHIWUM);
    SendDlgItemMessageW(okno, IDC_TRESC_ARCHIWUM, EM_LIMITTEXT, ROZMIAR_ARCHIWUM_MAX, 0);
    uint32_t numer = WybranyKontakt;
    char* wzorzec = static_cast<char*>(LocalAlloc(LPTR, ROZMIAR_SCIEZKI));
    char* sciezka = static_cast<char*>(LocalAlloc(LPTR, ROZMIAR_SCIEZKI));
    WCHAR* nazwa = static_cast<WCHAR*>(LocalAlloc(LPTR, MAX_PATH * sizeof(WCHAR)));
    if (wzorzec == nullptr || sciezka == nullptr || nazwa == nullptr) {
        LocalFree(wzorzec);
        LocalFree(sciezka);
        LocalFree(nazwa);
        ZglosBlad("OknoArchiwumObsluga(): Błąd alokacji pamięci", u"LoadArchive(): Błąd alokacji pamięci", numer);
        EndDialog(okno, WynikWroc);
        return;
    }
    bool jest = false;
    bool dalej = true;
    if (ArchiwumSciezka(wzorzec, numer, "*")) {
        ZapiszLog(PoziomSzczegoly, "OknoArchiwumObsluga(): Szukanie archiwum dla kontaktu", wzorzec, WybranyPlik);
        dalej = ArchiwumZnajdzPlik(okno, wzorzec, nazwa, &jest);
    }
    char* nazwaANSI = jest ? ZamienNaANSI(nazwa) : nullptr;
    if (jest && (nazwaANSI == nullptr || !ArchiwumSciezka(sciezka, numer, nazwaANSI))) {
        jest = false;
    }
    FILE* plik = nullptr;
    if (dalej && jest) {
        SetDlgItemTextW(okno, IDC_NAZWA_PLIKU, nazwa);
        ZapiszLog(PoziomSzczegoly, "OknoArchiwumObsluga(): Znaleziono plik archiwum", sciezka, WybranyPlik);
        plik = OtworzSciezke(sciezka, "r");
    }
    if (dalej && plik == nullptr) {
        ZapiszLog(PoziomBlad, "OknoArchiwumObsluga(): Brak archiwum dla wybranego kontaktu", sciezka, numer);
        MessageBoxW(nullptr, u"Brak archiwum dla wybranego kontaktu", u"Błąd", MB_ICONINFORMATION);
        EndDialog(okno, WynikWroc);
        dalej = false;
    }
    if (dalej) {
        bool obciety = ArchiwumWczytaj(okno, plik, &dalej);
        fclose(plik);
        ZapiszLog(PoziomSzczegoly, "OknoArchiwumObsluga(): Zamknieto plik archiwum", numer);
        if (dalej && obciety) {
            char etykieta[MAX_PATH + 32];
            snprintf(etykieta, sizeof etykieta, "%s%s", nazwaANSI, DopiskiObciecia);
            WCHAR* etykietaW = ZamienZANSI(etykieta);
            if (etykietaW != nullptr) {
                SetDlgItemTextW(okno, IDC_NAZWA_PLIKU, etykietaW);
                LocalFree(etykietaW);
            }
        }
    } else if (plik != nullptr) {
        fclose(plik);
    }
    LocalFree(nazwaANSI);
    LocalFree(wzorzec);
    LocalFree(sciezka);
    LocalFree(nazwa);
}

INT_PTR OknoArchiwumObsluga(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam) {
    OknoDialogu = okno;
    switch (wiadomosc) {
        case WM_INITDIALOG: ArchiwumInicjuj(okno); return 1;
        case WM_COMMAND:
            if (LOWORD(wParam) == ID_ZAMKNIJ) {
                EndDialog(okno, WynikWroc);
            }
            return 1;
        case WM_HOTKEY: DialogKlawiszPowrotu(wiadomosc, wParam, lParam); return 1;
        default: return 0;
    }
}

// The layout of a window with two: the larger one on a screen exactly 320 pixels high.
static WORD ArchiwumSzablon(WORD maly, WORD duzy) {
    return GetSystemMetrics(SM_CYSCREEN) == 320 ? duzy : maly;
}

void OknoArchiwum(uint32_t numer) {
    if (!ArchiwumTytul(numer, true)) {
        return;
    }
    INT_PTR wynik = PokazDialog(ArchiwumSzablon(IDD_ARCHIWUM, IDD_ARCHIWUM_DUZE), OknoGlowne, OknoArchiwumObsluga, 0);
    if (wynik == -1) {
        ZglosBlad("OknoArchiwum(): Błąd tworzenia dialogu", u"ArchwiumDialog(): Błąd tworzenia dialogu", numer);
    }
    OtwarteOkno = 0;
}

void OknoWyboruArchiwum(uint32_t numer) {
    if (!ArchiwumTytul(numer, true)) {
        return;
    }
    INT_PTR wynik = PokazDialog(ArchiwumSzablon(IDD_WYBOR_ARCHIWUM, IDD_WYBOR_ARCHIWUM_DUZE), OknoGlowne,
                                OknoWyboruArchiwumObsluga, 0);
    if (wynik == 1) {
        OknoArchiwum(WybranyKontakt);
    } else if (wynik == -1) {
        ZglosBlad("OknoWyboruArchiwum(): Błąd tworzenia dialogu", u"ArchwiumSelectDialog(): Błąd tworzenia dialogu",
                  numer);
    }
    OtwarteOkno = 0;
}
