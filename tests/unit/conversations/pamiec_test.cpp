// The conversation memory and the conversation box: line counting, the conversation line,
// the five pages, reading and adding to a real edit box, and every failure report.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "contacts/kontakty.h"
#include "conversations/rozmowy.h"
#include "core/rdzen.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "support/data_folder.h"
#include "support/log_record.h"
#include "support/message_box_double.h"

namespace {

// The level-0 entries logged so far.
std::vector<support::LogEntry> Errors() {
    return support::LogSnapshot(PoziomBlad);
}

// A top-level window standing for the chat window, to hold a conversation box.
HWND Parent() {
    // The static keeps the result, so the class is registered on the first call alone. Registering
    // the same class name again in one process would fail, and several tests call this function.
    static bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"OknoTestu";
        return RegisterClassW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return CreateWindowExW(0, u"OknoTestu", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
}

// Works on a contact built by hand, outside the contact list. The log is emptied and recorded from
// the start of a test, so the entries counted later are that test's own.
class Pamiec : public support::DataFolderTest {
protected:
    void SetUp() override {
        support::DataFolderTest::SetUp();
        support::ForgetLog();
        support::RecordLog();
        // Null page pointers are what WiadomoscAlokujPamiec takes for pages not yet allocated.
        // They also let TearDown run after a test that allocated none, as LocalFree accepts null.
        memset(&contact, 0, sizeof contact);
        contact.Uin = 555;
    }
    void TearDown() override {
        // The loop variable is a reference to the pointer, so the null lands in the contact itself
        // and no freed page stays reachable.
        for (char*& page : contact.BuforRozmowy) {
            LocalFree(page);
            page = nullptr;
        }
        support::StopRecordingLog();
        support::DataFolderTest::TearDown();
    }
    Kontakt contact;
};

TEST(PoliczLinie, CountsBreaksAfter39ColumnsAndAtLineFeeds) {
    struct Case {
        std::string text;
        int32_t lines;
    };
    // The count starts at 1 and grows as soon as a 39th column is filled, even with nothing after
    // it. So 39 letters give 2, and a line feed after them adds its own break, giving 3. 350
    // letters fill 8 whole rows, hence 9 lines, while 351 fill 9 rows, hence 10.
    const Case cases[] = {
        {"", 1},
        {std::string(38, 'a'), 1},
        {std::string(39, 'a'), 2},
        {std::string(78, 'a'), 3},
        {std::string(39, 'a') + "\n", 3},
        {"a\r\nb", 2},  // CR takes a column, LF breaks
        {std::string(37, 'a') + "\r\nb", 2},
        {std::string(38, 'a') + "\r\nb", 3},  // the CR is the 39th column
        {std::string(350, 'a'), 9},
        {std::string(351, 'a'), 10},
        {"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10", 10},
    };
    // The length is printed on a mismatch because it identifies the long one-letter texts better
    // than their contents.
    for (const Case& c : cases) EXPECT_EQ(PoliczLinie(c.text.c_str()), c.lines) << c.text.size();
}

TEST(ConversationLine, StampHasTwoDigitsEachThenMarkAndText) {
    struct Case {
        WORD hour, minute;
        char mark;
        const char* line;
    };
    const Case cases[] = {
        {0, 0, '>', "00:00>tekst"},  {0, 0, '<', "00:00<tekst"},   {9, 5, '>', "09:05>tekst"},
        {9, 5, '<', "09:05<tekst"},  {23, 59, '>', "23:59>tekst"}, {23, 59, '<', "23:59<tekst"},
        {9, 30, '>', "09:30>tekst"}, {14, 5, '<', "14:05<tekst"},
    };
    for (const Case& c : cases) {
        // SYSTEMTIME holds the day of the week between month and day, so 3, 2, 7 means Tuesday, 7
        // March.
        SYSTEMTIME time{2006, 3, 2, 7, c.hour, c.minute, 0, 0};
        char line[ROZMIAR_LINII_ROZMOWY];
        EXPECT_TRUE(UtworzLinieRozmowy(line, sizeof line, time, c.mark, "tekst"));
        EXPECT_STREQ(line, c.line);
    }
}

TEST(ConversationLine, TextIsCopiedAsDataAndCutAtTheBuffer) {
    SYSTEMTIME time{2006, 3, 2, 7, 9, 5, 0, 0};
    char line[ROZMIAR_LINII_ROZMOWY];
    EXPECT_TRUE(UtworzLinieRozmowy(line, sizeof line, time, '>', "%s%n%x\r\nb"));
    EXPECT_STREQ(line, "09:05>%s%n%x\r\nb");
    // The stamp and mark take 6 characters, so 394 of text make a line of exactly 400, the longest
    // that still fits beside its terminator.
    std::string longText(394, 'x');
    EXPECT_TRUE(UtworzLinieRozmowy(line, sizeof line, time, '<', longText.c_str()));
    EXPECT_EQ(strlen(line), 400u);
    longText += "yz";
    // False means the text was cut, not that the line is unusable: the buffer still holds the
    // first 400 characters, properly terminated.
    EXPECT_FALSE(UtworzLinieRozmowy(line, sizeof line, time, '<', longText.c_str()));
    EXPECT_EQ(std::string(line), "09:05<" + std::string(394, 'x'));
}

TEST(ArchiveName, EightFormatsByMonthDayAndMinute) {
    struct Case {
        WORD year, month, day, hour, minute;
        const char* name;
    };
    // Month, day and minute are padded to two digits but the hour is not, so 9:05 gives "9.05" and
    // midnight "0.05". Padded or not for each of the three makes the eight forms.
    const Case cases[] = {
        {2006, 11, 12, 14, 30, "2006-11-12 14.30"}, {2006, 3, 12, 14, 30, "2006-03-12 14.30"},
        {2006, 11, 7, 14, 30, "2006-11-07 14.30"},  {2006, 3, 7, 14, 30, "2006-03-07 14.30"},
        {2006, 11, 12, 14, 5, "2006-11-12 14.05"},  {2006, 3, 12, 9, 5, "2006-03-12 9.05"},
        {2006, 11, 7, 0, 5, "2006-11-07 0.05"},     {2006, 3, 7, 9, 5, "2006-03-07 9.05"},
        {2006, 12, 31, 23, 59, "2006-12-31 23.59"}, {2006, 1, 2, 3, 4, "2006-01-02 3.04"},
    };
    for (const Case& c : cases) {
        // The day of the week is left at 0 because the name must not depend on it.
        SYSTEMTIME time{c.year, c.month, 0, c.day, c.hour, c.minute, 0, 0};
        char name[ROZMIAR_PLIKU_ARCHIWUM];
        EXPECT_TRUE(UtworzNazwePlikuArchiwum(name, sizeof name, time));
        EXPECT_STREQ(name, c.name);
    }
}

TEST_F(Pamiec, PagesComeTogetherEmptyOnceAndMoveDown) {
    // The result tells whether this call allocated the pages: 1 here, then 0 below, when they
    // already exist and must keep both address and text.
    EXPECT_EQ(WiadomoscAlokujPamiec(&contact), 1);
    for (char* page : contact.BuforRozmowy) {
        ASSERT_NE(page, nullptr);
        // Building the string with an explicit length compares the whole page, zero bytes
        // included. A plain C string comparison would stop at the first zero and miss leftovers
        // behind it.
        EXPECT_EQ(std::string(page, ROZMIAR_STRONY_ROZMOWY), std::string(ROZMIAR_STRONY_ROZMOWY, '\0'));
    }
    const char* texts[] = {"zero", "jeden", "dwa", "trzy", "cztery"};
    for (int i = 0; i < ILOSC_STRON_ROZMOWY; ++i) strcpy(contact.BuforRozmowy[i], texts[i]);
    char* first = contact.BuforRozmowy[0];
    EXPECT_EQ(WiadomoscAlokujPamiec(&contact), 0);
    EXPECT_EQ(contact.BuforRozmowy[0], first);
    EXPECT_STREQ(contact.BuforRozmowy[0], "zero");

    // Each page takes the text of the one before it, "cztery" falls off the end and page 0 keeps
    // its own text. Copying upwards from page 0 would instead spread "zero" over all the pages.
    WiadomoscKopiuj(&contact);
    const char* moved[] = {"zero", "zero", "jeden", "dwa", "trzy"};
    for (int i = 0; i < ILOSC_STRON_ROZMOWY; ++i) EXPECT_STREQ(contact.BuforRozmowy[i], moved[i]) << i;
    EXPECT_TRUE(Errors().empty());
    EXPECT_TRUE(support::shownBoxes.empty());
}

// A failure is one level-0 log line and one box, exactly as worded.
struct Failure {
    const char* name;
    int failingAlloc;  // 0: no allocation fails
    std::string log;
    // The number expected in the log entry, compared exactly like the texts.
    int32_t value;
    std::u16string box;
    bool ownedByWindow;
};

TEST_F(Pamiec, EveryFailureIsReportedWithItsOwnTexts) {
    HWND dialog = Parent();
    // For a child window the menu argument carries the control's id, by which PobierzTekst and
    // DodajLinie find the box. Its text "stare" is what a failed addition must leave in place.
    HWND box = CreateWindowExW(0, u"EDIT", u"stare", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 234, 160, dialog,
                               reinterpret_cast<HMENU>(KONTROLKA_ROZMOWY), nullptr, nullptr);
    ASSERT_NE(box, nullptr);
    // The cases share one contact, and "third page missing" needs its pages still unallocated, so
    // no earlier case may allocate them. In DodajLinie the first allocation is the block for the
    // joined text and the second the one for the old text, so the failing number selects the
    // report.
    const Failure cases[] = {
        {"alloc without contact", 0, "WiadomoscAlokujPamiec(): Nie podano kontaktu", 3027,
         u"WiadomoscAlokujPamiec(): Nie podano żadnego kontaktu", false},
        {"third page missing", 3, "WiadomoscAlokujPamiec(): Błąd alokacji pamięci", 0,
         u"WiadomoscAlokujPamiec(): Błąd alokacji pamięci", false},
        {"copy without contact", 0, "WiadomoscKopiuj(): Błąd kopiowania - nie podano kontaktu", 0,
         u"Nie podano żadnego kontaktu", false},
        {"read block", 1, "GGPokazWiadomosc(): Błąd alokacji pamięci", 0, u"GGPokazWiadomosc(): Błąd alokacji pamieci",
         true},
        {"join block", 1, "DodajLinie(): Błąd alokacji pamięci", 3083, u"DodajLinie(): Błąd alokacji pamięci", false},
        {"old text block", 2, "DodajLinie(): Błąd alokacji pamięci", 0, u"DodajLinie(): Błąd alokacji pamieci", true},
    };
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.name);
        support::ForgetLog();
        support::shownBoxes.clear();
        // Drops a fault that the previous case may have left armed, so that only this case's own
        // allocation fails.
        platform::testing::ResetFaults();
        if (c.failingAlloc > 0) platform::testing::FailNth(platform::testing::Fault::Alloc, c.failingAlloc);
        std::string what = c.name;
        if (what == "alloc without contact") {
            EXPECT_EQ(WiadomoscAlokujPamiec(nullptr), 0);
        }
        if (what == "third page missing") {
            EXPECT_EQ(WiadomoscAlokujPamiec(&contact), 0);
            for (char* page : contact.BuforRozmowy) EXPECT_EQ(page, nullptr);  // none, never some
        }
        if (what == "copy without contact") WiadomoscKopiuj(nullptr);
        if (what == "read block") {
            EXPECT_EQ(PobierzTekst(dialog, KONTROLKA_ROZMOWY), nullptr);
        }
        if (what == "join block" || what == "old text block") {
            DodajLinie(dialog, KONTROLKA_ROZMOWY, "nowa", 0, 1);
            WCHAR text[64];
            GetWindowTextW(box, text, 64);
            EXPECT_EQ(std::u16string(text), u"stare");
        }
        // A fatal check, because the lines below index the first entry, which would not exist if
        // nothing had been logged.
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_EQ(Errors()[0].message, c.log);
        EXPECT_EQ(Errors()[0].number, c.value);
        ASSERT_EQ(support::shownBoxes.size(), 1u);
        EXPECT_EQ(support::shownBoxes[0].text, c.box);
        EXPECT_EQ(support::shownBoxes[0].caption, u"Błąd");
        EXPECT_EQ(support::shownBoxes[0].type, static_cast<UINT>(MB_ICONERROR));
        EXPECT_EQ(support::shownBoxes[0].owner, c.ownedByWindow ? dialog : nullptr);
    }
    // Destroying the parent destroys the edit box with it.
    DestroyWindow(dialog);
}

