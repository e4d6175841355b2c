// The program's module: every resource table of this folder in one record, which the entry
// point hands to the platform and which the code then reaches as Instancja. All of it is
// constant data, complete before any code runs.
#include "resources/zasoby.h"
#include "resources/tabele.h"

constexpr ModuleResources ZasobyMobiczata = {
    TabelaTekstow, ILOSC_TEKSTOW, TabelaOkien, NumeryOkien, ILOSC_OKIEN,   TabelaMenu,    ILOSC_MENU,
    TabelaPaskow,  ILOSC_PASKOW,  TabelaIkon,  ILOSC_IKON,  TabelaObrazow, ILOSC_OBRAZOW,
};
