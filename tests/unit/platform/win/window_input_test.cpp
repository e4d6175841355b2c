// The window system driven as a person drives it: the test program runs on its own thread
// with the headless front end, keys go through the display thread, and the test reads what
// is shown. Each test runs in a process of its own.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/display.h"
#include "platform/headless.h"
#include "platform/instance.h"
#include "platform/system.h"
#include "program.h"
#include "support/temp_folder.h"

namespace hl = platform::headless;

namespace {

// Limit in milliseconds for a wait, not a pause: the tests wait on a condition and fail if it has
// not come true within this time.
constexpr int kWait = 5000;

// Fixture that starts the program in a fresh folder and hands it to the test with the main window
// already shown. The test thread then presses keys and reads the screen, while the program handles
// them on its own thread. A press therefore proves nothing by itself: a check that depends on it
// comes after a wait for a visible change or a recorded event.
class Driven : public ::testing::Test {
protected:
    // A failed assertion here makes gtest skip the test body, so the tests may rely on a running
    // program with its main window on top.
    void SetUp() override {
        appData = support::MakeTempFolder();
        ASSERT_FALSE(appData.empty());
        hl::Options options;
        options.appDataFolder = appData;
        ASSERT_TRUE(hl::Start(program::Main, &program::kResources, options));
        // The program builds its windows on its own thread after Start returns. The soft key label
        // is awaited first, and the title is then read without a wait of its own.
        ASSERT_TRUE(hl::WaitFor([] { return hl::SoftKeyLabel(1) == u"Kontakty"; }, kWait));
        ASSERT_EQ(hl::TopWindowTitle(), u"Główne");
    }
    // gtest calls this even when SetUp stopped at an assertion, so appData may still be empty
    // here.
    void TearDown() override { support::RemoveFolder(appData); }
    // Opens one of two dialogs with the same title, "Próba". With true it is the one that has
    // Back, Action and the volume keys reported to it as WM_HOTKEY; with false, the one where Back
    // is not reported. A failed assertion leaves this helper but not the calling test.
    void OpenDialog(bool keysOverridden) {
        ASSERT_TRUE(hl::ChooseMenu({u"Kontakty", keysOverridden ? u"Dialog" : u"Dialog bez klawiszy"}));
        ASSERT_TRUE(hl::WaitFor([] { return hl::TopWindowTitle() == u"Próba"; }, kWait));
    }
    // Waits until an event equal in all four fields has been recorded, so it suits events that are
    // expected to come. That something did not happen is checked with Count instead.
    static bool HasEvent(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        return program::WaitForEvent(
            [&](const program::Event& e) {
                return e.hwnd == hwnd && e.msg == msg && e.wParam == wParam && e.lParam == lParam;
            },
            kWait);
    }
    // Counts what has been recorded up to this moment, without waiting. A count is meaningful only
    // after the caller has seen proof that the input before it was handled.
    static int Count(UINT msg) {
        int n = 0;
        // The comparison gives 0 or 1, so n grows by one for each event with this message.
        for (auto& e : program::Events()) n += e.msg == msg;
        return n;
    }
    std::string appData;
};

// The right soft key must send its WM_COMMAND to the dialog rather than to the main window, on the
// interface thread, and the dialog's result must then come back as WM_APP with IDOK in wParam.
TEST_F(Driven, SoftKeyCommandOfADialogReachesItsProcedure) {
    OpenDialog(true);
    EXPECT_EQ(hl::SoftKeyLabel(1), u"Wróć");
    EXPECT_EQ(hl::SoftKeyLabel(2), u"OK");
    hl::PressSoftKey(2);
    ASSERT_TRUE(program::WaitForEvent([](const program::Event& e) { return e.msg == WM_APP; }, kWait));
    // Taken after WM_APP has arrived, so the command that ended the dialog is already in the copy.
    auto events = program::Events();
    // Without this flag the loop would pass even if no matching command had been recorded at all.
    bool sawOk = false;
    for (auto& e : events)
        if (e.msg == WM_COMMAND && LOWORD(e.wParam) == program::kCmdOk && e.hwnd != program::MainWindow()) {
            sawOk = true;
            EXPECT_EQ(e.thread, program::UiThread());
        }
    EXPECT_TRUE(sawOk);
    // The dialog's result reached its opener (the events after it are the main window's repaint).
    auto result = std::find_if(events.begin(), events.end(), [](const program::Event& e) { return e.msg == WM_APP; });
    ASSERT_NE(result, events.end());
    EXPECT_EQ(result->wParam, WPARAM(IDOK));
    // Both conditions are awaited together, since closing the dialog has to bring back the main
    // window's title and its soft keys.
    EXPECT_TRUE(
        hl::WaitFor([] { return hl::TopWindowTitle() == u"Główne" && hl::SoftKeyLabel(1) == u"Kontakty"; }, kWait));
}

// With the override Back does two things: the dialog gets a WM_HOTKEY for the press and another
// for the release, and the focused edit box loses its last character, "abc" becoming "ab".
TEST_F(Driven, OverriddenBackIsReportedOnPressAndReleaseAndErasesInTheFocusedBox) {
    OpenDialog(true);
    ASSERT_EQ(hl::FocusedControl(), program::kEditId);
    hl::Type(u"abc");
    ASSERT_TRUE(hl::WaitFor([] { return hl::ControlText(program::kEditId) == u"abc"; }, kWait));
    hl::PressKey(VK_ESCAPE);
    ASSERT_TRUE(hl::WaitFor([] { return hl::ControlText(program::kEditId) == u"ab"; }, kWait));
    // The dialog's handle is not available directly, so it is taken from the first WM_HOTKEY that
    // went to a window other than the main one.
    HWND dialog = nullptr;
    ASSERT_TRUE(program::WaitForEvent(
        [&](const program::Event& e) {
            if (e.msg != WM_HOTKEY || e.hwnd == program::MainWindow()) return false;
            dialog = e.hwnd;
            return true;
        },
        kWait));
    // The key code stands in wParam and again in the high word of lParam; the low word holds the
    // modifiers. The press is thus MAKELPARAM(0, 0x1B), and the release differs by MOD_KEYUP in
    // the low word.
    EXPECT_TRUE(HasEvent(dialog, WM_HOTKEY, 0x1B, MAKELPARAM(0, 0x1B)));
    EXPECT_TRUE(HasEvent(dialog, WM_HOTKEY, 0x1B, MAKELPARAM(MOD_KEYUP, 0x1B)));
    // The volume keys and Action are reported the same way and do nothing else.
    hl::PressKey(VK_TVOLUMEDOWN);
    EXPECT_TRUE(HasEvent(dialog, WM_HOTKEY, 0x76, MAKELPARAM(MOD_KEYUP, 0x76)));
    hl::PressKey(VK_RETURN);
    EXPECT_TRUE(HasEvent(dialog, WM_HOTKEY, 0x0D, MAKELPARAM(MOD_KEYUP, 0x0D)));
    // No wait is needed: the release reports of both keys have been seen, so a change made by them
    // would show by now.
    EXPECT_EQ(hl::ControlText(program::kEditId), u"ab");
    EXPECT_EQ(hl::TopWindowTitle(), u"Próba");
}

// Overriding Action must not take Enter away from a multi-line box: the line break is inserted and
// the key is reported as well.
TEST_F(Driven, OverriddenActionStillMakesANewLineInABoxThatWantsIt) {
    OpenDialog(true);
    // The second argument holds Shift. Shift+Tab from the edit box, the first control, wraps round
    // to the note box, the last one.
    hl::PressKey(VK_TAB, true);
    ASSERT_TRUE(hl::WaitFor([] { return hl::FocusedControl() == program::kNoteId; }, kWait));
    hl::Type(u"a");
    hl::PressKey(VK_RETURN);
    hl::Type(u"b");
    // The line break is stored as the pair \r\n, so the three keys a, Enter, b give four
    // characters.
    ASSERT_TRUE(hl::WaitFor([] { return hl::ControlText(program::kNoteId) == u"a\r\nb"; }, kWait));
    HWND main = program::MainWindow();
    EXPECT_TRUE(program::WaitForEvent(
        [&](const program::Event& e) { return e.hwnd != main && e.msg == WM_HOTKEY && HIWORD(e.lParam) == 0x0D; },
        kWait));
    // In a single-line box Action is only reported.
    hl::PressKey(VK_TAB);
    hl::Type(u"x");
    hl::PressKey(VK_RETURN);
    hl::Type(u"y");
    ASSERT_TRUE(hl::WaitFor([] { return hl::ControlText(program::kEditId) == u"xy"; }, kWait));
}

// A paste reaches the focused box in order with the keys typed around it, as text: its
// line end is not the Action key that the dialog asked to hear about.
TEST_F(Driven, PasteGoesIntoTheFocusedBoxAsTextInOrderWithTheKeys) {
    OpenDialog(true);
    hl::Type(u"a");
    hl::Paste(u"b\nc");
    hl::Type(u"d");
    ASSERT_TRUE(hl::WaitFor([] { return hl::ControlText(program::kEditId) == u"ab cd"; }, kWait));
    hl::PressKey(VK_TAB, true);
    ASSERT_TRUE(hl::WaitFor([] { return hl::FocusedControl() == program::kNoteId; }, kWait));
    hl::Paste(u"x\ny ж");
    ASSERT_TRUE(hl::WaitFor([] { return hl::ControlText(program::kNoteId) == u"x\r\ny ?"; }, kWait));
    ASSERT_TRUE(hl::WaitForKeysDelivered(kWait));
    for (const program::Event& e : program::Events()) EXPECT_FALSE(e.msg == WM_HOTKEY && HIWORD(e.lParam) == 0x0D);
    // Nowhere to paste: only the bell.
    hl::PressSoftKey(1);
    ASSERT_TRUE(hl::WaitFor([] { return hl::TopWindowTitle() == u"Główne"; }, kWait));
    ASSERT_TRUE(hl::WaitForIdle(kWait));  // the dialog's result is recorded after its window went
    size_t before = program::Events().size();
    int bells = hl::BellCount();
    hl::Paste(u"z");
    EXPECT_TRUE(hl::WaitFor([&] { return hl::BellCount() > bells; }, kWait));
    EXPECT_EQ(program::Events().size(), before);
}

// Shift with the moving keys extends the selection, which typing then replaces.
TEST_F(Driven, ShiftWithTheMovingKeysSelectsInABox) {
    OpenDialog(true);
    hl::Type(u"abcd");
    hl::PressKey(VK_LEFT, true);
    hl::PressKey(VK_LEFT, true);
    hl::Type(u"X");
    ASSERT_TRUE(hl::WaitFor([] { return hl::ControlText(program::kEditId) == u"abX"; }, kWait));
    hl::PressKey(VK_LEFT);
    hl::PressKey(VK_HOME, true);
    hl::PressKey(VK_DELETE);
    ASSERT_TRUE(hl::WaitFor([] { return hl::ControlText(program::kEditId) == u"X"; }, kWait));
}

// Shows an absence, so it needs a later key with a visible effect: once Space has ticked the check
// box, Back has been handled, and the counts and the title can be read at once.
TEST_F(Driven, BackWithoutOverrideDoesNothingInADialog) {
    OpenDialog(false);
    hl::PressKey(VK_TAB);  // to the check box, away from the edit box
    ASSERT_TRUE(hl::WaitFor([] { return hl::FocusedControl() == program::kCheckId; }, kWait));
    hl::PressKey(VK_ESCAPE);
    hl::PressKey(VK_SPACE);  // a later key shows that Back was handled first
    ASSERT_TRUE(hl::WaitFor([] { return hl::ControlChecked(program::kCheckId); }, kWait));
    EXPECT_EQ(Count(WM_HOTKEY), 0);
    EXPECT_EQ(hl::TopWindowTitle(), u"Próba");
    // The left soft key still closes the dialog, which proves that it was open and responding
    // after Back.
    hl::PressSoftKey(1);
    ASSERT_TRUE(program::WaitForEvent([](const program::Event& e) { return e.msg == WM_APP; }, kWait));
    auto events = program::Events();
    auto result = std::find_if(events.begin(), events.end(), [](const program::Event& e) { return e.msg == WM_APP; });
    ASSERT_NE(result, events.end());
    // The opener receives 1002 here, where the OK soft key of the other dialog gives IDOK.
    EXPECT_EQ(result->wParam, WPARAM(1002));
}

// The main window gets Back in the same form as a dialog with the override: one WM_HOTKEY for the
// press and one for the release.
TEST_F(Driven, MainWindowBackIsAHotKeyWithTheReleaseBit) {
    hl::PressKey(VK_ESCAPE);
    HWND main = program::MainWindow();
    EXPECT_TRUE(HasEvent(main, WM_HOTKEY, 0x1B, MAKELPARAM(0, 0x1B)));
    EXPECT_TRUE(HasEvent(main, WM_HOTKEY, 0x1B, MAKELPARAM(MOD_KEYUP, 0x1B)));
    auto events = program::Events();
    // Masking leaves just the release bit of each report, so comparing the whole list checks the
    // order and also that there were exactly two reports.
    std::vector<LPARAM> order;
    for (auto& e : events)
        if (e.msg == WM_HOTKEY) order.push_back(e.lParam & MOD_KEYUP);
    EXPECT_EQ(order, (std::vector<LPARAM>{0, MOD_KEYUP}));  // press first, then release
}

// The path starts with a soft key's label and goes on with the labels of the popup items, one per
// level.
TEST_F(Driven, PopupItemChosenByLabelsSendsItsCommand) {
    ASSERT_TRUE(hl::ChooseMenu({u"Menu", u"Zmień status", u"Zaraz wracam"}));
    // A zero high word in wParam and a zero lParam mark the command as coming from a menu, not
    // from a control.
    EXPECT_TRUE(HasEvent(program::MainWindow(), WM_COMMAND, MAKEWPARAM(program::kCmdBusy, 0), 0));
    EXPECT_TRUE(hl::PopupItems().empty());  // every level closed
    // Opening "Zmień status" on the way must not send a command of its own.
    EXPECT_EQ(Count(WM_COMMAND), 1);
}

// Separators appear as empty labels and take up an index: "Połącz z Internetem" is 0, "Zmień
// status" 2 and "Wyjście" 4. The selection passes over 1 and 3.
TEST_F(Driven, PopupShowsItsItemsAndClosesLevelByLevel) {
    hl::PressSoftKey(2);
    ASSERT_TRUE(hl::WaitFor([] { return !hl::PopupItems().empty(); }, kWait));
    EXPECT_EQ(hl::PopupItems(),
              (std::vector<std::u16string>{u"Połącz z Internetem", u"", u"Zmień status", u"", u"Wyjście"}));
    EXPECT_EQ(hl::PopupSelection(), 0);
    hl::PressKey(VK_UP);  // wraps round to the last item, past the separator
    ASSERT_TRUE(hl::WaitFor([] { return hl::PopupSelection() == 4; }, kWait));
    // From 4 the separator at 3 is skipped, so the selection lands on 2, the item with a submenu.
    hl::PressKey(VK_UP);
    ASSERT_TRUE(hl::WaitFor([] { return hl::PopupSelection() == 2; }, kWait));
    // PopupItems describes the innermost open level: Right shows the submenu's 2 items, Left
    // returns to the 5 of the level above, and Esc then closes that one.
    hl::PressKey(VK_RIGHT);
    ASSERT_TRUE(hl::WaitFor([] { return hl::PopupItems().size() == 2; }, kWait));
    hl::PressKey(VK_LEFT);
    ASSERT_TRUE(hl::WaitFor([] { return hl::PopupItems().size() == 5; }, kWait));
    hl::PressKey(VK_ESCAPE);
    ASSERT_TRUE(hl::WaitFor([] { return hl::PopupItems().empty(); }, kWait));
    // Neither moving through the levels nor leaving them may choose anything.
    EXPECT_EQ(Count(WM_COMMAND), 0);
    EXPECT_EQ(Count(WM_HOTKEY), 0);  // Esc closed the popup and was not reported
}

// The handler moves the check mark from one status to the other while the command runs; the popup
// is then opened again to see whether the mark is drawn.
TEST_F(Driven, CheckMarkSetByCommandIsShownInThePopup) {
    // Returning false leaves a command to the program's own handling; true says that the handler
    // has dealt with it.
    program::OnCommand([](HWND, WORD command) {
        if (command != program::kCmdBusy) return false;
        // The popup of the soft key whose command is 105, then the item by its command.
        auto menu = reinterpret_cast<HMENU>(SendMessageW(program::MainBar(), SHCMBM_GETSUBMENU, 0, 105));
        // The two status items sit one level down, in "Zmień status". With MF_BYCOMMAND the search
        // goes into submenus, so the handle of the outer popup is enough.
        CheckMenuItem(menu, program::kCmdAvailable, MF_BYCOMMAND | MF_UNCHECKED);
        CheckMenuItem(menu, program::kCmdBusy, MF_BYCOMMAND | MF_CHECKED);
        return true;
    });
    ASSERT_TRUE(hl::ChooseMenu({u"Menu", u"Zmień status", u"Zaraz wracam"}));
    ASSERT_TRUE(HasEvent(program::MainWindow(), WM_COMMAND, MAKEWPARAM(program::kCmdBusy, 0), 0));
    // This path ends at an item that opens a submenu, so the submenu stays open and can be read
    // from the screen.
    ASSERT_TRUE(hl::ChooseMenu({u"Menu", u"Zmień status"}));
    ASSERT_TRUE(hl::WaitFor([] { return hl::PopupItems().size() == 2; }, kWait));
    std::u16string screen = hl::ScreenText();
    // The mark and a blank take two columns, and an unmarked item has two blanks there, so the
    // labels stay aligned.
    const std::u16string checked = u"✓ Zaraz wracam", unchecked = u"  Dostępny";
    EXPECT_NE(screen.find(checked), std::u16string::npos);
    EXPECT_NE(screen.find(unchecked), std::u16string::npos);
    // The same item through the bar's popup index.
    EXPECT_EQ(CheckMenuItem(SHGetSubMenu(program::MainBar(), 1), program::kCmdBusy, MF_BYCOMMAND), DWORD(MF_CHECKED));
    // No item has the command 999, which is reported as -1, here in its unsigned form.
    EXPECT_EQ(CheckMenuItem(SHGetSubMenu(program::MainBar(), 1), 999, MF_BYCOMMAND), DWORD(-1));
}

// The controls follow in the order edit box, check box, note box. Tab and Shift+Tab go round in a
// circle, while the arrow keys stop at the end.
TEST_F(Driven, FocusMovesBetweenTheControlsOfADialog) {
    OpenDialog(true);
    EXPECT_EQ(hl::FocusedControl(), program::kEditId);
    hl::PressKey(VK_DOWN);  // a single-line box does not use Down: the focus moves on
    ASSERT_TRUE(hl::WaitFor([] { return hl::FocusedControl() == program::kCheckId; }, kWait));
    hl::PressKey(VK_DOWN);
    ASSERT_TRUE(hl::WaitFor([] { return hl::FocusedControl() == program::kNoteId; }, kWait));
    // The Tab that follows tells the cases apart: had Down wrapped round to the edit box, Tab
    // would end on the check box and the wait would fail.
    hl::PressKey(VK_DOWN);  // nothing below the last control
    hl::PressKey(VK_TAB);   // Tab wraps round
    ASSERT_TRUE(hl::WaitFor([] { return hl::FocusedControl() == program::kEditId; }, kWait));
    hl::PressKey(VK_TAB, true);
    ASSERT_TRUE(hl::WaitFor([] { return hl::FocusedControl() == program::kNoteId; }, kWait));
    hl::PressKey(VK_TAB, true);
    ASSERT_TRUE(hl::WaitFor([] { return hl::FocusedControl() == program::kCheckId; }, kWait));
    hl::PressKey(VK_UP);
    ASSERT_TRUE(hl::WaitFor([] { return hl::FocusedControl() == program::kEditId; }, kWait));
    hl::Type(u"ż");
    ASSERT_TRUE(hl::WaitFor([] { return hl::ControlText(program::kEditId) == u"ż"; }, kWait));
}

// As the dialog manager does: a single-line box that Tab or an arrow key gives the focus has
// its text selected, and typing replaces it; a multi-line box keeps its caret.
TEST_F(Driven, TheFocusMovedByTheDialogSelectsASingleLineBoxsText) {
    OpenDialog(true);
    hl::Type(u"abc");
    ASSERT_TRUE(hl::WaitFor([] { return hl::ControlText(program::kEditId) == u"abc"; }, kWait));
    // One way of leaving the edit box and coming back, with the Shift state of both keys and the
    // text typed on return.
    struct Move {
        int away, awayShift, back, backShift;
        const char16_t* typed;
    };
    // The two rounds share the box: "abc" is replaced by "x", and that by "yz". If the text were
    // not selected on return, the old letters would remain beside the new ones.
    for (Move m : {Move{VK_TAB, 0, VK_TAB, 1, u"x"}, Move{VK_DOWN, 0, VK_UP, 0, u"yz"}}) {
        hl::PressKey(m.away, m.awayShift);
        ASSERT_TRUE(hl::WaitFor([] { return hl::FocusedControl() == program::kCheckId; }, kWait));
        hl::PressKey(m.back, m.backShift);
        ASSERT_TRUE(hl::WaitFor([] { return hl::FocusedControl() == program::kEditId; }, kWait));
        hl::Type(m.typed);
        ASSERT_TRUE(hl::WaitFor([&] { return hl::ControlText(program::kEditId) == m.typed; }, kWait))
            << std::string(hl::ControlText(program::kEditId).begin(), hl::ControlText(program::kEditId).end());
    }
    hl::PressKey(VK_TAB, true);
    ASSERT_TRUE(hl::WaitFor([] { return hl::FocusedControl() == program::kNoteId; }, kWait));
    // The note box is left and entered again between the two letters. A kept caret gives "ab"; a
    // selected text would be replaced and leave just "b".
    hl::Type(u"a");
    hl::PressKey(VK_TAB);
    hl::PressKey(VK_TAB, true);
    ASSERT_TRUE(hl::WaitFor([] { return hl::FocusedControl() == program::kNoteId; }, kWait));
    hl::Type(u"b");
    EXPECT_TRUE(hl::WaitFor([] { return hl::ControlText(program::kNoteId) == u"ab"; }, kWait));
}

// The view holds no texts itself: it asks its parent for them with LVN_GETDISPINFOW. The requests
// must arrive on the interface thread even when another thread causes them.
TEST_F(Driven, ListViewAsksForItsRowsOnTheOwnerThread) {
    ASSERT_TRUE(hl::WaitFor([] { return hl::ListRows().size() == 3 && hl::ListRows()[2].text == u"Wiersz 2"; }, kWait));
    auto rows = hl::ListRows();
    EXPECT_EQ(rows[0].iconId, program::kIconSun);
    EXPECT_EQ(rows[1].iconId, program::kIconRedSun);
    // Another thread changes the row count: the view asks again, on its owner thread.
    std::thread([] { SendMessageW(program::ListView(), LVM_SETITEMCOUNT, 5, 0); }).join();
    ASSERT_TRUE(hl::WaitFor([] { return hl::ListRows().size() == 5 && hl::ListRows()[4].text == u"Wiersz 4"; }, kWait));
    int asked = 0;
    // For WM_NOTIFY the recorded event carries the notification code in wParam, and in the
    // selection events the row in lParam.
    for (auto& e : program::Events())
        if (e.msg == WM_NOTIFY && e.wParam == WPARAM(LVN_GETDISPINFOW)) {
            asked++;
            EXPECT_EQ(e.thread, program::UiThread());
        }
    // At least 3 requests for the first rows and 5 more after the count changed: 3 + 5 = 8. The
    // view may ask more often, so this is a lower bound.
    EXPECT_GE(asked, 8);
}

// Nothing is selected at first: the first Down selects row 0 and the second moves on to row 1.
// Enter then activates the selected row.
TEST_F(Driven, ListViewSelectionAndActivation) {
    ASSERT_TRUE(hl::WaitFor([] { return hl::ListRows().size() == 3; }, kWait));
    hl::PressKey(VK_DOWN);
    hl::PressKey(VK_DOWN);
    HWND main = program::MainWindow();
    ASSERT_TRUE(HasEvent(main, WM_NOTIFY, WPARAM(LVN_ITEMCHANGED), 1));
    EXPECT_TRUE(hl::ListRows()[1].selected);
    EXPECT_EQ(SendMessageW(program::ListView(), LVM_GETSELECTIONMARK, 0, 0), 1);
    // The row left is reported before the row reached, so the last report is the selection.
    std::vector<LPARAM> changes;
    for (auto& e : program::Events())
        if (e.msg == WM_NOTIFY && e.wParam == WPARAM(LVN_ITEMCHANGED)) changes.push_back(e.lParam);
    // The first Down reports row 0 as reached; the second reports row 0 as left and then row 1 as
    // reached.
    EXPECT_EQ(changes, (std::vector<LPARAM>{0, 0, 1}));
    hl::PressKey(VK_RETURN);
    EXPECT_TRUE(HasEvent(main, WM_NOTIFY, WPARAM(LVN_ITEMACTIVATE), 1));
}

// WaitForIdle returns once what the keys asked for is done, with nothing to poll for: here
// the interface thread is held in a command until the test lets it go, and posts itself a
// message on the way out, which is served before the wait ends. A message box that the
// thread shows is idle too (its loop waits for the person).
TEST_F(Driven, WaitForIdleEndsWhenTheKeysWorkIsDone) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> busy{false};
    std::atomic<int> served{0};
    program::OnCommand([&](HWND main, WORD command) {
        if (command == program::kCmdBack) {  // the posted message's effect
            served++;
            return true;
        }
        if (command != program::kCmdAvailable) return false;
        busy = true;
        released.wait();
        busy = false;
        PostMessageW(main, WM_COMMAND, program::kCmdBack, 0);
        return true;
    });
    ASSERT_TRUE(hl::WaitForIdle(kWait));
    ASSERT_TRUE(hl::ChooseMenu({u"Menu", u"Zmień status", u"Dostępny"}));
    ASSERT_TRUE(hl::WaitFor([&] { return busy.load(); }, kWait));
    EXPECT_FALSE(hl::WaitForIdle(200)) << "idle while a command runs";
    release.set_value();
    ASSERT_TRUE(hl::WaitForIdle(kWait));
    EXPECT_FALSE(busy.load());
    EXPECT_EQ(served.load(), 1);

