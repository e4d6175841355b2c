// Running the program's dialogs from their templates in the module's resources.
#include "core/rdzen.h"

INT_PTR PokazDialog(WORD szablon, HWND wlasciciel, DLGPROC obsluga, LPARAM dane) {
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
