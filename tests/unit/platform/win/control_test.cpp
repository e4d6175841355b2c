// The built-in controls answered on the calling thread: line counting with wrapping,
// scrolling and replacing text in edit boxes, typing rules and the editing keys, pasting,
// the list box search order, check boxes, the up-down control, and dialog units mapped to
// cells.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/headless.h"
#include "platform/win/window_internal.h"
#include "platform/window.h"

namespace {

constexpr UINT kRefuse = WM_APP + 7;
bool refuseSteps = false;
int steps = 0;

LRESULT ParentProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == UDN_DELTAPOS) {
        steps++;
        return refuseSteps ? 1 : 0;
    }
    return DefWindowProcW(hWnd, msg, wParam, lParam);
}

class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        static bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = ParentProc;
            wc.lpszClassName = u"Kontrolki";
            return RegisterClassW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        parent = CreateWindowExW(0, u"Kontrolki", u"", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override { DestroyWindow(parent); }
    // A child control of cols × rows cells (a cell is 6 × 16 pixels).
    HWND Child(LPCWSTR cls, DWORD style, int cols, int rows, LPCWSTR text = u"") {
        HWND h = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, cols * 6, rows * 16, parent,
                                 reinterpret_cast<HMENU>(uintptr_t(++nextId)), nullptr, nullptr);
        EXPECT_NE(h, nullptr);
        return h;
    }
    static std::u16string Text(HWND h) {
        WCHAR buffer[512];
        GetWindowTextW(h, buffer, 512);
        return buffer;
    }
    HWND parent = nullptr;
    int nextId = 100;
};

TEST_F(Controls, LineCountOfAMultiLineBoxFollowsItsWrapping) {
    struct Case {
        const char16_t* text;
        int cols;
        LRESULT lines;
    };
    const Case cases[] = {
        {u"", 10, 1},
        {u"abc", 10, 1},
        {u"abcdefghij", 10, 1},       // exactly the width
        {u"abcdefghijk", 10, 2},      // one over: a word is cut
        {u"aaaa bbbb cccc", 10, 2},   // wrapped after the last blank that fits
        {u"aaaa bbbbb", 10, 1},       // the blank fits at the very end
        {u"ab cdefghijklmno", 5, 4},  // "ab", then a long word in pieces
        {u"a\r\nb", 10, 2},
        {u"a\r\n", 10, 2},  // a final line break opens an empty line
        {u"\r\n\r\n", 10, 3},
        {u"a\nb\rc", 10, 3},  // lone LF and CR break too
        {u"123456789012345678901234567890123456789", 39, 1},
        {u"1234567890123456789012345678901234567890", 39, 2},
        {u"Zażółć gęślą jaźń", 6, 3},
    };
    for (const Case& c : cases) {
        HWND edit = Child(u"EDIT", ES_MULTILINE | ES_READONLY, c.cols, 11, c.text);
        EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), c.lines)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) << " at " << c.cols;
    }
    // A single-line box has one line, whatever it holds.
    HWND single = Child(u"EDIT", 0, 5, 1, u"a long text in a short box");
    EXPECT_EQ(SendMessageW(single, EM_GETLINECOUNT, 0, 0), 1);
}

// A box keeps its lines from one change to the next; every way of changing its text is
// followed at once, to a text of the same length too.
TEST_F(Controls, LinesFollowEveryChangeOfTheText) {
    struct Case {
        const char* name;
        std::function<void(HWND)> change;
        LRESULT lines;
        LRESULT secondLineStart;
    };
    const Case cases[] = {
        {"SetWindowText", [](HWND h) { SetWindowTextW(h, u"a\r\nb\r\nc\r\nddddd"); }, 4, 3},
        {"typed over the selection",
         [](HWND h) {
             SendMessageW(h, EM_SETSEL, 9, 10);
             SendMessageW(h, WM_CHAR, u'x', 1);
         },
         2, 5},
        {"replaced selection",
         [](HWND h) {
             SendMessageW(h, EM_SETSEL, 4, 5);
             SendMessageW(h, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"\n"));
         },
         2, 5},
    };
    for (const Case& c : cases) {
        HWND box = Child(u"EDIT", ES_MULTILINE, 10, 5, u"aaaa bbbb cccc");
        ASSERT_EQ(SendMessageW(box, EM_GETLINECOUNT, 0, 0), 2) << c.name;
        ASSERT_EQ(SendMessageW(box, EM_LINEINDEX, 1, 0), 10) << c.name;
        c.change(box);
        EXPECT_EQ(Text(box).size(), 14u) << c.name;
        EXPECT_EQ(SendMessageW(box, EM_GETLINECOUNT, 0, 0), c.lines) << c.name;
        EXPECT_EQ(SendMessageW(box, EM_LINEINDEX, 1, 0), c.secondLineStart) << c.name;
    }
}

