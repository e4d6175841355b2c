// Taps of the stylus on the running program: the test finds an element on the screen as the
// compositor lists it, and hands the display thread's input path the tap that the front ends
// would hand on for a click there. A tap on a field focuses it, on a check box toggles it, on
// a popup's item chooses it, outside an open popup only closes it, on a row selects it (a
// double tap activates it) and on a message box's button answers the box; the controls under
// a message box take no tap.
#include <gtest/gtest.h>

#include <string>

#include "config/konfiguracja.h"
#include "contacts/kontakty.h"
#include "platform/front/compositor_internal.h"
#include "platform/front/taps_internal.h"
#include "platform/unicode.h"
#include "platform/win/window_internal.h"
#include "support/prepared_data.h"

using namespace platform::headless;

namespace {

constexpr int kLimit = support::kTimeoutMs;

// The first element of the kind showing the text (any text when empty), on the screen now.
bool FindElement(platform::ElementKind kind, const std::u16string& text, platform::Element* found) {
    platform::Screen screen;
    platform::win::Compose(screen);
    for (const platform::Element& e : screen.elements)
        if (e.kind == kind && (text.empty() || e.text == text)) {
            *found = e;
            return true;
        }
    return false;
}

// A tap at the middle of the element, as the window front end finds it.
void TapOn(platform::ElementKind kind, const std::u16string& text, bool doubleTap = false) {
    platform::Element e;
    ASSERT_TRUE(WaitFor([&] { return FindElement(kind, text, &e); }, kLimit)) << platform::Utf8FromWide(text);
    platform::Screen screen;
    platform::win::Compose(screen);
    platform::KeyInput tap;
    tap.tap = platform::taps::AtPixel(screen, e.px.x + e.px.w / 2, e.px.y + e.px.h / 2);
    tap.doubleTap = doubleTap;
    ASSERT_NE(tap.tap.kind, platform::TapKind::None) << platform::Utf8FromWide(text);
    platform::win::DeliverKey(tap);
}

bool MainWindowShown() {
    return SoftKeyLabel(1) == u"Kontakty" && SoftKeyLabel(2) == u"Menu" && !TopMessageBox() && PopupItems().empty();
}

class Taps : public ::testing::Test {
protected:
    void SetUp() override {
        appData_ = support::NewAppData();
        support::WriteDataFile(appData_, "kontakty.txt", support::ContactsFile({{"Ala", 1001}, {"Ola", 1002}}));
        support::WriteConfiguration(appData_, 4321, 0);
        ASSERT_TRUE(support::StartProgram(appData_));
        ASSERT_TRUE(WaitFor([] { return TopWindowTitle() == u"O programie"; }, kLimit));
        TapOn(platform::ElementKind::SoftKey, u"OK");
        ASSERT_TRUE(WaitFor([] { return MainWindowShown() && ListRows().size() == 2; }, kLimit));
    }
    void TearDown() override {
        Stop();
        support::RemoveFolder(appData_);
    }
    std::string appData_;
};

TEST_F(Taps, ChooseAMenuItemFocusAFieldAndToggleACheckBox) {
    TapOn(platform::ElementKind::SoftKey, u"Menu");
    ASSERT_TRUE(WaitFor([] { return !PopupItems().empty(); }, kLimit));
    TapOn(platform::ElementKind::MenuItem, u"Konfiguracja");
    ASSERT_TRUE(WaitFor([] { return TopWindowTitle() == u"Konfiguracja"; }, kLimit));
    ASSERT_EQ(FocusedControl(), IDC_NUMER);

    TapOn(platform::ElementKind::CheckBox, u"Autopołączenie");
    EXPECT_TRUE(WaitFor([] { return ControlChecked(IDC_AUTOPOLACZENIE); }, kLimit));
    EXPECT_EQ(FocusedControl(), IDC_AUTOPOLACZENIE);
    TapOn(platform::ElementKind::CheckBox, u"Autopołączenie");
    EXPECT_TRUE(WaitFor([] { return !ControlChecked(IDC_AUTOPOLACZENIE); }, kLimit));
    EXPECT_FALSE(ControlChecked(IDC_DZWIEK_WIADOMOSCI));

    // The password box is the second edit box: a tap there, then typing, fills it.
    platform::Screen screen;
    platform::win::Compose(screen);
    int boxes = 0;
    for (const platform::Element& e : screen.elements) {
        if (e.kind != platform::ElementKind::EditBox || ++boxes != 2) continue;
        platform::KeyInput tap;
        tap.tap = platform::taps::AtPixel(screen, e.px.x + 5, e.px.y + e.px.h / 2);
        platform::win::DeliverKey(tap);
    }
    ASSERT_EQ(boxes, 2);
    EXPECT_TRUE(WaitFor([] { return FocusedControl() == IDC_HASLO; }, kLimit));
    Type(u"tajne2");
    EXPECT_TRUE(WaitFor([] { return ControlText(IDC_HASLO) == u"******"; }, kLimit));
}

TEST_F(Taps, ATapBesideAnOpenPopupOnlyClosesIt) {
    TapOn(platform::ElementKind::SoftKey, u"Kontakty");
    ASSERT_TRUE(WaitFor([] { return !PopupItems().empty(); }, kLimit));
    TapOn(platform::ElementKind::ListRow, u"Ola");
    ASSERT_TRUE(WaitFor([] { return PopupItems().empty(); }, kLimit));
    EXPECT_TRUE(MainWindowShown());
    for (const ListRow& row : ListRows()) EXPECT_FALSE(row.selected && row.text == u"Ola");
}

TEST_F(Taps, RowsAreSelectedByATapAndOpenedByADoubleTap) {
    TapOn(platform::ElementKind::ListRow, u"Ola");
    ASSERT_TRUE(WaitFor([] { return WybranyKontakt.load() == 1002; }, kLimit));
    TapOn(platform::ElementKind::ListRow, u"Ala");
    ASSERT_TRUE(WaitFor([] { return WybranyKontakt.load() == 1001; }, kLimit));
    EXPECT_EQ(TopWindowTitle(), u"Mobiczat");
    TapOn(platform::ElementKind::ListRow, u"Ola", true);
    EXPECT_TRUE(WaitFor([] { return TopWindowTitle() == u"Ola (1002)" && SoftKeyLabel(2) == u"Wyślij"; }, kLimit));
}

TEST_F(Taps, AMessageBoxAnswersItsButtonsAndShieldsTheWindowUnderIt) {
    TapOn(platform::ElementKind::ListRow, u"Ola");
    ASSERT_TRUE(WaitFor([] { return WybranyKontakt.load() == 1002; }, kLimit));
    TapOn(platform::ElementKind::SoftKey, u"Kontakty");
    ASSERT_TRUE(WaitFor([] { return !PopupItems().empty(); }, kLimit));
    TapOn(platform::ElementKind::MenuItem, u"Usuń");
    ASSERT_TRUE(WaitFor([] { return TopMessageBox().has_value(); }, kLimit));
    // A tap on a row under the box finds the box, which takes it and does nothing.
    platform::Element row;
    ASSERT_TRUE(FindElement(platform::ElementKind::BoxLine, u"", &row));
    platform::Screen screen;
    platform::win::Compose(screen);
    EXPECT_EQ(platform::taps::AtPixel(screen, row.px.x + 2, row.px.y + 2).kind, platform::TapKind::None);
    TapOn(platform::ElementKind::SoftKey, u"Nie");
    ASSERT_TRUE(WaitFor([] { return !TopMessageBox().has_value(); }, kLimit));
    EXPECT_EQ(ListRows().size(), 2u);
    TapOn(platform::ElementKind::SoftKey, u"Kontakty");
    ASSERT_TRUE(WaitFor([] { return !PopupItems().empty(); }, kLimit));
    TapOn(platform::ElementKind::MenuItem, u"Usuń");
    ASSERT_TRUE(WaitFor([] { return TopMessageBox().has_value(); }, kLimit));
    TapOn(platform::ElementKind::SoftKey, u"Tak");
    EXPECT_TRUE(WaitFor([] { return ListRows().size() == 1 && ListRows()[0].text == u"Ala"; }, kLimit));
}

}  // namespace
