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
int ViewRows();
void SetViewRows(int wiersze);

typedef std::vector<std::pair<uint32_t, std::string>> Entries;  // (number, name) in list order

class ContactListTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string PathOf(const char* nazwa) const { return dataFolderPath + "/" + nazwa; }
    std::string ReadAppFile(const char* nazwa) const;
    void WriteAppFile(const char* nazwa, const std::string& tresc) const;

    std::string appFolder;
    std::string dataFolderPath;  // appFolder + "/Mobiczat"
};

// The list as (number, name) pairs, walked from the front.
Entries ListAsEntries();
// Adds records as the loader does (no server, no sort, no file).
void AddEntries(const Entries& wpisy);
// Takes every record off the list and releases it.
void EmptyTheList();
// Every record walked, with IloscKontaktow checked against the walk.
std::vector<Kontakt*> ListRecords();