    program::OnCommand([](HWND, WORD command) {
        if (command != program::kCmdAvailable) return false;
        MessageBoxW(nullptr, u"Gotowe", u"Info", MB_OK);
        return true;
    });
    ASSERT_TRUE(hl::ChooseMenu({u"Menu", u"Zmień status", u"Dostępny"}));
    ASSERT_TRUE(hl::WaitForIdle(kWait));
    EXPECT_TRUE(hl::TopMessageBox().has_value());
    ASSERT_TRUE(hl::AnswerMessageBox(u"OK"));
}

// Keys typed while the interface thread is busy wait in its queue. A message box that the
// busy work then shows takes only the keys pressed while it is shown (here F2 would have
// answered "Nie"); the earlier keys reach the main window afterwards, in the order typed.
TEST_F(Driven, KeysTypedWhileTheInterfaceThreadIsBusyArriveInOrderAfterTheBoxItShows) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Written by the handler on the interface thread and read by the test thread, hence atomic, as
    // is the answer.
    std::atomic<bool> busy{false};
    std::atomic<int> answer{0};
    program::OnCommand([&](HWND, WORD command) {
        if (command != program::kCmdAvailable) return false;
        busy = true;
        released.wait();
        answer = MessageBoxW(nullptr, u"Nie udało się", u"Błąd", MB_YESNO);
        busy = false;
        return true;
    });
    ASSERT_TRUE(hl::ChooseMenu({u"Menu", u"Zmień status", u"Dostępny"}));
    // The keys must not be pressed before the handler is running, or an idle interface thread
    // would handle them at once.
    ASSERT_TRUE(hl::WaitFor([&] { return busy.load(); }, kWait));
    hl::PressSoftKey(2);  // the "Menu" popup
    hl::PressKey(VK_DOWN);
    // Both keys must be in the queue before the release. A key still on its way could arrive while
    // the box is shown, and F2 would then answer it.
    ASSERT_TRUE(hl::WaitForKeysDelivered(kWait));
    release.set_value();
    ASSERT_TRUE(hl::WaitFor([] { return hl::TopMessageBox().has_value(); }, kWait));
    ASSERT_TRUE(hl::AnswerMessageBox(u"Tak"));
    ASSERT_TRUE(hl::WaitFor([&] { return !busy.load(); }, kWait));
    // IDYES shows that the answer came from "Tak" and not from the earlier F2.
    EXPECT_EQ(answer.load(), IDYES);
    // The popup opened and Down moved past the separator to "Zmień status".
    EXPECT_TRUE(hl::WaitFor([] { return hl::PopupSelection() == 2; }, kWait)) << hl::PopupSelection();
}

