// What the contact-list tests share: a fresh data folder, an empty list and a real contact
// view (an owner-data list view in a window of its own) for each test, the message boxes
// the code showed (support::shownBoxes), and the list read back as pairs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "contacts/kontakty.h"
#include "platform/types.h"
#include "support/message_box_double.h"

// The row count of the contact view, and setting it (to see whether an operation updates it).
int WierszeWidoku();
void UstawWierszeWidoku(int wiersze);

typedef std::vector<std::pair<uint32_t, std::string>> Wpisy;  // (number, name) in list order

class KontaktyTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string Sciezka(const char* nazwa) const { return katalogDanych + "/" + nazwa; }
    std::string CzytajPlik(const char* nazwa) const;
    void ZapiszPlik(const char* nazwa, const std::string& tresc) const;

    std::string katalogAplikacji;
    std::string katalogDanych;  // katalogAplikacji + "/Mobiczat"
};

// The list as (number, name) pairs, walked from the front.
Wpisy ListaJakoWpisy();
// Adds records as the loader does (no server, no sort, no file).
void DodajWpisy(const Wpisy& wpisy);
// Takes every record off the list and releases it.
void OproznijListe();
// Every record walked, with IloscKontaktow checked against the walk.
std::vector<Kontakt*> RekordyListy();
