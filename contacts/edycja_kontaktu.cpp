// The contact edit dialog "Edycja kontaktu": one dialog both adds a contact (TrybDodawania 1)
// and edits the selected one (TrybDodawania 0, the contact WybranyKontakt). Its two fields
// are the Gadu-Gadu number and the display name.
//
// In edit mode OK compares the fields with what the dialog was opened with and applies the
// change in one of three ways: both changed, the contact becomes a new record and the old one
// is removed; only the number changed, the record keeps its place and memory and takes the new
// number; otherwise the record takes the (possibly unchanged) name and the list is re-sorted.
// The opener saves the contacts file after every OK and refreshes the view.
//
// The dialog changes records only under the list's lock, from the search to the ListaSortuj
// that follows; its message boxes and the server notices come after the lock is released.
#include <cstring>

#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "packets/pakiety.h"
#include "resources/zasoby.h"

// A name taken from the dialog keeps at most this many bytes: all that Nazwa holds, so that
// a name the list already has comes back from the field whole and counts as unchanged.
#define DLUGOSC_NAZWY_Z_OKNA (ROZMIAR_NAZWY - 1)

// In edit mode, the edited contact's name as it was when the dialog opened; null otherwise.
static char* StaraNazwa = nullptr;

static void ZwolnijStaraNazwe() {
    if (StaraNazwa != nullptr) {
        LocalFree(StaraNazwa);
        StaraNazwa = nullptr;
    }
}

static void PokazBrakKontaktu() {
    MessageBoxW(nullptr, u"OknoEdycjiKontaktuObsluga(): Nie można znaleźć kontaktu", u"Błąd", MB_ICONERROR);
}

// Fills the fields with the edited contact. False (after its message) when the contact is
// not on the list or its name cannot be kept; *wynik is then the dialog's result.
static bool WpiszKontakt(HWND okno, INT_PTR* wynik) {
    uint32_t wybrany = WybranyKontakt;
    char nazwa[ROZMIAR_NAZWY] = {};
    ListaZablokuj();
    Kontakt* kontakt = KontaktZnajdzUin(wybrany);
    if (kontakt != nullptr) {
        KopiujTekst(nazwa, sizeof nazwa, kontakt->Nazwa);
    }
    ListaOdblokuj();
    if (kontakt == nullptr) {
        // Nothing to edit (for example no contact selected): the dialog closes unchanged.
        PokazBrakKontaktu();
        *wynik = WynikWroc;
        return false;
    }
    WCHAR numerW[16];
    char numer[16] = {};
    snprintf(numer, sizeof numer, "%u", static_cast<unsigned>(wybrany));
    for (size_t i = 0; i < sizeof numer; i++) {
        numerW[i] = static_cast<unsigned char>(numer[i]);
    }
    SetDlgItemTextW(okno, IDC_NUMER, numerW);
    WCHAR* nazwaW = ZamienZANSI(nazwa);
    if (nazwaW != nullptr) {
        SetDlgItemTextW(okno, IDC_NAZWA, nazwaW);
        LocalFree(nazwaW);
    }
    StaraNazwa = static_cast<char*>(LocalAlloc(LPTR, ROZMIAR_NAZWY));
    if (StaraNazwa == nullptr) {
        MessageBoxW(nullptr, u"OknoEdycjiKontaktuObsluga(): Nie można zaalokować pamięci", u"Błąd", MB_ICONERROR);
        *wynik = -1;
        return false;
    }
    KopiujTekst(StaraNazwa, ROZMIAR_NAZWY, nazwa);
    ZapiszLog(PoziomSzczegoly, "OknoEdycjiKontaktu(): Wpisano dane kontaktu w kontrolki dla Uin: ", wybrany);
    return true;
}

// Edit mode: applies what the user changed.
static void ZastosujZmiane(uint32_t numer, const char* nazwa) {
    uint32_t wybrany = WybranyKontakt;
    bool innyNumer = numer != wybrany;
    bool innaNazwa = StaraNazwa == nullptr || strcmp(nazwa, StaraNazwa) != 0;
    if (innyNumer && innaNazwa) {
        // A new record; the old one goes only once the new one stands, so that a failed add
        // loses nothing.
        if (ListaDodajKontakt(numer, nazwa, 1)) {
            KontaktUsun(wybrany);
            ZapiszLog(PoziomSzczegoly,
                      "OknoEdycjiKontaktuObsluga(): Zmienił się numer Uin i nazwa, więc dodano nowy kontakt", nazwa,
                      numer);
        }
        return;
    }
    if (innyNumer) {
        // The record is the one the dialog was opened for, found by its number: a search by
        // the old name would change another contact that happens to share the name.
        // The record keeps its place: no sort follows, which would also re-order a list that a
        // status reset left unsorted (the searches take the new number as it is).
        ListaZablokuj();
        Kontakt* kontakt = KontaktZnajdzUin(wybrany);
        if (kontakt != nullptr) kontakt->Uin = numer;
        ListaOdblokuj();
        if (kontakt == nullptr) {
            PokazBrakKontaktu();
        }
        GGUsunKontakt(wybrany);
        GGDodajKontakt(numer);
        ZapiszLog(PoziomSzczegoly, "OknoEdycjiKontaktuObsluga(): Zmieniono numer Uin", numer);
        return;
    }
    ListaZablokuj();
    Kontakt* kontakt = KontaktZnajdzUin(numer);
    if (kontakt != nullptr) {
        KopiujTekst(kontakt->Nazwa, ROZMIAR_NAZWY, nazwa);
        ListaSortuj(&ListaKontaktow);
    }
    ListaOdblokuj();
    if (kontakt == nullptr) {
        PokazBrakKontaktu();
        return;
    }
    ZapiszLog(PoziomSzczegoly, "OknoEdycjiKontaktuObsluga(): Zmieniono nazwę kontaktu", numer);
}

