// The conversation memory of a contact: its five pages, moving them down, joining a line to
// page 0, and counting the display lines of a text.
//
// The five pages are allocated together and are either all present or all absent; page 0
// alone tells which. They live until KontaktUsun wipes and releases them.
#include <cstdio>
#include <cstring>

#include "conversations/rozmowy.h"
#include "core/rdzen.h"

int32_t WiadomoscAlokujPamiec(Kontakt* kontakt) {
    if (kontakt == nullptr) {
        RozmowaZglosBlad(nullptr, "WiadomoscAlokujPamiec(): Nie podano kontaktu", 3027,
                         u"WiadomoscAlokujPamiec(): Nie podano żadnego kontaktu", nullptr);
        return 0;
    }
    RozmowaZablokuj();
    if (kontakt->BuforRozmowy[0] != nullptr) {
        RozmowaOdblokuj();
        return 0;
    }
    char* strony[ILOSC_STRON_ROZMOWY];
    bool brak = false;
    for (int i = 0; i < ILOSC_STRON_ROZMOWY; ++i) {
        strony[i] = static_cast<char*>(LocalAlloc(LMEM_FIXED, ROZMIAR_STRONY_ROZMOWY));
        if (strony[i] == nullptr) brak = true;
    }
    if (brak) {
        // Never some pages without the others: what was obtained goes back.
        for (int i = 0; i < ILOSC_STRON_ROZMOWY; ++i) LocalFree(strony[i]);
        RozmowaOdblokuj();
        RozmowaZglosBlad(nullptr, "WiadomoscAlokujPamiec(): Błąd alokacji pamięci", 0,
                         u"WiadomoscAlokujPamiec(): Błąd alokacji pamięci", nullptr);
        return 0;
    }
    for (int i = 0; i < ILOSC_STRON_ROZMOWY; ++i) {
        memset(strony[i], 0, ROZMIAR_STRONY_ROZMOWY);
        kontakt->BuforRozmowy[i] = strony[i];
    }
    RozmowaOdblokuj();
    ZapiszLog(PoziomSzczegoly, "WiadomoscAlokujPamiec(): Alokacja pamięci dla rozmowy", 0);
    return 1;
}

void WiadomoscKopiuj(Kontakt* kontakt) {
    if (kontakt == nullptr) {
        RozmowaZglosBlad(nullptr, "WiadomoscKopiuj(): Błąd kopiowania - nie podano kontaktu", 0,
                         u"Nie podano żadnego kontaktu", nullptr);
        return;
    }
    RozmowaZablokuj();
    if (kontakt->BuforRozmowy[0] != nullptr) {
        for (int i = ILOSC_STRON_ROZMOWY - 1; i > 0; --i) {
            KopiujTekst(kontakt->BuforRozmowy[i], ROZMIAR_STRONY_ROZMOWY, kontakt->BuforRozmowy[i - 1]);
        }
    }
    RozmowaOdblokuj();
    ZapiszLog(PoziomSzczegoly, "WiadomoscKopiuj(): Skopiowano wiadomości dla kontaktu", kontakt->Uin);
}

int32_t PoliczLinie(const char* tekst) {
    int32_t przejscia = 0;
    int32_t kolumna = 0;
    if (tekst == nullptr) return 1;
    for (const char* z = tekst; *z != '\0'; ++z) {
        if (*z == '\n') {
            ++przejscia;
            kolumna = 0;
            continue;
        }
        if (++kolumna > SZEROKOSC_LINII_EKRANU - 1) {
            ++przejscia;
            kolumna = 0;
        }
    }
    return przejscia + 1;
}

bool WiadomoscMiesciSieNaStronie(const char* strona, const char* linia) {
    return strlen(strona) + strlen(linia) <= LIMIT_LACZENIA_STRONY;
}

void WiadomoscDolaczDoStrony(char* strona, const char* linia) {
    size_t dlugosc = strlen(strona);
    if (dlugosc == 0) {
        KopiujTekst(strona, ROZMIAR_STRONY_ROZMOWY, linia);
        return;
    }
    snprintf(strona + dlugosc, ROZMIAR_STRONY_ROZMOWY - dlugosc, "\r\n%s", linia);
}