// A box shown by a worker thread must be drawn and answered without any help from the interface
// thread, which is blocked in the command handler all the while.
TEST_F(Driven, WorkerMessageBoxIsAnsweredWhileTheInterfaceThreadIsBusy) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> busy{false};
    program::OnCommand([&](HWND, WORD command) {
        if (command != program::kCmdAvailable) return false;
        busy = true;
        released.wait();
        busy = false;
        return true;
    });
    ASSERT_TRUE(hl::ChooseMenu({u"Menu", u"Zmień status", u"Dostępny"}));
    ASSERT_TRUE(hl::WaitFor([&] { return busy.load(); }, kWait));
    // MessageBoxW returns only when the box is answered, so it needs a thread of its own, which
    // std::launch::async guarantees.
    auto answer = std::async(std::launch::async, [] {
        return MessageBoxW(nullptr, u"Czy na pewno?", u"Pytanie", MB_YESNO | MB_ICONQUESTION);
    });
    ASSERT_TRUE(hl::WaitFor([] { return hl::TopMessageBox().has_value(); }, kWait));
    auto box = *hl::TopMessageBox();
    EXPECT_EQ(box.caption, u"Pytanie");
    EXPECT_EQ(box.text, u"Czy na pewno?");
    // The icon is given without the button bits that were combined with it in the type.
    EXPECT_EQ(box.icon, unsigned(MB_ICONQUESTION));
    EXPECT_EQ(box.buttons, (std::vector<std::u16string>{u"Tak", u"Nie"}));
    // While the box is shown its buttons take over both soft keys, in the order of the button
    // list.
    EXPECT_EQ(hl::SoftKeyLabel(1), u"Tak");
    EXPECT_EQ(hl::SoftKeyLabel(2), u"Nie");
    ASSERT_TRUE(hl::AnswerMessageBox(u"Nie"));
    ASSERT_EQ(answer.wait_for(std::chrono::milliseconds(kWait)), std::future_status::ready);
    EXPECT_EQ(answer.get(), IDNO);
    EXPECT_TRUE(busy.load());  // answered while the interface thread never moved
    release.set_value();
    // The handler refers to local variables of this test, so the test may not return before the
    // handler has finished with them.
    ASSERT_TRUE(hl::WaitFor([&] { return !busy.load(); }, kWait));
}