// OK: reads the fields and adds or changes the contact. Ends the dialog, except when the
// number is not a number: then the user is told and may correct it.
static void Zatwierdz(HWND okno) {
    bool zgloszono = false;
    char* numerTekst = DialogCzytajPole(okno, IDC_NUMER, &zgloszono);
    char* nazwa = numerTekst != nullptr ? DialogCzytajPole(okno, IDC_NAZWA, &zgloszono) : nullptr;
    if (numerTekst == nullptr || nazwa == nullptr) {
        if (!zgloszono) {
            ZapiszLog(PoziomBlad, "OknoEdycjiKontaktuObsluga(): Błąd alokacji pamięci", 0);
            MessageBoxW(okno, u"Blad alokacji pamieci", u"Blad", MB_ICONERROR);
        }
        if (numerTekst != nullptr) {
            LocalFree(numerTekst);
        }
        ZwolnijStaraNazwe();
        EndDialog(okno, -1);
        return;
    }
    uint32_t numer = 0;
    // A number that is negative or does not fit in 32 bits is refused: such a contact must not get an arbitrary number.
    bool poprawny = CzytajNumer(numerTekst, strlen(numerTekst), &numer, nullptr);
    LocalFree(numerTekst);
    if (!poprawny) {
        LocalFree(nazwa);
        ZapiszLog(PoziomBlad, "OknoEdycjiKontaktuObsluga(): Nieprawidłowy numer Gadu-Gadu", 0);
        MessageBoxW(okno, u"Nieprawidłowy numer Gadu-Gadu", u"Błąd", MB_ICONERROR);
        return;
    }
    if (strlen(nazwa) > DLUGOSC_NAZWY_Z_OKNA) {
        nazwa[DLUGOSC_NAZWY_Z_OKNA] = 0;
    }
    if (TrybDodawania != 0) {
        ListaDodajKontakt(numer, nazwa, 1);
        ZapiszLog(PoziomSzczegoly, "OknoEdycjiKontaktuObsluga(): Dodano nowy kontakt", numer);
    } else {
        ZastosujZmiane(numer, nazwa);
    }
    // The second of the edit's three refreshes (docs/architecture.md, Odd on purpose).
    ListaOdswierz(IloscKontaktow);
    ZwolnijStaraNazwe();
    LocalFree(nazwa);
    EndDialog(okno, IDOK);
}

INT_PTR OknoEdycjiKontaktuObsluga(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam) {
    OknoDialogu = okno;
    switch (wiadomosc) {
        case WM_INITDIALOG: {  // lParam (the opener's number) is unused on purpose: see docs/architecture.md
            if (!InicjacjaOkna(okno, IDM_WROC_OK, u"Edycja kontaktu")) {
                ZapiszLog(PoziomBlad, "OknoEdycjiKontaktuObsluga(): Błąd tworzenia dialogu", 0);
                EndDialog(okno, -1);
                return 1;
            }
            OtwarteOkno = -1;
            ZapiszLog(PoziomSzczegoly, "OknoEdycjiKontaktu(): otwarto okno edycji", 0);
            ZwolnijStaraNazwe();  // never left over, but a second one must not leak
            if (TrybDodawania == 0) {
                INT_PTR wynik = 0;
                if (!WpiszKontakt(okno, &wynik)) {
                    EndDialog(okno, wynik);
                    return 1;
                }
            }
            SendDlgItemMessageW(okno, IDC_NUMER, EM_SETINPUTMODE, 0, IM_NUMBERS);
            return 1;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case ID_ZATWIERDZ: Zatwierdz(okno); return 1;
                case ID_WROC:
                    ZwolnijStaraNazwe();
                    ZapiszLog(PoziomSzczegoly, "OknoEdycjiKontaktuObsluga(): Wyjście z okna bez zapisania", 0);
                    EndDialog(okno, WynikWroc);
                    return 1;
                default: return 0;
            }
        case WM_HOTKEY: DialogKlawiszPowrotu(wiadomosc, wParam, lParam); return 1;
        default: return 0;
    }
}
