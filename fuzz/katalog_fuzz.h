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
#include "tests/support/empty_list.h"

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
