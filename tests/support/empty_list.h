// Empties the program's contact list between runs that share one process: the client's tests,
// the benchmarks and the fuzz targets. Header-only, so that the benchmarks and fuzz targets,
// which do not link the tests' support library, can use it too.
#pragma once

#include "contacts/kontakty.h"
#include "platform/system.h"

namespace support {

// Takes every record off the contact list and frees it with its pages, unsent text and name,
// and forgets the contacts file's kept lines. Under the list lock: the delayed save of the
// contacts file may walk the list on its own thread meanwhile.
inline void EmptyTheContactList() {
    ListaZablokuj();
    while (Kontakt* k = ListaWyjmijPierwszy(&ListaKontaktow)) {
        for (char* strona : k->BuforRozmowy) LocalFree(strona);
        LocalFree(k->NiewyslanaWiadomosc);
        LocalFree(k->Nazwa);
        LocalFree(k);
    }
    IloscKontaktow = 0;
    ListaOdblokuj();
    ListaZapomnijZachowane();
}

}  // namespace support
