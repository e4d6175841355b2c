// What the connection tells the user, one function per event: the title and the "Opis" check
// mark when the own status changes, the boxes of a refused login, of a list that could not be
// sent, of the import, of another copy's login, of the directory's answer and of a lost
// connection, and the contact view after the list changed. The login, the receive thread, the
// keep-alive thread and the loss handling only decide that something happened and call here;
// how it looks is in this file alone.
//
// Each is called on the thread that met the event, the connection threads included. Every
// box goes through PokazKomunikat, so the main window's thread shows it: on any other thread
// the call returns at once, and what follows the box (the title after the other copy's box,
// the import after "Tak", the next directory answer after "OK") follows it there. The title
// and the check mark are the main window's and its bar's, which any thread may change.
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

// After "Tak" to the import question the server is asked for its list.
void ImportujPoOdpowiedzi(int odpowiedz, void*) {
    if (odpowiedz == IDYES) ListaImportuj();
}

// The other copy's box is followed by the title.
void TytulPoRozlaczeniu(int, void*) {
    SetWindowTextW(OknoGlowne, u"Mobiczat");
}

// The directory's text goes with its box; the next answer may be shown.
void KatalogPoOdpowiedzi(int, void* tekst) {
    LocalFree(tekst);
    GGKatalogZamkniety();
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
    PokazKomunikat(u"Błąd alokacji pamięci", u"Błąd", MB_ICONERROR, nullptr, nullptr);
}

void GGPokazBladWyslaniaKontaktow() {
    PokazKomunikat(u"Błąd wysłania kontaktów", u"Błąd", MB_ICONERROR, nullptr, nullptr);
}

void GGPokazBladLogowania() {
    PokazKomunikat(u"Błąd logowania. Prawdopodobnie błędne hasło", u"Błąd", MB_ICONERROR, nullptr, nullptr);
}

void GGZapytajOImport() {
    PokazKomunikat(u"Brak kontaktów na liście. Czy zaimportować listę z serwera?", u"Import kontaktów",
                   MB_ICONQUESTION | MB_YESNO, ImportujPoOdpowiedzi, nullptr);
}

void GGPokazBrakListyNaSerwerze() {
    PokazKomunikat(u"Brak kontaktów na serwerze", u"Brak kontaktów", MB_ICONINFORMATION, nullptr, nullptr);
}

void GGPokazKontakty() {
    ListaOdswierz(IloscKontaktow);
}

void GGPokazKonkurencyjnePolaczenie() {
    PokazKomunikat(u"Rozłączenie z serwerem z powodu połączenia z innej aplikacji z tym samym numerem Gadu-Gadu",
                   u"Rozłączanie", MB_ICONINFORMATION, TytulPoRozlaczeniu, nullptr);
}

void GGPokazWylogowanie() {
    SetWindowTextW(OknoGlowne, u"Mobiczat");
}

void GGPokazKatalog(WCHAR* tekst) {
    PokazKomunikat(tekst, u"Katalog", MB_OK | MB_SETFOREGROUND, KatalogPoOdpowiedzi, tekst);
}

void GGPokazBrakPamieciOdbioru(uint32_t dlugosc) {
    ZapiszLog(PoziomBlad, "GGObslugaPolaczenia(): Błąd alokacji pamięci", static_cast<int32_t>(dlugosc));
    PokazKomunikat(u"Błąd alokacji pamięci", u"Błąd", MB_ICONERROR, nullptr, nullptr);
}

void GGPokazBladWatku() {
    PokazKomunikat(u"Błąd tworzenia wątku", u"Błąd", MB_ICONERROR, nullptr, nullptr);
}

void GGPokazUtrate() {
    SetWindowTextW(OknoGlowne, u"Mobiczat");
}

void GGPokazNieudaneOdtworzenie() {
    PokazKomunikat(u"Błąd ponownego połączenia", u"Błąd", MB_ICONERROR, nullptr, nullptr);
}

void GGPokazRozlaczenie() {
    PokazKomunikat(u"Rozłączono z serwerem Gadu-Gadu.\nSprawdź połączenie z Internetem i połącz się ponownie",
                   u"Błąd", MB_ICONERROR, nullptr, nullptr);
}
