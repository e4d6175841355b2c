// The main menu and the soft-key bars. Menu IDM_GLOWNE holds the popups of the main
// window's two soft keys, "Kontakty" (the commands on the selected contact) and "Menu"
// (connection, status, settings, statistics, About, exit); each soft-key bar names the
// popup a key opens by its position in that menu. The other bars are plain command keys
// of the dialogs. Labels of the popups' items are written here; the soft keys' labels come
// from the string table, as on the device.
#include "resources/tabele.h"
#include "resources/zasoby.h"

static constexpr MenuItemResource PozycjeKontaktow[] = {
    {MF_STRING, ID_OPIS_KONTAKTU, u"Opis", nullptr}, {MF_STRING, ID_ROZMOWA, u"Rozmowa", nullptr},
    {MF_STRING, ID_DODAJ, u"Dodaj", nullptr},        {MF_STRING, ID_USUN, u"Usuń", nullptr},
    {MF_STRING, ID_EDYTUJ, u"Edytuj", nullptr},      {MF_STRING, ID_ARCHIWUM, u"Archiwum", nullptr},
    {MF_STRING, ID_KATALOG, u"Katalog", nullptr},
};
static constexpr MenuResource PopupKontaktow = {0, sizeof PozycjeKontaktow / sizeof PozycjeKontaktow[0],
                                                PozycjeKontaktow};

// The statuses as the user picks them; "Opis" gets its check mark once a description is
// announced with a status.
static constexpr MenuItemResource PozycjeStatusu[] = {
    {MF_STRING, ID_DOSTEPNY, u"Dostępny", nullptr},       {MF_STRING, ID_ZARAZ_WRACAM, u"Zaraz wracam", nullptr},
    {MF_STRING, ID_NIEWIDOCZNY, u"Niewidoczny", nullptr}, {MF_STRING, ID_NIEDOSTEPNY, u"Niedostepny", nullptr},
    {MF_STRING, ID_OPIS_WLASNY, u"Opis", nullptr},
};
static constexpr MenuResource PopupStatusu = {0, sizeof PozycjeStatusu / sizeof PozycjeStatusu[0], PozycjeStatusu};

static constexpr MenuItemResource PozycjeMenu[] = {
    {MF_STRING, ID_POLACZ_INTERNET, u"Połącz z Internetem", nullptr},
    {MF_STRING, ID_POLACZ_GG, u"Połącz z Gadu-Gadu", nullptr},
    {MF_SEPARATOR, 0, nullptr, nullptr},
    {MF_POPUP, 0, u"Zmień status", &PopupStatusu},
    {MF_SEPARATOR, 0, nullptr, nullptr},
    {MF_STRING, ID_KONFIGURACJA, u"Konfiguracja", nullptr},
    {MF_STRING, ID_STATYSTYKI, u"Statystyki", nullptr},
    {MF_STRING, ID_O_PROGRAMIE, u"O programie", nullptr},
    {MF_STRING, ID_WYJSCIE, u"Wyjście", nullptr},
};
static constexpr MenuResource PopupMenu = {0, sizeof PozycjeMenu / sizeof PozycjeMenu[0], PozycjeMenu};

// Positions POPUP_KONTAKTY and POPUP_MENU.
static constexpr MenuItemResource PopupyGlowne[] = {
    {MF_POPUP, 0, u"Kontakty", &PopupKontaktow},
    {MF_POPUP, 0, u"Menu", &PopupMenu},
};
static_assert(POPUP_KONTAKTY == 0 && POPUP_MENU == 1, "popup positions follow PopupyGlowne");
static constexpr MenuResource MenuGlowneZasob = {IDM_GLOWNE, sizeof PopupyGlowne / sizeof PopupyGlowne[0],
                                                 PopupyGlowne};

constexpr const MenuResource* TabelaMenu[] = {&MenuGlowneZasob};
static_assert(Wypelniony(TabelaMenu[ILOSC_MENU - 1]), "menu table shorter than declared");

// Keys from left to right; a one-key bar has its key on the left.
constexpr SoftKeyBarResource TabelaPaskow[] = {
    {IDM_GLOWNE, IDM_GLOWNE, 2, {{ID_KONTAKTY, IDS_KONTAKTY, POPUP_KONTAKTY}, {ID_MENU, IDS_MENU, POPUP_MENU}}},
    {IDM_POWROT_POLACZ, 0, 2, {{ID_POWROT, IDS_POWROT, -1}, {ID_POLACZ, IDS_POLACZ, -1}}},
    {IDM_WROC_WYSLIJ, 0, 2, {{ID_WROC, IDS_WROC, -1}, {ID_WYSLIJ, IDS_WYSLIJ, -1}}},
    {IDM_WROC_OK, 0, 2, {{ID_WROC, IDS_WROC, -1}, {ID_ZATWIERDZ, IDS_OK, -1}}},
    {IDM_OK, 0, 1, {{ID_ZAMKNIJ, IDS_OK, -1}, {0, 0, -1}}},
};
static_assert(TabelaPaskow[ILOSC_PASKOW - 1].keyCount != 0, "soft-key bar table shorter than declared");
