// The conversation lock, and the error report of this subsystem that respects it.
//
// A message box waits for the user, and code holding the lock must never wait: a box asked
// for while this thread holds the lock is kept in a small per-thread queue and shown when
// the thread's outermost hold is released. The log line is written at once. The receive
// thread's boxes then go to the main window's thread (PokazBladOkna), so that it never
// waits for the user either.
#include <cstring>
#include <mutex>

#include "conversations/rozmowy.h"
#include "core/rdzen.h"

namespace {

std::recursive_mutex BlokadaRozmowy;

struct OdlozonyKomunikat {
    HWND Wlasciciel;
    const WCHAR* Komunikat;  // the callers pass literals, which live for the whole run
    const WCHAR* Tytul;
};

#define ILOSC_ODLOZONYCH 4

thread_local int32_t GlebokoscBlokady = 0;
thread_local OdlozonyKomunikat Odlozone[ILOSC_ODLOZONYCH];
thread_local int32_t IloscOdlozonych = 0;

}  // namespace

void RozmowaZablokuj() {
    BlokadaRozmowy.lock();
    ++GlebokoscBlokady;
}

void RozmowaOdblokuj() {
    --GlebokoscBlokady;
    bool ostatnie = GlebokoscBlokady == 0;
    BlokadaRozmowy.unlock();
    if (!ostatnie) return;
    // Shown only now that nothing of this thread holds the lock.
    int32_t ilosc = IloscOdlozonych;
    IloscOdlozonych = 0;
    for (int32_t i = 0; i < ilosc; ++i) {
        PokazBladOkna(Odlozone[i].Wlasciciel, Odlozone[i].Komunikat, Odlozone[i].Tytul);
    }
}

void RozmowaZglosBlad(HWND wlasciciel, const char* log, int32_t liczba, const WCHAR* komunikat, const WCHAR* tytul) {
    ZapiszLog(PoziomBlad, log, liczba);
    if (tytul == nullptr) tytul = u"Błąd";
    if (GlebokoscBlokady == 0) {
        PokazBladOkna(wlasciciel, komunikat, tytul);
        return;
    }
    if (IloscOdlozonych < ILOSC_ODLOZONYCH) Odlozone[IloscOdlozonych++] = {wlasciciel, komunikat, tytul};
}
