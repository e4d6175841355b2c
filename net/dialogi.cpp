// Showing one of the network code's dialogs from its template.
#include "net/siec.h"

INT_PTR DialogSieciPokaz(WORD szablon, HWND wlasciciel, DLGPROC obsluga, LPARAM dane) {
    HRSRC zasob = FindResourceW(Instancja, MAKEINTRESOURCEW(szablon), RT_DIALOG);
    if (zasob == nullptr) {
        return -1;
    }
    HGLOBAL wzor = LoadResource(Instancja, zasob);
    if (wzor == nullptr) {
        return -1;
    }
    return DialogBoxIndirectParamW(Instancja, static_cast<LPCDLGTEMPLATEW>(wzor), wlasciciel, obsluga, dane);
}
