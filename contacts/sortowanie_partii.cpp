// A batch of status notices sorted once (contacts/kontakty.h): the notices that arrived
// together. Sorting after each change and sorting once at the end give the same order when
//
// - every change moves a record between the two classes (its folded name unchanged), no
//   record changes twice, and no record of neither class is on the list: the records that
//   keep their key keep their order either way; a changed record lands among the records of
//   its new key by where it stood before, which is before all of them when its old key was
//   lower and behind them when it was higher, as the list was in order before the batch;
// - no two changed records end with the same class and folded name: their order would
//   depend on which came first.
//
// So the batch takes every change of ListaZmienStatus that keeps to that, and leaves the
// snapshot as it was sorted: positions, classes and names still describe the order before
// the batch. A change that does not keep to it is taken back for a moment (its status and
// name as sorted are in the handed-out record), the batch is sorted, the change is put back
// and sorted as usual.
//
// The order before the batch is not the order of the changes so far, so whatever could see
// the difference sorts the batch first (Rozlicz): a notice of a number that another record
// may share (the first record of the number may be another one now), and every other hold of
// the list lock, by whoever takes it (ListaZablokuj: a walk, a search, any other change). The
// batch's own holds do not (WlasneBlokady). Everything here runs under the list lock, which
// the batch holds from its start to its end.
#include <cstring>

#include "contacts/kontakty.h"
#include "contacts/porzadek.h"
#include "contacts/sortowanie.h"
#include "platform/platforma.h"

namespace {

int32_t Glebokosc = 0;  // nesting of ListaPartiaZacznij
// This file's own holds of the list lock on this thread: the lock does not sort the batch for
// them (PartiaPrzedOdczytem), as it does for every other caller.
thread_local int32_t WlasneBlokady = 0;
// The changed records taken, as a set of records and a set of their final keys (both open
// addressing over the same number of slots, a power of two; null slots are empty).
Kontakt** Rekordy = nullptr;
Kontakt** Klucze = nullptr;
uint32_t Maska = 0;
int32_t Przyjete = 0;

uint32_t MieszajWskaznik(const Kontakt* rekord) {
    uint64_t v = (uint64_t)(uintptr_t)rekord;
    v ^= v >> 29;
    v *= 0xbf58476d1ce4e5b9ULL;
    return (uint32_t)(v >> 32);
}

uint32_t MieszajKlucz(uint8_t klasa, const unsigned char* nazwa) {
    uint32_t h = 2166136261u ^ klasa;
    for (int i = 0; i < ROZMIAR_NAZWY && TablicaMalych[nazwa[i]] != 0; ++i) h = (h ^ TablicaMalych[nazwa[i]]) * 16777619u;
    return h;
}

// The slot of the record in the set of records, or the empty one where it would go.
Kontakt** SlotRekordu(const Kontakt* rekord) {
    for (uint32_t i = MieszajWskaznik(rekord) & Maska;; i = (i + 1) & Maska) {
        if (Rekordy[i] == nullptr || Rekordy[i] == rekord) return &Rekordy[i];
    }
}

// The slot of a taken record with this final key, or the empty one where it would go.
Kontakt** SlotKlucza(uint8_t klasa, const unsigned char* nazwa) {
    for (uint32_t i = MieszajKlucz(klasa, nazwa) & Maska;; i = (i + 1) & Maska) {
        Kontakt* r = Klucze[i];
        if (r == nullptr || (KlasaRekordu(r) == klasa && PorownajNazwy(NazwaRekordu(r), nazwa, 0) == 0))
            return &Klucze[i];
    }
}

void Zapomnij() {
    if (Rekordy != nullptr) memset(Rekordy, 0, (size_t)(Maska + 1) * 2 * sizeof(Kontakt*));
    Przyjete = 0;
}

// Sorts the batch taken so far, and then the records handed out since the last sort are as
// if handed out by a search after that sort.
void Rozlicz() {
    struct Odlozony {
        Kontakt* Rekord;
        uint8_t Status;
        char Nazwa[ROZMIAR_NAZWY];
    };
    Odlozony odlozone[MaksWydanych];
    int32_t ilosc = 0;
    // Their changes are taken back for the sort of the batch.
    for (int32_t w = 0, wydanych = PorzadekIloscWydanych(); w < wydanych; ++w) {
        const WydanyRekord& wydany = PorzadekWydany(w);
        Odlozony& o = odlozone[ilosc++];
        o.Rekord = wydany.Rekord;
        o.Status = wydany.Rekord->Status;
        wydany.Rekord->Status = wydany.Status;
        if (wydany.Rekord->Nazwa != nullptr) {
            memcpy(o.Nazwa, wydany.Rekord->Nazwa, ROZMIAR_NAZWY);
            memcpy(wydany.Rekord->Nazwa, wydany.Nazwa, ROZMIAR_NAZWY);
        }
    }
    Zapomnij();
    PorzadekUniewaznij();
    SortujCaloscListy(&ListaKontaktow);
    for (int32_t i = 0; i < ilosc; ++i) {
        Odlozony& o = odlozone[i];
        if (PorzadekAktualny()) PorzadekWydano(o.Rekord, -1);
        o.Rekord->Status = o.Status;
        if (o.Rekord->Nazwa != nullptr) memcpy(o.Rekord->Nazwa, o.Nazwa, ROZMIAR_NAZWY);
    }
}

// Whether the records handed out since the last sort can join the batch; if so they have.
bool Przyjmij() {
    if (Rekordy == nullptr || !PorzadekAktualny() || PorzadekIloscZadnych() != 0 || PorzadekIloscWydanych() > 1)
        return false;
    if (PorzadekIloscWydanych() == 0) return true;
    const WydanyRekord& wydany = PorzadekWydany(0);
    Kontakt* rekord = wydany.Rekord;
    // A new number is the sort's to take into the snapshot and its index.
    if (wydany.Uin != rekord->Uin) return false;
    if (PorownajNazwy(wydany.Nazwa, NazwaRekordu(rekord), 0) != 0) return false;
    // A record taken already has its class in the snapshot from before the batch: any
    // second change (even one back to that class) is sorted as it comes.
    Kontakt** slotRekordu = SlotRekordu(rekord);
    if (*slotRekordu != nullptr) return false;
    uint8_t przed = TablicaKlas[wydany.Status];  // as sorted: it is not one the batch took
    uint8_t po = KlasaRekordu(rekord);
    if (przed != po) {
        if (przed == KlasaZadna || po == KlasaZadna) return false;
        Kontakt** slotKlucza = SlotKlucza(po, NazwaRekordu(rekord));
        if (*slotKlucza != nullptr) return false;  // another ends with the same key
        if ((uint32_t)Przyjete * 2 >= Maska) return false;
        *slotRekordu = rekord;
        *slotKlucza = rekord;
        ++Przyjete;
    }
    // The snapshot stays as sorted; the record is no longer handed out.
    PorzadekZapisz();
    return true;
}

// Inside a batch, after a change by ListaZmienStatus: true when the batch took it (it is
// sorted at the batch's end); false when the caller sorts it now (the batch taken so far has
// been sorted first).
bool PartiaPrzyjmij() {
    if (Glebokosc == 0) return false;
    if (Przyjmij()) return true;
    if (Przyjete > 0) Rozlicz();
    return false;
}

// The list lock, taken for this file's own use.
void ZablokujWlasnie() {
    ++WlasneBlokady;
    ListaZablokuj();
}

void OdblokujWlasnie() {
    ListaOdblokuj();
    --WlasneBlokady;
}

}  // namespace

