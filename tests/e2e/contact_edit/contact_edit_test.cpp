// The contact edit dialog as a person uses it: "Dodaj" and "Edytuj" of the "Kontakty" popup
// open "Edycja kontaktu"; OK adds or changes the contact, re-sorts the view, tells the server
// and saves the contacts file; "Wróć" changes nothing. Each test starts the program on a data
// folder with a configuration and a contacts file. What the program tells the server is read
// from its log: each notice logs its number (no server is connected, so nothing is sent).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "config/konfiguracja.h"
#include "contacts/kontakty.h"
#include "support/prepared_data.h"

using namespace platform::headless;

namespace {

using support::Contact;
using support::ContactLine;
using support::ContactsFile;
using support::RowsAre;
using support::RowTexts;
using support::WriteConfiguration;

bool MainWindowShown() {
    return TopWindowTitle() == u"Mobiczat" && SoftKeyLabel(1) == u"Kontakty";
}
bool DialogShown() {
    return TopWindowTitle() == u"Edycja kontaktu" && SoftKeyLabel(2) == u"OK";
}

std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// The server notices the program made: 'D' to add a number, 'U' to drop one.
std::vector<std::pair<char, int>> ServerNotices() {
    std::vector<std::pair<char, int>> notices;
    for (const support::LogEntry& e : support::LogSnapshot()) {
        if (e.message.rfind("GGDodajKontakt(): ", 0) == 0) {
            notices.push_back({'D', e.number});
        } else if (e.message.rfind("GGUsunKontakt(): ", 0) == 0) {
            notices.push_back({'U', e.number});
        }
    }
    return notices;
}

class ContactEdit : public ::testing::Test {
protected:
    // Starts the program with the contacts and waits for the main window with their rows.
    void StartWith(const std::vector<Contact>& contacts, const std::vector<std::u16string>& rows) {
        appData = support::NewAppData();
        savedFile = ContactsFile(contacts);
        support::WriteDataFile(appData, "kontakty.txt", savedFile);
        WriteConfiguration(appData);
        support::RecordLog();
        ASSERT_TRUE(support::StartProgram(appData));
        ASSERT_TRUE(WaitFor([] { return TopWindowTitle() == u"O programie"; }, support::kTimeoutMs));
        PressSoftKey(1);
        ASSERT_TRUE(WaitFor(MainWindowShown, support::kTimeoutMs));
        ASSERT_TRUE(WaitFor([&rows] { return RowsAre(rows); }, support::kTimeoutMs));
    }

    // Selects the contact on row `row` (0-based) of the view as the start shows it, with its
    // first row selected.
    void SelectRow(int row, uint32_t number) {
        ASSERT_TRUE(WaitFor([] { return !ListRows().empty() && ListRows()[0].selected; }, support::kTimeoutMs));
        for (int i = 0; i < row; i++) {
            PressKey(VK_DOWN);
        }
        ASSERT_TRUE(WaitFor([number] { return WybranyKontakt.load() == number; }, support::kTimeoutMs))
            << "selected " << WybranyKontakt.load();
    }

    void OpenDialog(const std::u16string& command) {
        ASSERT_TRUE(ChooseMenu({u"Kontakty", command}));
        ASSERT_TRUE(WaitFor(DialogShown, support::kTimeoutMs));
        EXPECT_EQ(OtwarteOkno.load(), -1);
    }

    // Replaces a field's text as a person does: focus it, erase, type.
    void Fill(int field, const std::u16string& text) {
        for (int i = 0; i < 4 && FocusedControl() != field; i++) {
            PressKey(VK_TAB);
            WaitFor([field] { return FocusedControl() == field; }, 1000);
        }
        ASSERT_EQ(FocusedControl(), field);
        PressKey(VK_END);
        while (!ControlText(field).empty()) {
            size_t length = ControlText(field).size();
            PressKey(VK_BACK);
            ASSERT_TRUE(WaitFor([field, length] { return ControlText(field).size() < length; }, support::kTimeoutMs));
        }
        Type(text);
        ASSERT_TRUE(WaitFor([field, &text] { return ControlText(field) == text; }, support::kTimeoutMs))
            << "field " << field << " shows " << Narrow(ControlText(field));
    }

    // Selects the first row's contact, the number given, and opens the edit dialog for it;
    // *edited is its record.
    void EditFirstRow(int32_t number, Kontakt** edited) {
        SelectRow(0, number);
        ListaZablokuj();
        *edited = KontaktZnajdzUin(number);
        ListaOdblokuj();
        ASSERT_NE(*edited, nullptr);
        OpenDialog(u"Edytuj");
    }

