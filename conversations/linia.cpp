// The conversation line: the time stamp "HH:MM" (two digits each), the direction mark and
// the text as it is. The text is copied, never read as a format. A page's line has room for
// 394 bytes of text; the archive's line is made as long as the text.
#include <cstdio>
#include <cstring>

#include "conversations/rozmowy.h"
#include "core/rdzen.h"

bool UtworzLinieRozmowy(char* cel, size_t rozmiar, const SYSTEMTIME& czas, char kierunek, const char* tekst) {
    if (cel == nullptr || rozmiar == 0) return false;
    int znacznik = snprintf(cel, rozmiar, "%02d:%02d%c", czas.wHour % 100, czas.wMinute % 100, kierunek);
    if (znacznik < 0 || static_cast<size_t>(znacznik) >= rozmiar) {
        cel[0] = '\0';
        return false;
    }
    if (tekst == nullptr) tekst = "";
    size_t miejsce = rozmiar - 1 - static_cast<size_t>(znacznik);
    size_t dlugosc = strnlen(tekst, miejsce + 1);
    bool calosc = dlugosc <= miejsce;
    if (!calosc) dlugosc = miejsce;
    memcpy(cel + znacznik, tekst, dlugosc);
    cel[znacznik + dlugosc] = '\0';
    return calosc;
}

void ZapiszArchiwumCalejLinii(uint32_t uin, const SYSTEMTIME& czas, char kierunek, const char* tekst,
                              const char* liniaStrony) {
    if (tekst == nullptr) tekst = "";
    size_t rozmiar = DLUGOSC_ZNACZNIKA_LINII + strlen(tekst) + 1;
    char* cala = static_cast<char*>(LocalAlloc(LMEM_FIXED, rozmiar));
    if (cala == nullptr) {
        ZapiszLog(PoziomBlad, "ZapiszArchiwum(): Błąd alokacji pamięci, w archiwum linia ekranu", uin);
        ZapiszArchiwum(uin, liniaStrony);
        return;
    }
    UtworzLinieRozmowy(cala, rozmiar, czas, kierunek, tekst);
    ZapiszArchiwum(uin, cala);
    // The typed text is wiped wherever the program held it; its copy here too.
    volatile char* bajty = cala;
    for (size_t i = 0; i < rozmiar; i++) bajty[i] = 0;
    LocalFree(cala);
}
