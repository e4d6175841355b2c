// Telling the contact view that the list changed. The view only knows its row count; a new
// count makes it redraw and ask again for the rows it shows. Called from the user-interface
// thread and from the receive thread (the message is carried out on the view's own thread).
// A view that has rows and no selection gets its first row selected. The number of lit
// envelopes goes to the terminal's title whenever an envelope changes.
#include <atomic>

#include "contacts/kontakty.h"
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
void ListaPokazNieprzeczytane() {
    int nieprzeczytane = 0;
    ListaZablokuj();
    for (Kontakt* k = ListaKontaktow.Pierwszy; KontaktJestRekordem(k); k = k->Nastepny) {
        if (k->Koperta != 0) ++nieprzeczytane;
    }
    ListaOdblokuj();
    SetUnreadConversations(nieprzeczytane);
}

void ListaOdswierz(int32_t ilosc) {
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
