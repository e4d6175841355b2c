// The window front end's pictures of the running program: About, the main window with every
// status icon and an envelope, a popup menu, the chat window and a message box, each
// compared pixel for pixel with its golden picture (golden.h). Statuses are set and the
// message delivered as the receive thread does it; the clock is the test clock, so the
// conversation's time stamp is fixed.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "config/konfiguracja.h"
#include "contacts/kontakty.h"
#include "conversations/rozmowy.h"
#include "golden.h"
#include "platform/testing.h"
#include "platform/unicode.h"
#include "support/prepared_data.h"

using namespace platform::headless;

namespace {

constexpr int kLimit = support::kTimeoutMs;

void SetStatus(int32_t number, uint8_t status, const char* description) {
    ASSERT_TRUE(support::SetStatusAsReceived(number, status, description)) << number;
}

std::string Shown() {
    return platform::Utf8FromWide(ScreenText());
}

bool MainWindowShown() {
    return SoftKeyLabel(1) == u"Kontakty" && SoftKeyLabel(2) == u"Menu" && !TopMessageBox() && PopupItems().empty();
}

class WindowPictures : public ::testing::Test {
protected:
    void SetUp() override {
        SYSTEMTIME start = {2026, 5, 2, 5, 9, 5, 0, 0};
        platform::testing::UseTestClock(1000 * 1000, start);
        appData_ = support::NewAppData();
        support::WriteDataFile(appData_, "kontakty.txt",
                               support::ContactsFile({{"Ala", 1001},
                                                      {"Ola", 1002},
                                                      {"Bartek", 1003},
                                                      {"Celina", 1004},
                                                      {"Darek", 1005},
                                                      {"Echo", 1000},
                                                      {"Zenek", 1006},
                                                      {"Łucja", 1007}}));
        support::WriteConfiguration(appData_, 4321, FlagaOpisyObokNazw);
        support::RecordLog();
        ASSERT_TRUE(support::StartProgram(appData_));
        ASSERT_TRUE(
            WaitFor([] { return TopWindowTitle() == u"O programie" && ControlText(IDC_WERSJA) == u"2.0"; }, kLimit));
    }
    void TearDown() override {
        Stop();
        platform::testing::UseRealClock();
        support::RemoveFolder(appData_);
    }
    // The main window with every kind of row: each status, two with descriptions beside the
    // names, and Ola's waiting message.
    void ShowMainWindow() {
        PressSoftKey(1);
        // The list is loaded and its statuses cleared before any status is set.
        ASSERT_TRUE(WaitFor(
            [] {
                return MainWindowShown() && ListRows().size() == 8 &&
                       support::Logged("ListaWyczyscStatusy(): wyczyszczono kontaktów:");
            },
            kLimit));
        SetStatus(1001, 2, "");
        SetStatus(1003, 4, "w pracy");
        SetStatus(1004, 3, "");
        SetStatus(1005, 1, "");
        SetStatus(1006, 21, "wrócę w poniedziałek");
        SetStatus(1007, 5, "na obiedzie");
        Deliver(1002, "Cześć! Jak leci? Wpadniesz jutro?");
        // Every row repainted: in display order, with its icon and the descriptions.
        ASSERT_TRUE(WaitFor(
            [] {
                auto rows = ListRows();
                return support::RowsAre({u"Ala", u"Bartek (w pracy)", u"Celina", u"Łucja (na obiedzie)", u"Darek",
                                         u"Echo", u"Ola", u"Zenek (wrócę w poniedziałek)"}) &&
                       rows[0].iconId == IDI_DOSTEPNY && rows[6].iconId == IDI_KOPERTA;
            },
            kLimit))
            << Shown();
    }
    // A message delivered as the receive thread delivers it; its one-second vibration sleeps
    // on the test clock, which is moved past it.
    void Deliver(uint32_t from, const char* text) {
        std::thread receive([from, text] {
            OdbieranieWiadomosci = 1;
            GGPokazWiadomosc(from, text);
            OdbieranieWiadomosci = 0;
        });
        ASSERT_TRUE(platform::testing::WaitForSleeper(kLimit));
        platform::testing::AdvanceClock(1000);
        receive.join();
    }
    // Moves the selection down to the contact.
    void SelectContact(uint32_t number) {
        for (int i = 0; i < 8 && WybranyKontakt.load() != number; i++) {
            uint32_t before = WybranyKontakt.load();
            PressKey(VK_DOWN);
            ASSERT_TRUE(WaitFor([&] { return WybranyKontakt.load() != before; }, kLimit)) << Shown();
        }
        ASSERT_EQ(WybranyKontakt.load(), number);
    }
    void ExpectScreen(const std::string& name) {
        std::string why;
        EXPECT_TRUE(golden::ScreenLooksLike(name, 3000, &why)) << why;
    }
    std::string appData_;
};

TEST_F(WindowPictures, AboutShowsThePictureAtItsOwnSize) {
    ExpectScreen("o_programie");
}

TEST_F(WindowPictures, MainWindowShowsTheIconsAndTheEnvelope) {
    ShowMainWindow();
    SelectContact(1003);
    ExpectScreen("okno_glowne");
}

TEST_F(WindowPictures, MenuPopsUpAboveItsSoftKey) {
    ShowMainWindow();
    PressSoftKey(2);
    ASSERT_TRUE(WaitFor([] { return !PopupItems().empty(); }, kLimit));
    PressKey(VK_DOWN);
    ExpectScreen("menu");
}

TEST_F(WindowPictures, ChatShowsTheConversationAndTheTypedText) {
    ShowMainWindow();
    SelectContact(1002);
    ASSERT_TRUE(ChooseMenu({u"Kontakty", u"Rozmowa"}));
    ASSERT_TRUE(WaitFor([] { return TopWindowTitle() == u"Ola (1002)"; }, kLimit));
    Type(u"Jasne, będę o ósmej.");
    ASSERT_TRUE(WaitFor([] { return ControlText(IDC_WIADOMOSC) == u"Jasne, będę o ósmej."; }, kLimit)) << Shown();
    ExpectScreen("rozmowa");
}

// Lines longer than a box wrap at its width in the pixels of the font drawn, at blanks: in the
// conversation and in the typed text no word stands under the box's right border.
TEST_F(WindowPictures, ChatWrapsLongPolishLinesAtTheBoxWidth) {
    ShowMainWindow();
    Deliver(1002, "Mamo, Władek mówi: źdźbło, pięść, ćma i mewy nad Łęczycą.");
    SelectContact(1002);
    ASSERT_TRUE(ChooseMenu({u"Kontakty", u"Rozmowa"}));
    ASSERT_TRUE(WaitFor([] { return TopWindowTitle() == u"Ola (1002)"; }, kLimit));
    const std::u16string typed = u"Wiem! Widziałam też źdźbło, pięść, ćmę, łódź i jeża. Zażółć gęślą jaźń, mówię.";
    Type(typed);
    ASSERT_TRUE(WaitFor([&] { return ControlText(IDC_WIADOMOSC) == typed; }, kLimit)) << Shown();
    platform::Screen screen = golden::ComposedScreen();
    int lines = 0;
    for (const platform::Element& e : screen.elements) {
        if (e.kind != platform::ElementKind::EditLine) continue;
        lines++;
        std::u16string text = e.text.substr(0, e.text.find_last_not_of(u' ') + 1);
        EXPECT_LE(golden::TextWidth(text), e.px.w) << platform::Utf8FromWide(text);
    }
    EXPECT_EQ(lines, 5);  // the two messages (one line, two) and the typed text (two)
    ExpectScreen("rozmowa_dlugie_linie");
}

// The settings dialog: the labels "gg" and "hasło" stand on their fields' baseline.
TEST_F(WindowPictures, SettingsLabelsStandOnTheirFieldsLines) {
    ShowMainWindow();
    ASSERT_TRUE(ChooseMenu({u"Menu", u"Konfiguracja"}));
    ASSERT_TRUE(WaitFor([] { return TopWindowTitle() == u"Konfiguracja" && ControlText(IDC_NUMER) == u"4321"; },
                        kLimit))
        << Shown();
    PressKey(VK_TAB);  // from the number to the password
    Type(u"tajne");
    ASSERT_TRUE(WaitFor([] { return ControlText(IDC_HASLO) == u"*****"; }, kLimit)) << Shown();
    platform::Screen screen = golden::ComposedScreen();
    std::vector<platform::Rect> labels, fields;
    for (const platform::Element& e : screen.elements) {
        if (e.kind == platform::ElementKind::Label && (e.text == u"gg" || e.text == u"hasło")) {
            EXPECT_TRUE(e.flags & platform::ElementBesideField) << platform::Utf8FromWide(e.text);
            labels.push_back(e.px);
        }
        if (e.kind == platform::ElementKind::EditBox && e.px.x > 40 && e.px.y < 120) fields.push_back(e.px);
    }
    ASSERT_EQ(labels.size(), 2u);
    ASSERT_EQ(fields.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(labels[i].y, fields[i].y) << i;
        EXPECT_EQ(labels[i].h, fields[i].h) << i;
    }
    ExpectScreen("konfiguracja");
}

TEST_F(WindowPictures, MessageBoxShowsItsIconAndButtons) {
    ShowMainWindow();
    ASSERT_TRUE(ChooseMenu({u"Kontakty", u"Usuń"}));
    ASSERT_TRUE(WaitFor([] { return TopMessageBox().has_value(); }, kLimit));
    ExpectScreen("pytanie");
}

}  // namespace
