// The contact list itself: the global header and count, the lock and the list primitives.
//
// The primitives work on any header (the sort also uses them on headers of its own) and
// take no lock: their callers hold it; each counts its relink for the order's snapshot. The
// searches are in kontakt_znajdz.cpp.
#include <mutex>

#include "contacts/kontakty.h"
#include "contacts/porzadek.h"
#include "contacts/sortowanie.h"

ListaNaglowek ListaKontaktow = {(Kontakt*)&ListaKontaktow.Zakonczenie, nullptr, (Kontakt*)&ListaKontaktow};
std::atomic<int32_t> IloscKontaktow = 0;

namespace {
std::recursive_mutex BlokadaListy;
}

void ListaZablokuj() {
    BlokadaListy.lock();
    PartiaPrzedOdczytem();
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
