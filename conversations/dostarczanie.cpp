// Delivery of one received message: the signal (sound at the start, or a one-second
// vibration, timed apart, at the end), the sender made a contact when unknown, the warning
// to a sender whose message is larger than the screen, the archive, and then the sender's
// open chat window or the sender's current page with the envelope.
//
// Runs on the receive thread and never holds it: the vibration is stopped by its own timer
// (conversations/wibracja.cpp). The contact-list operations that tell the server, save or
// report (ListaDodajKontakt, the warning's send) come before the conversation lock; the
// changes to the pages, the chat window's box and the envelope are made under it, so that
// the chat window on the user-interface thread never sees half of a delivery. The text is
// only copied: it is never a format, a path or a command. The screen and the pages get the
// line cut to what a page holds; the archive gets the whole text.
//
// Number 0 is no account: a message from it is dropped. The sender's chat window is
// recognised by the window's own flag and the contact's number, never by OtwarteOkno alone,
// whose marker values (0, -1) a sender's number may equal.
#include <cstdio>
#include <cstring>

#include "contacts/kontakty.h"
#include "conversations/rozmowy.h"
#include "core/rdzen.h"
#include "packets/pakiety.h"

namespace {

const char* const OstrzezenieORozmiarze =
    "Mobiczat: Niestety Twoja wiadomość jest za duża i prawdopodobnie nie zostanie wyświetlona w całości\r\n"
    "Staraj się nie wysyłać tak długich wiadomości do tej osoby.";

// The sender's record, adding the sender as a contact named by the number when unknown;
// null (reported) when even that fails.
Kontakt* ZnajdzNadawce(uint32_t nadawca) {
    Kontakt* kontakt = KontaktZnajdzUinDoOdczytu(nadawca);
    if (kontakt != nullptr) return kontakt;
    ZapiszLog(PoziomBlad, "GGPokazWiadomosc(): Odebranie wiadomości od kontaktu z poza listy", nadawca);
    char nazwa[16];
    snprintf(nazwa, sizeof nazwa, "%u", static_cast<unsigned>(nadawca));
    ListaDodajKontakt(nadawca, nazwa, 1);
    kontakt = KontaktZnajdzUinDoOdczytu(nadawca);
    if (kontakt == nullptr) {
        ZglosBlad("GGPokazWiadomosc(): Błąd dodawania nowego kontaktu",
                  u"GGPokazWiadomosc(): Błąd dodania nowego kontaktu", nadawca);
    }
    return kontakt;
}

// The sender's chat window is open: it goes back to page 0 and gets the line. When the box
// is full, or the line would not fit in page 0 beside its text, the pages move down and
// page 0 and the box show the line alone; else the line is joined to page 0. The box then
// shows page 0, so nothing it showed is missing from the pages. Under the lock.
void WpiszDoOkna(Kontakt* kontakt, HWND okno, const char* linia) {
    ZapiszLog(PoziomSzczegoly, "GGPokazWiadomosc(): Wpisanie wiadomości do okna rozmowy", kontakt->Uin);
    char* strona = kontakt->BuforRozmowy[0];
    PokazStroneRozmowy(okno, KONTROLKA_ROZMOWY, strona);
    kontakt->StronaHistorii = 0;
    bool pelna = SendDlgItemMessageW(okno, KONTROLKA_ROZMOWY, EM_GETLINECOUNT, 0, 0) >= LINIE_STRONY;
    if (strona == nullptr) {  // no pages: the window still shows the line
        DodajLinie(okno, KONTROLKA_ROZMOWY, linia, pelna ? 1 : 0, 1);
        return;
    }
    if (pelna || !WiadomoscMiesciSieNaStronie(strona, linia)) {
        WiadomoscKopiuj(kontakt);
        KopiujTekst(strona, ROZMIAR_STRONY_ROZMOWY, linia);
    } else {
        WiadomoscDolaczDoStrony(strona, linia);
    }
    PokazStroneRozmowy(okno, KONTROLKA_ROZMOWY, strona);
}

// The chat window is not open: the line goes into page 0, or starts a new page 0 when page 0
// is a screenful already. Under the lock.
void WpiszDoPamieci(Kontakt* kontakt, const char* linia, bool zaDluga) {
    ZapiszLog(PoziomSzczegoly,
              "GGPokazWiadomosc(): Wiadomość wpisana do pamięci kontaktu bo nie jest otwarte okno rozmowy",
              kontakt->Uin);
    char* strona = kontakt->BuforRozmowy[0];
    if (strona == nullptr) return;  // the pages could not be allocated (reported)
    if (PoliczLinie(strona) >= LINIE_STRONY || !WiadomoscMiesciSieNaStronie(strona, linia)) {
        WiadomoscKopiuj(kontakt);
        KopiujTekst(strona, zaDluga ? LIMIT_TEKSTU_EKRANU + 1 : ROZMIAR_STRONY_ROZMOWY, linia);
    } else {
        WiadomoscDolaczDoStrony(strona, linia);
    }
}

// Lights the sender's envelope unless it is lit already, and sorts the list; true when it
// lit it: the caller then refreshes the view and the unread count, after the conversation
// lock, which guards neither. A lit envelope is seen on the sender's record as delivery
// found it (still the sender's while it has the number); lighting it takes the search whose
// record the sort that follows re-examines.
bool UstawKoperte(const Kontakt* nadawcy, uint32_t nadawca) {
    bool ustawiono = false;
    ListaZablokuj();
    Kontakt* kontakt = nullptr;
    if (nadawcy->Koperta == 0 || nadawcy->Uin != nadawca) kontakt = KontaktZnajdzUin(nadawca);
    if (kontakt != nullptr && kontakt->Koperta == 0) {
        kontakt->Koperta = 1;
        ListaSortuj(&ListaKontaktow);
        ustawiono = true;
    }
    ListaOdblokuj();
    return ustawiono;
}

}  // namespace

