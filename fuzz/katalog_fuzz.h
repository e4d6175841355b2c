// What the fuzz targets share: a data folder of their own, made once per process, a check that
// stops the run when a property the code promises does not hold, and emptying the contact list
// between inputs.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "contacts/kontakty.h"
#include "platform/testing.h"

inline void PrzygotujKatalogFuzz() {
    std::string katalog = (std::filesystem::temp_directory_path() / "mobiczat-fuzz-XXXXXX").string();
    if (!mkdtemp(katalog.data())) abort();
    platform::testing::SetAppDataFolder(katalog.c_str());
}

#define WYMAGAJ(warunek)                                                          \
    do {                                                                          \
        if (!(warunek)) {                                                         \
            fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #warunek); \
            abort();                                                              \
        }                                                                         \
    } while (0)

// Takes every record off the contact list and frees it with its pages, unsent text and name.
// Under the list lock: the program's own threads (the delayed save of the contacts file) may
// walk the list meanwhile.
inline void OprozniListeFuzz() {
    ListaZablokuj();
    while (Kontakt* k = ListaWyjmijPierwszy(&ListaKontaktow)) {
        for (char* strona : k->BuforRozmowy) LocalFree(strona);
        LocalFree(k->NiewyslanaWiadomosc);
        LocalFree(k->Nazwa);
        LocalFree(k);
    }
    IloscKontaktow = 0;
    ListaOdblokuj();
}
