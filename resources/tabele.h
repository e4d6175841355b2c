// The tables that the files of this folder define and zasoby.cpp gathers into the module's
// resource table; used only inside this folder. Each table is declared with its length, so
// that the gathering knows it at compile time (the whole resource table is then constant,
// ready before any code runs). A definition with more entries does not compile; each file
// defines its table constexpr and asserts that the last entry is filled, so one with fewer
// entries does not compile either.
#pragma once

#include "platform/resource.h"

#define ILOSC_TEKSTOW 11
#define ILOSC_OKIEN   13
#define ILOSC_MENU    1
#define ILOSC_PASKOW  5
#define ILOSC_IKON    9
#define ILOSC_OBRAZOW 1

// For those asserts: whether an entry holding a pointer is filled.
constexpr bool Wypelniony(const void* wskaznik) {
    return wskaznik != nullptr;
}

extern const StringResource TabelaTekstow[ILOSC_TEKSTOW];
extern const DLGTEMPLATEW* const TabelaOkien[ILOSC_OKIEN];
extern const WORD NumeryOkien[ILOSC_OKIEN];  // parallel to TabelaOkien
extern const MenuResource* const TabelaMenu[ILOSC_MENU];
extern const SoftKeyBarResource TabelaPaskow[ILOSC_PASKOW];
extern const IconResource TabelaIkon[ILOSC_IKON];
extern const BitmapResource TabelaObrazow[ILOSC_OBRAZOW];
