// The main window's contents: the soft-key bar and the contact view, an owner-data list
// view that knows only its row count and asks for each row's text and icon when it draws.
#pragma once

#include "core/rdzen.h"

// ---- ui/widok_kontaktow.cpp ----

// Builds the soft-key bar, the contact view, its font, icons and column. 0 when the window
// is ready; -1 (after its message box) to make the window's creation fail.
LRESULT TworzenieOknaProgramu(HWND okno, LPARAM daneTworzenia);

// The contact view's notifications: row requests, selection changes, activation. Returns 0.
LRESULT ObslugaOknaKontaktow(HWND okno, LPARAM powiadomienie);

// ---- ui/polecenia_kontaktow.cpp ----

// Carries out one command of the "Kontakty" popup; false for another command.
bool WykonajPolecenieKontaktu(WORD polecenie);

// ---- ui/polecenia_polaczenia.cpp ----

// Carries out one connection or status command of the "Menu" popup; false for another command.
bool WykonajPolecenieMenu(WORD polecenie);
