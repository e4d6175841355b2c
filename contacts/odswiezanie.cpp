// Telling the contact view that the list changed. The view only knows its row count; a new
// count makes it redraw and ask again for the rows it shows. Called from the user-interface
// thread and from the receive thread (the message is carried out on the view's own thread).
#include "contacts/kontakty.h"
#include "core/rdzen.h"

// Here, not in ui/: protocol/ and conversations/ refresh the view too (docs/architecture.md, Odd on purpose).
void ListaOdswierz(int32_t ilosc) {
    SendMessageW(OknoListy, LVM_SETITEMCOUNT, static_cast<WPARAM>(ilosc), 0);
    // While a dialog is open, or before anything was selected, only the count changes.
    if (OtwarteOkno != 0 || WybranyKontakt == 0) {
        return;
    }
    LRESULT pozycja = SendMessageW(OknoListy, LVM_GETSELECTIONMARK, 0, 0);
    if (pozycja < 0) {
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
