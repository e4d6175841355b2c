// The dialog templates: controls that can be drawn and told apart (inside their dialog, not
// on top of each other, each number once), the focus where the code and the user expect it,
// and the edit styles that the dialogs' behaviour rests on.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "lookup.h"

namespace {

// Reads the dialog templates in ZasobyMobiczata and checks the layout, order and style bits of
// their controls. The first test walks the whole dialog table, while the later ones name dialogs
// by number and fetch them with FindDialog, and single controls with FindControl. A fetched
// pointer is asserted before it is read, because a failed ASSERT ends the test while a failed
// EXPECT only records the failure. The tests change nothing and share no state, so they can run in
// any order.
bool NachodzaNaSiebie(const DLGITEMTEMPLATEW& a, const DLGITEMTEMPLATEW& b) {
    // The comparisons are strict, so controls that only share an edge do not overlap. With a at x
    // 0 and 50 wide, b at x 50 gives 50 < 50, which is false; b at x 49 overlaps if the vertical
    // ranges meet too.
    return a.x < b.x + b.cx && b.x < a.x + a.cx && a.y < b.y + b.cy && b.y < a.y + a.cy;
}

TEST(Okna, ControlsLieInsideTheDialogAndDoNotOverlap) {
    const std::set<std::u16string> klasy = {u"STATIC", u"EDIT", u"BUTTON", u"LISTBOX", UPDOWN_CLASSW, WC_LISTVIEWW};
    for (size_t i = 0; i < ZasobyMobiczata.dialogCount; ++i) {
        const DLGTEMPLATEW& okno = *ZasobyMobiczata.dialogs[i];
        SCOPED_TRACE(testing::Message() << "dialog " << ZasobyMobiczata.dialogIds[i]);
        EXPECT_GT(okno.cx, 0);
        EXPECT_GT(okno.cy, 0);
        // The pointer is tested before its first character is read, so a missing font name fails
        // here without a null dereference.
        EXPECT_TRUE(okno.fontName && *okno.fontName && okno.fontSize > 0);
        EXPECT_EQ(okno.items == nullptr, okno.itemCount == 0);
        // A new set for each dialog: a control number may return in another dialog, as IDC_NUMER
        // does in the configuration and the contact edit dialogs.
        std::set<WORD> numery;
        for (WORD n = 0; n < okno.itemCount; ++n) {
            const DLGITEMTEMPLATEW& k = okno.items[n];
            SCOPED_TRACE(testing::Message() << "control " << n << " (id " << k.id << ")");
            EXPECT_TRUE(klasy.count(TextOf(k.className))) << "unknown class";
            // Both bits must be set, so the masked value is compared with the full mask; a test
            // for non-zero would pass with one of them.
            EXPECT_EQ(k.style & (WS_CHILD | WS_VISIBLE), DWORD(WS_CHILD | WS_VISIBLE));
            // IDC_STATIC may repeat, and the short circuit keeps it out of the set. For other
            // numbers insert reports false in second when the number is already there.
            EXPECT_TRUE(k.id == IDC_STATIC || numery.insert(k.id).second) << "id used twice";
            EXPECT_TRUE(k.cx > 0 && k.cy > 0) << "no size";
            // A control may end exactly on the dialog's border: x 100 with width 50 fits a dialog
            // 150 wide, x 101 does not.
            EXPECT_TRUE(k.x >= 0 && k.y >= 0 && k.x + k.cx <= okno.cx && k.y + k.cy <= okno.cy)
                << "outside the dialog: " << k.x << "," << k.y << " " << k.cx << "x" << k.cy;
            // Comparing with earlier controls only takes each pair once: control 2 is checked
            // against 0 and 1, and never against itself.
            for (WORD m = 0; m < n; ++m) EXPECT_FALSE(NachodzaNaSiebie(k, okno.items[m])) << "overlaps control " << m;
        }
    }
}

// The larger layout of a window is the one for the larger screen.
TEST(Okna, LargeLayoutIsLargerThanTheSmallOne) {
    const std::pair<WORD, WORD> pary[] = {{IDD_ROZMOWA, IDD_ROZMOWA_DUZE},
                                          {IDD_WYBOR_ARCHIWUM, IDD_WYBOR_ARCHIWUM_DUZE},
                                          {IDD_ARCHIWUM, IDD_ARCHIWUM_DUZE},
                                          {IDD_REKLAMA, IDD_REKLAMA_DUZE}};
    for (auto [male, duze] : pary) {
        const DLGTEMPLATEW* m = FindDialog(male);
        const DLGTEMPLATEW* d = FindDialog(duze);
        ASSERT_TRUE(m && d) << male << ", " << duze;
        // Both dimensions must grow; a layout that is wider but equally high fails.
        EXPECT_TRUE(d->cx > m->cx && d->cy > m->cy) << male << " against " << duze;
        EXPECT_EQ(m->itemCount, d->itemCount) << male << " against " << duze;
    }
}

// The first control that takes the focus when the dialog opens.
TEST(Okna, FocusStartsOnTheRightControl) {
    const std::pair<WORD, WORD> pierwsze[] = {
        {IDD_POLACZENIE, IDC_LISTA_POLACZEN},     {IDD_ROZMOWA, IDC_WIADOMOSC},
        {IDD_ROZMOWA_DUZE, IDC_WIADOMOSC},        {IDD_KONFIGURACJA, IDC_NUMER},
        {IDD_EDYCJA_KONTAKTU, IDC_NUMER},         {IDD_EDYCJA_OPISU, IDC_OPIS},
        {IDD_WYBOR_ARCHIWUM, IDC_LISTA_ARCHIWUM}, {IDD_WYBOR_ARCHIWUM_DUZE, IDC_LISTA_ARCHIWUM},
        {IDD_ARCHIWUM, IDC_TRESC_ARCHIWUM},       {IDD_ARCHIWUM_DUZE, IDC_TRESC_ARCHIWUM},
    };
    for (auto [numer, kontrolka] : pierwsze) {
        const DLGTEMPLATEW* okno = FindDialog(numer);
        ASSERT_NE(okno, nullptr) << numer;
        // -1 stands for no tab stop found. It cannot equal a WORD control number, so a dialog
        // without a tab stop fails the comparison below.
        int pierwsza = -1;
        // The order of items in a template is also the tab order, so the scan stops at the first
        // item with WS_TABSTOP.
        for (WORD n = 0; n < okno->itemCount && pierwsza < 0; ++n)
            if (okno->items[n].style & WS_TABSTOP) pierwsza = okno->items[n].id;
        EXPECT_EQ(pierwsza, kontrolka) << "dialog " << numer;
    }
}

// The up-down control of the connection dialog works the control before it.
TEST(Okna, ScrollerComesAfterTheConnectionList) {
    const DLGTEMPLATEW* okno = FindDialog(IDD_POLACZENIE);
    ASSERT_NE(okno, nullptr);
    for (WORD n = 0; n < okno->itemCount; ++n) {
        if (okno->items[n].id != IDC_WYBOR_POLACZENIA) continue;
        // With UDS_AUTOBUDDY the up-down control takes the window just before it in z-order as its
        // buddy, so the position in the template decides which control it works.
        EXPECT_TRUE(okno->items[n].style & UDS_AUTOBUDDY);
        // Guards the index n - 1 below.
        ASSERT_GT(n, 0);
        EXPECT_EQ(okno->items[n - 1].id, IDC_LISTA_POLACZEN);
        return;
    }
    // Reached only when no item has the number, since a match returns from inside the loop.
    FAIL() << "no up-down control";
}

TEST(Okna, EditFieldStyles) {
    struct Styl {
        WORD okno, kontrolka;
        // Bits that must all be set, and bits that must all be clear; 0 leaves that side
        // unchecked.
        DWORD wymagane, zabronione;
        const char* dlaczego;
    };
    const DWORD tylkoDoCzytania = ES_MULTILINE | ES_READONLY | WS_VSCROLL;
    // The low style bits mean different things in different window classes, so a row must use
    // constants of its control's own class: LBS_SORT for a list box, ES_* for an edit field.
    // ES_WANTRETURN decides whether Enter in a multiline edit breaks the line or goes to the
    // dialog's default button.
    const Styl style[] = {
        {IDD_KONFIGURACJA, IDC_HASLO, ES_PASSWORD, ES_MULTILINE, "the password is never shown"},
        {IDD_KONFIGURACJA, IDC_NUMER, ES_NUMBER, ES_PASSWORD, "the number takes digits only"},
        {IDD_EDYCJA_KONTAKTU, IDC_NUMER, ES_NUMBER, ES_PASSWORD, "the number takes digits only"},
        {IDD_EDYCJA_KONTAKTU, IDC_NAZWA, 0, ES_NUMBER | ES_PASSWORD, "the name is plain text"},
        {IDD_ROZMOWA, IDC_ROZMOWA, tylkoDoCzytania, 0, "the conversation is read, not written"},
        {IDD_ROZMOWA_DUZE, IDC_ROZMOWA, tylkoDoCzytania, 0, "the conversation is read, not written"},
        {IDD_ROZMOWA, IDC_WIADOMOSC, ES_MULTILINE | WS_VSCROLL, ES_READONLY | ES_WANTRETURN, "Enter sends the message"},
        {IDD_ROZMOWA_DUZE, IDC_WIADOMOSC, ES_MULTILINE | WS_VSCROLL, ES_READONLY | ES_WANTRETURN,
         "Enter sends the message"},
        {IDD_EDYCJA_OPISU, IDC_OPIS, ES_MULTILINE | ES_WANTRETURN, ES_READONLY, "Enter starts a new line"},
        {IDD_ARCHIWUM, IDC_TRESC_ARCHIWUM, tylkoDoCzytania, 0, "the archive is only read"},
        {IDD_ARCHIWUM_DUZE, IDC_TRESC_ARCHIWUM, tylkoDoCzytania, 0, "the archive is only read"},
        {IDD_WYBOR_ARCHIWUM, IDC_LISTA_ARCHIWUM, 0, LBS_SORT, "files are found again by their listing position"},
        {IDD_WYBOR_ARCHIWUM_DUZE, IDC_LISTA_ARCHIWUM, 0, LBS_SORT, "files are found again by their listing position"},
    };
    for (const Styl& s : style) {
        const DLGITEMTEMPLATEW* k = FindControl(FindDialog(s.okno), s.kontrolka);
        ASSERT_NE(k, nullptr) << "dialog " << s.okno << ", control " << s.kontrolka;
        // Comparing with the whole mask demands every required bit: a field with ES_READONLY but
        // no WS_VSCROLL fails against tylkoDoCzytania.
        EXPECT_EQ(k->style & s.wymagane, s.wymagane)
            << "dialog " << s.okno << ", control " << s.kontrolka << ": " << s.dlaczego;
        EXPECT_EQ(k->style & s.zabronione, 0u)
            << "dialog " << s.okno << ", control " << s.kontrolka << ": " << s.dlaczego;
    }
    for (WORD pudelko :
         {IDC_DZWIEK_DOSTEPNOSCI, IDC_DZWIEK_WIADOMOSCI, IDC_AUTOPOLACZENIE, IDC_OPISY_OBOK_NAZW, IDC_NIEWIDOCZNY}) {
        const DLGITEMTEMPLATEW* k = FindControl(FindDialog(IDD_KONFIGURACJA), pudelko);
        ASSERT_NE(k, nullptr) << pudelko;
        // The low four bits of a button style hold one type number, not separate flags.
        // BS_CHECKBOX is 2 and BS_AUTOCHECKBOX is 3, so only comparing the whole value tells them
        // apart.
        EXPECT_EQ(k->style & 0xF, DWORD(BS_AUTOCHECKBOX)) << "check box " << pudelko << " must toggle by itself";
    }
}

}  // namespace
