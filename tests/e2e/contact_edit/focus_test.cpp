// "Edytuj" opens with the contact's number selected in the focused field, as the dialog
// manager gives the focus: typing a number replaces the old one, and the name field that Tab
// moves to has its text selected too.
#include <gtest/gtest.h>

#include "config/konfiguracja.h"
#include "contacts/kontakty.h"
#include "support/prepared_data.h"

using namespace platform::headless;

namespace {

TEST(ContactEditFocus, TypingReplacesTheSelectedNumberAndName) {
    std::string appData = support::NewAppData();
    support::WriteDataFile(appData, "kontakty.txt", support::ContactsFile({{"Ewa", 1002}}));
    support::WriteConfiguration(appData);
    ASSERT_TRUE(support::StartProgram(appData));
    ASSERT_TRUE(WaitFor([] { return TopWindowTitle() == u"O programie"; }, support::kTimeoutMs));
    PressSoftKey(1);
    ASSERT_TRUE(WaitFor([] { return support::RowsAre({u"Ewa"}); }, support::kTimeoutMs));
    PressKey(VK_DOWN);
    ASSERT_TRUE(WaitFor([] { return WybranyKontakt.load() == 1002; }, support::kTimeoutMs));
    ASSERT_TRUE(ChooseMenu({u"Kontakty", u"Edytuj"}));
    ASSERT_TRUE(WaitFor([] { return TopWindowTitle() == u"Edycja kontaktu" && ControlText(IDC_NUMER) == u"1002"; },
                        support::kTimeoutMs));
    ASSERT_EQ(FocusedControl(), IDC_NUMER);
    Type(u"1003");
    EXPECT_TRUE(WaitFor([] { return ControlText(IDC_NUMER) == u"1003"; }, support::kTimeoutMs));
    PressKey(VK_TAB);
    ASSERT_TRUE(WaitFor([] { return FocusedControl() == IDC_NAZWA; }, support::kTimeoutMs));
    Type(u"Ola");
    EXPECT_TRUE(WaitFor([] { return ControlText(IDC_NAZWA) == u"Ola"; }, support::kTimeoutMs));
    PressSoftKey(2);
    EXPECT_TRUE(WaitFor([] { return support::RowsAre({u"Ola"}); }, support::kTimeoutMs));
}

}  // namespace
