// The resource table holds together: every number that the code or another resource asks
// for is there, exactly once, and of the kind the asker needs.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "lookup.h"

namespace {

// Checks the tables of ZasobyMobiczata against each other and against lists of expected numbers
// written out in the tests. Duplicates are looked for first, because a lookup by number can return
// only one entry. Later tests use the Find functions to follow the links: from a soft-key bar to
// its menu and label strings, and from a dialog control to its bitmap or icon. The expected
// commands, labels and control classes are literal here, so a deliberate change to the resources
// needs the same change in these lists. The tests only read the tables and do not depend on one
// another.
template <typename T, typename Id>
void ExpectUnique(const char* tabela, const T* wpisy, size_t ilosc, Id T::*pole) {
    // The member pointer pole picks the number field, so one template serves entry types that have
    // nothing else in common. For numbers 5, 7, 5 the third insert returns false and that entry is
    // reported.
    std::set<unsigned> widziane;
    for (size_t i = 0; i < ilosc; ++i)
        EXPECT_TRUE(widziane.insert(wpisy[i].*pole).second) << tabela << ": number " << wpisy[i].*pole << " twice";
}

TEST(ResourceConsistency, EveryNumberIsOnceInItsTable) {
    const ModuleResources& z = ZasobyMobiczata;
    ExpectUnique("strings", z.strings, z.stringCount, &StringResource::id);
    ExpectUnique("soft-key bars", z.softKeyBars, z.softKeyBarCount, &SoftKeyBarResource::id);
    ExpectUnique("icons", z.icons, z.iconCount, &IconResource::id);
    ExpectUnique("bitmaps", z.bitmaps, z.bitmapCount, &BitmapResource::id);
    // Dialogs and menus are reached through arrays of pointers, and a dialog's number stands in
    // the parallel array dialogIds, so ExpectUnique does not fit them.
    std::set<unsigned> okna, menu;
    for (size_t i = 0; i < z.dialogCount; ++i) {
        // EXPECT is enough, as the number comes from dialogIds and the template itself is not read
        // here.
        EXPECT_NE(z.dialogs[i], nullptr) << "dialog " << z.dialogIds[i];
        EXPECT_TRUE(okna.insert(z.dialogIds[i]).second) << "dialog " << z.dialogIds[i] << " twice";
    }
    for (size_t i = 0; i < z.menuCount; ++i) {
        // ASSERT, because the next line reads the number through this pointer.
        ASSERT_NE(z.menus[i], nullptr);
        EXPECT_TRUE(menu.insert(z.menus[i]->id).second) << "menu " << z.menus[i]->id << " twice";
    }
    for (size_t i = 0; i < z.stringCount; ++i)
        EXPECT_FALSE(TextOf(z.strings[i].text).empty()) << "string " << z.strings[i].id << " is empty";
}

// What the code loads by number, and for dialogs the controls it reaches by number, with the
// class its messages need (EM_*, LB_*, BM_*, UDM_*, WM_SETTEXT on a static text).
struct NeededDialog {
    WORD okno;
    // Control number and the exact class name it must have. An empty list asks only that the
    // dialog exists, as for IDD_REKLAMA.
    std::vector<std::pair<WORD, std::u16string>> kontrolki;
};

TEST(ResourceConsistency, HasEverythingTheCodeLooksFor) {
    const std::u16string STATIC = u"STATIC", EDIT = u"EDIT", BUTTON = u"BUTTON", LISTBOX = u"LISTBOX";
    // Both sizes of a dialog are listed with the same controls, so a control added to one layout
    // alone does not satisfy the test.
    const std::vector<NeededDialog> okna = {
        {IDD_POLACZENIE,
         {{IDC_LISTA_POLACZEN, LISTBOX},
          {IDC_WYBOR_POLACZENIA, UPDOWN_CLASSW},
          {IDC_STAN_POLACZENIA, STATIC},
          {IDC_INFORMACJA_POLACZENIA, STATIC}}},
        {IDD_ROZMOWA, {{IDC_WIADOMOSC, EDIT}, {IDC_ROZMOWA, EDIT}}},
        {IDD_ROZMOWA_DUZE, {{IDC_WIADOMOSC, EDIT}, {IDC_ROZMOWA, EDIT}}},
        {IDD_KONFIGURACJA,
         {{IDC_NUMER, EDIT},
          {IDC_HASLO, EDIT},
          {IDC_DZWIEK_DOSTEPNOSCI, BUTTON},
          {IDC_DZWIEK_WIADOMOSCI, BUTTON},
          {IDC_AUTOPOLACZENIE, BUTTON},
          {IDC_OPISY_OBOK_NAZW, BUTTON},
          {IDC_NIEWIDOCZNY, BUTTON}}},
        {IDD_EDYCJA_KONTAKTU, {{IDC_NUMER, EDIT}, {IDC_NAZWA, EDIT}}},
        {IDD_O_PROGRAMIE, {{IDC_WERSJA, STATIC}, {IDC_SYSTEM, STATIC}}},
        {IDD_EDYCJA_OPISU, {{IDC_OPIS, EDIT}}},
        {IDD_WYBOR_ARCHIWUM, {{IDC_LISTA_ARCHIWUM, LISTBOX}}},
        {IDD_WYBOR_ARCHIWUM_DUZE, {{IDC_LISTA_ARCHIWUM, LISTBOX}}},
        {IDD_ARCHIWUM, {{IDC_NAZWA_PLIKU, STATIC}, {IDC_TRESC_ARCHIWUM, EDIT}}},
        {IDD_ARCHIWUM_DUZE, {{IDC_NAZWA_PLIKU, STATIC}, {IDC_TRESC_ARCHIWUM, EDIT}}},
        {IDD_REKLAMA, {}},
        {IDD_REKLAMA_DUZE, {}},
    };
    for (const NeededDialog& p : okna) {
        const DLGTEMPLATEW* okno = FindDialog(p.okno);
        // Stops the whole test at the first missing dialog, so the entries after it stay unchecked
        // until it is there.
        ASSERT_NE(okno, nullptr) << "dialog " << p.okno;
        for (const auto& [id, klasa] : p.kontrolki) {
            const DLGITEMTEMPLATEW* k = FindControl(okno, id);
            ASSERT_NE(k, nullptr) << "dialog " << p.okno << " has no control " << id;
            EXPECT_EQ(TextOf(k->className), klasa) << "dialog " << p.okno << ", control " << id;
        }
    }
    // Numbers are unique within one table only: IDM_GLOWNE is looked up here as a bar and below as
    // a menu.
    for (WORD pasek : {IDM_GLOWNE, IDM_POWROT_POLACZ, IDM_WROC_WYSLIJ, IDM_WROC_OK, IDM_OK})
        EXPECT_NE(FindBar(pasek), nullptr) << "soft-key bar " << pasek;
    EXPECT_NE(FindMenu(IDM_GLOWNE), nullptr);
    for (UINT tekst : {IDS_BLAD, IDS_BLAD_CONNMGR, IDS_BLAD_INICJACJI_OKNA, IDS_NAZWA_PROGRAMU})
        EXPECT_NE(FindString(tekst), nullptr) << "string " << tekst;
    for (WORD ikona : {IDI_PROGRAM, IDI_DOSTEPNY, IDI_NIEDOSTEPNY, IDI_ZARAZ_WRACAM, IDI_KOPERTA, IDI_NIEZNANY,
                       IDI_DOSTEPNY_OPIS, IDI_ZARAZ_WRACAM_OPIS, IDI_NIEDOSTEPNY_OPIS})
        EXPECT_NE(FindIcon(ikona), nullptr) << "icon " << ikona;
    EXPECT_NE(FindBitmap(IDB_O_PROGRAMIE), nullptr);
}

// The main window's title is loaded into a buffer of 30 characters.
TEST(ResourceConsistency, MainWindowTitleFitsItsBuffer) {
    const StringResource* tytul = FindString(IDS_NAZWA_PROGRAMU);
    ASSERT_NE(tytul, nullptr);
    EXPECT_EQ(TextOf(tytul->text), u"Mobiczat");
    // The terminating zero takes one of the 30 places, which leaves at most 29 characters for the
    // title; the present one has 8.
    EXPECT_LT(TextOf(tytul->text).size(), 30u);
}

// A soft key's label comes from the string table; a key that opens a popup names one of its
// bar's menu, and that entry is a popup.
TEST(ResourceConsistency, BarKeysLeadToTextsAndMenus) {
    for (size_t i = 0; i < ZasobyMobiczata.softKeyBarCount; ++i) {
        const SoftKeyBarResource& pasek = ZasobyMobiczata.softKeyBars[i];
        SCOPED_TRACE(testing::Message() << "soft-key bar " << pasek.id);
        // Bounds the index into keys in the loop below.
        ASSERT_TRUE(pasek.keyCount == 1 || pasek.keyCount == 2);
        // A menuId of 0 means that the bar has no menu. Any other number must be found, which the
        // assertion below separates from the first case.
        const MenuResource* menu = pasek.menuId ? FindMenu(pasek.menuId) : nullptr;
        if (pasek.menuId) {
            ASSERT_NE(menu, nullptr) << "menu " << pasek.menuId;
        }
        // Commands must differ within one bar only; ID_WROC is sent from both IDM_WROC_WYSLIJ and
        // IDM_WROC_OK.
        std::set<unsigned> polecenia;
        for (int k = 0; k < pasek.keyCount; ++k) {
            const SoftKeyResource& klawisz = pasek.keys[k];
            EXPECT_NE(klawisz.command, 0) << "key " << k;
            EXPECT_TRUE(polecenia.insert(klawisz.command).second) << "both keys send " << klawisz.command;
            const StringResource* etykieta = FindString(klawisz.labelStringId);
            ASSERT_NE(etykieta, nullptr) << "key " << k << ": string " << klawisz.labelStringId;
            // A negative index marks a key that opens no popup. The label has been checked by now,
            // and the rest would use the index on the menu's items.
            if (klawisz.popupIndex < 0) continue;
            ASSERT_NE(menu, nullptr) << "key " << k << " opens a popup of a bar without a menu";
            // The index counts from 0, so a menu with 2 items allows 0 and 1. This has to hold
            // before the item is read.
            ASSERT_LT(klawisz.popupIndex, menu->itemCount) << "key " << k;
            const MenuItemResource& popup = menu->items[klawisz.popupIndex];
            // Both are needed: the flag marks the entry as a popup and the pointer leads to its
            // content.
            EXPECT_TRUE((popup.flags & MF_POPUP) && popup.popup) << "key " << k << " opens no popup";
            // A person sees the key's label and expects the popup of that name.
            EXPECT_EQ(TextOf(etykieta->text), TextOf(popup.text)) << "key " << k;
        }
    }
}

// The soft keys of the dialogs say what the dialogs' code expects them to send.
TEST(ResourceConsistency, DialogBarsHaveTheirOwnKeys) {
    struct Klawisze {
        WORD pasek;
        std::vector<std::pair<WORD, std::u16string>> klawisze;  // left to right: command, label
    };
    const std::vector<Klawisze> paski = {
        {IDM_GLOWNE, {{ID_KONTAKTY, u"Kontakty"}, {ID_MENU, u"Menu"}}},
        {IDM_POWROT_POLACZ, {{ID_POWROT, u"Powrót"}, {ID_POLACZ, u"Połącz"}}},
        {IDM_WROC_WYSLIJ, {{ID_WROC, u"Wróć"}, {ID_WYSLIJ, u"Wyślij"}}},
        {IDM_WROC_OK, {{ID_WROC, u"Wróć"}, {ID_ZATWIERDZ, u"OK"}}},
        {IDM_OK, {{ID_ZAMKNIJ, u"OK"}}},
    };
    for (const Klawisze& p : paski) {
        const SoftKeyBarResource* pasek = FindBar(p.pasek);
        ASSERT_NE(pasek, nullptr) << "soft-key bar " << p.pasek;
        // Equal counts keep the index k valid for both lists, and an extra key on the bar fails
        // too.
        ASSERT_EQ(pasek->keyCount, p.klawisze.size()) << "soft-key bar " << p.pasek;
        for (size_t k = 0; k < p.klawisze.size(); ++k) {
            // Compared position by position, so the right keys in swapped order fail.
            EXPECT_EQ(pasek->keys[k].command, p.klawisze[k].first) << "soft-key bar " << p.pasek << ", key " << k;
            const StringResource* etykieta = FindString(pasek->keys[k].labelStringId);
            ASSERT_NE(etykieta, nullptr);
            EXPECT_EQ(TextOf(etykieta->text), p.klawisze[k].second) << "soft-key bar " << p.pasek << ", key " << k;
        }
    }
}

// Pictures inside dialogs name a bitmap or icon that exists; other controls name none.
TEST(ResourceConsistency, PicturesInDialogsExist) {
    for (size_t i = 0; i < ZasobyMobiczata.dialogCount; ++i) {
        const DLGTEMPLATEW* okno = ZasobyMobiczata.dialogs[i];
        for (WORD n = 0; n < okno->itemCount; ++n) {
            const DLGITEMTEMPLATEW& k = okno->items[n];
            SCOPED_TRACE(testing::Message() << "dialog " << ZasobyMobiczata.dialogIds[i] << ", control " << n);
            const bool statyczna = TextOf(k.className) == u"STATIC";
            // The low five bits of a static control's style are one type number, to be compared
            // whole: SS_ICON is 3 and SS_BITMAP is 14. They count only together with the class,
            // since a BUTTON with BS_AUTOCHECKBOX also has 3 there.
            const DWORD rodzaj = k.style & 0x1F;
            // The type chooses the table to search, so a bitmap's number on an icon control is
            // looked up among the icons. Controls of any other kind must keep imageId at 0.
            if (statyczna && rodzaj == SS_BITMAP)
                EXPECT_NE(FindBitmap(k.imageId), nullptr) << "bitmap " << k.imageId;
            else if (statyczna && rodzaj == SS_ICON)
                EXPECT_NE(FindIcon(k.imageId), nullptr) << "icon " << k.imageId;
            else
                EXPECT_EQ(k.imageId, 0);
        }
    }
}

}  // namespace
