// The string table: the soft keys' labels, the main window's title and the texts of the
// connection dialog's messages. Everything else the program shows is written in its code.
#include "resources/tabele.h"
#include "resources/zasoby.h"

constexpr StringResource TabelaTekstow[] = {
    {IDS_POWROT, u"Powrót"},
    {IDS_POLACZ, u"Połącz"},
    {IDS_BLAD, u"Błąd"},
    // %1!0x! is argument 1 in hexadecimal digits (FormatMessageW).
    {IDS_BLAD_CONNMGR, u"Błąd ConnMgrEstablishConnection.\r\nBłąd=%1!0x!"},
    {IDS_BLAD_INICJACJI_OKNA, u"Błąd inicjacji okna dialogowego."},
    {IDS_OK, u"OK"},
    {IDS_KONTAKTY, u"Kontakty"},
    {IDS_MENU, u"Menu"},
    {IDS_NAZWA_PROGRAMU, u"Mobiczat"},
    {IDS_WROC, u"Wróć"},
    {IDS_WYSLIJ, u"Wyślij"},
};
static_assert(Wypelniony(TabelaTekstow[ILOSC_TEKSTOW - 1].text), "string table shorter than declared");
