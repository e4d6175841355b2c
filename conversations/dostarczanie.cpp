// Delivery of one received message: the signal (sound at the start, or a one-second
// vibration at the end), the sender made a contact when unknown, the warning to a sender
// whose message is larger than the screen, the archive, and then the sender's open chat
// window or the sender's current page with the envelope.
//
// Runs on the receive thread. The contact-list operations that tell the server, save or
// report (ListaDodajKontakt, the warning's send) come before the conversation lock; the
// changes to the pages, the chat window's box and the envelope are made under it, so that
// the chat window on the user-interface thread never sees half of a delivery. The text is
// only copied: it is never a format, a path or a command, and it is bounded by the line
// buffer, so a delivery needs no memory of its own.
#include <cstdio>
#include <cstring>

#include "contacts/kontakty.h"
#include "conversations/rozmowy.h"
#include "core/rdzen.h"
#include "protocol/protokol.h"

namespace {

const char* const OstrzezenieORozmiarze =
    "Mobiczat: Niestety Twoja wiadomość jest za duża i prawdopodobnie nie zostanie wyświetlona w całości\r\n"
    "Staraj się nie wysyłać tak długich wiadomości do tej osoby.";

#define CZAS_WIBRACJI 1000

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

// The sender's chat window is open: it goes back to page 0, gets the line (the pages move
// down when the box is full), and page 0 becomes what the box shows. Under the lock.
void WpiszDoOkna(Kontakt* kontakt, const char* linia) {
    ZapiszLog(PoziomSzczegoly, "GGPokazWiadomosc(): Wpisanie wiadomości do okna rozmowy", kontakt->Uin);
    HWND okno = OknoDialogu;
    char* strona = kontakt->BuforRozmowy[0];
    WCHAR tekst[ROZMIAR_STRONY_ROZMOWY];
    tekst[0] = 0;
    if (strona != nullptr) MultiByteToWideChar(CP_ACP, 0, strona, -1, tekst, ROZMIAR_STRONY_ROZMOWY);
    tekst[ROZMIAR_STRONY_ROZMOWY - 1] = 0;
    SetDlgItemTextW(okno, KONTROLKA_ROZMOWY, tekst);
    kontakt->StronaHistorii = 0;
    if (SendDlgItemMessageW(okno, KONTROLKA_ROZMOWY, EM_GETLINECOUNT, 0, 0) < LINIE_STRONY) {
        DodajLinie(okno, KONTROLKA_ROZMOWY, linia, 0, 1);
    } else {
        WiadomoscKopiuj(kontakt);
        DodajLinie(okno, KONTROLKA_ROZMOWY, linia, 1, 1);
    }
    if (strona == nullptr) return;  // no pages: the window still shows the line
    WCHAR* widoczny = PobierzTekst(okno, KONTROLKA_ROZMOWY);
    if (widoczny == nullptr) return;
    if (WideCharToMultiByte(CP_ACP, 0, widoczny, -1, strona, ROZMIAR_STRONY_ROZMOWY, nullptr, nullptr) <= 0) {
        strona[0] = '\0';
    }
    strona[DLUGOSC_STRONY_ROZMOWY] = '\0';
    LocalFree(widoczny);
}

// The chat window is not open: the line goes into page 0, or starts a new page 0 when page 0
// is a screenful already. Under the lock.
void WpiszDoPamieci(Kontakt* kontakt, const char* linia, bool zaDluga) {
    ZapiszLog(PoziomSzczegoly,
              "GGPokazWiadomosc(): Wiadomość wpisana do pamięci kontaktu bo nie jest otwarte okno rozmowy",
              kontakt->Uin);
    char* strona = kontakt->BuforRozmowy[0];
    if (strona == nullptr) return;  // the pages could not be allocated (reported)
    size_t dlugoscStrony = strlen(strona);
    size_t dlugoscLinii = strlen(linia);
    if (PoliczLinie(strona) >= LINIE_STRONY || dlugoscStrony + dlugoscLinii > LIMIT_LACZENIA_STRONY) {
        WiadomoscKopiuj(kontakt);
        KopiujTekst(strona, zaDluga ? LIMIT_TEKSTU_EKRANU + 1 : ROZMIAR_STRONY_ROZMOWY, linia);
    } else if (dlugoscStrony == 0) {
        KopiujTekst(strona, ROZMIAR_STRONY_ROZMOWY, linia);
    } else {
        // At most 390 bytes together, so the break and the line fit in the page.
        snprintf(strona + dlugoscStrony, ROZMIAR_STRONY_ROZMOWY - dlugoscStrony, "\r\n%s", linia);
    }
}

// Lights the sender's envelope unless it is lit already: the view is sorted and redrawn.
// A lit envelope is seen on the sender's record as delivery found it (still the sender's
// while it has the number); lighting it takes the search whose record the sort that
// follows re-examines.
void UstawKoperte(const Kontakt* nadawcy, uint32_t nadawca) {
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
    if (!ustawiono) return;
    ListaOdswierz(IloscKontaktow);
    ZapiszLog(PoziomSzczegoly, "GGPokazWiadomosc(): Ustawienie koperty, że oczekuje wiadomość", nadawca);
}

}  // namespace

void GGPokazWiadomosc(uint32_t nadawca, const char* tekst) {
    if (tekst == nullptr) tekst = "";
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
    // The line has room for the stamp and 394 bytes: a longer text is cut to its first 394.
    char linia[ROZMIAR_LINII_ROZMOWY];
    UtworzLinieRozmowy(linia, sizeof linia, czas, KIERUNEK_ODEBRANA, tekst);

    ZapiszArchiwum(nadawca, linia);

    RozmowaZablokuj();
    if (OtwarteOkno == nadawca) {
        WpiszDoOkna(kontakt, linia);
    } else {
        WpiszDoPamieci(kontakt, linia, zaDluga);
        UstawKoperte(kontakt, nadawca);
    }
    RozmowaOdblokuj();

    if (DzwiekWiadomosci == 0) {
        ZapiszLog(PoziomSzczegoly, "GGPokazWiadomosc(): Włączenie wibracji", nadawca);
        Vibrate(0, nullptr, TRUE, INFINITE);
        Sleep(CZAS_WIBRACJI);
        VibrateStop();
        ZapiszLog(PoziomSzczegoly, "GGPokazWiadomosc(): Wyłączenie wibracji", nadawca);
    }
}