TEST_F(Controls, ConversationPageOfTenLinesFitsTheBoxAndAnEleventhWraps) {
    HWND box = Child(u"EDIT", ES_MULTILINE | ES_READONLY | WS_VSCROLL, 39, 11);
    std::u16string page;
    for (int i = 0; i < 10; i++)
        page += std::u16string(i ? u"\r\n" : u"") + u"09:05< wiadomość numer " + char16_t(u'0' + i);
    SetWindowTextW(box, page.c_str());
    EXPECT_EQ(SendMessageW(box, EM_GETLINECOUNT, 0, 0), 10);
    SendMessageW(box, EM_SETSEL, WPARAM(-2), -1);
    SendMessageW(box, EM_SETSEL, page.size(), LPARAM(page.size()));
    SendMessageW(box, EM_REPLACESEL, FALSE,
                 reinterpret_cast<LPARAM>(u"\r\n09:06> a ta linia jest dłuższa niż jedna linia okna"));
    EXPECT_EQ(SendMessageW(box, EM_GETLINECOUNT, 0, 0), 12);
    EXPECT_EQ(Text(box).substr(page.size(), 8), u"\r\n09:06>");
}

TEST_F(Controls, ScrollingStopsAtTheEnds) {
    HWND box = Child(u"EDIT", ES_MULTILINE | ES_READONLY, 10, 3, u"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7");
    EXPECT_EQ(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    SendMessageW(box, EM_LINESCROLL, 0, 2);
    EXPECT_EQ(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0), 2);
    SendMessageW(box, EM_LINESCROLL, 0, 100);
    EXPECT_EQ(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0), 4);  // the last three lines in view
    SendMessageW(box, EM_SCROLL, SB_PAGEUP, 0);
    EXPECT_EQ(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
    SendMessageW(box, EM_SCROLL, SB_LINEUP, 0);
    SendMessageW(box, EM_SCROLL, SB_LINEUP, 0);
    EXPECT_EQ(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    // The caret at the end, scrolled into view.
    SendMessageW(box, EM_SETSEL, 100, 100);
    SendMessageW(box, EM_SCROLLCARET, 0, 0);
    EXPECT_EQ(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0), 4);
    // Keys scroll a read-only box too.
    SendMessageW(box, WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0), 3);
    SendMessageW(box, WM_KEYDOWN, VK_TVOLUMEUP, 0);
    EXPECT_EQ(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
}

TEST_F(Controls, TypingRulesOfEditBoxes) {
    struct Case {
        DWORD style;
        bool numericMode;
        size_t limit;
        const char16_t* typed;
        const char16_t* expected;
    };
    const Case cases[] = {
        {0, false, 0, u"Ala ma kota", u"Ala ma kota"},
        {ES_NUMBER, false, 0, u"12a3-4", u"1234"},
        {0, true, 0, u"gg 5551", u"5551"},  // switched with the input-mode message
        {0, false, 4, u"abcdef", u"abcd"},
        {ES_READONLY, false, 0, u"xyz", u""},
        {0, false, 0, u"a\rb", u"ab"},  // a single-line box takes no line break
        {ES_MULTILINE | ES_WANTRETURN, false, 0, u"a\rb", u"a\r\nb"},
        {0, false, 0, u"ab\bc", u"ac"},  // backspace
    };
    for (const Case& c : cases) {
        HWND edit = Child(u"EDIT", c.style, 20, 1);
        if (c.numericMode) SendMessageW(edit, EM_SETINPUTMODE, 0, IM_NUMBERS);
        if (c.limit) SendMessageW(edit, EM_LIMITTEXT, c.limit, 0);
        for (const char16_t* p = c.typed; *p; p++) SendMessageW(edit, WM_CHAR, *p, 1);
        EXPECT_EQ(Text(edit), c.expected) << "style " << c.style;
    }
}

