// The conversation box as text: reading a text box's first characters, showing a page in it
// and adding a line to it. Both run on the user-interface thread and on the receive thread against the same
// chat window; the callers hold the conversation lock around the change they make.
//
// The box is UTF-16, the lines 8-bit. Both operations convert within blocks of fixed size
// that they already hold, so a conversion never needs memory of its own.
#include <cstring>

#include "conversations/rozmowy.h"
#include "core/rdzen.h"

#define ROZMIAR_BLOKU_ODCZYTU 1601  // UTF-16 characters of PobierzTekst's block

WCHAR* PobierzTekst(HWND okno, int kontrolka) {
    int dlugosc = GetWindowTextLengthW(GetDlgItem(okno, kontrolka));
    WCHAR* tekst = static_cast<WCHAR*>(LocalAlloc(LPTR, ROZMIAR_BLOKU_ODCZYTU * sizeof(WCHAR)));
    if (tekst == nullptr) {
        RozmowaZglosBlad(okno, "GGPokazWiadomosc(): Błąd alokacji pamięci", 0,
                         u"GGPokazWiadomosc(): Błąd alokacji pamieci", nullptr);
        return nullptr;
    }
    int limit = dlugosc + 1;
    if (limit > LIMIT_ODCZYTU_POLA + 1) limit = LIMIT_ODCZYTU_POLA + 1;
    if (limit < 1) limit = 1;
    GetDlgItemTextW(okno, kontrolka, tekst, limit);
    return tekst;
}

void PokazStroneRozmowy(HWND okno, int kontrolka, const char* strona) {
    WCHAR tekst[ROZMIAR_STRONY_ROZMOWY] = {};
    if (strona != nullptr) {
        MultiByteToWideChar(CP_ACP, 0, strona, -1, tekst, ROZMIAR_STRONY_ROZMOWY);
        tekst[ROZMIAR_STRONY_ROZMOWY - 1] = 0;
    }
    SetDlgItemTextW(okno, kontrolka, tekst);
}

namespace {

// Joins linia after the dlugosc bytes of old text already in cel (room for
// LIMIT_LACZENIA_LINII bytes and a zero). When they do not fit, the oldest text goes from
// the front, so the new line is always whole (a line longer than the room keeps its start).
void DolaczLinie(char* cel, size_t dlugosc, const char* linia, bool separator) {
    size_t dlugoscLinii = strnlen(linia, LIMIT_LACZENIA_LINII);
    size_t odstep = separator ? 2 : 0;
    if (dlugoscLinii + odstep >= LIMIT_LACZENIA_LINII) {
        memcpy(cel, linia, dlugoscLinii);
        cel[dlugoscLinii] = '\0';
        return;
    }
    size_t nadmiar = dlugosc + odstep + dlugoscLinii;
    if (nadmiar > LIMIT_LACZENIA_LINII) {
        size_t usun = nadmiar - LIMIT_LACZENIA_LINII;
        // Do not leave half of a line break at the new front.
        if (usun < dlugosc && cel[usun] == '\n') ++usun;
        memmove(cel, cel + usun, dlugosc - usun);
        dlugosc -= usun;
    }
    if (separator) {
        cel[dlugosc++] = '\r';
        cel[dlugosc++] = '\n';
    }
    memcpy(cel + dlugosc, linia, dlugoscLinii);
    cel[dlugosc + dlugoscLinii] = '\0';
}

}  // namespace

void DodajLinie(HWND okno, int kontrolka, const char* linia, int32_t zastap, int32_t separator) {
    if (linia == nullptr) linia = "";
    char* nowy = static_cast<char*>(LocalAlloc(LPTR, LIMIT_LACZENIA_LINII + 1));
    if (nowy == nullptr) {
        RozmowaZglosBlad(nullptr, "DodajLinie(): Błąd alokacji pamięci", 3083, u"DodajLinie(): Błąd alokacji pamięci",
                         nullptr);
        return;
    }
    // The old text is read into room for the whole working text, whatever its length.
    WCHAR* stary = static_cast<WCHAR*>(LocalAlloc(LPTR, (LIMIT_LACZENIA_LINII + 1) * sizeof(WCHAR)));
    if (stary == nullptr) {
        LocalFree(nowy);
        RozmowaZglosBlad(okno, "DodajLinie(): Błąd alokacji pamięci", 0, u"DodajLinie(): Błąd alokacji pamieci",
                         nullptr);
        return;
    }
    GetDlgItemTextW(okno, kontrolka, stary, LIMIT_LACZENIA_LINII + 1);

    bool tylkoLinia = stary[0] == 0;
    if (!tylkoLinia && zastap != 0 && SendDlgItemMessageW(okno, kontrolka, EM_GETLINECOUNT, 0, 0) >= LINIE_STRONY) {
        tylkoLinia = true;
    }
    if (tylkoLinia) {
        KopiujTekst(nowy, LIMIT_LACZENIA_LINII + 1, linia);
    } else {
        int bajty = WideCharToMultiByte(CP_ACP, 0, stary, -1, nowy, LIMIT_LACZENIA_LINII + 1, nullptr, nullptr);
        nowy[LIMIT_LACZENIA_LINII] = '\0';
        size_t dlugoscStarego = bajty > 0 ? strlen(nowy) : 0;
        DolaczLinie(nowy, dlugoscStarego, linia, separator != 0);
    }

    stary[0] = 0;
    MultiByteToWideChar(CP_ACP, 0, nowy, -1, stary, LIMIT_LACZENIA_LINII + 1);
    stary[LIMIT_LACZENIA_LINII] = 0;
    SetDlgItemTextW(okno, kontrolka, stary);
    LocalFree(stary);
    LocalFree(nowy);
}
