// The own-description dialog "Edycja opisu". It shows Opis (or, when that is empty, the
// default description, which stays in Opis from then on) and takes the edited text on
// "OK" when it has at most 69 characters; the opener then saves both configuration files.
// The server hears of the new description only with the next change of status.
//
// The description is one line (the status packet and the "desc" file hold one line, and
// the file's reader stops at a line break), yet the field takes Enter: so on "OK" every line
// break the user typed becomes one space, and what is saved is what the next start reads.
#include <cstdio>
#include <cstring>

#include "config/konfiguracja.h"
#include "core/rdzen.h"
#include "core/ustawienia.h"
#include "resources/zasoby.h"

// Puts the default description into an empty Opis: "Używam Mobiczat <version> [<web address>]",
// or without the address when a long address would not fit (rather than half of it).
static void OpisDomyslny() {
    KontoZablokuj();
    int dlugosc = snprintf(Opis, ROZMIAR_OPISU, "Używam Mobiczat %s [%s]", Wersja, UstawieniaStronaWWW);
    if (dlugosc < 0 || dlugosc >= ROZMIAR_OPISU) {
        snprintf(Opis, ROZMIAR_OPISU, "Używam Mobiczat %s", Wersja);
    }
    KontoOdblokuj();
}

// Makes the text one line in place: each line break (CR LF, or a lone CR or LF) becomes one
// space. Returns the new length.
static int OpisJednymWierszem(char* opis) {
    int z = 0;
    int na = 0;
    while (opis[z] != 0) {
        if (opis[z] == '\r' || opis[z] == '\n') {
            if (opis[z] == '\r' && opis[z + 1] == '\n') z++;
            opis[na++] = ' ';
        } else {
            opis[na++] = opis[z];
        }
        z++;
    }
    opis[na] = 0;
    return na;
}

// "OK": refuses a description of 70 or more characters (counted as it will be saved, a line
// break as its one space), otherwise takes it and ends the dialog.
static void OpisZatwierdz(HWND okno) {
    char* opis = DialogCzytajPole(okno, IDC_OPIS, nullptr);
    if (opis == nullptr) {
        ZapiszLog(PoziomBlad, "OknoEdycjiOpisuObsluga(): Błąd alokacji pamięci", 0);
        MessageBoxW(okno, u"OknoEdycjiOpisuObsluga(): Błąd alokacji pamieci", u"Błąd", MB_ICONERROR);
        EndDialog(okno, -1);
        return;
    }
    int dlugosc = OpisJednymWierszem(opis);
    if (dlugosc >= ROZMIAR_OPISU) {
        LocalFree(opis);
        ZapiszLog(PoziomBlad, "OknoEdycjiOpisuObsluga(): przekroczono długość opisu", 0);
        MessageBoxW(okno, u"Opis nie może przekraczać 70 znaków", u"Opis za długi", MB_ICONINFORMATION);
        return;
    }
    KontoZablokuj();
    KopiujTekst(Opis, ROZMIAR_OPISU, opis);
    KontoOdblokuj();
    LocalFree(opis);
    ZapiszLog(PoziomSzczegoly, "OknoEdycjiOpisuObsluga(): Zapisano opis", Opis, dlugosc + 1);
    EndDialog(okno, IDOK);
}

void OknoEdycjiOpisu() {
    INT_PTR wynik = PokazDialog(IDD_EDYCJA_OPISU, OknoGlowne, OknoEdycjiOpisuObsluga, 0);
    if (wynik == IDOK) {
        ZapiszKonfiguracje();
        ZapiszLog(PoziomSzczegoly, "OknoKonfiguracjiObsluga(): Wyjście z okna z zapisaniem danych", 0);
    } else if (wynik == WynikWroc) {
        ZapiszLog(PoziomSzczegoly, "OknoEdycjiOpisu(): Powrót z okna bez zapisania", 0);
    } else if (wynik == -1) {
        ZglosBlad("OknoEdycjiOpisu(): Błąd tworzenia dialogu", u"Błąd tworzenia dialogu", 0);
    }
    OtwarteOkno = 0;
}

INT_PTR OknoEdycjiOpisuObsluga(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam) {
    OknoDialogu = okno;
    switch (wiadomosc) {
        case WM_INITDIALOG: {
            if (!InicjacjaOkna(okno, IDM_WROC_OK, u"Edycja opisu")) {
                ZapiszLog(PoziomBlad, "OknoEdycjiOpisuObsluga(): Błąd tworzenia dialogu", 0);
                EndDialog(okno, -1);
                return 1;
            }
            OtwarteOkno = -1;
            ZapiszLog(PoziomSzczegoly, "OknoEdycjiOpisuObsluga(): otwarto okno", 0);
            if (Opis[0] == 0) {
                OpisDomyslny();
            }
            WCHAR* tekst = ZamienZANSI(Opis);
            if (tekst != nullptr) {
                SetDlgItemTextW(okno, IDC_OPIS, tekst);
                LocalFree(tekst);
            }
            return 1;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case ID_WROC: EndDialog(okno, WynikWroc); return 1;
                case ID_ZATWIERDZ: OpisZatwierdz(okno); return 1;
                default: return 0;
            }
        case WM_HOTKEY: return DialogKlawiszPowrotu(wiadomosc, wParam, lParam) ? 1 : 0;
        default: return 0;
    }
}