// Ctrl+A, Ctrl+E, Ctrl+U and Ctrl+W, as their control characters: their line runs between
// line ends whatever the box wraps (a box of 10 columns here), and Ctrl+U and Ctrl+W erase
// back from the caret.
TEST_F(Controls, ShellLineKeysOfEditBoxes) {
    struct Case {
        const char* name;
        DWORD style;
        const char16_t* text;
        size_t caret;
        char16_t key;
        const char16_t* expected;
        size_t caretAfter;
    };
    constexpr DWORD kMulti = ES_MULTILINE | ES_WANTRETURN;
    const Case cases[] = {
        {"StartOfTheText", 0, u"Ala ma kota", 6, 0x01, u"Ala ma kota", 0},
        {"EndOfTheText", 0, u"Ala ma kota", 2, 0x05, u"Ala ma kota", 11},
        {"StartOfAWrappedLineIsItsParagraph", kMulti, u"jeden dwa trzy cztery", 18, 0x01, u"jeden dwa trzy cztery", 0},
        {"EndStopsAtTheLineEnd", kMulti, u"ab\r\ncd", 0, 0x05, u"ab\r\ncd", 2},
        {"StartAfterALineEnd", kMulti, u"ab\r\ncd", 5, 0x01, u"ab\r\ncd", 4},
        {"EraseToTheStart", 0, u"Ala ma kota", 6, 0x15, u" kota", 0},
        {"EraseToTheStartOfTheSecondLine", kMulti, u"ab\r\ncd", 6, 0x15, u"ab\r\n", 4},
        {"EraseTheLastWord", 0, u"Ala ma kota", 11, 0x17, u"Ala ma ", 7},
        {"EraseAWordAndTheBlanksAfterIt", 0, u"Ala ma   ", 9, 0x17, u"Ala ", 4},
        {"EraseTheWordInsideAText", 0, u"Ala ma kota", 6, 0x17, u"Ala  kota", 4},
        {"EraseAtTheStartDoesNothing", 0, u"Ala", 0, 0x17, u"Ala", 0},
        {"EraseAWordOverALineEnd", kMulti, u"ab cd\r\n", 7, 0x17, u"ab ", 3},
        {"ReadOnlyMovesButKeeps", ES_READONLY, u"Ala ma kota", 11, 0x15, u"Ala ma kota", 11},
        {"OtherControlCharactersDoNothing", 0, u"Ala", 1, 0x02, u"Ala", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND edit = Child(u"EDIT", c.style, 10, 3, c.text);
        SendMessageW(edit, EM_SETSEL, c.caret, c.caret);
        SendMessageW(edit, WM_CHAR, c.key, 1);
        EXPECT_EQ(Text(edit), c.expected);
        DWORD from = 0, to = 0;
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        EXPECT_EQ(from, c.caretAfter);
        EXPECT_EQ(to, c.caretAfter);
    }
}

// A pasted text replaces the selection as text: line ends kept (as CR LF) in a multi-line
// box, blanks in a single-line one, where a line end at the end (of a copied line) goes.
TEST_F(Controls, PastedTextAsEachKindOfBoxTakesIt) {
    struct Case {
        const char* name;
        DWORD style;
        size_t limit;
        const char16_t* text;
        const char16_t* pasted;
        const char16_t* expected;
        bool taken;
    };
    constexpr DWORD kMulti = ES_MULTILINE | ES_WANTRETURN;
    const Case cases[] = {
        {"LineEndsOfEveryKind", kMulti, 0, u"", u"a\nb\r\nc\rd", u"a\r\nb\r\nc\r\nd", true},
        {"MultiLineKeepsALastLineEnd", ES_MULTILINE, 0, u"", u"a\n", u"a\r\n", true},
        {"SingleLineDropsTheLastLineEnds", 0, 0, u"", u"12345\r\n", u"12345", true},
        {"SingleLineMakesInnerLineEndsBlanks", 0, 0, u"", u"jeden\ndwa", u"jeden dwa", true},
        {"TabsAreBlanksControlsGo", 0, 0, u"", u"a\tb\x1b\x07" u"c", u"a bc", true},
        {"IntoTheSelection", 0, 0, u"Ala ma kota", u"psa", u"Ala ma psa", true},
        {"CutToTheLimit", 0, 5, u"ab", u"cdefg", u"abcde", true},
        {"NumericTakesDigits", ES_NUMBER, 0, u"", u"5551\n", u"5551", true},
        {"NumericRefusesOtherText", ES_NUMBER, 0, u"1", u"gg 5551", u"1", false},
        {"ReadOnlyRefuses", ES_READONLY, 0, u"", u"x", u"", false},
        {"NothingLeftIsRefused", 0, 0, u"a", u"\r\n", u"a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND edit = Child(u"EDIT", c.style, 20, 3, c.text);
        if (c.limit) SendMessageW(edit, EM_LIMITTEXT, c.limit, 0);
        // "Ala ma kota" has "kota" selected; the others end with the caret.
        size_t length = std::u16string(c.text).size();
        SendMessageW(edit, EM_SETSEL, length > 4 ? length - 4 : length, length);
        bool taken;
        platform::win::Notes notes;
        {
            std::lock_guard<std::mutex> lk(platform::win::Sys().mu);
            taken = platform::win::EditPaste(*platform::win::Find(edit), c.pasted, notes);
        }
        EXPECT_EQ(Text(edit), c.expected);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(notes.size(), c.taken ? 1u : 0u) << "EN_CHANGE";
    }
}

TEST_F(Controls, SelectionAndReplacement) {
    HWND edit = Child(u"EDIT", 0, 20, 1, u"Ala ma kota");
    SendMessageW(edit, EM_SETSEL, 4, 6);
    DWORD from = 0, to = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 4u);
    EXPECT_EQ(to, 6u);
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"nie ma"));
    EXPECT_EQ(Text(edit), u"Ala nie ma kota");
    SendMessageW(edit, EM_SETSEL, 0, -1);  // everything
    SendMessageW(edit, WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_EQ(GetWindowTextLengthW(edit), 0);
    // A limit cuts what a replacement adds.
    SendMessageW(edit, EM_LIMITTEXT, 5, 0);
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"1234567"));
    EXPECT_EQ(Text(edit), u"12345");
}

