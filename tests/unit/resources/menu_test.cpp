// The main menu as a person walks it: the popups of the two soft keys, item by item, with
// the command each item sends. The terminal and end-to-end tests choose items by these
// labels, and the main window's procedure acts on these commands.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "lookup.h"
#include "support/utf8.h"

namespace {

using support::Utf8;

// One line per item: its path of labels joined by "/" ("-" for a separator), and its
// command (0 for separators and sub-popups).
struct Pozycja {
    std::u16string sciezka;
    WORD polecenie;
    bool operator==(const Pozycja&) const = default;
};

void Splaszcz(const MenuResource& menu, const std::u16string& przedrostek, std::vector<Pozycja>& wynik) {
    for (WORD i = 0; i < menu.itemCount; ++i) {
        const MenuItemResource& p = menu.items[i];
        if (p.flags & MF_SEPARATOR) {
            EXPECT_EQ(p.text, nullptr);
            wynik.push_back({przedrostek + u"-", p.command});
            continue;
        }
        const std::u16string sciezka = przedrostek + TextOf(p.text);
        EXPECT_FALSE(TextOf(p.text).empty()) << "an item without a label";
        EXPECT_FALSE(p.flags & MF_CHECKED) << "an item starts with a check mark";
        wynik.push_back({sciezka, p.command});
        if (p.flags & MF_POPUP) {
            ASSERT_NE(p.popup, nullptr);
            Splaszcz(*p.popup, sciezka + u"/", wynik);
        } else {
            EXPECT_EQ(p.popup, nullptr);
        }
    }
}

void PrintTo(const Pozycja& p, std::ostream* os) {
    *os << Utf8(p.sciezka) << " -> " << p.polecenie;
}

TEST(MainMenu, ItemsInOrderWithTheirCommands) {
    const MenuResource* menu = FindMenu(IDM_GLOWNE);
    ASSERT_NE(menu, nullptr);
    std::vector<Pozycja> pozycje;
    Splaszcz(*menu, u"", pozycje);
    const std::vector<Pozycja> oczekiwane = {
        {u"Kontakty", 0},
        {u"Kontakty/Opis", 140},
        {u"Kontakty/Rozmowa", 106},
        {u"Kontakty/Dodaj", 120},
        {u"Kontakty/Usuń", 121},
        {u"Kontakty/Edytuj", 122},
        {u"Kontakty/Archiwum", 138},
        {u"Kontakty/Katalog", 145},
        {u"Menu", 0},
        {u"Menu/Połącz z Internetem", 128},
        {u"Menu/Połącz z Gadu-Gadu", 107},
        {u"Menu/-", 0},
        {u"Menu/Zmień status", 0},
        {u"Menu/Zmień status/Dostępny", 108},
        {u"Menu/Zmień status/Zaraz wracam", 112},
        {u"Menu/Zmień status/Niewidoczny", 126},
        {u"Menu/Zmień status/Niedostepny", 111},
        {u"Menu/Zmień status/Opis", 139},
        {u"Menu/-", 0},
        {u"Menu/Konfiguracja", 125},
        {u"Menu/Statystyki", 127},
        {u"Menu/O programie", 101},
        {u"Menu/Wyjście", 100},
    };
    EXPECT_EQ(pozycje, oczekiwane);
}

// Every command of the menu is sent by one item only, and the main window's soft keys send
// commands of their own (they reach the same window procedure as WM_COMMAND).
TEST(MainMenu, CommandsDoNotRepeat) {
    const MenuResource* menu = FindMenu(IDM_GLOWNE);
    ASSERT_NE(menu, nullptr);
    std::vector<Pozycja> pozycje;
    Splaszcz(*menu, u"", pozycje);
    std::map<WORD, std::u16string> polecenia;
    for (const Pozycja& p : pozycje) {
        if (p.polecenie == 0) continue;
        auto [gdzie, nowe] = polecenia.emplace(p.polecenie, p.sciezka);
        EXPECT_TRUE(nowe) << "command " << p.polecenie << ": " << Utf8(gdzie->second) << " and " << Utf8(p.sciezka);
    }
    const SoftKeyBarResource* pasek = FindBar(IDM_GLOWNE);
    ASSERT_NE(pasek, nullptr);
    for (int k = 0; k < pasek->keyCount; ++k)
        EXPECT_FALSE(polecenia.count(pasek->keys[k].command)) << "soft key " << k << " sends a menu command";
}

}  // namespace
