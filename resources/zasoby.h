// The program's resources: dialog templates, the main menu with its two popups, the
// soft-key bars, the string table, the status icons and the About picture, gathered in one
// table that is the program's module instance (InstanceFromResources). This header gives
// the numbers by which the code asks for them; the numbers are fixed, since the code, the
// soft-key bars and the dialogs refer to each other by them.
#pragma once

#include "platform/resource.h"

extern const ModuleResources ZasobyMobiczata;

// Dialog templates (RT_DIALOG). "_DUZE" marks the layout taken on a screen 320 pixels high.
#define IDD_POLACZENIE          2    // "Wymagane połączenie": choice of the network
#define IDD_ROZMOWA             107  // chat window
#define IDD_ROZMOWA_DUZE        126
#define IDD_KONFIGURACJA        114  // settings
#define IDD_EDYCJA_KONTAKTU     115  // add or edit a contact
#define IDD_O_PROGRAMIE         116  // About
#define IDD_EDYCJA_OPISU        117  // own description
#define IDD_WYBOR_ARCHIWUM      118  // choice of an archived conversation
#define IDD_WYBOR_ARCHIWUM_DUZE 127
#define IDD_ARCHIWUM            125  // view of an archived conversation
#define IDD_ARCHIWUM_DUZE       128
#define IDD_REKLAMA             129  // advertisement
#define IDD_REKLAMA_DUZE        132

// Soft-key bars (the nToolBarId of SHCreateMenuBar), named after their keys.
#define IDM_GLOWNE        102  // main window: "Kontakty" | "Menu"; also the menu of their popups
#define IDM_POWROT_POLACZ 7    // "Powrót" | "Połącz"
#define IDM_WROC_WYSLIJ   111  // "Wróć" | "Wyślij"
#define IDM_WROC_OK       112  // "Wróć" | "OK"
#define IDM_OK            113  // "OK"

// Popups of menu IDM_GLOWNE, by position (SHGetSubMenu).
#define POPUP_KONTAKTY 0
#define POPUP_MENU     1

// Commands of the soft keys themselves.
#define ID_POWROT    6    // "Powrót"
#define ID_POLACZ    9    // "Połącz"
#define ID_KONTAKTY  103  // left key of the main window (opens "Kontakty")
#define ID_MENU      105  // right key of the main window (opens "Menu")
#define ID_WROC      114  // "Wróć"
#define ID_WYSLIJ    115  // "Wyślij"
#define ID_ZAMKNIJ   137  // "OK" of a window that only shows something
#define ID_ZATWIERDZ 142  // "OK" that confirms a dialog

// Commands of the "Kontakty" popup.
#define ID_OPIS_KONTAKTU 140  // "Opis"
#define ID_ROZMOWA       106  // "Rozmowa"
#define ID_DODAJ         120  // "Dodaj"
#define ID_USUN          121  // "Usuń"
#define ID_EDYTUJ        122  // "Edytuj"
#define ID_ARCHIWUM      138  // "Archiwum"
#define ID_KATALOG       145  // "Katalog"

// Commands of the "Menu" popup and its "Zmień status" sub-popup.
#define ID_POLACZ_INTERNET 128  // "Połącz z Internetem"
#define ID_POLACZ_GG       107  // "Połącz z Gadu-Gadu"
#define ID_DOSTEPNY        108  // "Dostępny"
#define ID_ZARAZ_WRACAM    112  // "Zaraz wracam"
#define ID_NIEWIDOCZNY     126  // "Niewidoczny"
#define ID_NIEDOSTEPNY     111  // "Niedostepny"
#define ID_OPIS_WLASNY     139  // "Opis": the own description; carries the check mark
#define ID_KONFIGURACJA    125  // "Konfiguracja"
#define ID_STATYSTYKI      127  // "Statystyki"
#define ID_O_PROGRAMIE     101  // "O programie"
#define ID_WYJSCIE         100  // "Wyjście"

// String table (LoadStringW).
#define IDS_POWROT              5    // "Powrót"
#define IDS_POLACZ              8    // "Połącz"
#define IDS_BLAD                10   // "Błąd"
#define IDS_BLAD_CONNMGR        16   // connection request refused; argument 1 the code in hex
#define IDS_BLAD_INICJACJI_OKNA 18   // the connection dialog could not be shown
#define IDS_OK                  136  // "OK"
#define IDS_KONTAKTY            410  // "Kontakty"
#define IDS_MENU                412  // "Menu"
#define IDS_NAZWA_PROGRAMU      413  // "Mobiczat": the main window's title
#define IDS_WROC                414  // "Wróć"
#define IDS_WYSLIJ              415  // "Wyślij"

// Icons (LoadIconW). The contact view's image list holds the eight status icons in the
// order 104, 109, 110, 108, 119, 123, 120, 121.
#define IDI_PROGRAM           99   // the program's own icon
#define IDI_DOSTEPNY          104  // status 2
#define IDI_NIEDOSTEPNY       109  // status 1
#define IDI_ZARAZ_WRACAM      110  // status 3
#define IDI_KOPERTA           108  // a message is waiting
#define IDI_NIEZNANY          119  // any other status
#define IDI_DOSTEPNY_OPIS     123  // status 4
#define IDI_ZARAZ_WRACAM_OPIS 120  // status 5
#define IDI_NIEDOSTEPNY_OPIS  121  // status 21

// Pictures (RT_BITMAP).
#define IDB_O_PROGRAMIE 116  // the product's picture, 51 × 45 pixels

// Controls. IDC_STATIC marks the ones the code never asks for.
#define IDC_STATIC 0xFFFF
// Connection dialog.
#define IDC_LISTA_POLACZEN        3   // list box of the destinations
#define IDC_WYBOR_POLACZENIA      4   // up-down control beside it
#define IDC_INFORMACJA_POLACZENIA 11  // hint, emptied when connecting
#define IDC_STAN_POLACZENIA       17  // progress of the connection
// Chat window.
#define IDC_WIADOMOSC 1000  // input box
#define IDC_ROZMOWA   1001  // conversation box, read-only
// Settings and contact edit dialogs.
#define IDC_NUMER              1003  // Gadu-Gadu number (both dialogs)
#define IDC_HASLO              1004
#define IDC_DZWIEK_DOSTEPNOSCI 1005
#define IDC_DZWIEK_WIADOMOSCI  1006
#define IDC_AUTOPOLACZENIE     1012
#define IDC_NAZWA              1013  // contact's display name
#define IDC_OPISY_OBOK_NAZW    1019
#define IDC_NIEWIDOCZNY        1020
// Description dialog.
#define IDC_OPIS 1019  // the own description, several lines
// About window.
#define IDC_WERSJA 1016
#define IDC_SYSTEM 1017
// Archive browser.
#define IDC_TRESC_ARCHIWUM 1021  // text of the archived conversation, read-only
#define IDC_LISTA_ARCHIWUM 1022  // list of the archive files
#define IDC_NAZWA_PLIKU    1023  // name of the file shown
// Main window.
#define IDC_LISTA_KONTAKTOW 2000  // the contact view (created by the code, not a template)