TEST_F(Controls, FindStringSearchesAfterTheGivenItemAndWrapsRound) {
    HWND list = Child(u"LISTBOX", 0, 20, 5);
    for (const char16_t* item : {u"Praca", u"The Internet", u"internet", u"Łąka", u"the internet 2"})
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    struct Case {
        int start;
        const char16_t* prefix;
        LRESULT found;
    };
    const Case cases[] = {
        {-1, u"the internet", 1},  // from the top
        {0, u"the internet", 1},   // after item 0
        {1, u"the internet", 4},   // after item 1: the next one, not item 1 again
        {4, u"the internet", 1},   // after the last: round to the first
        {1, u"internet", 2},
        {2, u"internet", 2},   // round the whole list back to itself
        {-1, u"INTERNET", 2},  // without regard to case
        {-1, u"ŁĄ", 3},        // Polish letters too
        {-1, u"net", LB_ERR},  // a prefix, not a part
        {-1, u"", 0},
        {9, u"Praca", 0},  // a start beyond the list searches from the top
    };
    for (const Case& c : cases)
        EXPECT_EQ(SendMessageW(list, LB_FINDSTRING, WPARAM(c.start), reinterpret_cast<LPARAM>(c.prefix)), c.found)
            << "start " << c.start;
    HWND empty = Child(u"LISTBOX", 0, 20, 5);
    EXPECT_EQ(SendMessageW(empty, LB_FINDSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(u"a")), LB_ERR);
}

TEST_F(Controls, ListBoxItemsAtPositionsKeepTheSelectionOnItsItem) {
    HWND list = Child(u"LISTBOX", 0, 20, 5);
    EXPECT_EQ(SendMessageW(list, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"b")), 0);
    EXPECT_EQ(SendMessageW(list, LB_INSERTSTRING, 1, reinterpret_cast<LPARAM>(u"c")), 1);
    EXPECT_EQ(SendMessageW(list, LB_INSERTSTRING, 5, reinterpret_cast<LPARAM>(u"x")), LB_ERR);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(SendMessageW(list, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"a")), 0);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);  // still "c"
    WCHAR text[8];
    EXPECT_EQ(SendMessageW(list, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(text)), 1);
    EXPECT_EQ(std::u16string(text), u"c");
    EXPECT_EQ(SendMessageW(list, LB_GETTEXTLEN, 3, 0), LB_ERR);
    SendMessageW(list, WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 7, 0), LB_ERR);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 0);
}

