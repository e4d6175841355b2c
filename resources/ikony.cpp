// The icons: their 16 × 16 pictures (drawn by make_icons.py into obrazki_ikon.h), and each
// drawn as one character cell. A contact's status must be told apart on every terminal:
// each status has a glyph of its own shape and its own ASCII stand-in, so neither colour
// nor UTF-8 is needed to read it; the colours follow the pictures (yellow sun, red, blue
// cloud, grey). The three "with description" icons share their status's glyph and carry
// the badge that the front end draws beside it.
#include "resources/obrazki_ikon.h"
#include "resources/tabele.h"
#include "resources/zasoby.h"

#define OBRAZEK(tablica) tablica, sizeof(tablica)

constexpr IconResource TabelaIkon[] = {
    {IDI_PROGRAM, "◉", 'M', IconColourGreen, false, "green disc: the program's icon", OBRAZEK(IkonaProgramu)},
    {IDI_DOSTEPNY, "☀", 'o', IconColourYellow, false, "yellow sun: available", OBRAZEK(IkonaDostepny)},
    {IDI_NIEDOSTEPNY, "✖", 'x', IconColourRed, false, "red sun: not available", OBRAZEK(IkonaNiedostepny)},
    {IDI_ZARAZ_WRACAM, "☁", '~', IconColourBlue, false, "sun behind a blue cloud: be right back",
     OBRAZEK(IkonaZarazWracam)},
    {IDI_KOPERTA, "✉", '@', IconColourYellow, false, "yellow envelope: a message is waiting", OBRAZEK(IkonaKoperta)},
    {IDI_NIEZNANY, "☼", '?', IconColourGrey, false, "grey sun: status unknown", OBRAZEK(IkonaNieznany)},
    {IDI_DOSTEPNY_OPIS, "☀", 'o', IconColourYellow, true, "yellow sun with description: available",
     OBRAZEK(IkonaDostepnyOpis)},
    {IDI_ZARAZ_WRACAM_OPIS, "☁", '~', IconColourBlue, true, "sun behind a cloud with description: be right back",
     OBRAZEK(IkonaZarazWracamOpis)},
    {IDI_NIEDOSTEPNY_OPIS, "✖", 'x', IconColourRed, true, "red sun with description: not available",
     OBRAZEK(IkonaNiedostepnyOpis)},
};
static_assert(Wypelniony(TabelaIkon[ILOSC_IKON - 1].glyphUtf8), "icon table shorter than declared");
