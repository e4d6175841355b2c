// The connection, status and settings commands of the "Menu" popup: bringing up the
// Internet connection, logging in to the Gadu-Gadu server, the own status and description,
// and the settings dialog.
#include "config/konfiguracja.h"
#include "contacts/kontakty.h"
#include "net/siec.h"
#include "protocol/protokol.h"
#include "resources/zasoby.h"
#include "ui/widok.h"

// Logs in unless logged in already; needs the Internet connection first.
static void PolaczZSerwerem() {
    ZapiszLog(PoziomInformacja, "ObslugaGlownegoOkna(): Łączenie z serwerem", 0);
    if (Polaczony != 0) {
        return;
    }
    if (!InternetSprawdzPolaczenie()) {
        ZapiszLog(PoziomBlad,
                  "ObslugaGlownegoOkna(): Próba połączenia z serwerem bez aktywnego połączenia z Internetem", 0);
        MessageBoxW(OknoGlowne, u"Błąd połączenia. Połącz się najpierw z Internetem", u"Błąd", MB_ICONERROR);
        return;
    }
    if (!GGPolacz(MojUin, Haslo)) {
        ZapiszLog(PoziomBlad, "ObslugaGlownegoOkna(): Błąd połączenia z serwerem", 0);
        MessageBoxW(OknoGlowne, u"Błąd połączenia", u"Błąd", MB_ICONERROR);
    }
}

// The status commands and the status code each asks for (without description: the request
// adds the description's variant when one is set).
struct PolecenieStatusu {
    WORD polecenie;
    int32_t status;
    const char* log;
};
static const PolecenieStatusu PoleceniaStatusu[] = {
    {ID_DOSTEPNY, 2, "ObslugaGlownegoOkna(): Zmiana statusu na dostępny"},
    {ID_ZARAZ_WRACAM, 3, "ObslugaGlownegoOkna(): Zmiana statusu na zajęty"},
    {ID_NIEWIDOCZNY, 20, "ObslugaGlownegoOkna(): Zmiana statusu na niewidoczny"},
    {ID_NIEDOSTEPNY, 1, "ObslugaGlownegoOkna(): Zmiana statusu na niedostępny"},
};

bool WykonajPolecenieMenu(WORD polecenie) {
    switch (polecenie) {
        case ID_POLACZ_INTERNET:
            ZapiszLog(PoziomInformacja, "ObslugaGlownegoOkna(): Otwarcie okna połączenia z internetem", 0);
            InternetOtworzPolaczenie();
            return true;
        case ID_POLACZ_GG: PolaczZSerwerem(); return true;
        case ID_OPIS_WLASNY:
            ZapiszLog(PoziomInformacja, "ObslugaGlownegoOkna(): Otwarcie okna z edycją opisu", 0);
            OknoEdycjiOpisu();
            return true;
        case ID_KONFIGURACJA:
            ZapiszLog(PoziomInformacja, "ObslugaGlownegoOkna(): Otwarcie okna konfiguracji", 0);
            OknoKonfiguracji();
            // "Opisy obok nazw" changes every row's text: the view asks for its rows again.
            ListaOdswierz(IloscKontaktow);
            return true;
        default: break;
    }
    for (const PolecenieStatusu& p : PoleceniaStatusu) {
        if (p.polecenie == polecenie) {
            ZapiszLog(PoziomInformacja, p.log, 0);
            GGZmienStatus(p.status);
            return true;
        }
    }
    return false;
}
