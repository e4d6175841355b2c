// Text helpers of the whole program: conversion between the 8-bit code page (Windows-1250)
// and the UTF-16 of windows, the case-insensitive comparison that orders contact names,
// the bounded copy into fixed-size buffers and the reader of decimal numbers.
#include <cctype>
#include <cstring>

#include "core/rdzen.h"

char* ZamienNaANSI(const WCHAR* tekst) {
    if (!tekst) return nullptr;
    int rozmiar = WideCharToMultiByte(CP_ACP, 0, tekst, -1, nullptr, 0, nullptr, nullptr);
    if (rozmiar <= 0) return nullptr;
    char* wynik = static_cast<char*>(LocalAlloc(LPTR, static_cast<size_t>(rozmiar)));
    if (!wynik) {
        ZglosBlad("ZamienNaANSI(): Błąd alokacji pamięci", u"Błąd alokacji pamięci", rozmiar);
        return nullptr;
    }
    WideCharToMultiByte(CP_ACP, 0, tekst, -1, wynik, rozmiar, nullptr, nullptr);
    return wynik;
}

WCHAR* ZamienZANSI(const char* tekst) {
    if (!tekst) return nullptr;
    int ilosc = MultiByteToWideChar(CP_ACP, 0, tekst, -1, nullptr, 0);
    if (ilosc <= 0) return nullptr;
    // Twice the room the text needs, as the program has always allocated.
    WCHAR* wynik = static_cast<WCHAR*>(LocalAlloc(LPTR, static_cast<size_t>(ilosc) * 4 + 2));
    if (!wynik) {
        ZglosBlad("ZamienZANSI(): Błąd alokacji pamięci", u"Błąd alokacji pamięci", ilosc);
        return nullptr;
    }
    MultiByteToWideChar(CP_ACP, 0, tekst, -1, wynik, ilosc);
    return wynik;
}

unsigned char ZnakMaly(unsigned char znak) {
    if (znak >= 'A' && znak <= 'Z') return static_cast<unsigned char>(znak + ('a' - 'A'));
    switch (znak) {
        case 0xA5: return 0xB9;  // Ą ą
        case 0xC6: return 0xE6;  // Ć ć
        case 0xCA: return 0xEA;  // Ę ę
        case 0xA3: return 0xB3;  // Ł ł
        case 0xD1: return 0xF1;  // Ń ń
        case 0xD3: return 0xF3;  // Ó ó
        case 0x8C: return 0x9C;  // Ś ś
        case 0x8F: return 0x9F;  // Ź ź
        case 0xAF: return 0xBF;  // Ż ż
        default: return znak;
    }
}

// Folds byte by byte, so it needs no copies of the texts and cannot fail; the result is
// what comparing the lower-cased texts with strcmp gives.
int stricmp(const char* a, const char* b) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a ? a : "");
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (;; ++x, ++y) {
        int roznica = ZnakMaly(*x) - ZnakMaly(*y);
        if (roznica != 0 || *x == 0) return roznica;
    }
}

void KopiujTekst(char* cel, size_t rozmiar, const char* zrodlo) {
    if (!cel || rozmiar == 0) return;
    size_t i = zrodlo ? strnlen(zrodlo, rozmiar - 1) : 0;
    if (i > 0) memmove(cel, zrodlo, i);
    cel[i] = 0;
}

namespace {

// The decimal number at the start of the text as a sign and a magnitude: leading white
// space, a sign, digits. False when no digit comes or the magnitude passes the limit; the
// reading stops at the first byte past the limit, so a number of any length cannot overflow.
bool CzytajCyfry(const char* tekst, size_t dlugosc, uint64_t limit, bool* ujemna, uint64_t* wartosc, size_t* koniec) {
    size_t i = 0;
    while (i < dlugosc && isspace(static_cast<unsigned char>(tekst[i]))) ++i;
    *ujemna = false;
    if (i < dlugosc && (tekst[i] == '-' || tekst[i] == '+')) *ujemna = tekst[i++] == '-';
    // A digit is '0' to '9' in every locale (what isdigit tests, without its table).
    auto cyfra = [](char znak) { return znak >= '0' && znak <= '9'; };
    if (i >= dlugosc || !cyfra(tekst[i])) return false;
    uint64_t suma = 0;
    for (; i < dlugosc && cyfra(tekst[i]); ++i) {
        suma = suma * 10 + static_cast<uint64_t>(tekst[i] - '0');
        if (suma > limit) return false;
    }
    *wartosc = suma;
    *koniec = i;
    return true;
}

}  // namespace

bool CzytajLiczbe(const char* tekst, size_t dlugosc, int32_t* wynik, size_t* przeczytano) {
    bool ujemna;
    uint64_t wartosc;
    size_t koniec;
    if (!CzytajCyfry(tekst, dlugosc, static_cast<uint64_t>(INT32_MAX) + 1, &ujemna, &wartosc, &koniec)) return false;
    if (!ujemna && wartosc > static_cast<uint64_t>(INT32_MAX)) return false;
    *wynik = ujemna ? static_cast<int32_t>(-static_cast<int64_t>(wartosc)) : static_cast<int32_t>(wartosc);
    if (przeczytano != nullptr) *przeczytano = koniec;
    return true;
}

bool CzytajNumer(const char* tekst, size_t dlugosc, uint32_t* wynik, size_t* przeczytano) {
    bool ujemna;
    uint64_t wartosc;
    size_t koniec;
    if (!CzytajCyfry(tekst, dlugosc, UINT32_MAX, &ujemna, &wartosc, &koniec) || ujemna) return false;
    *wynik = static_cast<uint32_t>(wartosc);
    if (przeczytano != nullptr) *przeczytano = koniec;
    return true;
}
