// The main window's contact view as a person sees it: a data folder with a contacts file and
// a configuration starts with the contacts in display order, with their icons and texts;
// selecting a row makes that contact the subject of the commands; descriptions beside names.
// Status notices come from the server in the running program; here the test sets statuses
// as the receive thread does (under the list's lock, then a sort and a refresh).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/konfiguracja.h"
#include "contacts/kontakty.h"
#include "support/prepared_data.h"
#include "support/utf8.h"

using namespace platform::headless;

namespace {

using support::Contact;
using support::ContactsFile;
using support::RowsAre;
using support::RowTexts;
using support::Utf8;
using support::WriteConfiguration;

// True only for the main window itself: "O programie" or "Konfiguracja" on top has another title,
// so waiting for this also shows that such a dialog has closed.
bool MainWindowShown() {
    return TopWindowTitle() == u"Mobiczat" && SoftKeyLabel(1) == u"Kontakty";
}

// Brings the program up to the main window. The ASSERT macros need a function that returns void,
// so the data folder is handed back through appDataOut, and before the first check that can leave
// the function. The rows are not awaited here; each test waits for the ones it expects.
void StartWith(const std::vector<Contact>& contacts, int32_t flags, std::string* appDataOut = nullptr) {
    std::string appData = support::NewAppData();
    if (appDataOut != nullptr) {
        *appDataOut = appData;
    }
    // Both files have to be in the folder before StartProgram, since the tests look at what the
    // program makes of them at its start.
    support::WriteDataFile(appData, "kontakty.txt", ContactsFile(contacts));
    WriteConfiguration(appData, 4321, flags);
    ASSERT_TRUE(support::StartProgram(appData));
    // The version text is awaited along with the title, so the key that leaves this window is
    // pressed only once its controls are filled.
    ASSERT_TRUE(WaitFor([] { return TopWindowTitle() == u"O programie" && ControlText(IDC_WERSJA) == u"2.0"; },
                        support::kTimeoutMs));
    PressSoftKey(1);
    ASSERT_TRUE(WaitFor(MainWindowShown, support::kTimeoutMs));
}

// What the receive thread does with a status notice.
void SetStatus(int32_t number, uint8_t status, const char* description) {
    ASSERT_TRUE(support::SetStatusAsReceived(number, status, description)) << number;
}

// The file order differs from the expected one, and the names mix upper and lower case. A plain
// byte comparison would put "Dora" and "Ewa" before "ada", so the expected rows hold only if the
// sort ignores case.
TEST(ContactView, StartsWithTheContactsInOrderWithTheUnknownIcon) {
    StartWith({{"bea", 1001}, {"Ewa", 1002}, {"ada", 1003}, {"Dora", 1004}}, 0);
    ASSERT_TRUE(WaitFor(
        [] {
            return RowsAre({u"ada", u"bea", u"Dora", u"Ewa"});
        },
        support::kTimeoutMs))
        << std::string(ScreenText().begin(), ScreenText().end());
    for (const ListRow& row : ListRows()) {
        EXPECT_EQ(row.iconId, IDI_NIEZNANY);  // nothing is known before a login
    }
    // 4321 is the number StartWith wrote to the configuration, so this shows that the file was
    // read.
    EXPECT_EQ(MojUin, 4321);
    EXPECT_STREQ(Haslo, "tajne");
}

// One status and envelope value with the icon the row must show. The status is the raw number
// stored in the record, and name only labels the test.
struct IconCase {
    const char* name;
    uint8_t status;
    int32_t envelope;
    int icon;
};

class ContactViewIcon : public ::testing::TestWithParam<IconCase> {};

// The status goes in through SetStatus, while the envelope is written straight into the record, so
// the test asks for the redraw itself afterwards.
TEST_P(ContactViewIcon, FollowsTheStatusAndTheEnvelope) {
    StartWith({{"Ala", 1001}}, 0);
    ASSERT_TRUE(WaitFor([] { return RowsAre({u"Ala"}); }, support::kTimeoutMs));
    SetStatus(1001, GetParam().status, "");
    // The record is found and changed under one hold of the list's lock, so no other thread that
    // takes the lock can move or remove it in between. The result is used without a null check
    // because StartWith put 1001 on the list.
    ListaZablokuj();
    KontaktZnajdzUin(1001)->Koperta = GetParam().envelope;
    ListaOdblokuj();
    ListaOdswierz(IloscKontaktow);
    int expected = GetParam().icon;
    // The list may be empty at the moment of a redraw, so its size is checked before row 0 is
    // read. In the failure message -1 stands for no rows at all.
    EXPECT_TRUE(
        WaitFor([expected] { return !ListRows().empty() && ListRows()[0].iconId == expected; }, support::kTimeoutMs))
        << "shown: " << (ListRows().empty() ? -1 : ListRows()[0].iconId);
}

// Statuses 2 and 4, 3 and 5, 1 and 21 are pairs without and with a description, each with its own
// icon. The last case repeats status 1, which alone gives IDI_NIEDOSTEPNY, to show that a set
// envelope takes precedence.
INSTANTIATE_TEST_SUITE_P(Statuses, ContactViewIcon,
                         ::testing::Values(IconCase{"Available", 2, 0, IDI_DOSTEPNY},
                                           IconCase{"NotAvailable", 1, 0, IDI_NIEDOSTEPNY},
                                           IconCase{"Busy", 3, 0, IDI_ZARAZ_WRACAM},
                                           IconCase{"AvailableDesc", 4, 0, IDI_DOSTEPNY_OPIS},
                                           IconCase{"BusyDesc", 5, 0, IDI_ZARAZ_WRACAM_OPIS},
                                           IconCase{"NotAvailableDesc", 21, 0, IDI_NIEDOSTEPNY_OPIS},
                                           IconCase{"Invisible", 22, 0, IDI_NIEZNANY},
                                           IconCase{"EnvelopeOverNotAvailable", 1, 1, IDI_KOPERTA}),
                         [](const auto& info) { return std::string(info.param.name); });

// The description mark stands between the icon and the blank before the name: the names of
// rows with and without a description start in the same column.
TEST(ContactView, NamesLineUpWhetherOrNotTheRowHasADescriptionMark) {
    StartWith({{"Ala", 1001}, {"Bea", 1002}}, 0);
    ASSERT_TRUE(WaitFor([] { return RowsAre({u"Ala", u"Bea"}); }, support::kTimeoutMs));
    SetStatus(1001, 4, "w pracy");
    SetStatus(1002, 2, "");
    ASSERT_TRUE(
        WaitFor([] { return !ListRows().empty() && ListRows()[0].iconId == IDI_DOSTEPNY_OPIS; }, support::kTimeoutMs));
    // Both names are looked up in one copy of the screen, so a redraw between the two searches
    // cannot shift one of them.
    std::u16string screen = ScreenText();
    size_t ala = screen.find(u"Ala"), bea = screen.find(u"Bea");
    ASSERT_NE(ala, std::u16string::npos);
    ASSERT_NE(bea, std::u16string::npos);
    // The screen is one flat string with 41 characters to a line, so the remainder is the column:
    // offsets 44 and 85 would both be column 3, one line apart.
    EXPECT_EQ(ala % 41, bea % 41);
    EXPECT_EQ(screen[ala - 1], u' ');
    EXPECT_EQ(screen[bea - 1], u' ');
    EXPECT_NE(screen[ala - 2], u' ');  // the mark
}

// Dora (4) and Ewa (2) are available and move ahead of ada, who got no status, and bea (1). Within
// each pair the names stay in alphabetical order.
TEST(ContactView, StatusChangesReorderTheRows) {
    StartWith({{"bea", 1001}, {"Ewa", 1002}, {"ada", 1003}, {"Dora", 1004}}, 0);
    ASSERT_TRUE(WaitFor([] { return RowsAre({u"ada", u"bea", u"Dora", u"Ewa"}); }, support::kTimeoutMs));
    SetStatus(1001, 1, "");
    SetStatus(1002, 2, "");
    SetStatus(1004, 4, "");
    EXPECT_TRUE(WaitFor([] { return RowsAre({u"Dora", u"Ewa", u"ada", u"bea"}); }, support::kTimeoutMs));
}

// At start the first row is selected and is the subject at once; a row the user moves to
// becomes the subject.
TEST(ContactView, TheFirstRowIsSelectedAtStartAndSelectingARowMakesItTheSubject) {
    StartWith({{"Ala", 1001}, {"Bartek", 1002}}, 0);
    ASSERT_TRUE(WaitFor([] { return RowsAre({u"Ala", u"Bartek"}); }, support::kTimeoutMs));
    // The subject is set by the running program, not by this thread, so its number is awaited
    // before the title is compared.
    ASSERT_TRUE(WaitFor([] { return WybranyKontakt.load() == 1001; }, support::kTimeoutMs));
    EXPECT_STREQ(TytulKontaktu, "Ala (1001)");
    ASSERT_TRUE(ListRows().size() == 2 && ListRows()[0].selected);
    PressKey(VK_DOWN);
    // Waits for any change and compares afterwards, so a wrong contact shows up as a wrong number
    // and not as a bare timeout.
    ASSERT_TRUE(WaitFor([] { return WybranyKontakt.load() != 1001; }, support::kTimeoutMs));
    EXPECT_EQ(WybranyKontakt.load(), 1002);
    EXPECT_STREQ(TytulKontaktu, "Bartek (1002)");
    ASSERT_TRUE(ListRows().size() == 2 && ListRows()[1].selected);

    // A status change that moves the other contact up: the highlight stays on the row, and
    // the subject follows the row that is shown selected.
    SetStatus(1001, 1, "");
    SetStatus(1002, 2, "");
    ASSERT_TRUE(WaitFor([] { return RowsAre({u"Bartek", u"Ala"}); }, support::kTimeoutMs));
    // The second row was Bartek and is now Ala, so the subject goes from 1002 back to 1001 without
    // a key press.
    EXPECT_TRUE(WaitFor([] { return WybranyKontakt.load() == 1001; }, support::kTimeoutMs));
}

TEST(ContactView, ContactDescriptionBoxShowsTheDescriptionOnlyForStatusesWithOne) {
    StartWith({{"Ala", 1001}}, 0);
    ASSERT_TRUE(WaitFor([] { return RowsAre({u"Ala"}); }, support::kTimeoutMs));
    // With a single row there is nowhere to move, so 1001 remains the subject.
    PressKey(VK_DOWN);
    ASSERT_TRUE(WaitFor([] { return WybranyKontakt.load() == 1001; }, support::kTimeoutMs));
    // A description text is stored here too, yet the box must report none: the status decides, not
    // whether the text is empty.
    SetStatus(1001, 2, "zapisany opis");
    ASSERT_TRUE(ChooseMenu({u"Kontakty", u"Opis"}));
    ASSERT_TRUE(WaitFor([] { return TopMessageBox().has_value(); }, support::kTimeoutMs));
    EXPECT_EQ(TopMessageBox()->caption, u"Opis kontaktu");
    EXPECT_EQ(TopMessageBox()->text, u"Wybrany kontakt nie ma ustawionego opisu");
    ASSERT_TRUE(AnswerMessageBox(u"OK"));
    // The old box has to be gone first, or the next wait for a box would be met by this one.
    ASSERT_TRUE(WaitFor([] { return !TopMessageBox().has_value(); }, support::kTimeoutMs));

    SetStatus(1001, 4, "na urlopie");
    ASSERT_TRUE(ChooseMenu({u"Kontakty", u"Opis"}));
    ASSERT_TRUE(WaitFor([] { return TopMessageBox().has_value(); }, support::kTimeoutMs));
    EXPECT_EQ(TopMessageBox()->text, u"Ala (1001):\r\nna urlopie");
}

// Asks twice in one run: "Nie" must leave both rows, then "Tak" must remove Ala from the view and
// from the saved file. The folder is taken from StartWith so that the file can be read back.
TEST(ContactView, RemovingAContactAsksFirstAndNoKeepsIt) {
    std::string appData;
    StartWith({{"Ala", 1001}, {"Bartek", 1002}}, 0, &appData);
    ASSERT_TRUE(WaitFor([] { return RowsAre({u"Ala", u"Bartek"}); }, support::kTimeoutMs));
    ASSERT_TRUE(WaitFor([] { return WybranyKontakt.load() == 1001; }, support::kTimeoutMs));
    ASSERT_TRUE(ChooseMenu({u"Kontakty", u"Usuń"}));
    ASSERT_TRUE(WaitFor([] { return TopMessageBox().has_value(); }, support::kTimeoutMs));
    EXPECT_EQ(TopMessageBox()->caption, u"Usunięcie kontaktu");
    EXPECT_EQ(TopMessageBox()->text, u"Czy na pewno usunąć kontakt?");
    ASSERT_TRUE(AnswerMessageBox(u"Nie"));
    ASSERT_TRUE(WaitFor([] { return !TopMessageBox().has_value(); }, support::kTimeoutMs));
    EXPECT_TRUE(RowsAre({u"Ala", u"Bartek"}));

    ASSERT_TRUE(ChooseMenu({u"Kontakty", u"Usuń"}));
    ASSERT_TRUE(WaitFor([] { return TopMessageBox().has_value(); }, support::kTimeoutMs));
    ASSERT_TRUE(AnswerMessageBox(u"Tak"));
    EXPECT_TRUE(WaitFor([] { return RowsAre({u"Bartek"}); }, support::kTimeoutMs));
    std::string file;
    ASSERT_TRUE(support::ReadDataFile(appData, "kontakty.txt", &file));
    EXPECT_EQ(file.find("Ala"), std::string::npos);
    // Bartek's record must still be there, so a file that was merely emptied would not pass.
    EXPECT_NE(file.find(";;;Bartek;;;1002;"), std::string::npos);
}

// One status and description with the exact row text expected when descriptions are shown beside
// names.
struct BesideCase {
    const char* name;
    uint8_t status;
    const char* description;
    const char16_t* row;
};

class DescriptionsBesideNames : public ::testing::TestWithParam<BesideCase> {};

// The setting is on from the start, but the row is first awaited as plain "Ala", because no status
// with a description has been set yet.
TEST_P(DescriptionsBesideNames, OnlyForStatusesWithDescription) {
    StartWith({{"Ala", 1001}}, FlagaOpisyObokNazw);
    ASSERT_TRUE(WaitFor([] { return RowsAre({u"Ala"}); }, support::kTimeoutMs));
    SetStatus(1001, GetParam().status, GetParam().description);
    std::u16string expected = GetParam().row;
    EXPECT_TRUE(WaitFor([&expected] { return RowsAre({expected}); }, support::kTimeoutMs))
        << "shown: " << std::string(RowTexts()[0].begin(), RowTexts()[0].end());
}

// The brackets follow the status and not the text: status 4 with an empty description gives "Ala
// ()", while status 2 with a stored "stary opis" gives just "Ala".
INSTANTIATE_TEST_SUITE_P(Statuses, DescriptionsBesideNames,
                         ::testing::Values(BesideCase{"Available", 4, "w pracy", u"Ala (w pracy)"},
                                           BesideCase{"Busy", 5, "zaraz", u"Ala (zaraz)"},
                                           BesideCase{"NotAvailable", 21, "śpię", u"Ala (śpię)"},
                                           BesideCase{"EmptyDescription", 4, "", u"Ala ()"},
                                           BesideCase{"NoDescriptionStatus", 2, "stary opis", u"Ala"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// "Opisy obok nazw" ticked or cleared in "Konfiguracja": the rows follow once "OK" closes the
// dialog, with no status change to redraw them.
TEST(ContactView, DescriptionsBesideNamesFollowTheSettingWhenItsDialogCloses) {
    // Flags 0 start the program with the setting off, which the order of the two passes below
    // relies on.
    StartWith({{"Ala", 1001}, {"Bea", 1002}}, 0);
    ASSERT_TRUE(WaitFor([] { return RowsAre({u"Ala", u"Bea"}); }, support::kTimeoutMs));
    SetStatus(1001, 4, "w pracy");
    // The first pass ticks the box and the second clears it. Bea has no status with a description,
    // so her row is the same in both.
    for (const std::vector<std::u16string>& rows : {std::vector<std::u16string>{u"Ala (w pracy)", u"Bea"},
                                                    std::vector<std::u16string>{u"Ala", u"Bea"}}) {
        ASSERT_TRUE(ChooseMenu({u"Menu", u"Konfiguracja"}));
        ASSERT_TRUE(WaitFor([] { return TopWindowTitle() == u"Konfiguracja"; }, support::kTimeoutMs));
        // Tabs until the box has the focus, at most 12 times. The short wait is expected to run
        // out on the controls before it, so its result is ignored and the check after the loop
        // decides.
        for (int i = 0; i < 12 && FocusedControl() != IDC_OPISY_OBOK_NAZW; i++) {
            PressKey(VK_TAB);
            WaitFor([] { return FocusedControl() == IDC_OPISY_OBOK_NAZW; }, 200);
        }
        ASSERT_EQ(FocusedControl(), IDC_OPISY_OBOK_NAZW);
        bool before = ControlChecked(IDC_OPISY_OBOK_NAZW);
        PressKey(VK_SPACE);
        // The new state is awaited before "OK", so the dialog does not close on the old one.
        ASSERT_TRUE(WaitFor([&] { return ControlChecked(IDC_OPISY_OBOK_NAZW) != before; }, support::kTimeoutMs));
        PressSoftKey(2);
        EXPECT_TRUE(WaitFor([&] { return MainWindowShown() && RowsAre(rows); }, support::kTimeoutMs)) << Utf8(ScreenText());
    }
}

}  // namespace