TEST_F(Pamiec, ABoxAskedForUnderTheLockWaitsForItsRelease) {
    // The lock is taken twice by the same thread, so it must nest. The first release leaves it
    // held, and the box may appear only after the second.
    RozmowaZablokuj();
    RozmowaZablokuj();
    // A null contact is the simplest way to a report: it needs no window and no failing
    // allocation.
    WiadomoscKopiuj(nullptr);
    EXPECT_EQ(Errors().size(), 1u);  // logged at once
    RozmowaOdblokuj();
    EXPECT_TRUE(support::shownBoxes.empty());
    RozmowaOdblokuj();
    ASSERT_EQ(support::shownBoxes.size(), 1u);
    EXPECT_EQ(support::shownBoxes[0].text, u"Nie podano żadnego kontaktu");
}

// Runs DodajLinie and PobierzTekst against a real edit control. Set and Get convert with the same
// code page, so Polish letters can be compared as narrow strings.
class ConversationBox : public ::testing::Test {
protected:
    void SetUp() override {
        dialog = Parent();
        // 39 columns by 10 rows, as the chat window's conversation box.
        box = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, 0, 0, 39 * 6,
                              10 * 16, dialog, reinterpret_cast<HMENU>(KONTROLKA_ROZMOWY), nullptr, nullptr);
        ASSERT_NE(box, nullptr);
    }
    void TearDown() override { DestroyWindow(dialog); }
    void Set(const std::string& text) {
        WCHAR wide[2048];
        MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, 2048);
        SetWindowTextW(box, wide);
    }
    std::string Get() {
        WCHAR wide[2048];
        GetWindowTextW(box, wide, 2048);
        char narrow[2048];
        WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr);
        return narrow;
    }
    HWND dialog = nullptr;
    HWND box = nullptr;
};

