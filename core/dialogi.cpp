// Running the program's dialogs from their templates in the module's resources, and what
// every dialog does alike: reading a field as 8-bit text, handing on the Back key.
#include <cstring>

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

char* DialogCzytajPole(HWND okno, int pole, bool* zgloszono) {
    if (zgloszono != nullptr) *zgloszono = false;
    HWND kontrolka = GetDlgItem(okno, pole);
    int dlugosc = kontrolka != nullptr ? GetWindowTextLengthW(kontrolka) : 0;
    if (dlugosc < 0) dlugosc = 0;
    size_t rozmiar = (static_cast<size_t>(dlugosc) + 1) * sizeof(WCHAR);
    WCHAR* tekstW = static_cast<WCHAR*>(LocalAlloc(LPTR, rozmiar));
    if (tekstW == nullptr) return nullptr;
    GetDlgItemTextW(okno, pole, tekstW, dlugosc + 1);
    char* tekst = ZamienNaANSI(tekstW);
    memset(tekstW, 0, rozmiar);
    LocalFree(tekstW);
    if (zgloszono != nullptr) *zgloszono = tekst == nullptr;
    return tekst;
}

bool DialogKlawiszPowrotu(UINT wiadomosc, WPARAM wParam, LPARAM lParam) {
    if (HIWORD(lParam) != VK_TBACK) return false;
    SHSendBackToFocusWindow(wiadomosc, wParam, lParam);
    return true;
}
