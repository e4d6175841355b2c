// The searches of ListaKontaktow: by number, by name and by position, each taking the list
// lock itself. While the order snapshot of the last sort is valid, a search goes through it
// instead of following the links (the same records in the same order, without a chain of
// dependent reads), and every record a search hands out is noted for the next sort; the
// ...DoOdczytu searches hand nothing out.
#include <cstring>

#include "contacts/kontakty.h"
#include "contacts/porzadek.h"

namespace {
// The first record from the front (position counted from 0) for which pasuje holds. The
// caller holds the list lock.
template <typename Warunek>
Kontakt* ZnajdzPierwszy(Warunek pasuje) {
    if (PorzadekAktualny()) {
        int32_t ilosc = IloscKontaktow;
        for (int32_t pozycja = 0; pozycja < ilosc; ++pozycja) {
            Kontakt* rekord = PorzadekRekord(pozycja);
            if (pasuje(rekord)) {
                PorzadekWydano(rekord, pozycja);
                return rekord;
            }
        }
        return nullptr;
    }
    for (Kontakt* rekord = ListaKontaktow.Pierwszy; KontaktJestRekordem(rekord); rekord = rekord->Nastepny) {
        if (pasuje(rekord)) return rekord;
    }
    return nullptr;
}

// The searches' bodies; each public search below holds the list lock around its own.
Kontakt* ZnajdzUin(uint32_t uin, bool wydaj) {
    if (PorzadekAktualny()) {
        // Its position is found only if a sort needs it.
        Kontakt* rekord = PorzadekZnajdzUinRekord(uin);
        if (rekord != nullptr && wydaj) PorzadekWydano(rekord, -1);
        return rekord;
    }
    return ZnajdzPierwszy([uin](const Kontakt* rekord) { return rekord->Uin == uin; });
}

Kontakt* ZnajdzPozycje(int32_t pozycja, bool wydaj) {
    if (pozycja < 0 || pozycja >= IloscKontaktow) return nullptr;
    if (PorzadekAktualny()) {
        Kontakt* rekord = PorzadekRekord(pozycja);
        if (wydaj) PorzadekWydano(rekord, pozycja);
        return rekord;
    }
    int32_t i = 0;
    for (Kontakt* rekord = ListaKontaktow.Pierwszy; KontaktJestRekordem(rekord); rekord = rekord->Nastepny) {
        if (i++ == pozycja) return rekord;
    }
    return nullptr;
}
}  // namespace

Kontakt* KontaktZnajdzUin(uint32_t uin) {
    ListaZablokuj();
    Kontakt* rekord = ZnajdzUin(uin, true);
    ListaOdblokuj();
    return rekord;
}

Kontakt* KontaktZnajdzUinDoOdczytu(uint32_t uin) {
    ListaZablokuj();
    Kontakt* rekord = ZnajdzUin(uin, false);
    ListaOdblokuj();
    return rekord;
}

Kontakt* KontaktZnajdzNazwe(const char* nazwa) {
    if (nazwa == nullptr) return nullptr;
    ListaZablokuj();
    Kontakt* rekord = ZnajdzPierwszy(
        [nazwa](const Kontakt* wpis) { return wpis->Nazwa != nullptr && strcmp(wpis->Nazwa, nazwa) == 0; });
    ListaOdblokuj();
    return rekord;
}

Kontakt* KontaktZnajdzPozycje(int32_t pozycja) {
    ListaZablokuj();
    Kontakt* rekord = ZnajdzPozycje(pozycja, true);
    ListaOdblokuj();
    return rekord;
}

Kontakt* KontaktZnajdzPozycjeDoOdczytu(int32_t pozycja) {
    ListaZablokuj();
    Kontakt* rekord = ZnajdzPozycje(pozycja, false);
    ListaOdblokuj();
    return rekord;
}
