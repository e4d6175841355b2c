// Contacts' statuses as the server reports them. The receive thread calls
// GGZmianaStanuKontaktu once per notice (packet types 2 and 15) and once per record of a
// multi-contact notice (type 17). The contact's record is found, changed and the list put
// back in display order by the contact list in one go (ListaZmienStatus, which joins the
// notices that arrived together into one sort); the sound, the log lines and the view's
// refresh come after it, since none of them may run under the list lock.
#include <cstring>

#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "protocol/polaczenie.h"
#include "protocol/protokol.h"

void GGZmianaStanuKontaktu(uint32_t numer, uint8_t status, const uint8_t* opis, uint8_t dlugoscOpisu) {
    ZapiszLog(PoziomSzczegoly, "GGZmianaStanuKontaktu(): Odebrano status osoby", numer);

    char nowyOpis[ROZMIAR_OPISU_KONTAKTU] = {};
    if (StatusZOpisem(status) && opis != nullptr && dlugoscOpisu != 0) {
        size_t dlugosc = dlugoscOpisu < ROZMIAR_OPISU_KONTAKTU - 1 ? dlugoscOpisu : ROZMIAR_OPISU_KONTAKTU - 1;
        memcpy(nowyOpis, opis, dlugosc);
    }

    uint8_t poprzedni = 0;
    bool jest = ListaZmienStatus(numer, status, nowyOpis, &poprzedni);
    // The sound greets a contact who comes online: one that was in none of the available
    // statuses before.
    bool dzwiek = jest && (status == GGStatusDostepny || status == GGStatusDostepnyOpis) && !CzyDostepny(poprzedni) &&
                  DzwiekDostepnosci != 0;

    if (!jest) {
        // The server is told to stop reporting a number that is not on the list.
        GGUsunKontakt(numer);
        ZapiszLog(PoziomBlad, "GGZmianaStanuKontaktu(): Odebrano status osoby z poza listy", numer);
        return;
    }
    if (dzwiek) {
        OdtworzDzwiek("dostepny.wav");
        ZapiszLog(PoziomSzczegoly, "GGZmianaStanuKontaktu(): Odtworzono dźwięk zmiany stanu", numer);
    }
    if (StatusZOpisem(status) && dlugoscOpisu != 0) {
        ZapiszLog(PoziomSzczegoly, "GGZmianaStanuKontaktu(): Kontakt z opisem", nowyOpis, dlugoscOpisu);
    }
    GGPokazKontakty();
}
