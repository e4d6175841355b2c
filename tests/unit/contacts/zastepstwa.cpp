// A double for the window system's message box: the real one is modal and waits for a
// person (or the headless driver of a whole program), while these tests call the list's
// operations directly. Each box is recorded and answered at once.
#include "platform/window.h"
#include "pomoc.h"

int MessageBoxW(HWND, LPCWSTR tekst, LPCWSTR tytul, UINT rodzaj) {
    PokazaneOkna.push_back({tekst ? tekst : u"", tytul ? tytul : u"", rodzaj});
    return IDOK;
}
