// The commands of the "Kontakty" popup. Each acts on WybranyKontakt, the contact selected in
// the view; the commands do not check that one is selected unless they say so.
#include <cstdio>

#include "contacts/kontakty.h"
#include "conversations/rozmowy.h"
#include "protocol/protokol.h"
#include "resources/zasoby.h"
#include "ui/widok.h"

#define ROZMIAR_TEKSTU_OPISU 255

// The selected contact's description in a box owned by the main window.
static void PokazOpisKontaktu() {
    if (WybranyKontakt == 0) {
        return;
    }
    char* tekst = static_cast<char*>(LocalAlloc(LPTR, ROZMIAR_TEKSTU_OPISU));
    if (tekst == nullptr) {
        ZapiszLog(PoziomBlad, "ObslugaGlownegoOkna(): Błąd alokacji pamięci", 0);
        MessageBoxW(OknoGlowne, u"Błąd alokacji pamięci", u"Błąd", MB_ICONERROR);
        return;
    }
    uint32_t wybrany = WybranyKontakt;
    bool jest = false;
    ListaZablokuj();
    Kontakt* kontakt = KontaktZnajdzUin(wybrany);
    if (kontakt != nullptr) {
        jest = true;
        if (StatusZOpisem(kontakt->Status)) {
            snprintf(tekst, ROZMIAR_TEKSTU_OPISU, "%s (%d):\r\n%s", kontakt->Nazwa, static_cast<int>(wybrany),
                     kontakt->OpisKontaktu);
        } else {
            KopiujTekst(tekst, ROZMIAR_TEKSTU_OPISU, "Wybrany kontakt nie ma ustawionego opisu");
        }
    }
    ListaOdblokuj();
    if (jest) {
        WCHAR* tekstW = ZamienZANSI(tekst);
        if (tekstW != nullptr) {
            MessageBoxW(OknoGlowne, tekstW, u"Opis kontaktu", MB_OK);
            LocalFree(tekstW);
        }
    }
    LocalFree(tekst);
}

// Removal after the user confirms it.
static void UsunWybranyKontakt() {
    if (MessageBoxW(nullptr, u"Czy na pewno usunąć kontakt?", u"Usunięcie kontaktu", MB_YESNO | MB_ICONQUESTION) !=
        IDYES) {
        return;
    }
    ZapiszLog(PoziomInformacja, "ObslugaGlownegoOkna(): Usunięcie kontaktu", WybranyKontakt);
    KontaktUsun(WybranyKontakt);
    ListaOdswierz(IloscKontaktow);
}

// The contact edit dialog for the number (0 to add a new contact); TrybDodawania is set by
// the command. After OK the list is saved; the view is refreshed whatever the result.
static void OknoEdycjiKontaktu(uint32_t numer) {
    // The number passed is never read: the dialog reads WybranyKontakt (docs/architecture.md, Odd on purpose).
    INT_PTR wynik = PokazDialog(IDD_EDYCJA_KONTAKTU, OknoGlowne, OknoEdycjiKontaktuObsluga, static_cast<LPARAM>(numer));
    if (wynik == IDOK) {
        // The second save and (below) the third refresh of an edit (docs/architecture.md, Odd on purpose).
        ListaZapisz();
    } else if (wynik == -1) {
        MessageBoxW(nullptr, u"Błąd tworzenia dialogu", u"Błąd", MB_ICONERROR);
    }
    OtwarteOkno = 0;
    ListaOdswierz(IloscKontaktow);
}

bool WykonajPolecenieKontaktu(WORD polecenie) {
    switch (polecenie) {
        case ID_OPIS_KONTAKTU: PokazOpisKontaktu(); return true;
        case ID_ROZMOWA:
            ZapiszLog(PoziomInformacja, "ObslugaGlownegoOkna(): Otwarcie okna rozmowy", WybranyKontakt);
            OknoRozmowy(WybranyKontakt);
            return true;
        case ID_ARCHIWUM:
            ZapiszLog(PoziomInformacja, "ObslugaGlownegoOkna(): Otwarcie okna archwium", WybranyKontakt);
            OknoWyboruArchiwum(WybranyKontakt);
            return true;
        case ID_DODAJ:
            ZapiszLog(PoziomInformacja, "ObslugaGlownegoOkna(): Dodanie nowego kontaktu", 0);
            TrybDodawania = 1;
            OknoEdycjiKontaktu(0);
            return true;
        case ID_EDYTUJ:
            ZapiszLog(PoziomInformacja, "ObslugaGlownegoOkna(): Edycja kontaktu", WybranyKontakt);
            TrybDodawania = 0;
            OknoEdycjiKontaktu(WybranyKontakt);
            return true;
        case ID_USUN: UsunWybranyKontakt(); return true;
        case ID_KATALOG:
            ZapiszLog(PoziomInformacja, "ObslugaGlownegoOkna(): Wysyłanie zapytania do katalogu", WybranyKontakt);
            GGKatalogZapytaj(WybranyKontakt);
            return true;
        default: return false;
    }
}