void GGPokazWiadomosc(uint32_t nadawca, const char* tekst) {
    if (tekst == nullptr) tekst = "";
    if (nadawca == 0) {
        ZapiszLog(PoziomBlad, "GGPokazWiadomosc(): Odrzucono wiadomość od numeru 0", nadawca);
        return;
    }
    ZapiszLog(PoziomSzczegoly, "GGPokazWiadomosc(): Odebrano wiadomość", nadawca);
    SYSTEMTIME czas;
    GetLocalTime(&czas);
    if (DzwiekWiadomosci != 0) {
        ZapiszLog(PoziomSzczegoly, "GGPokazWiadomosc(): Odtworzenie dźwięku odebrania wiadomości", nadawca);
        OdtworzDzwiek("wiadomosc.wav");
    }

    Kontakt* kontakt = ZnajdzNadawce(nadawca);
    if (kontakt == nullptr) return;
    if (kontakt->BuforRozmowy[0] == nullptr) WiadomoscAlokujPamiec(kontakt);

    bool zaDluga = strlen(tekst) > LIMIT_TEKSTU_EKRANU;
    if (zaDluga || PoliczLinie(tekst) >= LINIE_STRONY) {
        GGWyslijWiadomosc(nadawca, OstrzezenieORozmiarze);
        ZapiszLog(PoziomSzczegoly, "GGPokazWiadomosc(): Odebrano wiadomość większą niż ekran", nadawca);
    }
    // The line has room for the stamp and 394 bytes: a longer text is cut to its first 394
    // on the screen and in the pages; the archive keeps it whole.
    char linia[ROZMIAR_LINII_ROZMOWY];
    UtworzLinieRozmowy(linia, sizeof linia, czas, KIERUNEK_ODEBRANA, tekst);

    ZapiszArchiwumCalejLinii(nadawca, czas, KIERUNEK_ODEBRANA, tekst, linia);

    bool koperta = false;
    RozmowaZablokuj();
    if (OknoRozmowyOtwarte != nullptr && OtwarteOkno == nadawca) {
        WpiszDoOkna(kontakt, OknoRozmowyOtwarte, linia);
    } else {
        WpiszDoPamieci(kontakt, linia, zaDluga);
        koperta = UstawKoperte(kontakt, nadawca);
    }
    RozmowaOdblokuj();
    if (koperta) {
        ListaOdswierz(IloscKontaktow);
        ZapiszLog(PoziomSzczegoly, "GGPokazWiadomosc(): Ustawienie koperty, że oczekuje wiadomość", nadawca);
        ListaPokazNieprzeczytane();
    }

    if (DzwiekWiadomosci == 0) WibracjaWlacz(nadawca);
    // Out of sight the terminal rings once, whichever signal the option chose.
    OglosWiadomosc();
}