// F1 and F2 stand for the left and right soft key, and Enter takes the first button. Esc answers
// "Nie" in a yes/no box, and gives IDOK where OK is the sole button.
TEST_F(Driven, MessageBoxKeys) {
    struct Case {
        UINT type;
        int key;
        int expected;
    };
    const Case cases[] = {
        {MB_OK, VK_F1, IDOK},    {MB_OK, VK_RETURN, IDOK},     {MB_OK, VK_ESCAPE, IDOK},    {MB_YESNO, VK_F1, IDYES},
        {MB_YESNO, VK_F2, IDNO}, {MB_YESNO, VK_RETURN, IDYES}, {MB_YESNO, VK_ESCAPE, IDNO},
    };
    for (const Case& c : cases) {
        auto answer = std::async(std::launch::async, [&] { return MessageBoxW(nullptr, u"Tekst", u"Tytuł", c.type); });
        ASSERT_TRUE(hl::WaitFor([] { return hl::TopMessageBox().has_value(); }, kWait));
        hl::PressKey(c.key);
        ASSERT_EQ(answer.wait_for(std::chrono::milliseconds(kWait)), std::future_status::ready);
        EXPECT_EQ(answer.get(), c.expected) << "type " << c.type << " key " << c.key;
        // The next round waits for a box to appear. If the old one were still shown, that wait
        // would end too early and the key would go to the wrong box.
        ASSERT_TRUE(hl::WaitFor([] { return !hl::TopMessageBox().has_value(); }, kWait));
    }
}