// The break goes before each number except the first. With none at the end, Lines(10) is exactly
// 10 lines and not 11.
std::string Lines(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += (i > 1 ? "\r\n" : "") + std::to_string(i);
    return text;
}

TEST_F(ConversationBox, AddLineFollowsItsTwoFlags) {
    struct Case {
        std::string before;
        int32_t replace, separator;
        std::string after;
    };
    // The replace flag takes effect only once the box holds 10 lines; below that the line is
    // appended. The separator flag decides whether CR LF goes between old text and new, and is
    // ignored when the box is empty.
    const Case cases[] = {
        {"", 0, 1, "L"},  // an empty box gets the line alone
        {"", 1, 1, "L"},
        {"abc", 0, 1, "abc\r\nL"},
        {"abc", 0, 0, "abcL"},
        {Lines(9), 1, 1, Lines(9) + "\r\nL"},  // 9 lines: appended
        {Lines(10), 1, 1, "L"},                // 10 lines: replaced
        {Lines(10), 0, 1, Lines(10) + "\r\nL"},
        {"Zażółć", 0, 1, "Zażółć\r\nL"},
    };
    for (const Case& c : cases) {
        Set(c.before);
        DodajLinie(dialog, KONTROLKA_ROZMOWY, "L", c.replace, c.separator);
        EXPECT_EQ(Get(), c.after) << c.before << " " << c.replace << c.separator;
    }
}

