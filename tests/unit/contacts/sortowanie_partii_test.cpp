// A batch of status notices against the same steps taken one at a time: short random lists in
// which names and numbers repeat (two records may share a number), and random steps of
// whatever a caller may do within a batch: notices (of numbers shared, off the list, of the
// same record twice, of statuses of neither class), changes made on a record a search found,
// a new number without a sort, searches of every kind, walks, contacts added, the two status
// resets, and batches nested or ended and begun again (what may be done holding the list
// lock, which the batch holds: not the removal or the saves, which take the conversation lock
// and the saving lock before it). Each history runs once in a
// batch and once without: everything seen along the way and the list at the end must be the
// same. The seed is fixed, so a failure names the history that reproduces it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "list_fixture.h"

namespace {

enum class Rodzaj {
    Powiadomienie,    // ListaZmienStatus, the batch's own change
    StatusZSzukania,  // a search, a new status, ListaSortuj, under one hold of the lock
    NazwaZSzukania,   // the same with a new name
    NowyNumer,        // a search and a new number, no sort (the contact edit)
    Pozycja,          // KontaktZnajdzPozycje and its read-only form
    NumerDoOdczytu,   // KontaktZnajdzUinDoOdczytu
    Nazwa,            // KontaktZnajdzNazwe
    Spacer,           // a walk of the list under its lock
    Dodanie,          // KontaktDodaj and ListaSortuj, a new contact without the server or the file
    Wczytanie,        // ListaDodajKontakt as the loader adds, no sort
    Wyczyszczenie,    // ListaWyczyscStatusy
    Niedostepni,      // ListaUstawNiedostepni
    Zagniezdzenie,    // a nested ListaPartiaZacznij (in the batched run only)
    KoniecZagniezdzenia,
    NowaPartia,  // the batch ends and another begins (in the batched run only)
};

struct Krok {
    Rodzaj rodzaj;
    uint32_t uin;
    uint32_t drugi;  // NowyNumer: the new number
    uint8_t status;
    std::string tekst;  // a name or a description
    int32_t pozycja;
};

struct Historia {
    std::vector<std::pair<std::string, uint32_t>> rekordy;
    std::vector<uint8_t> statusy;
    std::vector<Krok> kroki;
};

const char* const Nazwy[] = {"ala", "Ala", "bea", "Ewa", "ewa", "Zosia", "\xA3ucja"};

Historia Losuj(std::mt19937& los, bool zadne) {
    auto od = [&](uint32_t n) { return (uint32_t)(los() % n); };
    const uint8_t klasowe[] = {0, 1, 2, 3, 4, 5, 21};
    const uint8_t wszystkie[] = {0, 1, 2, 3, 4, 5, 21, 20, 22, 153};
    auto status = [&]() -> uint8_t {
        return zadne ? wszystkie[od(sizeof wszystkie)] : klasowe[od(sizeof klasowe)];
    };
    Historia h;
    uint32_t numery = 2 + od(8);  // few numbers: they repeat
    for (uint32_t i = 0, n = 1 + od(14); i < n; ++i) {
        h.rekordy.push_back({Nazwy[od(7)], 1 + od(numery)});
        h.statusy.push_back(status());
    }
    for (uint32_t i = 0, n = 1 + od(30); i < n; ++i) {
        Krok k{};
        uint32_t r = od(100);
        k.rodzaj = r < 50   ? Rodzaj::Powiadomienie
                   : r < 56 ? Rodzaj::StatusZSzukania
                   : r < 60 ? Rodzaj::NazwaZSzukania
                   : r < 63 ? Rodzaj::NowyNumer
                   : r < 69 ? Rodzaj::Pozycja
                   : r < 74 ? Rodzaj::NumerDoOdczytu
                   : r < 77 ? Rodzaj::Nazwa
                   : r < 81 ? Rodzaj::Spacer
                   : r < 84 ? Rodzaj::Dodanie
                   : r < 88 ? Rodzaj::Wczytanie
                   : r < 90 ? Rodzaj::Wyczyszczenie
                   : r < 92 ? Rodzaj::Niedostepni
                   : r < 95 ? Rodzaj::Zagniezdzenie
                   : r < 98 ? Rodzaj::KoniecZagniezdzenia
                            : Rodzaj::NowaPartia;
        k.uin = 1 + od(numery + 1);  // one number more than the list has: off the list
        k.drugi = 1 + od(numery + 1);
        k.status = status();
        k.tekst = k.rodzaj == Rodzaj::Powiadomienie ? std::string(od(3), 'o') : Nazwy[od(7)];
        k.pozycja = (int32_t)od(16);
        h.kroki.push_back(k);
    }
    return h;
}

// The records by the order they were made in, so that the two runs can be compared.
class Tozsamosc {
public:
    int operator()(const Kontakt* k) {
        if (k == nullptr) return -1;
        auto it = numery_.find(k);
        if (it != numery_.end()) return it->second;
        int numer = (int)numery_.size();
        numery_[k] = numer;
        return numer;
    }
    void Nowe() {  // the records made by the step just taken
        for (Kontakt* k = ListaKontaktow.Pierwszy; KontaktJestRekordem(k); k = k->Nastepny) (*this)(k);
    }

private:
    std::map<const Kontakt*, int> numery_;
};

std::string Lista(Tozsamosc& id) {
    std::ostringstream o;
    ListaZablokuj();
    for (Kontakt* k = ListaKontaktow.Pierwszy; KontaktJestRekordem(k); k = k->Nastepny)
        o << id(k) << ":" << k->Uin << ":" << (int)k->Status << ":" << k->Nazwa << ":" << k->OpisKontaktu << " ";
    ListaOdblokuj();
    return o.str();
}

// Runs the history and returns what it saw, step by step.
std::vector<std::string> Przebieg(const Historia& h, bool wPartii) {
    EmptyTheList();
    Tozsamosc id;
    for (size_t i = 0; i < h.rekordy.size(); ++i) {
        Kontakt* k = KontaktDodaj(&ListaKontaktow, h.rekordy[i].first.c_str(), h.rekordy[i].second);
        k->Status = h.statusy[i];
        id(k);
    }
    ListaSortuj(&ListaKontaktow);
    int glebokosc = 0;
    if (wPartii) {
        ListaPartiaZacznij();
        ++glebokosc;
    }
    std::vector<std::string> widziane;
    for (const Krok& k : h.kroki) {
        std::ostringstream o;
        switch (k.rodzaj) {
            case Rodzaj::Powiadomienie: {
                char opis[ROZMIAR_OPISU_KONTAKTU] = {};
                KopiujTekst(opis, sizeof opis, k.tekst.c_str());
                uint8_t poprzedni = 0xEE;
                bool jest = ListaZmienStatus(k.uin, k.status, opis, &poprzedni);
                o << jest << " " << (int)poprzedni;
                break;
            }
            case Rodzaj::StatusZSzukania:
            case Rodzaj::NazwaZSzukania:
            case Rodzaj::NowyNumer: {
                ListaZablokuj();
                Kontakt* r = KontaktZnajdzUin(k.uin);
                o << id(r);
                if (r != nullptr) {
                    if (k.rodzaj == Rodzaj::StatusZSzukania) r->Status = k.status;
                    if (k.rodzaj == Rodzaj::NazwaZSzukania) KopiujTekst(r->Nazwa, ROZMIAR_NAZWY, k.tekst.c_str());
                    if (k.rodzaj == Rodzaj::NowyNumer) r->Uin = k.drugi;
                    if (k.rodzaj != Rodzaj::NowyNumer) ListaSortuj(&ListaKontaktow);
                }
                ListaOdblokuj();
                break;
            }
            case Rodzaj::Pozycja:
                o << id(KontaktZnajdzPozycje(k.pozycja)) << " " << id(KontaktZnajdzPozycjeDoOdczytu(k.pozycja));
                break;
            case Rodzaj::NumerDoOdczytu: o << id(KontaktZnajdzUinDoOdczytu(k.uin)); break;
            case Rodzaj::Nazwa: o << id(KontaktZnajdzNazwe(k.tekst.c_str())); break;
            case Rodzaj::Spacer: o << Lista(id); break;
            case Rodzaj::Dodanie:
                KontaktDodaj(&ListaKontaktow, k.tekst.c_str(), k.uin);
                ListaSortuj(&ListaKontaktow);
                id.Nowe();
                break;
            case Rodzaj::Wczytanie:
                o << ListaDodajKontakt(k.uin, k.tekst.c_str(), 0);
                id.Nowe();
                break;
            case Rodzaj::Wyczyszczenie: ListaWyczyscStatusy(); break;
            case Rodzaj::Niedostepni: ListaUstawNiedostepni(); break;
            case Rodzaj::Zagniezdzenie:
                if (wPartii) {
                    ListaPartiaZacznij();
                    ++glebokosc;
                }
                break;
            case Rodzaj::KoniecZagniezdzenia:
                if (glebokosc > 1) {
                    ListaPartiaZakoncz();
                    --glebokosc;
                }
                break;
            case Rodzaj::NowaPartia:
                if (wPartii) {
                    ListaPartiaZakoncz();
                    ListaPartiaZacznij();
                }
                break;
        }
        widziane.push_back(o.str());
    }
    for (; glebokosc > 0; --glebokosc) ListaPartiaZakoncz();
    widziane.push_back(Lista(id));
    return widziane;
}

std::string Opis(const Historia& h) {
    std::ostringstream o;
    for (size_t i = 0; i < h.rekordy.size(); ++i)
        o << h.rekordy[i].first << "/" << h.rekordy[i].second << "/" << (int)h.statusy[i] << " ";
    o << "\n";
    for (const Krok& k : h.kroki)
        o << (int)k.rodzaj << "(" << k.uin << "," << k.drugi << "," << (int)k.status << "," << k.tekst << ","
          << k.pozycja << ") ";
    return o.str();
}

class Partia : public ContactListTest {};

TEST_F(Partia, IsAsExactAsOneNoticeAtATime) {
    std::mt19937 los(32);
    for (int historia = 0; historia < 10000; ++historia) {
        // Half the histories have no status of neither class, so that the batch takes changes.
        Historia h = Losuj(los, historia % 2 == 1);
        std::vector<std::string> jedenPoDrugim = Przebieg(h, false);
        std::vector<std::string> wPartii = Przebieg(h, true);
        ASSERT_EQ(wPartii.size(), jedenPoDrugim.size());
        for (size_t i = 0; i < wPartii.size(); ++i)
            ASSERT_EQ(wPartii[i], jedenPoDrugim[i]) << "history " << historia << ", step " << i << ":\n" << Opis(h);
    }
}

}  // namespace
