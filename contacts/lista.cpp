// The contact list itself: the global header and count, the lock, the list primitives and
// the searches.
//
// The primitives work on any header (the sort also uses them on headers of its own) and
// take no lock: their callers hold it. The searches take it themselves. While the order
// snapshot of the last sort is valid, a search goes through it instead of following the
// links (the same records in the same order, without a chain of dependent reads), and
// every record a search hands out is noted for the next sort.
#include <cstring>
#include <mutex>

#include "contacts/kontakty.h"
#include "contacts/porzadek.h"

ListaNaglowek ListaKontaktow = {(Kontakt*)&ListaKontaktow.Zakonczenie, nullptr, (Kontakt*)&ListaKontaktow};
std::atomic<int32_t> IloscKontaktow = 0;
std::atomic<uint32_t> ListaZmianyPolaczen = 0;

namespace {
std::recursive_mutex BlokadaListy;
}

void ListaZablokuj() {
    BlokadaListy.lock();
}

void ListaOdblokuj() {
    BlokadaListy.unlock();
}

void ListaNowa(ListaNaglowek* lista) {
    lista->Pierwszy = (Kontakt*)&lista->Zakonczenie;
    lista->Zakonczenie = nullptr;
    lista->Ostatni = (Kontakt*)lista;
    ListaZmianyPolaczen.fetch_add(1, std::memory_order_relaxed);
}

void ListaDodajNaKoniec(ListaNaglowek* lista, Kontakt* rekord) {
    Kontakt* ostatni = lista->Ostatni;
    rekord->Nastepny = ostatni->Nastepny;  // the address of Zakonczenie
    ostatni->Nastepny = rekord;
    rekord->Poprzedni = ostatni;
    lista->Ostatni = rekord;
    ListaZmianyPolaczen.fetch_add(1, std::memory_order_relaxed);
}

void ListaWyjmij(Kontakt* rekord) {
    // The header words stand in for the neighbours at both ends, so no end needs a case.
    rekord->Nastepny->Poprzedni = rekord->Poprzedni;
    rekord->Poprzedni->Nastepny = rekord->Nastepny;
    ListaZmianyPolaczen.fetch_add(1, std::memory_order_relaxed);
}

Kontakt* ListaWyjmijPierwszy(ListaNaglowek* lista) {
    Kontakt* pierwszy = lista->Pierwszy;
    if (!KontaktJestRekordem(pierwszy)) return nullptr;
    lista->Pierwszy = pierwszy->Nastepny;
    pierwszy->Nastepny->Poprzedni = (Kontakt*)lista;
    ListaZmianyPolaczen.fetch_add(1, std::memory_order_relaxed);
    return pierwszy;
}

void ListaWstawPrzed(Kontakt* rekord, Kontakt* nastepny) {
    Kontakt* poprzedni = nastepny->Poprzedni;
    rekord->Nastepny = nastepny;
    rekord->Poprzedni = poprzedni;
    poprzedni->Nastepny = rekord;
    nastepny->Poprzedni = rekord;
    ListaZmianyPolaczen.fetch_add(1, std::memory_order_relaxed);
}

namespace {
// The first record from the front (position counted from 0) for which pasuje holds.
template <typename Warunek>
Kontakt* ZnajdzPierwszy(Warunek pasuje) {
    std::lock_guard<std::recursive_mutex> blokada(BlokadaListy);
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
}  // namespace

Kontakt* KontaktZnajdzUin(int32_t uin) {
    std::lock_guard<std::recursive_mutex> blokada(BlokadaListy);
    if (PorzadekAktualny()) {
        int32_t pozycja = PorzadekZnajdzUin(uin);
        if (pozycja < 0) return nullptr;
        Kontakt* rekord = PorzadekRekord(pozycja);
        PorzadekWydano(rekord, pozycja);
        return rekord;
    }
    return ZnajdzPierwszy([uin](const Kontakt* rekord) { return rekord->Uin == uin; });
}

Kontakt* KontaktZnajdzUinDoOdczytu(int32_t uin) {
    std::lock_guard<std::recursive_mutex> blokada(BlokadaListy);
    if (PorzadekAktualny()) {
        int32_t pozycja = PorzadekZnajdzUin(uin);
        return pozycja < 0 ? nullptr : PorzadekRekord(pozycja);
    }
    return ZnajdzPierwszy([uin](const Kontakt* rekord) { return rekord->Uin == uin; });
}

Kontakt* KontaktZnajdzNazwe(const char* nazwa) {
    if (nazwa == nullptr) return nullptr;
    return ZnajdzPierwszy([nazwa](const Kontakt* rekord) {
        return rekord->Nazwa != nullptr && strcmp(rekord->Nazwa, nazwa) == 0;
    });
}

namespace {
// The record at the position by the links; null past the end. The caller holds the lock.
Kontakt* RekordNaPozycji(int32_t pozycja) {
    int32_t i = 0;
    for (Kontakt* rekord = ListaKontaktow.Pierwszy; KontaktJestRekordem(rekord); rekord = rekord->Nastepny) {
        if (i++ == pozycja) return rekord;
    }
    return nullptr;
}
}  // namespace

Kontakt* KontaktZnajdzPozycje(int32_t pozycja) {
    std::lock_guard<std::recursive_mutex> blokada(BlokadaListy);
    if (pozycja < 0 || pozycja >= IloscKontaktow) return nullptr;
    if (PorzadekAktualny()) {
        Kontakt* rekord = PorzadekRekord(pozycja);
        PorzadekWydano(rekord, pozycja);
        return rekord;
    }
    return RekordNaPozycji(pozycja);
}

Kontakt* KontaktZnajdzPozycjeDoOdczytu(int32_t pozycja) {
    std::lock_guard<std::recursive_mutex> blokada(BlokadaListy);
    if (pozycja < 0 || pozycja >= IloscKontaktow) return nullptr;
    if (PorzadekAktualny()) return PorzadekRekord(pozycja);
    return RekordNaPozycji(pozycja);
}