// Compares the whole screen, 20 rows of 40 columns, with the title in the first row and the soft
// keys in the last. The typed name and the ticked box show that the state of the controls is
// drawn.
TEST_F(Driven, ScreenOfADialog) {
    OpenDialog(true);
    hl::Type(u"Ala");
    hl::PressKey(VK_TAB);
    hl::PressKey(VK_SPACE);
    ASSERT_TRUE(hl::WaitFor([] { return hl::ControlChecked(program::kCheckId); }, kWait));
    const char16_t* lines[] = {
        u"Próba                                   ", u"                                        ",
        u" Nazwa      Ala                         ", u"                                        ",
        u"                                        ", u"                                        ",
        u"                                        ", u"  [x] Dźwięk                            ",
        u"                                        ", u"                                        ",
        u"                                        ", u"                                        ",
        u"                                        ", u"                                        ",
        u"                                        ", u"                                        ",
        u"                                        ", u"                                        ",
        u"                                        ", u"Wróć                                  OK",
    };
    std::u16string expected;
    // Rows are joined by a line break with none after the last, so a row takes 41 characters in
    // the text.
    for (const char16_t* line : lines) expected += (expected.empty() ? u"" : u"\n") + std::u16string(line);
    EXPECT_EQ(hl::ScreenText(), expected);
}

