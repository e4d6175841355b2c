// The advertisement that the version check may ask for: its description names a picture
// and a link ("picture@link"). The picture is fetched over HTTP, its body stored in the
// file "temp" of the data folder (overwritten by the next one, never deleted) and loaded
// from there; the advertisement window draws it and opens the link in the browser on
// "Połącz". The window is modal on the thread that logs in, so the login waits for it.
#include <cstdio>
#include <cstring>

#include "net/siec.h"
#include "resources/zasoby.h"

HBITMAP ObrazReklamy = nullptr;

// The memory drawing context through which the window copies the picture.
static HDC PamiecReklamy = nullptr;

#define SZEROKOSC_REKLAMY 176
#define WYSOKOSC_REKLAMY  200

// Stores the body of a picture answer in "temp". Only bytes that were received are
// written: a body announced longer than the answer is an incomplete picture and fails.
static bool ReklamaZapiszObraz(const char* odpowiedz, int32_t dlugosc) {
    FILE* plik = OtworzPlik("temp", "wb");
    int32_t dlugoscCiala = 0;
    int32_t poczatek = ReklamaZnajdzCialo(odpowiedz, dlugosc, &dlugoscCiala);
    if (poczatek < 0) {
        ZapiszLog(PoziomBlad, "WczytajReklame(): Nie znalazł szukanych danych", ZASIEG_NAGLOWKA_REKLAMY);
        if (plik != nullptr) {
            fclose(plik);
        }
        return false;
    }
    int32_t dostepne = dlugosc - poczatek;
    int32_t doZapisu = dlugoscCiala < dostepne ? dlugoscCiala : dostepne;
    size_t zapisano = 0;
    bool zamknieto = true;
    if (plik != nullptr) {
        zapisano = fwrite(odpowiedz + poczatek, 1, static_cast<size_t>(doZapisu), plik);
        zamknieto = fclose(plik) == 0;
    }
    if (plik == nullptr || !zamknieto || zapisano < static_cast<size_t>(dlugoscCiala)) {
        ZapiszLog(PoziomBlad, "WczytajReklame(): Błąd zapisu do pliku", static_cast<int32_t>(zapisano));
        return false;
    }
    ZapiszLog(PoziomSzczegoly, "WczytajReklame(): Zapisano plik", dlugoscCiala);
    return true;
}

// Loads "temp" of the data folder into ObrazReklamy, replacing an earlier picture.
static bool ReklamaZaladujObraz() {
    char* katalog = ZnajdzKatalogGlowny();
    if (katalog == nullptr) {
        return false;
    }
    char sciezka[ROZMIAR_SCIEZKI];
    int dlugosc = snprintf(sciezka, sizeof sciezka, "%s/temp", katalog);
    LocalFree(katalog);
    if (dlugosc < 0 || dlugosc >= static_cast<int>(sizeof sciezka)) {
        return false;
    }
    WCHAR* szeroka = ZamienZANSI(sciezka);
    if (szeroka == nullptr) {
        return false;
    }
    if (ObrazReklamy != nullptr) {
        DeleteObject(ObrazReklamy);
    }
    ObrazReklamy = SHLoadImageFile(szeroka);
    LocalFree(szeroka);
    return ObrazReklamy != nullptr;
}

bool WczytajReklame(char* opis) {
    char* obrazek = nullptr;
    char* link = nullptr;
    ReklamaRozdzielOpis(opis, &obrazek, &link);
    ZapiszLog(PoziomSzczegoly, "WczytajReklame(): Adres WWW reklamy:", link, 0);
    ZapiszLog(PoziomSzczegoly, "WczytajReklame(): Adres WWW obrazka:", obrazek, 0);
    KopiujTekst(AdresReklamy, ROZMIAR_ADRESU_REKLAMY, link);

    int32_t dlugosc = 0;
    char* odpowiedz = OtworzURL(obrazek, &dlugosc);
    if (odpowiedz == nullptr) {
        return false;
    }
    bool zapisany = ReklamaZapiszObraz(odpowiedz, dlugosc);
    LocalFree(odpowiedz);
    if (!zapisany) {
        return false;
    }
    if (!ReklamaZaladujObraz()) {
        ZglosBlad("WczytajReklame(): Nie można załadować pliku", u"WczytajReklame(): Błąd ładowania pliku", 0);
        return false;
    }
    return true;
}

void OknoReklamy() {
    WORD szablon = GetSystemMetrics(SM_CYSCREEN) == 320 ? IDD_REKLAMA_DUZE : IDD_REKLAMA;
    if (PokazDialog(szablon, OknoGlowne, OknoReklamaObsluga, 0) == -1) {
        ZglosBlad("OknoReklamy() nieudana inicjacja okna", u"Błąd tworzenia okna", 0);
    }
    OtwarteOkno = 0;
}

// Releases the memory context and the picture when the window goes.
static void OknoReklamyZwolnij() {
    if (PamiecReklamy != nullptr) {
        DeleteDC(PamiecReklamy);
        PamiecReklamy = nullptr;
    }
    if (ObrazReklamy != nullptr) {
        DeleteObject(ObrazReklamy);
        ObrazReklamy = nullptr;
    }
}

INT_PTR OknoReklamaObsluga(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam) {
    OknoDialogu = okno;
    switch (wiadomosc) {
        case WM_INITDIALOG:
            PamiecReklamy = CreateCompatibleDC(nullptr);
            if (!InicjacjaOkna(okno, IDM_POWROT_POLACZ, u"Reklama")) {
                ZapiszLog(PoziomBlad, "OknoReklamaObsluga(): nieudana inicjalizacja okna", 0);
                EndDialog(okno, -1);
                return TRUE;
            }
            OtwarteOkno = -1;
            ZapiszLog(PoziomSzczegoly, "OknoReklamaObsluga(): udana inicjalizacja okna", 0);
            return TRUE;
        case WM_PAINT: {
            PAINTSTRUCT malowanie = {};
            HDC ekran = BeginPaint(okno, &malowanie);
            HANDLE poprzedni = SelectObject(PamiecReklamy, ObrazReklamy);
            BitBlt(ekran, 0, 0, SZEROKOSC_REKLAMY, WYSOKOSC_REKLAMY, PamiecReklamy, 0, 0, SRCCOPY);
            SelectObject(PamiecReklamy, poprzedni);
            EndPaint(okno, &malowanie);
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == ID_POWROT) {
                ZapiszLog(PoziomSzczegoly, "OknoReklamaObsluga(): wyjście z okna", ID_ZAMKNIJ);
                EndDialog(okno, 1);
            } else if (LOWORD(wParam) == ID_POLACZ) {
                OtworzStroneWWW(AdresReklamy);
            }
            return TRUE;
        case WM_HOTKEY:
            // Back closes the window on its first report, press or release.
            if (HIWORD(lParam) == VK_TBACK) {
                EndDialog(okno, 1);
            }
            return TRUE;
        case WM_DESTROY:
            // Every way out of the window ends here (EndDialog destroys it without closing it
            // first), so the context and the picture are released once, whichever way it went.
            OknoReklamyZwolnij();
            return TRUE;
        default: return FALSE;
    }
}
