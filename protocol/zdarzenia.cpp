// What the connection tells the user, one function per event: the title and the "Opis" check
// mark when the own status changes, the boxes of a refused login, of a list that could not be
// sent, of the import, of another copy's login, of the directory's answer and of a lost
// connection, and the contact view after the list changed. The login, the receive thread, the
// keep-alive thread and the loss handling only decide that something happened and call here;
// how it looks is in this file alone.
//
// Each runs on the thread that met the event, the connection threads included: a message box
// is modal on that thread (protocol/protokol.h), the title and the check mark are the main
// window's and its bar's, which any thread may change.
#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "protocol/polaczenie.h"
#include "protocol/protokol.h"
#include "resources/zasoby.h"

namespace {

// The main window's title for a status asked for.
const WCHAR* TytulStatusu(int32_t status) {
    switch (status) {
        case GGStatusNiedostepny: return u"MC - Niedostępny";
        case GGStatusDostepny: return u"MC - Dostępny";
        case GGStatusZajety: return u"MC - Zaraz wracam";
        case GGStatusNiewidoczny: return u"MC - Niewidoczny";
        default: return u"Mobiczat";
    }
}

}  // namespace

void GGPokazOpisWlasny() {
    // The check mark stays until the program ends; nothing here takes it away.
    CheckMenuItem(SHGetSubMenu(MenuGlowne, POPUP_MENU), ID_OPIS_WLASNY, MF_BYCOMMAND | MF_CHECKED);
}

void GGPokazStatusWlasny(int32_t status) {
    SetWindowTextW(OknoGlowne, TytulStatusu(status));
}

void GGPokazBrakPamieciNaKontakty() {
    MessageBoxW(nullptr, u"Błąd alokacji pamięci", u"Błąd", MB_ICONERROR);
}

void GGPokazBladWyslaniaKontaktow() {
    MessageBoxW(nullptr, u"Błąd wysłania kontaktów", u"Błąd", MB_ICONERROR);
}

void GGPokazBladLogowania() {
    MessageBoxW(nullptr, u"Błąd logowania. Prawdopodobnie błędne hasło", u"Błąd", MB_ICONERROR);
}

bool GGZapytajOImport() {
    return MessageBoxW(nullptr, u"Brak kontaktów na liście. Czy zaimportować listę z serwera?", u"Import kontaktów",
                       MB_ICONQUESTION | MB_YESNO) == IDYES;
}

void GGPokazBrakListyNaSerwerze() {
    MessageBoxW(nullptr, u"Brak kontaktów na serwerze", u"Brak kontaktów", MB_ICONINFORMATION);
}

void GGPokazKontakty() {
    ListaOdswierz(IloscKontaktow);
}

void GGPokazKonkurencyjnePolaczenie() {
    MessageBoxW(nullptr, u"Rozłączenie z serwerem z powodu połączenia z innej aplikacji z tym samym numerem Gadu-Gadu",
                u"Rozłączanie", MB_ICONINFORMATION);
    SetWindowTextW(OknoGlowne, u"Mobiczat");
}

void GGPokazWylogowanie() {
    SetWindowTextW(OknoGlowne, u"Mobiczat");
}

void GGPokazKatalog(const WCHAR* tekst) {
    MessageBoxW(nullptr, tekst, u"Katalog", MB_OK | MB_SETFOREGROUND);
}

void GGPokazBrakPamieciOdbioru(uint32_t dlugosc) {
    ZglosBlad("GGObslugaPolaczenia(): Błąd alokacji pamięci", u"Błąd alokacji pamięci", static_cast<int32_t>(dlugosc));
}

void GGPokazBladWatku() {
    MessageBoxW(nullptr, u"Błąd tworzenia wątku", u"Błąd", MB_ICONERROR);
}

void GGPokazUtrate() {
    SetWindowTextW(OknoGlowne, u"Mobiczat");
}

void GGPokazNieudaneOdtworzenie() {
    MessageBoxW(nullptr, u"Błąd ponownego połączenia", u"Błąd", MB_ICONERROR);
}

void GGPokazRozlaczenie() {
    MessageBoxW(nullptr, u"Rozłączono z serwerem Gadu-Gadu.\nSprawdź połączenie z Internetem i połącz się ponownie",
                u"Błąd", MB_ICONERROR);
}
