// A double for the window system's message box while it is not on main yet: each box is
// recorded and answered at once.
#include <string>
#include <vector>

#include "platform/window.h"

std::vector<std::u16string> PokazaneKomunikaty;

int MessageBoxW(HWND, LPCWSTR tekst, LPCWSTR tytul, UINT rodzaj) {
    PokazaneKomunikaty.push_back(std::u16string(tytul ? tytul : u"") + u": " + (tekst ? tekst : u"") +
                                 (rodzaj == MB_ICONERROR ? u" (error)" : u""));
    return IDOK;
}
