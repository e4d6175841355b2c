// The main window: its procedure and commands, the contact view, the About window.
#pragma once

#include "core/rdzen.h"

// ---- ui/okno_glowne.cpp ----

// The main window's procedure: creation, the contact view's notifications, the commands of
// both soft-key menus, the Back key, and the end of the program.
LRESULT ObslugaGlownegoOkna(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam);

// ---- ui/o_programie.cpp ----

// The About window: modal; returns when it closes.
void OknoInformacje();
INT_PTR OknoInformacjeObsluga(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam);