TEST_F(Controls, SpaceTogglesACheckBox) {
    for (DWORD type : {DWORD(BS_AUTOCHECKBOX), DWORD(BS_CHECKBOX)}) {
        HWND box = Child(u"BUTTON", type, 20, 1, u"Dźwięk");
        EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
        SendMessageW(box, WM_CHAR, u' ', 1);
        EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
        SendMessageW(box, WM_CHAR, u' ', 1);
        EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
        SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
        EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    }
}

TEST_F(Controls, UpDownStepsWithinItsRangeUnlessTheParentRefuses) {
    HWND spin = Child(UPDOWN_CLASSW, UDS_ARROWKEYS, 2, 1);
    SendMessageW(spin, UDM_SETRANGE, 0, MAKELPARAM(3, 0));  // high word: lower bound
    EXPECT_EQ(SendMessageW(spin, UDM_GETRANGE, 0, 0), MAKELONG(3, 0));
    SendMessageW(spin, UDM_SETPOS, 0, MAKELPARAM(9, 0));
    EXPECT_EQ(LOWORD(SendMessageW(spin, UDM_GETPOS, 0, 0)), 3);  // kept in the range
    steps = 0;
    SendMessageW(spin, WM_KEYDOWN, VK_DOWN, 0);
    SendMessageW(spin, WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(LOWORD(SendMessageW(spin, UDM_GETPOS, 0, 0)), 1);
    refuseSteps = true;
    SendMessageW(spin, WM_KEYDOWN, VK_UP, 0);
    refuseSteps = false;
    EXPECT_EQ(LOWORD(SendMessageW(spin, UDM_GETPOS, 0, 0)), 1);
    EXPECT_EQ(steps, 3);  // every step was offered to the parent
    // A list box buddy: Left and Right on the list move its selection.
    HWND list = Child(u"LISTBOX", 0, 20, 3);
    for (const char16_t* item : {u"a", u"b", u"c"}) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(list), 0);
    SendMessageW(list, WM_KEYDOWN, VK_RIGHT, 0);
    SendMessageW(list, WM_KEYDOWN, VK_RIGHT, 0);
    SendMessageW(list, WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
    SendMessageW(list, WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
}

// Dialog units: a control's cells, read back through its pixel rectangle.
struct Layout {
    DLGITEMTEMPLATEW item;
    RECT cells;  // column, row, columns, rows within the dialog's client area
};
std::vector<RECT> measured;

INT_PTR MeasureProc(HWND dlg, UINT msg, WPARAM, LPARAM count) {
    if (msg != WM_INITDIALOG) return FALSE;
    SHINITDLGINFO init{SHIDIM_FLAGS, dlg, SHIDIF_SIZEDLGFULLSCREEN};
    SHInitDialog(&init);
    RECT client, dialog;
    GetClientRect(dlg, &client);
    GetWindowRect(dlg, &dialog);
    measured.push_back(RECT{0, 0, client.right / 6, client.bottom / 16});
    for (int i = 0; i < int(count); i++) {
        RECT r;
        GetWindowRect(GetDlgItem(dlg, 10 + i), &r);
        measured.push_back(RECT{(r.left - dialog.left) / 6, (r.top - dialog.top) / 16, (r.right - r.left) / 6,
                                (r.bottom - r.top) / 16});
    }
    EndDialog(dlg, 1);
    return TRUE;
}

TEST(DialogUnits, AFullScreenDialogFillsTheContentAndTheChatBoxShowsTenLines) {
    const Layout layouts[] = {
        // The chat window's conversation and input boxes (dialog 126).
        {{u"EDIT", u"", 10, ES_MULTILINE | ES_READONLY, 1, 1, 116, 67, 0}, {0, 0, 39, 11}},
        {{u"EDIT", u"", 11, ES_MULTILINE, 1, 73, 117, 24, 0}, {0, 12, 39, 4}},
        // A label and the edit box beside it share a row (settings dialog).
        {{u"STATIC", u"hasło", 12, 0, 15, 22, 18, 9, 0}, {5, 4, 6, 1}},
        {{u"EDIT", u"", 13, ES_PASSWORD, 35, 20, 59, 12, 0}, {12, 4, 19, 1}},
        // Check boxes 9 or 10 units apart get rows of their own.
        {{u"BUTTON", u"a", 14, BS_AUTOCHECKBOX, 5, 55, 77, 8, 0}, {2, 9, 25, 1}},
        {{u"BUTTON", u"b", 15, BS_AUTOCHECKBOX, 5, 64, 83, 8, 0}, {2, 11, 27, 1}},
        {{u"BUTTON", u"c", 16, BS_AUTOCHECKBOX, 5, 73, 79, 8, 0}, {2, 12, 26, 1}},
    };
    std::vector<DLGITEMTEMPLATEW> items;
    for (const Layout& l : layouts) items.push_back(l.item);
    const DLGTEMPLATEW tmpl = {0, 0, 0, 122, 110, u"Rozmowa", u"System", 8, WORD(items.size()), items.data()};
    measured.clear();
    ASSERT_EQ(DialogBoxIndirectParamW(nullptr, &tmpl, nullptr, MeasureProc, LPARAM(items.size())), 1);
    ASSERT_EQ(measured.size(), items.size() + 1);
    EXPECT_EQ(measured[0].right, 40);
    EXPECT_EQ(measured[0].bottom, 18);
    for (size_t i = 0; i < std::size(layouts); i++) {
        const RECT& want = layouts[i].cells;
        const RECT& got = measured[i + 1];
        EXPECT_EQ(got.left, want.left) << "control " << i;
        EXPECT_EQ(got.top, want.top) << "control " << i;
        EXPECT_EQ(got.right, want.right) << "control " << i;
        EXPECT_EQ(got.bottom, want.bottom) << "control " << i;
    }
}

}  // namespace

namespace {

// The rows of the screen that a box at the top left of the shown parent covers, as text.
std::vector<std::u16string> ScreenRows(int first, int count, int cols) {
    std::u16string screen = platform::headless::ScreenText();
    std::vector<std::u16string> rows;
    for (int r = first; r < first + count; r++) rows.push_back(screen.substr(size_t(r) * 41, size_t(cols)));
    return rows;
}

}  // namespace

// A multi-line box wraps at its width, a read-only one is shown from its newest line, the
// arrow keys scroll it line by line, and marks beside it (or in its last column when the
// window has no column to spare) show where the text goes on.
TEST_F(Controls, MultiLineBoxShowsItsEndScrollsByLinesAndMarksWhereItContinues) {
    ShowWindow(parent, SW_SHOW);
    HWND box = Child(u"EDIT", ES_MULTILINE | ES_READONLY, 10, 3);
    SetWindowTextW(box, u"jeden dwa trzy cztery pięć sześć siedem osiem");
    EXPECT_EQ(SendMessageW(box, EM_GETLINECOUNT, 0, 0), 6);
    struct Step {
        WPARAM key;  // 0: none
        int times;
        std::vector<std::u16string> rows;
    };
    const Step steps[] = {
        {0, 0, {u"pięć sześć▲", u"siedem     ", u"osiem      "}},
        {VK_UP, 2, {u"trzy      ▲", u"cztery     ", u"pięć sześć▼"}},
        {VK_UP, 5, {u"jeden dwa  ", u"trzy       ", u"cztery    ▼"}},
        {VK_DOWN, 5, {u"pięć sześć▲", u"siedem     ", u"osiem      "}},
    };
    for (const Step& step : steps) {
        for (int i = 0; i < step.times; i++) SendMessageW(box, WM_KEYDOWN, step.key, 0);
        EXPECT_EQ(ScreenRows(1, 3, 11), step.rows) << "after " << step.times << " x " << step.key;
    }
    DestroyWindow(box);
    // The whole width: the mark takes the box's last column.
    HWND wide = Child(u"EDIT", ES_MULTILINE | ES_READONLY, 40, 2);
    SetWindowTextW(wide, u"pierwsza\r\ndruga\r\ntrzecia");
    const std::vector<std::u16string> rows = {u"druga" + std::u16string(34, u' ') + u"▲",
                                              u"trzecia" + std::u16string(33, u' ')};
    EXPECT_EQ(ScreenRows(1, 2, 40), rows);
}
