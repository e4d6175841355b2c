// Small helpers shared by the network code: showing one of its dialogs from its template,
// and reading a decimal number out of text that came from a web server.
#include "net/siec.h"

INT_PTR DialogSieciPokaz(WORD szablon, HWND wlasciciel, DLGPROC obsluga, LPARAM dane) {
    HRSRC zasob = FindResourceW(Instancja, MAKEINTRESOURCEW(szablon), RT_DIALOG);
    if (zasob == nullptr) {
        return -1;
    }
    HGLOBAL wzor = LoadResource(Instancja, zasob);
    if (wzor == nullptr) {
        return -1;
    }
    return DialogBoxIndirectParamW(Instancja, static_cast<LPCDLGTEMPLATEW>(wzor), wlasciciel, obsluga, dane);
}

// Far beyond any 32-bit value, and far from overflowing 64 bits.
#define LICZBA_NASYCENIE (INT64_C(1) << 40)

int64_t LiczbaDziesietna(const char* tekst, const char* koniec) {
    while (tekst < koniec && (*tekst == ' ' || (*tekst >= '\t' && *tekst <= '\r'))) {
        tekst++;
    }
    bool ujemna = false;
    if (tekst < koniec && (*tekst == '+' || *tekst == '-')) {
        ujemna = *tekst == '-';
        tekst++;
    }
    int64_t wartosc = 0;
    for (; tekst < koniec && *tekst >= '0' && *tekst <= '9'; tekst++) {
        if (wartosc < LICZBA_NASYCENIE) {
            wartosc = wartosc * 10 + (*tekst - '0');
        }
    }
    return ujemna ? -wartosc : wartosc;
}