void PartiaPrzedOdczytem() {
    if (Glebokosc == 0 || Przyjete == 0 || WlasneBlokady > 0) return;
    Rozlicz();
}

bool ListaZmienStatus(uint32_t uin, uint8_t status, const char* opis, uint8_t* poprzedni) {
    ZablokujWlasnie();
    // The search by number sees the order from before the batch: where another record may
    // have the number, the first of them may be another after the batch's changes.
    if (Glebokosc > 0 && Przyjete > 0 && !PorzadekNumerJedyny(uin)) Rozlicz();
    Kontakt* kontakt = KontaktZnajdzUin(uin);
    if (kontakt != nullptr) {
        *poprzedni = kontakt->Status;
        kontakt->Status = status;
        memcpy(kontakt->OpisKontaktu, opis, ROZMIAR_OPISU_KONTAKTU);
        if (!PartiaPrzyjmij()) ListaSortuj(&ListaKontaktow);
    }
    OdblokujWlasnie();
    return kontakt != nullptr;
}

void ListaPartiaZacznij() {
    // A nested batch goes on with the batch taken so far.
    ++WlasneBlokady;
    ListaZablokuj();
    --WlasneBlokady;
    if (Glebokosc++ > 0) return;
    PrzygotujTablice();
    uint32_t sloty = 64;
    while (sloty < (uint32_t)IloscKontaktow * 2 + 2) sloty *= 2;
    // Without memory the changes are sorted one by one, as outside a batch.
    Rekordy = (Kontakt**)LocalAlloc(LPTR, (size_t)sloty * 2 * sizeof(Kontakt*));
    Klucze = Rekordy != nullptr ? Rekordy + sloty : nullptr;
    Maska = sloty - 1;
    Przyjete = 0;
}

void ListaPartiaZakoncz() {
    if (Glebokosc == 0) return;
    if (--Glebokosc == 0) {
        if (Przyjete > 0) {
            PorzadekUniewaznij();
            SortujCaloscListy(&ListaKontaktow);
        }
        if (Rekordy != nullptr) LocalFree(Rekordy);
        Rekordy = nullptr;
        Klucze = nullptr;
        Przyjete = 0;
    }
    ListaOdblokuj();
}
