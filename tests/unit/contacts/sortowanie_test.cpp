// The display order: the examples that define it, and equality with the plain rule over
// random lists and random sequences of changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "platform/testing.h"
#include "list_fixture.h"
#include "protocol/protokol.h"
#include "reference_order.h"

namespace {

struct Osoba {
    const char* nazwa;
    uint8_t status;
};

class Sortowanie : public ContactListTest {
protected:
    std::vector<Kontakt*> Dodaj(std::initializer_list<Osoba> osoby) {
        std::vector<Kontakt*> rekordy;
        int32_t uin = 1000 + IloscKontaktow;
        for (const Osoba& o : osoby) {
            Kontakt* k = KontaktDodaj(&ListaKontaktow, o.nazwa, ++uin);
            k->Status = o.status;
            rekordy.push_back(k);
        }
        return rekordy;
    }
    static std::vector<std::string> Nazwy() {
        std::vector<std::string> nazwy;
        for (Kontakt* k : ListRecords()) nazwy.push_back(k->Nazwa);
        return nazwy;
    }
};

TEST_F(Sortowanie, AvailableFirstThenByNameIgnoringCase) {
    Dodaj({{"bea", 1}, {"Ewa", 2}, {"ada", 0}, {"Dora", 4}});
    ListaSortuj(&ListaKontaktow);
    EXPECT_EQ(Nazwy(), (std::vector<std::string>{"Dora", "Ewa", "ada", "bea"}));
}

TEST_F(Sortowanie, EmptyAndSingleListsStay) {
    ListaSortuj(&ListaKontaktow);
    EXPECT_TRUE(ListRecords().empty());
    std::vector<Kontakt*> jeden = Dodaj({{"Ala", 20}});
    ListaSortuj(&ListaKontaktow);
    EXPECT_EQ(ListRecords(), jeden);
}

TEST_F(Sortowanie, EqualNamesKeepTheirOrderThroughAnySort) {
    for (auto kolejnosc :
         {std::vector<const char*>{"Ala", "ALA", "ala"}, std::vector<const char*>{"ALA", "ala", "Ala"}}) {
        EmptyTheList();
        std::vector<Kontakt*> rekordy;
        for (const char* nazwa : kolejnosc) rekordy.push_back(KontaktDodaj(&ListaKontaktow, nazwa, 5));
        KontaktDodaj(&ListaKontaktow, "Ał", 6);  // Polish letters fold too, and sort after "ala"
        KontaktDodaj(&ListaKontaktow, "AŁA", 7)->Status = 2;
        for (int i = 0; i < 4; ++i) {
            ListaSortuj(&ListaKontaktow);
            std::vector<std::string> oczekiwane = {"AŁA", kolejnosc[0], kolejnosc[1], kolejnosc[2], "Ał"};
            EXPECT_EQ(Nazwy(), oczekiwane) << i;
        }
    }
}

TEST_F(Sortowanie, StatusChangeMovesTheContactIntoItsGroup) {
    Dodaj({{"Ada", 2}, {"Zenon", 2}, {"Bolek", 1}, {"Marek", 1}, {"Tola", 1}});
    ListaSortuj(&ListaKontaktow);
    Kontakt* marek = KontaktZnajdzNazwe("Marek");
    marek->Status = 2;
    ListaSortuj(&ListaKontaktow);
    EXPECT_EQ(Nazwy(), (std::vector<std::string>{"Ada", "Marek", "Zenon", "Bolek", "Tola"}));
    // A new name moves the contact too.
    Kontakt* ada = KontaktZnajdzNazwe("Ada");
    KopiujTekst(ada->Nazwa, ROZMIAR_NAZWY, "Zyta");
    ListaSortuj(&ListaKontaktow);
    EXPECT_EQ(Nazwy(), (std::vector<std::string>{"Marek", "Zenon", "Zyta", "Bolek", "Tola"}));
}

// A record of neither class goes behind everything re-inserted before it; records
// re-inserted after it land in front of it or behind it.
TEST_F(Sortowanie, NeitherClassStaysBehindWhatCameBeforeIt) {
    Dodaj({{"Ewa", 2}, {"Xawery", 20}, {"Ada", 2}, {"Zyta", 2}, {"Bea", 1}, {"Ola", 22}});
    ListaSortuj(&ListaKontaktow);
    EXPECT_EQ(Nazwy(), (std::vector<std::string>{"Ada", "Ewa", "Xawery", "Zyta", "Bea", "Ola"}));
    // Ewa going away drags Xawery along behind her.
    KontaktZnajdzNazwe("Ewa")->Status = 1;
    ListaSortuj(&ListaKontaktow);
    EXPECT_EQ(Nazwy(), (std::vector<std::string>{"Ada", "Zyta", "Bea", "Ewa", "Xawery", "Ola"}));
}

TEST_F(Sortowanie, AfterClearingStatusesByNameAlone) {
    Dodaj({{"Ola", 2}, {"ewa", 1}, {"Ala", 20}, {"Bea", 4}});
    ListaSortuj(&ListaKontaktow);
    ListaWyczyscStatusy();
    ListaSortuj(&ListaKontaktow);
    EXPECT_EQ(Nazwy(), (std::vector<std::string>{"Ala", "Bea", "ewa", "Ola"}));
}

TEST_F(Sortowanie, InsertingOneRecordFollowsTheRule) {
    struct {
        Osoba nowy;
        std::vector<std::string> wynik;
    } przypadki[] = {
        {{"Ala", 2}, {"Ala", "Ewa", "Xen", "Bea", "Ola"}},    {{"Fela", 3}, {"Ewa", "Xen", "Fela", "Bea", "Ola"}},
        {{"ewa", 5}, {"Ewa", "Xen", "ewa", "Bea", "Ola"}},  // behind the equal name
        {{"Cela", 21}, {"Ewa", "Xen", "Bea", "Cela", "Ola"}}, {{"Zosia", 1}, {"Ewa", "Xen", "Bea", "Ola", "Zosia"}},
        {{"Ada", 22}, {"Ewa", "Xen", "Bea", "Ola", "Ada"}},  // neither class: always last
    };
    for (const auto& p : przypadki) {
        SCOPED_TRACE(p.nowy.nazwa);
        EmptyTheList();
        Dodaj({{"Ewa", 2}, {"Xen", 20}, {"Bea", 1}, {"Ola", 1}});
        Kontakt nowy{};
        char nazwa[ROZMIAR_NAZWY];
        KopiujTekst(nazwa, sizeof nazwa, p.nowy.nazwa);
        nowy.Nazwa = nazwa;
        nowy.Status = p.nowy.status;
        ListaWstawPosortowany(&ListaKontaktow, &nowy);
        ++IloscKontaktow;
        EXPECT_EQ(Nazwy(), p.wynik);
        ListaWyjmij(&nowy);
        --IloscKontaktow;
    }
}

// ---- Equality with the rule ----

const char* const PuleNazw[] = {"",
                                "a",
                                "A",
                                "ala",
                                "Ala",
                                "ALA",
                                "ala ",
                                "alan",
                                "Ola",
                                "ola",
                                "Łukasz",
                                "łukasz",
                                "ŁUKASZ",
                                "Żaneta",
                                "żaneta",
                                "zenek",
                                "Zenek",
                                "Ewa",
                                "ewa",
                                "ą",
                                "Ą",
                                "b",
                                "B",
                                "Ćma",
                                "ćma",
                                "Óla",
                                "x y",
                                "Aleksandra",
                                "aleksander",
                                "ALEKSANDRA",
                                "Aleksandra Nowak-Żuraw"};
const uint8_t PulaStatusow[] = {0, 1, 1, 1, 2, 2, 2, 3, 4, 5, 21, 153, 20, 22, 6, 0xFF};
const uint8_t PulaKlasowych[] = {0, 1, 1, 2, 2, 3, 4, 5, 21, 153};

struct Losowanie {
    std::mt19937 los;
    bool zadne;  // statuses of neither class too
    const char* Nazwa() { return PuleNazw[los() % std::size(PuleNazw)]; }
    uint8_t Status() {
        return zadne ? PulaStatusow[los() % std::size(PulaStatusow)] : PulaKlasowych[los() % std::size(PulaKlasowych)];
    }
    size_t Do(size_t n) { return los() % n; }
};

// Changes one record the way the program does: found by a search, then written.
void ZmienPrzezWyszukanie(Losowanie& l) {
    int32_t ilosc = IloscKontaktow;
    if (ilosc == 0) return;
    Kontakt* k = KontaktZnajdzPozycje((int32_t)l.Do(ilosc));
    switch (l.Do(3)) {
        case 1: k = KontaktZnajdzUin(k->Uin); break;
        case 2: k = KontaktZnajdzNazwe(k->Nazwa); break;
    }
    switch (l.Do(5)) {
        case 0: KopiujTekst(k->Nazwa, ROZMIAR_NAZWY, l.Nazwa()); break;
        case 1:
            k->Status = l.Status();
            KopiujTekst(k->Nazwa, ROZMIAR_NAZWY, l.Nazwa());
            break;
        case 2: k->Uin = (int32_t)l.Do(50) + 1; break;  // a new number, as the edit dialog gives
        default: k->Status = l.Status(); break;
    }
}

// One step of a random history between two sorts.
void LosowyKrok(Losowanie& l) {
    size_t rodzaj = l.Do(100);
    int32_t ilosc = IloscKontaktow;
    if (rodzaj < 55) {
        size_t zmian = l.Do(10) == 0 ? 1 + l.Do(100) : 1 + l.Do(3);  // sometimes more than are tracked
        for (size_t i = 0; i < zmian; ++i) ZmienPrzezWyszukanie(l);
    } else if (rodzaj < 70) {
        for (size_t i = l.Do(30); i > 0 && ilosc > 0; --i) KontaktZnajdzPozycje((int32_t)l.Do(ilosc));  // a redraw
        if (l.Do(2)) ZmienPrzezWyszukanie(l);
    } else if (rodzaj < 75) {
        (l.Do(2) ? ListaUstawNiedostepni : ListaWyczyscStatusy)();
        if (l.Do(2)) ZmienPrzezWyszukanie(l);
    } else if (rodzaj < 83) {
        KontaktDodaj(&ListaKontaktow, l.Nazwa(), (int32_t)l.Do(50) + 1)->Status = l.Status();
    } else if (rodzaj < 88 && ilosc > 0) {
        KontaktUsun(KontaktZnajdzPozycje((int32_t)l.Do(ilosc))->Uin);
    } else if (rodzaj < 93 && ilosc > 0) {
        // A record reached by a walk of one's own is announced.
        Kontakt* k = ListaKontaktow.Pierwszy;
        for (size_t i = l.Do(ilosc); i > 0; --i) k = k->Nastepny;
        k->Status = l.Status();
        ListaKontaktZmieniony(k);
    } else if (ilosc > 0) {
        // A whole sort whose memory runs out: for its work, or for the order it keeps.
        ZmienPrzezWyszukanie(l);
        ListaKontaktZmieniony(nullptr);
        platform::testing::FailNth(platform::testing::Fault::Alloc, 1 + (int)l.Do(2));
    }
}

// KontaktZnajdzUin finds what a walk from the front finds.
void SprawdzNumery(Losowanie& l, const char* kiedy) {
    std::vector<Kontakt*> rekordy = ListRecords();
    for (int i = 0; i < 3; ++i) {
        uint32_t uin = (uint32_t)l.Do(52);
        Kontakt* pierwszy = nullptr;
        for (Kontakt* k : rekordy)
            if (k->Uin == uin) {
                pierwszy = k;
                break;
            }
        ASSERT_EQ(KontaktZnajdzUinDoOdczytu(uin), pierwszy) << "number " << uin << " " << kiedy << ", read only";
        ASSERT_EQ(KontaktZnajdzUin(uin), pierwszy) << "number " << uin << " " << kiedy;
    }
}

// A new contact as a stranger's message or the add dialog makes it: ListaDodajKontakt sorts it
// in at once, where the rule puts it behind the list as it was.
void DodajNowyIZbadaj(Losowanie& l, uint32_t uin, uint32_t ziarno, int krok) {
    std::vector<Kontakt*> oczekiwane = ListRecords();
    ASSERT_TRUE(ListaDodajKontakt(uin, l.Nazwa(), 1));
    Kontakt* nowy = nullptr;
    for (Kontakt* k = ListaKontaktow.Pierwszy; KontaktJestRekordem(k); k = k->Nastepny)
        if (std::find(oczekiwane.begin(), oczekiwane.end(), k) == oczekiwane.end()) nowy = k;
    ASSERT_NE(nowy, nullptr);
    oczekiwane.push_back(nowy);
    oczekiwane = ReferenceOrder(oczekiwane);
    ASSERT_EQ(ListRecords(), oczekiwane) << "new contact, seed " << ziarno << ", step " << krok;
    for (size_t i = 0; i < oczekiwane.size(); i += 1 + oczekiwane.size() / 7)
        ASSERT_EQ(KontaktZnajdzPozycje((int32_t)i), oczekiwane[i]) << "new contact, seed " << ziarno << ", step " << krok;
}

// Random histories from a random list, each step followed by a sort checked against the
// rule; with nowi, some steps add a contact the way a new one is added, checked as it lands.
void SprawdzHistorie(uint32_t ziarno, size_t poczatkowo, int krokow, bool zadne, bool nowi = false) {
    Losowanie l{std::mt19937(ziarno), zadne};
    for (size_t i = 0; i < poczatkowo; ++i)
        KontaktDodaj(&ListaKontaktow, l.Nazwa(), (int32_t)l.Do(50) + 1)->Status = l.Status();
    for (int krok = 0; krok < krokow; ++krok) {
        if (krok > 0 && nowi && l.Do(3) == 0) {
            // Changes not sorted yet (sometimes more than are tracked), then the new contact;
            // its number may be one the list has already (a number the edit dialog gave).
            for (size_t i = l.Do(8) == 0 ? 70 : l.Do(4); i > 0; --i) ZmienPrzezWyszukanie(l);
            DodajNowyIZbadaj(l, l.Do(4) == 0 ? (uint32_t)l.Do(50) + 1 : 100 + (uint32_t)krok, ziarno, krok);
            if (::testing::Test::HasFatalFailure()) return;
            SprawdzNumery(l, "after a new contact");
        }
        if (krok > 0) LosowyKrok(l);
        if (l.Do(4) == 0) SprawdzNumery(l, "before the sort");
        std::vector<Kontakt*> oczekiwane = ReferenceOrder(ListRecords());
        ListaSortuj(&ListaKontaktow);
        platform::testing::ResetFaults();
        ASSERT_EQ(ListRecords(), oczekiwane) << "seed " << ziarno << ", step " << krok;
        // The searches see the order that was sorted.
        for (size_t i = 0; i < oczekiwane.size(); i += 1 + oczekiwane.size() / 7)
            ASSERT_EQ(KontaktZnajdzPozycje((int32_t)i), oczekiwane[i]) << "seed " << ziarno << ", step " << krok;
        SprawdzNumery(l, "after the sort");
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST_F(Sortowanie, RandomHistoriesMatchTheRule) {
    for (uint32_t ziarno = 1; ziarno <= 24; ++ziarno) {
        SprawdzHistorie(ziarno, ziarno % 3 == 0 ? 0 : 1 + ziarno * 5, 150, ziarno % 2 == 0);
        if (HasFatalFailure()) return;
        EmptyTheList();
    }
}

TEST_F(Sortowanie, NewContactsLandWhereTheRulePutsThem) {
    for (uint32_t ziarno = 1; ziarno <= 16; ++ziarno) {
        SprawdzHistorie(100 + ziarno, ziarno % 4 == 0 ? 0 : 1 + ziarno * 7, 120, ziarno % 2 == 0, true);
        if (HasFatalFailure()) return;
        EmptyTheList();
    }
}

// A longer list with one change at a time, as in the burst of status notices after a login.
TEST_F(Sortowanie, LoginBurstMatchesTheRule) {
    for (bool zadne : {false, true}) {
        Losowanie l{std::mt19937(zadne ? 7 : 8), zadne};
        for (int i = 0; i < 400; ++i) KontaktDodaj(&ListaKontaktow, l.Nazwa(), i + 1)->Status = 1;
        for (Kontakt* k : ListRecords())
            if (l.Do(10) == 0) k->Status = l.Status();
        ListaSortuj(&ListaKontaktow);
        for (int i = 0; i < 300; ++i) {
            Kontakt* k = KontaktZnajdzUin((int32_t)l.Do(400) + 1);
            k->Status = l.Status();
            std::vector<Kontakt*> oczekiwane = ReferenceOrder(ListRecords());
            ListaSortuj(&ListaKontaktow);
            ASSERT_EQ(ListRecords(), oczekiwane) << "notice " << i << (zadne ? " with neither class" : "");
        }
        EmptyTheList();
    }
}

// The records of a type-17 packet in a batch end in the order that sorting after each of
// them gives: records changed twice, equal names ending in the same class, changes within a
// class, renames and records of neither class among them, each run without and with the batch.
TEST_F(Sortowanie, BatchEndsInTheOrderOfSortingAfterEachChange) {
    for (uint32_t ziarno = 1; ziarno <= 40; ++ziarno) {
        std::vector<uint32_t> porzadki[2];
        for (int partia = 0; partia < 2; ++partia) {
            Losowanie l{std::mt19937(ziarno), ziarno % 3 == 0};
            const int32_t ilosc = 20 + (int32_t)l.Do(300);
            for (int32_t i = 0; i < ilosc; ++i) {
                // Mostly not available at first, as before a login.
                uint8_t status = l.Do(4) == 0 ? l.Status() : 1;
                KontaktDodaj(&ListaKontaktow, l.Nazwa(), i + 1)->Status = status;
            }
            ListaSortuj(&ListaKontaktow);
            // Some seeds change few records often (twice and more), others many once.
            const int32_t zakres = ziarno % 4 == 1 ? 8 : ilosc;
            if (partia) ListaPartiaZacznij();
            for (int zmiana = 0, zmian = 1 + (int)l.Do(400); zmiana < zmian; ++zmiana) {
                uint32_t uin = (uint32_t)l.Do(zakres) + 1;
                if (l.Do(25) == 0) {
                    // A rename, as the contact edit makes it: a search, the name, a sort.
                    ListaZablokuj();
                    Kontakt* k = KontaktZnajdzUin(uin);
                    ASSERT_NE(k, nullptr);
                    KopiujTekst(k->Nazwa, ROZMIAR_NAZWY, l.Nazwa());
                    ListaSortuj(&ListaKontaktow);
                    ListaOdblokuj();
                }
                // The notice, the change a batch joins.
                char opis[ROZMIAR_OPISU_KONTAKTU] = {};
                uint8_t poprzedni = 0;
                ASSERT_TRUE(ListaZmienStatus(uin, l.Status(), opis, &poprzedni));
            }
            if (partia) ListaPartiaZakoncz();
            for (Kontakt* k : ListRecords()) porzadki[partia].push_back(k->Uin);
            EmptyTheList();
        }
        ASSERT_EQ(porzadki[1], porzadki[0]) << "seed " << ziarno;
    }
}

// Numbers that are unique at first, then changed on found records (to new numbers and to
// numbers another record has), between sorts and within them: both searches find what a
// walk from the front finds.
TEST_F(Sortowanie, NumbersAreFoundThroughChangesOfNumberAndOrder) {
    Losowanie l{std::mt19937(18), true};
    constexpr uint32_t kIlosc = 300;
    // Numbers on both sides of 2^31: the index takes every 32-bit number.
    auto numer = [](uint32_t i) { return i % 2 == 0 ? i + 1 : 0xFFFFF000u + i; };
    for (uint32_t i = 0; i < kIlosc; ++i) KontaktDodaj(&ListaKontaktow, l.Nazwa(), numer(i))->Status = l.Status();
    ListaSortuj(&ListaKontaktow);
    auto sprawdz = [&](int krok) {
        std::vector<Kontakt*> rekordy = ListRecords();
        for (uint32_t i = 0; i <= kIlosc + 40; i += 1 + (uint32_t)l.Do(7)) {
            uint32_t uin = numer(i);
            Kontakt* pierwszy = nullptr;
            for (Kontakt* k : rekordy)
                if (k->Uin == uin) {
                    pierwszy = k;
                    break;
                }
            ASSERT_EQ(KontaktZnajdzUinDoOdczytu(uin), pierwszy) << "number " << uin << ", step " << krok;
            ASSERT_EQ(KontaktZnajdzUin(uin), pierwszy) << "number " << uin << ", step " << krok;
        }
    };
    for (int krok = 0; krok < 200; ++krok) {
        for (size_t zmian = 1 + l.Do(3); zmian > 0; --zmian) {
            Kontakt* k = KontaktZnajdzUin(numer((uint32_t)l.Do(kIlosc + 40)));
            if (k == nullptr) k = KontaktZnajdzPozycje((int32_t)l.Do(kIlosc));
            switch (l.Do(4)) {
                case 0: k->Uin = numer(kIlosc + (uint32_t)l.Do(40)); break;  // a number nobody had, or a shared one
                case 1: k->Uin = numer((uint32_t)l.Do(kIlosc)); break;       // most likely another's
                case 2: KopiujTekst(k->Nazwa, ROZMIAR_NAZWY, l.Nazwa()); break;
                default: k->Status = l.Status(); break;
            }
        }
        if (l.Do(2)) sprawdz(krok);  // with records handed out
        if (HasFatalFailure()) return;
        ListaSortuj(&ListaKontaktow);
        sprawdz(krok);
        if (HasFatalFailure()) return;
    }
}

// A record that takes back a number it had while another record shared it: the other one
// still has the number, so the search must still find whichever comes first, even when the
// record has since moved behind it.
TEST_F(Sortowanie, NumberTakenBackWhileSharedIsFoundFirstInOrder) {
    struct Zmiana {
        size_t kto;  // index among the records added: "Ala" (number 1), "Bea" (2), "Ewa" (3)
        uint32_t uin;
        const char* nazwa;  // nullptr: unchanged
        uint8_t status;     // 0: unchanged
    };
    const std::vector<std::vector<Zmiana>> historie = {
        {{2, 1, nullptr, 0}, {0, 5, "Zosia", 0}, {0, 1, nullptr, 0}},
        {{2, 1, nullptr, 0}, {0, 5, nullptr, 0}, {0, 5, "Zosia", 0}, {0, 1, nullptr, 0}},
        {{2, 1, nullptr, 0}, {0, 5, nullptr, 1}, {0, 1, nullptr, 0}},
        {{1, 1, nullptr, 0}, {0, 5, nullptr, 0}, {0, 1, "Zosia", 0}},
    };
    for (size_t h = 0; h < historie.size(); ++h) {
        EmptyTheList();
        std::vector<Kontakt*> rekordy = Dodaj({{"Ala", 2}, {"Bea", 2}, {"Ewa", 2}});
        for (uint32_t i = 0; i < rekordy.size(); ++i) rekordy[i]->Uin = i + 1;
        ListaSortuj(&ListaKontaktow);
        for (size_t krok = 0; krok < historie[h].size(); ++krok) {
            const Zmiana& z = historie[h][krok];
            // Changed through a search, as a status notice does.
            Kontakt* k = KontaktZnajdzNazwe(rekordy[z.kto]->Nazwa);
            ASSERT_EQ(k, rekordy[z.kto]);
            k->Uin = z.uin;
            if (z.nazwa != nullptr) KopiujTekst(k->Nazwa, ROZMIAR_NAZWY, z.nazwa);
            if (z.status != 0) k->Status = z.status;
            ListaSortuj(&ListaKontaktow);
            std::vector<Kontakt*> kolejnosc = ListRecords();
            for (uint32_t uin : {1u, 2u, 3u, 5u}) {
                Kontakt* pierwszy = nullptr;
                for (Kontakt* r : kolejnosc)
                    if (r->Uin == uin) {
                        pierwszy = r;
                        break;
                    }
                EXPECT_EQ(KontaktZnajdzUinDoOdczytu(uin), pierwszy)
                    << "history " << h << ", step " << krok << ", number " << uin;
                EXPECT_EQ(KontaktZnajdzUin(uin), pierwszy)
                    << "history " << h << ", step " << krok << ", number " << uin;
            }
        }
    }
}

}  // namespace

namespace {

// The receive thread applies status notices and sorts while the contact view reads rows
// and the user adds and removes contacts; every operation and every walk holds the lock,
// so each walk sees a whole list in display order.
TEST_F(Sortowanie, ThreadsShareTheListUnderItsLock) {
    Losowanie l{std::mt19937(5), false};
    for (int i = 0; i < 150; ++i) KontaktDodaj(&ListaKontaktow, l.Nazwa(), i + 1)->Status = 1;
    ListaSortuj(&ListaKontaktow);
    // The walks begin once the receive thread has begun, and it goes on until they are all
    // done, so every walk meets a list being changed, however the machine schedules them.
    std::atomic<bool> zaczete{false}, obejrzane{false};
    std::thread odbior([&] {
        Losowanie w{std::mt19937(6), true};
        for (int i = 0; i < 1500 || !obejrzane; ++i) {
            ListaZablokuj();
            if (Kontakt* k = KontaktZnajdzUin((int32_t)w.Do(150) + 1)) k->Status = w.Status();
            ListaSortuj(&ListaKontaktow);
            ListaOdblokuj();
            zaczete = true;
        }
    });
    std::thread uzytkownik([&] {
        for (int i = 0; i < 30; ++i) {
            ListaDodajKontakt(1000 + i, "Nowy", 1);
            KontaktUsun(1000 + i);
        }
    });
    while (!zaczete) std::this_thread::yield();
    int wierszy = 0;
    bool dobrze = true;
    for (int obejscie = 0; obejscie < 300 && dobrze; ++obejscie) {
        ListaZablokuj();
        std::vector<Kontakt*> widziane;
        for (int32_t i = 0; i < IloscKontaktow; ++i) widziane.push_back(KontaktZnajdzPozycje(i));
        std::vector<Kontakt*> calosc = ListRecords();
        dobrze = widziane == calosc && ReferenceOrder(calosc) == calosc;  // a list in display order is its own result
        ListaOdblokuj();
        wierszy += (int)widziane.size();
    }
    obejrzane = true;
    EXPECT_TRUE(dobrze) << "a walk saw a list out of order";
    odbior.join();
    uzytkownik.join();
    EXPECT_GT(wierszy, 0);
    EXPECT_EQ(IloscKontaktow, 150);
}

}  // namespace
