// The settings dialog and the own-description dialog as a person uses them: a first start
// on an empty data folder goes from the About window to the settings dialog; "OK" saves
// both configuration files, "Wróć" saves nothing; the main menu opens both dialogs; the
// description dialog keeps descriptions to 69 characters and fills an empty one with the
// default text. The files are read back with the program's own reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/konfiguracja.h"
#include "core/ustawienia.h"
#include "support/prepared_data.h"

using namespace platform::headless;

namespace {

std::string Screen() {
    std::u16string s = ScreenText();
    return std::string(s.begin(), s.end());
}

bool AboutShown() {
    return TopWindowTitle() == u"O programie" && ControlText(IDC_WERSJA) == u"2.0";
}
bool MainWindowShown() {
    return TopWindowTitle() == u"Mobiczat" && !TopMessageBox() && SoftKeyLabel(1) == u"Kontakty";
}
bool DialogShown(const std::u16string& title) {
    return TopWindowTitle() == title && !TopMessageBox() && SoftKeyLabel(1) == u"Wróć" && SoftKeyLabel(2) == u"OK";
}
bool SettingsShown() {
    return DialogShown(u"Konfiguracja");
}
bool DescriptionShown() {
    return DialogShown(u"Edycja opisu");
}

// Waits until the last dialog's opener has returned: the main window is on top and
// OtwarteOkno is 0 again, which the openers set after they have saved.
void Settled() {
    ASSERT_TRUE(WaitFor([] { return MainWindowShown() && OtwarteOkno.load() == 0; }, support::kTimeoutMs)) << Screen();
}

struct Configuration {
    uint32_t number = 0;
    int32_t flags = 0;
    std::string password;
};

// "config" of the data folder as the program's loader reads it.
bool ReadConfiguration(const std::string& appData, Configuration* c) {
    std::string bytes;
    if (!support::ReadDataFile(appData, "config", &bytes)) {
        return false;
    }
    char password[ROZMIAR_HASLA] = {};
    if (!KonfiguracjaCzytajConfig(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &c->number,
                                  &c->flags, password)) {
        return false;
    }
    c->password = password;
    return true;
}

// What the program shows comes from its own start-up load.
void WriteConfiguration(const std::string& appData, const Configuration& c, const char* description) {
    support::WriteConfiguration(appData, c.number, c.flags, c.password.c_str(), description);
}

// First start on an empty data folder, up to the settings dialog.
void StartFirstRun(const std::string& appData) {
    ASSERT_TRUE(support::StartProgram(appData));
    ASSERT_TRUE(WaitFor(AboutShown, support::kTimeoutMs));
    PressSoftKey(1);
    ASSERT_TRUE(WaitFor(SettingsShown, support::kTimeoutMs)) << Screen();
}

// A start with a configuration in place, up to the main window.
void StartConfigured(const std::string& appData, const Configuration& c, const char* description) {
    WriteConfiguration(appData, c, description);
    ASSERT_TRUE(support::StartProgram(appData));
    ASSERT_TRUE(WaitFor(AboutShown, support::kTimeoutMs));
    PressSoftKey(1);
    Settled();
}

void OpenSettings() {
    ASSERT_TRUE(ChooseMenu({u"Menu", u"Konfiguracja"}));
    ASSERT_TRUE(WaitFor(SettingsShown, support::kTimeoutMs)) << Screen();
}
void OpenDescription() {
    ASSERT_TRUE(ChooseMenu({u"Menu", u"Zmień status", u"Opis"}));
    ASSERT_TRUE(WaitFor(DescriptionShown, support::kTimeoutMs)) << Screen();
}

void FocusOn(int id) {
    for (int i = 0; i < 12 && FocusedControl() != id; i++) {
        PressKey(VK_TAB);
        WaitFor([id] { return FocusedControl() == id; }, 200);
    }
    ASSERT_EQ(FocusedControl(), id);
}

// Replaces an edit field's text as a person would: focus, erase, type. shown is what the
// field then shows (the password field shows '*').
void SetField(int id, const std::u16string& text, const std::u16string& shown) {
    FocusOn(id);
    PressKey(VK_END);
    size_t old = ControlText(id).size();
    for (size_t i = 0; i < old; i++) {
        PressKey(VK_BACK);
    }
    ASSERT_TRUE(WaitFor([id] { return ControlText(id).empty(); }, support::kTimeoutMs));
    Type(text);
    ASSERT_TRUE(WaitFor([id, shown] { return ControlText(id) == shown; }, support::kTimeoutMs))
        << "field " << id << " shows " << std::string(ControlText(id).begin(), ControlText(id).end());
}

void SetBox(int id, bool checked) {
    if (ControlChecked(id) == checked) {
        return;
    }
    FocusOn(id);
    PressKey(VK_SPACE);
    ASSERT_TRUE(WaitFor([id, checked] { return ControlChecked(id) == checked; }, support::kTimeoutMs));
}

const int kBoxes[] = {IDC_DZWIEK_DOSTEPNOSCI, IDC_DZWIEK_WIADOMOSCI, IDC_AUTOPOLACZENIE, IDC_OPISY_OBOK_NAZW,
                      IDC_NIEWIDOCZNY};

TEST(FirstStart, SettingsAfterAboutThenOkSavesAndGoesOnToTheMainWindow) {
    std::string appData = support::NewAppData();
    support::RecordLog();
    StartFirstRun(appData);
    // The start state: number 0, no password, no options.
    EXPECT_EQ(ControlText(IDC_NUMER), u"0");
    EXPECT_EQ(ControlText(IDC_HASLO), u"");
    for (int box : kBoxes) {
        EXPECT_FALSE(ControlChecked(box)) << box;
    }
    EXPECT_EQ(OtwarteOkno.load(), -1);

    SetField(IDC_NUMER, u"1234", u"1234");
    SetField(IDC_HASLO, u"Tajne-hasło", u"***********");
    SetBox(IDC_DZWIEK_WIADOMOSCI, true);
    SetBox(IDC_OPISY_OBOK_NAZW, true);
    PressSoftKey(2);
    Settled();

    Configuration saved;
    ASSERT_TRUE(ReadConfiguration(appData, &saved));
    EXPECT_EQ(saved.number, 1234);
    EXPECT_EQ(saved.flags, FlagaDzwiekWiadomosci | FlagaOpisyObokNazw);
    EXPECT_EQ(saved.password, "Tajne-hasło");  // 8-bit program text
    std::string desc;
    ASSERT_TRUE(support::ReadDataFile(appData, "desc", &desc));
    EXPECT_EQ(desc, "");
    // The values in memory follow at once, the options included.
    EXPECT_EQ(MojUin, 1234);
    EXPECT_STREQ(Haslo, "Tajne-hasło");
    EXPECT_EQ(DzwiekDostepnosci, 0);
    EXPECT_NE(DzwiekWiadomosci, 0);
    EXPECT_NE(OpisyObokNazw, 0);
    EXPECT_EQ(Autopolaczenie, 0);
    EXPECT_EQ(OtwarteOkno.load(), 0);
    EXPECT_TRUE(support::Logged("OknoKonfiguracjiObsluga(): Zapisano konfiguracje dla Uin:"));
    EXPECT_TRUE(support::Logged("OknoKonfiguracji(): zapisano konfiguracje"));
    // The password reaches no log entry of any level.
    for (const support::LogEntry& e : support::LogSnapshot()) {
        EXPECT_EQ(e.message.find("Tajne"), std::string::npos) << e.message;
        EXPECT_EQ(e.detail.find("Tajne"), std::string::npos) << e.detail;
    }
}

TEST(FirstStart, BackSavesNothingAndStartUpGoesOn) {
    std::string appData = support::NewAppData();
    StartFirstRun(appData);
    SetField(IDC_NUMER, u"777", u"777");
    SetField(IDC_HASLO, u"abc", u"***");
    SetBox(IDC_NIEWIDOCZNY, true);
    PressSoftKey(1);
    Settled();
    EXPECT_FALSE(support::DataFileExists(appData, "config"));
    EXPECT_FALSE(support::DataFileExists(appData, "desc"));
    EXPECT_EQ(MojUin, 0);
    EXPECT_STREQ(Haslo, "");
    EXPECT_EQ(Flagi, 0);
    EXPECT_EQ(Niewidoczny, 0);
    EXPECT_EQ(OtwarteOkno.load(), 0);
}

// The Back key belongs to the focused field (it erases there) and does not close the dialog.
TEST(FirstStart, BackKeyErasesInTheFieldAndKeepsTheDialog) {
    std::string appData = support::NewAppData();
    StartFirstRun(appData);
    SetField(IDC_NUMER, u"12", u"12");
    PressKey(VK_TBACK);
    ASSERT_TRUE(WaitFor([] { return ControlText(IDC_NUMER) == u"1"; }, support::kTimeoutMs));
    EXPECT_TRUE(SettingsShown());
}

// A configured start opens no settings dialog; the menu command does, filled from the
// loaded values.
TEST(SettingsCommand, OpensFilledFromTheConfiguration) {
    std::string appData = support::NewAppData();
    support::RecordLog();
    StartConfigured(appData, {4321, FlagaDzwiekDostepnosci | FlagaNiewidoczny, "haslo1"}, "");
    OpenSettings();
    EXPECT_TRUE(support::Logged("ObslugaGlownegoOkna(): Otwarcie okna konfiguracji"));
    EXPECT_EQ(ControlText(IDC_NUMER), u"4321");
    EXPECT_EQ(ControlText(IDC_HASLO), u"******");
    const bool expected[] = {true, false, false, false, true};
    for (size_t i = 0; i < std::size(kBoxes); i++) {
        EXPECT_EQ(ControlChecked(kBoxes[i]), expected[i]) << kBoxes[i];
    }
    PressSoftKey(1);
    Settled();
    EXPECT_TRUE(support::Logged("OknoKonfiguracjiObsluga(): Powrót z okna bez zapisania"));
}

struct NumberCase {
    const char* name;
    std::u16string typed;
    uint32_t expected;
};

class SettingsNumber : public ::testing::TestWithParam<NumberCase> {};

// What "OK" makes of the number field; a field that does not hold an unsigned 32-bit number
// keeps the old number, and both files are saved all the same.
TEST_P(SettingsNumber, IsReadAsAnUnsigned32BitDecimal) {
    std::string appData = support::NewAppData();
    StartConfigured(appData, {4321, 0, "pw"}, "mój opis");
    OpenSettings();
    SetField(IDC_NUMER, GetParam().typed, GetParam().typed);
    PressSoftKey(2);
    Settled();
    Configuration saved;
    ASSERT_TRUE(ReadConfiguration(appData, &saved));
    EXPECT_EQ(saved.number, GetParam().expected);
    EXPECT_EQ(saved.password, "pw");
    EXPECT_EQ(MojUin, GetParam().expected);
    std::string desc;
    ASSERT_TRUE(support::ReadDataFile(appData, "desc", &desc));
    EXPECT_EQ(desc, "mój opis");
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsNumber,
                         ::testing::Values(NumberCase{"Empty", u"", 4321}, NumberCase{"Plain", u"98765", 98765},
                                           NumberCase{"LeadingZeros", u"007", 7},
                                           NumberCase{"AboveSigned", u"2147483648", 2147483648u},
                                           NumberCase{"Largest", u"4294967295", 4294967295u},
                                           NumberCase{"TooLarge", u"4294967296", 4321},
                                           NumberCase{"FarTooLarge", u"99999999999999999999", 4321}),
                         [](const auto& info) { return std::string(info.param.name); });

// The boxes rebuild the whole option word: bits outside the five options are dropped.
// (Automatic connection stays off here: it would try to log in at start.)
TEST(SettingsCommand, ClearingEveryBoxSetsTheOptionsToZero) {
    std::string appData = support::NewAppData();
    StartConfigured(appData, {4321, 0x7FFFFF00 | 0xFB, "pw"}, "");
    OpenSettings();
    for (int box : kBoxes) {
        EXPECT_EQ(ControlChecked(box), box != IDC_AUTOPOLACZENIE) << box;
        SetBox(box, false);
    }
    PressSoftKey(2);
    Settled();
    Configuration saved;
    ASSERT_TRUE(ReadConfiguration(appData, &saved));
    EXPECT_EQ(saved.flags, 0);
    EXPECT_EQ(Flagi, 0);
    EXPECT_EQ(DzwiekDostepnosci | DzwiekWiadomosci | Autopolaczenie | OpisyObokNazw | Niewidoczny, 0);
}

// Haslo holds 63 bytes: the field takes no more, and what it took is saved whole.
TEST(SettingsCommand, PasswordIsLimitedTo63Characters) {
    std::string appData = support::NewAppData();
    StartConfigured(appData, {4321, 0, "pw"}, "");
    OpenSettings();
    std::u16string typed(70, u'x');
    SetField(IDC_HASLO, typed, std::u16string(63, u'*'));
    PressSoftKey(2);
    Settled();
    Configuration saved;
    ASSERT_TRUE(ReadConfiguration(appData, &saved));
    EXPECT_EQ(saved.password, std::string(63, 'x'));
}

struct AllocCase {
    const char* name;
    int nth;  // which allocation of "OK" fails: 1 the password field's text, 3 the number field's
};

class SettingsOutOfMemory : public ::testing::TestWithParam<AllocCase> {};

// No memory for the field texts on "OK": the user is told, nothing changes and nothing is
// saved, but the options are still taken from the boxes.
TEST_P(SettingsOutOfMemory, SavesNothing) {
    std::string appData = support::NewAppData();
    StartConfigured(appData, {4321, 0, "pw"}, "");
    OpenSettings();
    SetField(IDC_NUMER, u"55", u"55");
    SetField(IDC_HASLO, u"nowe", u"****");
    SetBox(IDC_AUTOPOLACZENIE, true);
    platform::testing::FailNth(platform::testing::Fault::Alloc, GetParam().nth);
    PressSoftKey(2);
    ASSERT_TRUE(WaitFor([] { return TopMessageBox().has_value(); }, support::kTimeoutMs));
    MessageBoxView box = *TopMessageBox();
    EXPECT_EQ(box.caption, u"Blad");
    EXPECT_EQ(box.text, u"Blad alokacji pamieci");
    EXPECT_EQ(box.icon, static_cast<unsigned>(MB_ICONERROR));
    ASSERT_TRUE(AnswerMessageBox(u"OK"));
    // The opener then reports the dialog's failure.
    ASSERT_TRUE(
        WaitFor([] { return TopMessageBox().has_value() && TopMessageBox()->text == u"Błąd tworzenia dialogu"; },
                support::kTimeoutMs));
    ASSERT_TRUE(AnswerMessageBox(u"OK"));
    Settled();
    EXPECT_EQ(MojUin, 4321);
    EXPECT_STREQ(Haslo, "pw");
    EXPECT_NE(Autopolaczenie, 0);
    Configuration saved;
    ASSERT_TRUE(ReadConfiguration(appData, &saved));
    EXPECT_EQ(saved.number, 4321);
    EXPECT_EQ(saved.flags, 0);
    EXPECT_EQ(saved.password, "pw");
}

INSTANTIATE_TEST_SUITE_P(Allocations, SettingsOutOfMemory,
                         ::testing::Values(AllocCase{"PasswordText", 1}, AllocCase{"NumberText", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// The default description: "Używam Mobiczat <version> [<web address>]".
std::u16string DefaultDescription() {
    std::u16string text = u"Używam Mobiczat 2.0 [";
    for (const char* c = UstawieniaStronaWWW; *c != 0; c++) {
        text += static_cast<char16_t>(static_cast<unsigned char>(*c));
    }
    return text + u"]";
}

// An empty description shows the default; "Wróć" keeps it in memory but writes no file.
TEST(DescriptionDialog, EmptyShowsTheDefaultAndBackWritesNothing) {
    std::string appData = support::NewAppData();
    support::RecordLog();
    StartConfigured(appData, {4321, FlagaDzwiekWiadomosci, "pw"}, "");
    std::string configBefore;
    ASSERT_TRUE(support::ReadDataFile(appData, "config", &configBefore));
    OpenDescription();
    EXPECT_TRUE(support::Logged("ObslugaGlownegoOkna(): Otwarcie okna z edycją opisu"));
    EXPECT_EQ(OtwarteOkno.load(), -1);
    EXPECT_EQ(ControlText(IDC_OPIS), DefaultDescription());
    PressSoftKey(1);
    Settled();
    EXPECT_EQ(OtwarteOkno.load(), 0);
    EXPECT_TRUE(support::Logged("OknoEdycjiOpisu(): Powrót z okna bez zapisania"));
    std::string desc, config;
    ASSERT_TRUE(support::ReadDataFile(appData, "desc", &desc));
    EXPECT_EQ(desc, "");
    ASSERT_TRUE(support::ReadDataFile(appData, "config", &config));
    EXPECT_EQ(config, configBefore);
    std::string expected = "Używam Mobiczat 2.0 [" + std::string(UstawieniaStronaWWW) + "]";
    EXPECT_STREQ(Opis, expected.c_str());
}

struct DescriptionCase {
    const char* name;
    std::u16string typed;
    std::string saved;  // 8-bit program text
};

class DescriptionAccepted : public ::testing::TestWithParam<DescriptionCase> {};

// "OK" takes descriptions of up to 69 characters and writes both files, the unchanged
// number, password and options included.
TEST_P(DescriptionAccepted, WritesDescAndConfig) {
    std::string appData = support::NewAppData();
    StartConfigured(appData, {4321, 0x10B, "pw"}, "stary");
    OpenDescription();
    EXPECT_EQ(ControlText(IDC_OPIS), u"stary");
    SetField(IDC_OPIS, GetParam().typed, GetParam().typed);
    PressSoftKey(2);
    Settled();
    std::string desc;
    ASSERT_TRUE(support::ReadDataFile(appData, "desc", &desc));
    EXPECT_EQ(desc, GetParam().saved);
    EXPECT_STREQ(Opis, GetParam().saved.c_str());
    Configuration saved;
    ASSERT_TRUE(ReadConfiguration(appData, &saved));
    EXPECT_EQ(saved.number, 4321);
    EXPECT_EQ(saved.flags, 0x10B);
    EXPECT_EQ(saved.password, "pw");
}

INSTANTIATE_TEST_SUITE_P(Cases, DescriptionAccepted,
                         ::testing::Values(DescriptionCase{"PolishLetters", u"Zażółć gęślą jaźń", "Zażółć gęślą jaźń"},
                                           DescriptionCase{"Exactly69", std::u16string(69, u'o'), std::string(69, 'o')},
                                           DescriptionCase{"Empty", u"", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// 70 characters are refused: the user is told, the text stays for shortening, and nothing
// is written until the description fits.
TEST(DescriptionDialog, SeventyCharactersAreRefused) {
    std::string appData = support::NewAppData();
    StartConfigured(appData, {4321, 0, "pw"}, "stary");
    OpenDescription();
    std::u16string tooLong(70, u'd');
    SetField(IDC_OPIS, tooLong, tooLong);
    PressSoftKey(2);
    ASSERT_TRUE(WaitFor([] { return TopMessageBox().has_value(); }, support::kTimeoutMs));
    MessageBoxView box = *TopMessageBox();
    EXPECT_EQ(box.caption, u"Opis za długi");
    EXPECT_EQ(box.text, u"Opis nie może przekraczać 70 znaków");
    EXPECT_EQ(box.icon, static_cast<unsigned>(MB_ICONINFORMATION));
    ASSERT_TRUE(AnswerMessageBox(u"OK"));
    ASSERT_TRUE(WaitFor(DescriptionShown, support::kTimeoutMs)) << Screen();
    EXPECT_EQ(ControlText(IDC_OPIS), tooLong);
    std::string desc;
    ASSERT_TRUE(support::ReadDataFile(appData, "desc", &desc));
    EXPECT_EQ(desc, "stary");
    EXPECT_STREQ(Opis, "stary");

    // One character less fits.
    PressKey(VK_BACK);
    ASSERT_TRUE(WaitFor([] { return ControlText(IDC_OPIS).size() == 69; }, support::kTimeoutMs));
    PressSoftKey(2);
    Settled();
    ASSERT_TRUE(support::ReadDataFile(appData, "desc", &desc));
    EXPECT_EQ(desc, std::string(69, 'd'));
}

// A line break typed in the field is saved as a space, so the next start reads back all of
// the description rather than its first line.
TEST(DescriptionDialog, LineBreaksAreSavedAsSpacesAndComeBack) {
    std::string appData = support::NewAppData();
    StartConfigured(appData, {4321, 0, "pw"}, "stary");
    OpenDescription();
    SetField(IDC_OPIS, u"w pracy", u"w pracy");
    PressKey(VK_RETURN);
    Type(u"do 16");
    PressKey(VK_RETURN);
    ASSERT_TRUE(WaitFor([] { return ControlText(IDC_OPIS) == u"w pracy\r\ndo 16\r\n"; }, support::kTimeoutMs))
        << Screen();
    PressSoftKey(2);
    Settled();
    EXPECT_STREQ(Opis, "w pracy do 16 ");
    std::string desc;
    ASSERT_TRUE(support::ReadDataFile(appData, "desc", &desc));
    char wczytany[ROZMIAR_OPISU] = {};
    ASSERT_TRUE(KonfiguracjaCzytajOpis(reinterpret_cast<const unsigned char*>(desc.data()), desc.size(), wczytany));
    EXPECT_STREQ(wczytany, "w pracy do 16 ");
}

// No memory for the description's text on "OK": the user is told and nothing is saved.
TEST(DescriptionDialog, OutOfMemorySavesNothing) {
    std::string appData = support::NewAppData();
    StartConfigured(appData, {4321, 0, "pw"}, "stary");
    OpenDescription();
    SetField(IDC_OPIS, u"nowy", u"nowy");
    platform::testing::FailNth(platform::testing::Fault::Alloc, 1);
    PressSoftKey(2);
    ASSERT_TRUE(WaitFor([] { return TopMessageBox().has_value(); }, support::kTimeoutMs));
    MessageBoxView box = *TopMessageBox();
    EXPECT_EQ(box.caption, u"Błąd");
    EXPECT_EQ(box.text, u"OknoEdycjiOpisuObsluga(): Błąd alokacji pamieci");
    ASSERT_TRUE(AnswerMessageBox(u"OK"));
    ASSERT_TRUE(
        WaitFor([] { return TopMessageBox().has_value() && TopMessageBox()->text == u"Błąd tworzenia dialogu"; },
                support::kTimeoutMs));
    ASSERT_TRUE(AnswerMessageBox(u"OK"));
    Settled();
    EXPECT_STREQ(Opis, "stary");
    std::string desc;
    ASSERT_TRUE(support::ReadDataFile(appData, "desc", &desc));
    EXPECT_EQ(desc, "stary");
}

}  // namespace
