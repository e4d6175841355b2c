// Doubles for the window system while it is not on main yet: message boxes are recorded
// and answered at once, and only the row count sent to the contact view is kept. The
// socket functions are only linked here: these tests run without a connection.
#include <gtest/gtest.h>

#include "core/rdzen.h"
#include "pomoc.h"

int MessageBoxW(HWND, LPCWSTR tekst, LPCWSTR tytul, UINT rodzaj) {
    PokazaneOkna.push_back({tekst ? tekst : u"", tytul ? tytul : u"", rodzaj});
    return IDOK;
}

LRESULT SendMessageW(HWND okno, UINT wiadomosc, WPARAM w, LPARAM) {
    if (okno == OknoListy && wiadomosc == LVM_SETITEMCOUNT) LiczbyWierszy.push_back(w);
    return 0;
}

SOCKET socket(int, int, int) {
    ADD_FAILURE() << "no socket is made in these tests";
    return INVALID_SOCKET;
}
int send(SOCKET, const char*, int, int) {
    ADD_FAILURE() << "nothing is sent in these tests";
    return SOCKET_ERROR;
}
int closesocket(SOCKET) {
    return 0;
}