    void ConfirmAndWaitForMainWindow() {
        PressSoftKey(2);
        ASSERT_TRUE(WaitFor(MainWindowShown, support::kTimeoutMs));
        ASSERT_TRUE(WaitFor([] { return OtwarteOkno.load() == 0; }, support::kTimeoutMs));
    }

    void ExpectError(const std::u16string& text) {
        ASSERT_TRUE(WaitFor([] { return TopMessageBox().has_value(); }, support::kTimeoutMs));
        EXPECT_EQ(TopMessageBox()->caption, u"Błąd");
        EXPECT_EQ(TopMessageBox()->text, text);
        EXPECT_EQ(TopMessageBox()->icon, static_cast<unsigned>(MB_ICONERROR));
        ASSERT_TRUE(AnswerMessageBox(u"OK"));
        ASSERT_TRUE(WaitFor([] { return !TopMessageBox().has_value(); }, support::kTimeoutMs));
    }

    std::string File() {
        std::string text;
        EXPECT_TRUE(support::ReadDataFile(appData, "kontakty.txt", &text));
        return text;
    }

    std::string appData;
    std::string savedFile;  // the contacts file the test started with
};

// ---- Adding ----

struct AddCase {
    const char* label;
    const char16_t* number;
    const char16_t* name;
    std::vector<std::u16string> rows;  // the view after OK
    std::string line;                  // the new contact's line in the saved file
    int32_t stored;                    // the new contact's number
};

void PrintTo(const AddCase& c, std::ostream* os) {
    *os << c.label;
}

class ContactAdd : public ContactEdit, public ::testing::WithParamInterface<AddCase> {};

TEST_P(ContactAdd, PutsTheContactInItsSortedPlaceTellsTheServerAndSaves) {
    const AddCase& c = GetParam();
    StartWith({{"Bea", 1001}, {"Ewa", 1002}}, {u"Bea", u"Ewa"});
    OpenDialog(u"Dodaj");
    EXPECT_EQ(ControlText(IDC_NUMER), u"");
    EXPECT_EQ(ControlText(IDC_NAZWA), u"");
    Fill(IDC_NUMER, c.number);
    Fill(IDC_NAZWA, c.name);
    support::ForgetLog();
    ConfirmAndWaitForMainWindow();
    EXPECT_TRUE(WaitFor([&c] { return RowsAre(c.rows); }, support::kTimeoutMs));
    EXPECT_EQ(IloscKontaktow.load(), 3);
    EXPECT_EQ(ServerNotices(), (std::vector<std::pair<char, int>>{{'D', c.stored}}));
    std::string file = File();
    EXPECT_NE(file.find(c.line), std::string::npos) << file;
    EXPECT_NE(file.find(ContactLine("Bea", 1001)), std::string::npos) << file;
    EXPECT_TRUE(support::Logged("OknoEdycjiKontaktuObsluga(): Dodano nowy kontakt"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContactAdd,
    ::testing::Values(
        AddCase{"Simple", u"1234", u"Ala", {u"Ala", u"Bea", u"Ewa"}, ContactLine("Ala", 1234), 1234},
        AddCase{"PolishName", u"77", u"Ćma", {u"Bea", u"Ewa", u"Ćma"}, ContactLine("\xC6ma", 77), 77},
        // A name longer than the list's 32 bytes keeps its first 32.
        AddCase{"LongNameIsCut",
                u"5",
                u"Dominika1234567890123456789012345678",
                {u"Bea", u"Dominika123456789012345678901234", u"Ewa"},
                ContactLine("Dominika123456789012345678901234", 5),
                5},
        // A number already on the list is added again: two records with that number.
        AddCase{"DuplicateNumber", u"1001", u"Ziuta", {u"Bea", u"Ewa", u"Ziuta"}, ContactLine("Ziuta", 1001), 1001},
        // Neither an empty name nor the number 0 is refused.
        AddCase{"EmptyNameNumberZero", u"0", u"", {u"", u"Bea", u"Ewa"}, ContactLine("", 0), 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ContactEdit, WrocAddsAndSavesNothing) {
    StartWith({{"Bea", 1001}, {"Ewa", 1002}}, {u"Bea", u"Ewa"});
    OpenDialog(u"Dodaj");
    Fill(IDC_NUMER, u"1234");
    Fill(IDC_NAZWA, u"Alan");
    // The device's Back key erases in the field; it does not leave the dialog.
    PressKey(VK_TBACK);
    ASSERT_TRUE(WaitFor([] { return ControlText(IDC_NAZWA) == u"Ala"; }, support::kTimeoutMs));
    EXPECT_TRUE(DialogShown());
    support::ForgetLog();
    PressSoftKey(1);
    ASSERT_TRUE(WaitFor(MainWindowShown, support::kTimeoutMs));
    ASSERT_TRUE(WaitFor([] { return OtwarteOkno.load() == 0; }, support::kTimeoutMs));
    EXPECT_TRUE(RowsAre({u"Bea", u"Ewa"}));
    EXPECT_EQ(IloscKontaktow.load(), 2);
    EXPECT_EQ(File(), savedFile);
    EXPECT_TRUE(ServerNotices().empty());
    EXPECT_TRUE(support::Logged("OknoEdycjiKontaktuObsluga(): Wyjście z okna bez zapisania"));
}

// Memory for the field texts runs out at OK: the dialog ends with its own message, the
// opener reports the failed dialog, and nothing is added or saved.
TEST_F(ContactEdit, NoMemoryForTheFieldsAddsNothing) {
    StartWith({{"Bea", 1001}}, {u"Bea"});
    OpenDialog(u"Dodaj");
    Fill(IDC_NUMER, u"1234");
    Fill(IDC_NAZWA, u"Ala");
    support::ForgetLog();
    platform::testing::FailNth(platform::testing::Fault::Alloc, 1);
    PressSoftKey(2);
    ASSERT_TRUE(WaitFor([] { return TopMessageBox().has_value(); }, support::kTimeoutMs));
    EXPECT_EQ(TopMessageBox()->caption, u"Blad");
    EXPECT_EQ(TopMessageBox()->text, u"Blad alokacji pamieci");
    ASSERT_TRUE(AnswerMessageBox(u"OK"));
    ExpectError(u"Błąd tworzenia dialogu");
    ASSERT_TRUE(WaitFor(MainWindowShown, support::kTimeoutMs));
    ASSERT_TRUE(WaitFor([] { return OtwarteOkno.load() == 0; }, support::kTimeoutMs));
    EXPECT_TRUE(RowsAre({u"Bea"}));
    EXPECT_EQ(IloscKontaktow.load(), 1);
    EXPECT_EQ(File(), savedFile);
    EXPECT_TRUE(ServerNotices().empty());
    EXPECT_TRUE(support::Logged("OknoEdycjiKontaktuObsluga(): Błąd alokacji pamięci"));
}

// A number field that does not hold a 32-bit number is refused: the dialog stays open for a
// correction and nothing is added.
class ContactBadNumber : public ContactEdit, public ::testing::WithParamInterface<const char16_t*> {};

TEST_P(ContactBadNumber, IsRefusedAndTheDialogStaysOpen) {
    StartWith({{"Bea", 1001}}, {u"Bea"});
    OpenDialog(u"Dodaj");
    Fill(IDC_NUMER, GetParam());
    Fill(IDC_NAZWA, u"Ala");
    support::ForgetLog();
    PressSoftKey(2);
    ExpectError(u"Nieprawidłowy numer Gadu-Gadu");
    EXPECT_TRUE(DialogShown());
    EXPECT_EQ(IloscKontaktow.load(), 1);
    EXPECT_TRUE(ServerNotices().empty());

    // Corrected, it goes through.
    Fill(IDC_NUMER, u"1234");
    ConfirmAndWaitForMainWindow();
    EXPECT_TRUE(WaitFor([] { return RowsAre({u"Ala", u"Bea"}); }, support::kTimeoutMs));
    EXPECT_NE(File().find(ContactLine("Ala", 1234)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, ContactBadNumber, ::testing::Values(u"", u"99999999999"),
                         [](const auto& info) { return info.index == 0 ? std::string("Empty") : "TooLarge"; });

// ---- Editing ----

struct EditCase {
    const char* label;
    const char16_t* number;
    const char16_t* name;
    std::vector<std::u16string> rows;
    std::vector<std::pair<char, int>> notices;
    std::vector<Contact> file;  // lines the saved file holds
    bool sameRecord;            // the edited record itself carries the change
};

void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.label;
}

class ContactChange : public ContactEdit, public ::testing::WithParamInterface<EditCase> {};

TEST_P(ContactChange, AppliesWhatTheUserChanged) {
    const EditCase& c = GetParam();
    StartWith({{"Ala", 1001}, {"Bea", 1002}, {"Ewa", 1003}}, {u"Ala", u"Bea", u"Ewa"});
    Kontakt* edited = nullptr;
    ASSERT_NO_FATAL_FAILURE(EditFirstRow(1001, &edited));
    EXPECT_EQ(ControlText(IDC_NUMER), u"1001");
    EXPECT_EQ(ControlText(IDC_NAZWA), u"Ala");
    Fill(IDC_NUMER, c.number);
    Fill(IDC_NAZWA, c.name);
    support::ForgetLog();
    ConfirmAndWaitForMainWindow();

    EXPECT_TRUE(WaitFor([&c] { return RowsAre(c.rows); }, support::kTimeoutMs))
        << "rows: " << Narrow(RowTexts().empty() ? u"" : RowTexts()[0]);
    EXPECT_EQ(IloscKontaktow.load(), 3);
    EXPECT_EQ(ServerNotices(), c.notices);
    std::string file = File();
    for (const Contact& line : c.file) {
        EXPECT_NE(file.find(ContactLine(line.name, line.number)), std::string::npos) << line.name << "\n" << file;
    }
    int32_t number = std::stoi(Narrow(c.number));
    ListaZablokuj();
    Kontakt* now = KontaktZnajdzUin(number);
    bool oldGone = number == 1001 || KontaktZnajdzUin(1001) == nullptr;
    ListaOdblokuj();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now == edited, c.sameRecord);
    EXPECT_TRUE(oldGone);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContactChange,
    ::testing::Values(
        // Only the name: the same record moves to its new place; the server is not told.
        EditCase{"Name", u"1001", u"Zenon", {u"Bea", u"Ewa", u"Zenon"}, {}, {{"Zenon", 1001}}, true},
        // Only the number: the record keeps its place; the server drops the old number, adds the new.
        EditCase{
            "Number", u"2001", u"Ala", {u"Ala", u"Bea", u"Ewa"}, {{'U', 1001}, {'D', 2001}}, {{"Ala", 2001}}, true},
        // Both: a new record at its place, the old one removed.
        EditCase{"Both",
                 u"2001",
                 u"Zenon",
                 {u"Bea", u"Ewa", u"Zenon"},
                 {{'D', 2001}, {'U', 1001}},
                 {{"Zenon", 2001}, {"Bea", 1002}},
                 false},
        // Nothing: the list stays and the server hears nothing.
        EditCase{"Nothing", u"1001", u"Ala", {u"Ala", u"Bea", u"Ewa"}, {}, {{"Ala", 1001}}, true}),
    [](const auto& info) { return std::string(info.param.label); });

// A name of 31 or 32 bytes, as long as the list holds, comes back from the dialog whole:
// left as it is, it counts as unchanged and is not cut.
struct LongNameCase {
    const char* label;
    const char* name;
    const char16_t* number;  // what the user types into the number field
    std::vector<std::pair<char, int>> notices;
};

void PrintTo(const LongNameCase& c, std::ostream* os) {
    *os << c.label;
}

class ContactLongName : public ContactEdit, public ::testing::WithParamInterface<LongNameCase> {};

TEST_P(ContactLongName, IsKeptWholeWhenNotChanged) {
    const LongNameCase& c = GetParam();
    const std::string name = c.name;
    const std::u16string row(name.begin(), name.end());
    StartWith({{c.name, 1001}}, {row});
    Kontakt* edited = nullptr;
    ASSERT_NO_FATAL_FAILURE(EditFirstRow(1001, &edited));
    EXPECT_EQ(ControlText(IDC_NAZWA), row);
    Fill(IDC_NUMER, c.number);
    ConfirmAndWaitForMainWindow();

    int32_t number = std::stoi(Narrow(c.number));
    ListaZablokuj();
    Kontakt* now = KontaktZnajdzUin(number);
    std::string kept = now != nullptr ? now->Nazwa : "";
    ListaOdblokuj();
    EXPECT_EQ(now, edited) << "the same record carries the change";
    EXPECT_EQ(kept, name);
    EXPECT_EQ(ServerNotices(), c.notices);
    EXPECT_NE(File().find(ContactLine(c.name, number)), std::string::npos) << File();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContactLongName,
    ::testing::Values(LongNameCase{"ThirtyTwoBytesUnchanged", "Aleksandra Kowalska-Nowak z Gdyn", u"1001", {}},
                      LongNameCase{"ThirtyOneBytesNumberOnly",
                                   "Aleksandra Kowalska-Nowak z Gdy",
                                   u"2001",
                                   {{'U', 1001}, {'D', 2001}}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ContactEdit, NumberChangeOfAContactSharingItsNameChangesTheEditedOne) {
    StartWith({{"Ala", 1001}, {"Ala", 1002}}, {u"Ala", u"Ala"});
    SelectRow(1, 1002);
    OpenDialog(u"Edytuj");
    EXPECT_EQ(ControlText(IDC_NUMER), u"1002");
    Fill(IDC_NUMER, u"3000");
    support::ForgetLog();
    ConfirmAndWaitForMainWindow();
    ListaZablokuj();
    bool firstKept = KontaktZnajdzUin(1001) != nullptr;
    bool editedGone = KontaktZnajdzUin(1002) == nullptr;
    bool changed = KontaktZnajdzUin(3000) != nullptr;
    ListaOdblokuj();
    EXPECT_TRUE(firstKept);
    EXPECT_TRUE(editedGone);
    EXPECT_TRUE(changed);
    EXPECT_EQ(ServerNotices(), (std::vector<std::pair<char, int>>{{'U', 1002}, {'D', 3000}}));
    std::string file = File();
    EXPECT_NE(file.find(ContactLine("Ala", 1001)), std::string::npos) << file;
    EXPECT_NE(file.find(ContactLine("Ala", 3000)), std::string::npos) << file;
}

// A lost connection sets every status to 0 and leaves the order as it was, which by name
// alone is no longer sorted: a change of the number alone still keeps every record where it
// stands, and only a later sort puts the list in order.
TEST_F(ContactEdit, NumberChangeAfterAStatusResetKeepsEveryPlace) {
    StartWith({{"Ala", 1001}, {"Bea", 1002}, {"Ewa", 1003}}, {u"Ala", u"Bea", u"Ewa"});
    ASSERT_TRUE(support::SetStatusAsReceived(1003, 2, ""));
    ASSERT_TRUE(WaitFor([] { return RowsAre({u"Ewa", u"Ala", u"Bea"}); }, support::kTimeoutMs));
    ListaWyczyscStatusy();
    SelectRow(0, 1003);
    OpenDialog(u"Edytuj");
    Fill(IDC_NUMER, u"2003");
    ConfirmAndWaitForMainWindow();
    EXPECT_TRUE(WaitFor([] { return RowsAre({u"Ewa", u"Ala", u"Bea"}); }, support::kTimeoutMs))
        << Narrow(RowTexts()[0]);
    ListaZablokuj();
    Kontakt* ewa = KontaktZnajdzUin(2003);
    bool staryNumer = KontaktZnajdzUin(1003) != nullptr;
    ListaOdblokuj();
    ASSERT_NE(ewa, nullptr);
    EXPECT_STREQ(ewa->Nazwa, "Ewa");
    EXPECT_FALSE(staryNumer);
    EXPECT_EQ(ServerNotices().back(), (std::pair<char, int>{'D', 2003}));
    // The next sort orders the list by name, the new number with it.
    ListaSortuj(&ListaKontaktow);
    ListaOdswierz(IloscKontaktow);
    EXPECT_TRUE(WaitFor([] { return RowsAre({u"Ala", u"Bea", u"Ewa"}); }, support::kTimeoutMs));
    ListaZablokuj();
    bool znaleziona = KontaktZnajdzUin(2003) == ewa;
    ListaOdblokuj();
    EXPECT_TRUE(znaleziona);
}

// Only an empty list leaves nothing selected: the first row of a list is selected at start.
TEST_F(ContactEdit, EditWithoutASelectedContactReportsItAndChangesNothing) {
    StartWith({}, {});
    ASSERT_EQ(WybranyKontakt.load(), 0);
    ASSERT_TRUE(ChooseMenu({u"Kontakty", u"Edytuj"}));
    ExpectError(u"OknoEdycjiKontaktuObsluga(): Nie można znaleźć kontaktu");
    ASSERT_TRUE(WaitFor(MainWindowShown, support::kTimeoutMs));
    ASSERT_TRUE(WaitFor([] { return OtwarteOkno.load() == 0; }, support::kTimeoutMs));
    EXPECT_FALSE(TopMessageBox().has_value());  // no second box: the dialog itself was fine
    EXPECT_TRUE(RowsAre({}));
    EXPECT_EQ(File(), savedFile);
}

}  // namespace
