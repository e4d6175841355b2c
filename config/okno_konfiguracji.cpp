// The settings dialog "Konfiguracja": the user's number, password and the five options.
// The dialog fills its fields from MojUin, Haslo and Flagi when it opens and writes them
// back only on "OK"; its opener then saves both configuration files. "Wróć" changes
// nothing. The password is shown hidden and never reaches the log.
#include <cstdio>
#include <cstring>

#include "config/konfiguracja.h"
#include "core/rdzen.h"
#include "resources/zasoby.h"

// The check boxes and the option bit each one sets.
struct PudelkoOpcji {
    int pole;
    int32_t flaga;
};
static const PudelkoOpcji PudelkaOpcji[] = {
    {IDC_DZWIEK_DOSTEPNOSCI, FlagaDzwiekDostepnosci},
    {IDC_DZWIEK_WIADOMOSCI, FlagaDzwiekWiadomosci},
    {IDC_AUTOPOLACZENIE, FlagaAutopolaczenie},
    {IDC_OPISY_OBOK_NAZW, FlagaOpisyObokNazw},
    {IDC_NIEWIDOCZNY, FlagaNiewidoczny},
};

// Room for "-2147483648" and its zero.
#define ROZMIAR_NUMERU 12

// Fills the dialog from the current values.
static void KonfiguracjaWypelnij(HWND okno) {
    char* numer = static_cast<char*>(LocalAlloc(LPTR, ROZMIAR_NUMERU));
    if (numer == nullptr) {
        // The number field stays empty; "OK" then keeps MojUin as it is.
        MessageBoxW(nullptr, u"OknoKonfiguracjiObsluga(): Nie można zaalokować pamięci", u"Błąd", MB_ICONERROR);
    } else {
        snprintf(numer, ROZMIAR_NUMERU, "%u", static_cast<unsigned>(MojUin));
        WCHAR* tekst = ZamienZANSI(numer);
        if (tekst != nullptr) {
            SetDlgItemTextW(okno, IDC_NUMER, tekst);
            LocalFree(tekst);
        }
        LocalFree(numer);
    }
    WCHAR* haslo = ZamienZANSI(Haslo);
    if (haslo != nullptr) {
        SetDlgItemTextW(okno, IDC_HASLO, haslo);
        memset(haslo, 0, (strlen(Haslo) + 1) * sizeof(WCHAR));
        LocalFree(haslo);
    }
    // Haslo holds 63 bytes: the field takes no more characters than that.
    SendDlgItemMessageW(okno, IDC_HASLO, EM_LIMITTEXT, ROZMIAR_HASLA - 1, 0);
    for (const PudelkoOpcji& p : PudelkaOpcji) {
        CheckDlgButton(okno, p.pole, BST_UNCHECKED);
    }
    PrzetlumaczKonfiguracje();
    for (const PudelkoOpcji& p : PudelkaOpcji) {
        if ((Flagi & p.flaga) != 0) {
            CheckDlgButton(okno, p.pole, BST_CHECKED);
        }
    }
    SendDlgItemMessageW(okno, IDC_NUMER, EM_SETINPUTMODE, 0, IM_NUMBERS);
}

// "OK": takes the password and the number, ends the dialog, rebuilds Flagi from the boxes.
// Both fields are read before either value changes, so a failure changes neither.
static void KonfiguracjaZatwierdz(HWND okno) {
    char* haslo = DialogCzytajPole(okno, IDC_HASLO, nullptr);
    char* numer = haslo != nullptr ? DialogCzytajPole(okno, IDC_NUMER, nullptr) : nullptr;
    if (haslo == nullptr || numer == nullptr) {
        ZapiszLog(PoziomBlad, "OknoKonfiguracjiObsluga(): Błąd alokacji pamięci", 0);
        MessageBoxW(okno, u"Blad alokacji pamieci", u"Blad", MB_ICONERROR);
        EndDialog(okno, -1);
    } else {
        uint32_t nowyNumer = MojUin;
        CzytajNumer(numer, strlen(numer), &nowyNumer, nullptr);  // a text that is no number keeps MojUin
        KontoZablokuj();
        KopiujTekst(Haslo, ROZMIAR_HASLA, haslo);
        MojUin = nowyNumer;
        KontoOdblokuj();
        ZapiszLog(PoziomSzczegoly, "OknoKonfiguracjiObsluga(): Zapisano konfiguracje dla Uin:", MojUin);
        EndDialog(okno, IDOK);
    }
    if (haslo != nullptr) {
        memset(haslo, 0, strlen(haslo));
        LocalFree(haslo);
    }
    if (numer != nullptr) {
        LocalFree(numer);
    }
    int32_t flagi = 0;
    for (const PudelkoOpcji& p : PudelkaOpcji) {
        if (IsDlgButtonChecked(okno, p.pole) == BST_CHECKED) {
            flagi |= p.flaga;
        }
    }
    Flagi = flagi;
    PrzetlumaczKonfiguracje();
}

void OknoKonfiguracji() {
    ZapiszLog(PoziomSzczegoly, "OknoKonfiguracji(): inicjacja okna", 0);
    INT_PTR wynik = PokazDialog(IDD_KONFIGURACJA, OknoGlowne, OknoKonfiguracjiObsluga, 0);
    if (wynik == IDOK) {
        ZapiszKonfiguracje();
        ZapiszLog(PoziomSzczegoly, "OknoKonfiguracji(): zapisano konfiguracje", 0);
    } else if (wynik == -1) {
        ZglosBlad("OknoKonfiguracji(): Błąd tworzenia dialogu", u"Błąd tworzenia dialogu", 0);
    }
    OtwarteOkno = 0;
}

INT_PTR OknoKonfiguracjiObsluga(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam) {
    OknoDialogu = okno;
    switch (wiadomosc) {
        case WM_INITDIALOG:
            if (!InicjacjaOkna(okno, IDM_WROC_OK, u"Konfiguracja")) {
                ZapiszLog(PoziomBlad, "OknoKonfiguracjiObsluga(): Błąd tworzenia dialogu", 0);
                EndDialog(okno, -1);
                return 1;
            }
            OtwarteOkno = -1;
            ZapiszLog(PoziomSzczegoly, "OknoKonfiguracjiObsluga(): otwarto okno dla Uin:", MojUin);
            KonfiguracjaWypelnij(okno);
            return 1;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case ID_WROC:
                    ZapiszLog(PoziomSzczegoly, "OknoKonfiguracjiObsluga(): Powrót z okna bez zapisania", 0);
                    OtwarteOkno = 0;
                    EndDialog(okno, WynikWroc);
                    return 1;
                case ID_ZATWIERDZ: KonfiguracjaZatwierdz(okno); return 1;
                default: return 0;
            }
        case WM_HOTKEY: return DialogKlawiszPowrotu(wiadomosc, wParam, lParam) ? 1 : 0;
        default: return 0;
    }
}