// Expects two pictures, one from a control and one from painting, and checks both their cells and
// the characters drawn beneath them.
TEST_F(Driven, PicturesOfAControlAndOfPaintingAreShownInTheirCells) {
    ASSERT_TRUE(hl::ChooseMenu({u"Kontakty", u"Obrazek"}));
    ASSERT_TRUE(hl::WaitFor([] { return hl::Pictures().size() == 2; }, kWait));
    auto pictures = hl::Pictures();
    // Sorting by row makes index 0 the control and index 1 the painted copy, whatever order they
    // are listed in.
    std::sort(pictures.begin(), pictures.end(), [](auto& a, auto& b) { return a.row < b.row; });
    // The picture control: 20 × 20 dialog units at 5,5.
    EXPECT_EQ(pictures[0].col, 2);
    EXPECT_EQ(pictures[0].row, 2);
    EXPECT_EQ(pictures[0].cols, 6);
    EXPECT_EQ(pictures[0].rows, 3);
    EXPECT_EQ(pictures[0].picture->width, 51);
    EXPECT_EQ(pictures[0].picture->height, 45);
    // The copy of a 24 × 32 picture at pixel 0,160 of the window covers only the picture.
    EXPECT_EQ(pictures[1].col, 0);
    // The numbers fit cells of 6 × 16 pixels below a title row: 160 / 16 = 10, plus 1 for the
    // title, is row 11; 24 / 6 gives 4 columns and 32 / 16 gives 2 rows.
    EXPECT_EQ(pictures[1].row, 11);
    EXPECT_EQ(pictures[1].cols, 4);
    EXPECT_EQ(pictures[1].rows, 2);
    // Under each lies the coarse stand-in rendering, and nothing beside it.
    std::u16string screen = hl::ScreenText();
    // The step of 41 is 40 columns and the line break, so row 2 starts at character 82.
    auto line = [&](int row) { return screen.substr(size_t(row) * 41, 40); };
    for (int row : {2, 3, 4}) {
        // The picture starts at column 2 and is 6 wide, so the first blank from there must be at
        // 8, with nothing but blanks after it.
        EXPECT_EQ(line(row).find(u' ', 2), 8u) << "row " << row;
        EXPECT_EQ(line(row).find_first_not_of(u' ', 8), std::u16string::npos) << "row " << row;
    }
    for (int row : {11, 12}) {
        EXPECT_EQ(line(row).find(u' '), 4u) << "row " << row;
        EXPECT_EQ(line(row).find_first_not_of(u' ', 4), std::u16string::npos) << "row " << row;
    }
}

