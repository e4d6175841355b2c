/*
 * Gives each contact test a fresh data folder and an empty contact list, and turns the global list
 * into plain values that a test can compare. SetUp() makes the folder, points the program at it
 * and then initialises the list; TearDown() undoes this so that further tests can run in the same
 * process. The checks walk the linked list and compare it with the separate count kept beside it.
 */
#include "pomoc.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/rdzen.h"
#include "platform/system.h"
#include "platform/testing.h"

std::vector<PokazaneOkno> PokazaneOkna;
std::vector<WPARAM> LiczbyWierszy;

void KontaktyTest::SetUp() {
    const char* tmp = std::getenv("TMPDIR");
    std::string wzor = std::string(tmp && *tmp ? tmp : "/tmp") + "/mobiczat-kontakty-XXXXXX";
    ASSERT_NE(mkdtemp(wzor.data()), nullptr);
    katalogAplikacji = wzor;
    katalogDanych = katalogAplikacji + "/Mobiczat";
    ASSERT_EQ(mkdir(katalogDanych.c_str(), 0700), 0);
    platform::testing::SetAppDataFolder(katalogAplikacji.c_str());
    platform::testing::ResetFaults();
    PokazaneOkna.clear();
    LiczbyWierszy.clear();
    OknoListy = (HWND)0x2000;  // the contact view; only its row count is observed
    KontaktInicjacjaListy();
    // Row counts sent during the set-up are dropped, so a test sees just its own.
    LiczbyWierszy.clear();
}

void KontaktyTest::TearDown() {
    platform::testing::ResetFaults();
    OproznijListe();  // so that tests run in one process stay clean
    OknoListy = nullptr;
    platform::testing::SetAppDataFolder(nullptr);
    std::error_code pomin;
    std::filesystem::remove_all(katalogAplikacji, pomin);
}

void OproznijListe() {
    while (Kontakt* k = ListaWyjmijPierwszy(&ListaKontaktow)) {
        // The record owns its pages, unsent text and name, so they go before the record itself.
        for (int i = 0; i < ILOSC_STRON_ROZMOWY; ++i) LocalFree(k->BuforRozmowy[i]);
        LocalFree(k->NiewyslanaWiadomosc);
        LocalFree(k->Nazwa);
        LocalFree(k);
    }
    IloscKontaktow = 0;
}

std::string KontaktyTest::CzytajPlik(const char* nazwa) const {
    std::ifstream plik(Sciezka(nazwa), std::ios::binary);
    std::stringstream tresc;
    tresc << plik.rdbuf();
    return tresc.str();
}

void KontaktyTest::ZapiszPlik(const char* nazwa, const std::string& tresc) const {
    std::ofstream plik(Sciezka(nazwa), std::ios::binary | std::ios::trunc);
    plik << tresc;
}

std::vector<Kontakt*> RekordyListy() {
    std::vector<Kontakt*> rekordy;
    for (Kontakt* k = ListaKontaktow.Pierwszy; KontaktJestRekordem(k); k = k->Nastepny) {
        // This also reads through the last record's Nastepny, so that has to point at something
        // with a back link, not be null.
        EXPECT_EQ(k->Nastepny->Poprzedni, k) << "broken back link";
        rekordy.push_back(k);
    }
    EXPECT_EQ((size_t)IloscKontaktow, rekordy.size());
    return rekordy;
}

Wpisy ListaJakoWpisy() {
    Wpisy wpisy;
    for (Kontakt* k : RekordyListy()) wpisy.push_back({int32_t(k->Uin), std::string(k->Nazwa)});
    return wpisy;
}

void DodajWpisy(const Wpisy& wpisy) {
    for (const auto& [uin, nazwa] : wpisy) ASSERT_TRUE(ListaDodajKontakt(uin, nazwa.c_str(), 0));
    LiczbyWierszy.clear();
}