TEST_F(ConversationBox, AJoinOver800BytesDropsTheOldestTextAndKeepsTheLine) {
    // This is 500 + 2 + 290 = 792 bytes. The new line with its CR LF adds 32, making 824, so the
    // oldest 24 bytes must go and 768 of the old text remain.
    std::string old = std::string(500, 'a') + "\r\n" + std::string(290, 'b');
    Set(old);
    std::string line(30, 'L');
    DodajLinie(dialog, KONTROLKA_ROZMOWY, line.c_str(), 0, 1);
    std::string now = Get();
    EXPECT_EQ(now.size(), 800u);
    EXPECT_EQ(now, old.substr(old.size() + 32 - 800) + "\r\n" + line);
}

TEST_F(ConversationBox, ReadingTakesTheFirst399Characters) {
    Set(std::string(450, 'z'));
    WCHAR* text = PobierzTekst(dialog, KONTROLKA_ROZMOWY);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), std::u16string(399, u'z'));
    LocalFree(text);
    Set("");
    // An empty box still yields an allocated, empty string, since null is kept for a failed
    // allocation. The caller owns the block either way and frees it with LocalFree.
    text = PobierzTekst(dialog, KONTROLKA_ROZMOWY);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], 0);
    LocalFree(text);
}

}  // namespace