TEST_F(Driven, BackgroundNoticeEndsWithAnyKeyABringForwardRequestOrAFocusReport) {
    ASSERT_TRUE(hl::ChooseMenu({u"Kontakty", u"W tło"}));
    ASSERT_TRUE(hl::WaitFor([] { return hl::InBackground(); }, kWait));
    EXPECT_TRUE(hl::WaitForText(u"Mobiczat działa w tle.", kWait));
    EXPECT_EQ(hl::SoftKeyLabel(1), u"");
    size_t before = program::Events().size();
    hl::PressSoftKey(2);  // brings the program back and does nothing else
    ASSERT_TRUE(hl::WaitFor([] { return !hl::InBackground(); }, kWait));
    EXPECT_TRUE(hl::PopupItems().empty());
    EXPECT_EQ(hl::SoftKeyLabel(2), u"Menu");

    ASSERT_TRUE(hl::ChooseMenu({u"Kontakty", u"W tło"}));
    ASSERT_TRUE(hl::WaitFor([] { return hl::InBackground(); }, kWait));
    // Another copy asks this one to come forward (here through this process's own lock).
    EXPECT_TRUE(platform::instance::BringOtherCopyForward(u"Proba"));
    EXPECT_TRUE(hl::WaitFor([] { return !hl::InBackground(); }, kWait));
    EXPECT_EQ(program::Events().size(), before + 1);  // only the second menu command

    // The terminal reports the focus back: the person sees the program again.
    ASSERT_TRUE(hl::ChooseMenu({u"Kontakty", u"W tło"}));
    ASSERT_TRUE(hl::WaitFor([] { return hl::InBackground(); }, kWait));
    hl::ComeIntoView();
    EXPECT_TRUE(hl::WaitFor([] { return !hl::InBackground(); }, kWait));
    EXPECT_EQ(program::Events().size(), before + 2);  // only the menu commands
}

