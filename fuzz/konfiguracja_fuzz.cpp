// The configuration readers on arbitrary bytes, as "config" and as "desc". Whatever the
// bytes, nothing is overrun; a "config" is taken only when it is exactly a header of three
// numbers and as many password bytes as it says, and then the same values written in the
// file's own form read back the same; a description is at most 69 bytes.
#include <cstdint>
#include <cstring>
#include <string>

#include "config/konfiguracja.h"
#include "core/rdzen.h"
#include "katalog_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrzygotujKatalogFuzz();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dane, size_t dlugosc) {
    uint32_t uin = 7;
    int32_t flagi = 7;
    char haslo[ROZMIAR_HASLA];
    memset(haslo, 'x', sizeof haslo);
    if (KonfiguracjaCzytajConfig(dane, dlugosc, &uin, &flagi, haslo)) {
        size_t dlugoscHasla = strnlen(haslo, sizeof haslo);
        WYMAGAJ(dlugoscHasla < ROZMIAR_HASLA);
        // Written again (without the bytes that decode to zero, which cannot be in a
        // password), the values read back unchanged.
        uint8_t klucz = (uint8_t)(uin & 0xFF) ? (uint8_t)(uin & 0xFF) : StalyKluczHasla;
        std::string plik = std::to_string(uin) + ";" + std::to_string(flagi) + ";" + std::to_string(dlugoscHasla) + ";";
        for (size_t i = 0; i < dlugoscHasla; ++i) plik += (char)((uint8_t)haslo[i] ^ klucz);
        uint32_t uin2 = 0;
        int32_t flagi2 = 0;
        char haslo2[ROZMIAR_HASLA];
        WYMAGAJ(KonfiguracjaCzytajConfig((const unsigned char*)plik.data(), plik.size(), &uin2, &flagi2, haslo2));
        WYMAGAJ(uin2 == uin && flagi2 == flagi && strcmp(haslo2, haslo) == 0);
    } else {
        WYMAGAJ(uin == 7 && flagi == 7 && haslo[0] == 'x');  // nothing is written on failure
    }

    char opis[ROZMIAR_OPISU];
    memset(opis, 'y', sizeof opis);
    if (KonfiguracjaCzytajOpis(dane, dlugosc, opis)) {
        WYMAGAJ(strnlen(opis, sizeof opis) < ROZMIAR_OPISU);
    } else {
        WYMAGAJ(dlugosc == 0 && opis[0] == 'y');
    }
    return 0;
}
