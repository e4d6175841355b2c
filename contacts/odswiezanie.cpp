// Telling the contact view that the list changed. The view only knows its row count; a new
// count makes it redraw and ask again for the rows it shows. Called from the user-interface
// thread and from the receive thread. A view that has rows and no selection gets its first
// row selected. The number of lit envelopes goes to the terminal's title whenever an envelope
// changes.
//
// The view belongs to the user-interface thread. There the refresh is made at once. Another
// thread only notes that a refresh is due and, when none was due yet, posts one request to
// the main window; the user-interface thread makes it with the count of that moment
// (ListaOdswierzOczekujace). So any number of changes between two frames cost one refresh
// and one redraw, and the receive thread never waits on the user-interface thread. A thread
// may also hold its refreshes back over a batch of changes (a packet of many statuses) and
// give them as one at its end.
#include <atomic>

#include "contacts/kontakty.h"
#include "contacts/porzadek.h"
#include "core/rdzen.h"

static LVITEMW StanZaznaczonegoWiersza() {
    LVITEMW wiersz = {};
    wiersz.state = LVIS_SELECTED | LVIS_FOCUSED;
    wiersz.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    return wiersz;
}

// The state a selected row has; posted with the message, so it lives for the whole run.
static const LVITEMW WierszZaznaczony = StanZaznaczonegoWiersza();

// A selection posted and not seen carried out yet: a list loaded contact by contact posts
// it once, not once a contact.
static std::atomic<bool> ZaznaczenieWyslane = false;

void ListaZaznaczPierwszy(int32_t ilosc) {
    if (ilosc <= 0) {
        ZaznaczenieWyslane = false;  // an empty view has no selection to wait for
        return;
    }
    if (OtwarteOkno != 0 || OknoListy == nullptr) return;
    if (SendMessageW(OknoListy, LVM_GETSELECTIONMARK, 0, 0) >= 0) {
        ZaznaczenieWyslane = false;
        return;
    }
    if (ZaznaczenieWyslane.exchange(true)) return;
    // Posted: the view's thread carries it out, and the view's report reaches the contact
    // view there, whichever thread asked and whatever locks the view's thread waits for.
    PostMessageW(OknoListy, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&WierszZaznaczony));
}

// Here, not in ui/: protocol/ and conversations/ refresh the view too (docs/architecture.md, Odd on purpose).
// The conversations waiting are counted whole; the first ones are also named, for the
// desktop's notices of the window client.
static void PoliczNieprzeczytana(const Kontakt* k, int* nieprzeczytane, UNREADCONVERSATION* nazwane,
                                 int* nazwanych) {
    if (k->Koperta == 0) return;
    ++*nieprzeczytane;
    if (*nazwanych >= NAZWANE_NIEPRZECZYTANE) return;
    UNREADCONVERSATION* rozmowa = &nazwane[(*nazwanych)++];
    rozmowa->id = k->Uin;
    if (MultiByteToWideChar(CP_ACP, 0, k->Nazwa, -1, rozmowa->name, ROZMIAR_NAZWY) <= 0) rozmowa->name[0] = 0;
}

void ListaPokazNieprzeczytane() {
    int nieprzeczytane = 0, nazwanych = 0;
    UNREADCONVERSATION nazwane[NAZWANE_NIEPRZECZYTANE];
    ListaZablokuj();
    if (PorzadekAktualny()) {
        // The order snapshot holds the records by position: no chain of dependent reads, so
        // a long list is counted at the speed of memory, not of its latency.
        for (int32_t pozycja = 0, ilosc = IloscKontaktow; pozycja < ilosc; ++pozycja)
            PoliczNieprzeczytana(PorzadekRekord(pozycja), &nieprzeczytane, nazwane, &nazwanych);
    } else {
        for (Kontakt* k = ListaKontaktow.Pierwszy; KontaktJestRekordem(k); k = k->Nastepny)
            PoliczNieprzeczytana(k, &nieprzeczytane, nazwane, &nazwanych);
    }
    ListaOdblokuj();
    SetUnreadConversations(nieprzeczytane, nazwane, nazwanych);
}

namespace {

std::atomic<bool> OdswiezenieZaplanowane{false};
thread_local int32_t Wstrzymane = 0;              // nesting of ListaOdswiezanieWstrzymaj on this thread
thread_local bool OdswiezenieWstrzymane = false;  // a refresh was asked for while held back

// The refresh itself, on the view's thread.
void Odswiez(int32_t ilosc) {
    SendMessageW(OknoListy, LVM_SETITEMCOUNT, static_cast<WPARAM>(ilosc), 0);
    // While a dialog is open only the count changes.
    if (OtwarteOkno != 0) {
        return;
    }
    LRESULT pozycja = SendMessageW(OknoListy, LVM_GETSELECTIONMARK, 0, 0);
    if (pozycja < 0) {
        ListaZaznaczPierwszy(ilosc);
        return;
    }
    if (WybranyKontakt == 0) {
        return;
    }
    // The list may have been re-ordered or shortened under the highlighted row: the subject of
    // the commands follows the row that is shown selected.
    uint32_t uin = 0;
    ListaZablokuj();
    Kontakt* kontakt = KontaktZnajdzPozycje(static_cast<int32_t>(pozycja));
    if (kontakt != nullptr) {
        uin = kontakt->Uin;
    }
    ListaOdblokuj();
    if (kontakt == nullptr) {
        ZapiszLog(PoziomBlad,
                  "ListaOdswierz(): Błąd krytyczny!!! Nie znaleziono kontaktu do wyświetlenia. Zamykam aplikacje. "
                  "Pozycja nr.",
                  static_cast<int32_t>(pozycja));
        return;
    }
    WybranyKontakt = uin;
}

}  // namespace

// Here, not in ui/: protocol/ and conversations/ refresh the view too (docs/architecture.md, Odd on purpose).
void ListaOdswierz(int32_t ilosc) {
    HWND widok = OknoListy;
    if (widok == nullptr) return;
    if (Wstrzymane > 0) {
        OdswiezenieWstrzymane = true;
        return;
    }
    HWND glowne = OknoGlowne;
    if (glowne == nullptr || GetWindowThreadProcessId(widok, nullptr) == GetCurrentThreadId()) {
        Odswiez(ilosc);
        return;
    }
    // The count is read again when the refresh is made, so the one request covers every
    // change until then.
    if (OdswiezenieZaplanowane.exchange(true)) return;
    if (!PostMessageW(glowne, WM_ODSWIEZ_LISTE, 0, 0)) {
        OdswiezenieZaplanowane = false;
        ZapiszLog(PoziomBlad, "ListaOdswierz(): Nie można zlecić odświeżenia listy", ilosc);
    }
}

void ListaOdswierzOczekujace() {
    // Cleared first: a change made from here on asks again.
    if (!OdswiezenieZaplanowane.exchange(false)) return;
    if (OknoListy != nullptr) Odswiez(IloscKontaktow);
}

bool ListaOdswiezenieOdlozone() {
    if (Wstrzymane == 0) return false;
    OdswiezenieWstrzymane = true;
    return true;
}

void ListaOdswiezanieWstrzymaj() {
    ++Wstrzymane;
}

void ListaOdswiezanieWznow() {
    if (Wstrzymane == 0 || --Wstrzymane > 0) return;
    if (!OdswiezenieWstrzymane) return;
    OdswiezenieWstrzymane = false;
    ListaOdswierz(IloscKontaktow);
}