// The vibration is started with no end of its own (repeating, INFINITE), so the end of the
// flashing can be put down to VibrateStop.
TEST_F(Driven, VibrationFlashesTheScreen) {
    Vibrate(0, nullptr, TRUE, INFINITE);
    EXPECT_TRUE(hl::WaitFor([] { return hl::Flashing(); }, kWait));
    VibrateStop();
    EXPECT_TRUE(hl::WaitFor([] { return !hl::Flashing(); }, kWait));
}

// The type names no buttons, which means a single OK. The box is drawn over the main window, and
// its button replaces that window's soft key labels in the last row.
TEST_F(Driven, MessageBoxIsDrawnOnTopWithCaptionIconTextAndButtons) {
    auto answer = std::async(std::launch::async, [] {
        return MessageBoxW(nullptr, u"Błąd połączenia. Połącz się najpierw z Internetem", u"Błąd", MB_ICONERROR);
    });
    ASSERT_TRUE(hl::WaitFor([] { return hl::TopMessageBox().has_value(); }, kWait));
    std::u16string screen = hl::ScreenText();
    auto line = [&](int row) { return screen.substr(size_t(row) * 41, 40); };
    EXPECT_EQ(line(0).substr(0, 6), u"Główne");  // the window under the box keeps its title
    // (Kept outside the assertions: their text is not in the narrow code page of the tests.)
    const std::u16string box[] = {
        u" ┌─ Błąd ─────────────────────────────┐ ",
        u" │ ✖ Błąd połączenia. Połącz się      │ ",
        u" │   najpierw z Internetem            │ ",
        u" └────────────────────────────────────┘ ",
    };
    // The frame is 4 rows high and centred on 20 rows: (20 - 4) / 2 = 8, so it covers rows 8 to
    // 11.
    for (int i = 0; i < 4; i++) EXPECT_EQ(line(8 + i), box[i]) << "row " << 8 + i;
    EXPECT_EQ(line(19), u"OK                                      ");
    ASSERT_TRUE(hl::AnswerMessageBox(u"OK"));
    EXPECT_EQ(answer.get(), IDOK);
}

// Leaving through the menu must end the program's main function, and the value it returns, 7, must
// reach the front end.
TEST_F(Driven, ExitCommandEndsTheProgramWithItsCode) {
    ASSERT_TRUE(hl::ChooseMenu({u"Menu", u"Wyjście"}));
    auto code = hl::WaitForExit(kWait);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 7);
}

// Closing from outside takes another way than the menu command but must end with the same exit
// code.
TEST_F(Driven, CloseRequestEndsTheProgram) {
    platform::display::RequestClose();  // WM_CLOSE: the window is destroyed, WM_DESTROY quits
    auto code = hl::WaitForExit(kWait);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 7);
}

}  // namespace
