// Adding and removing contacts, setting the list up at start-up (and its memory before it)
// and the two bulk status resets.
//
// A record is made only by KontaktDodaj and taken off the list only by KontaktUsun. A
// removed record may still be held by another thread (a chat window, a delivery in
// progress), so it is never released: its conversation text and unsent input are wiped
// and released, and the record itself, with its name, moves to a list of removed records
// of its own. Each operation changes the list under the list lock and does what may block
// or show a message (the server notice, the file, the view, an error box) after releasing it.
#include <cstring>

#include "contacts/kontakty.h"
#include "contacts/porzadek.h"
#include "contacts/sortowanie.h"
#include "conversations/rozmowy.h"
#include "core/rdzen.h"
#include "platform/platforma.h"
#include "packets/pakiety.h"

namespace {
// Records taken off ListaKontaktow; kept for threads that may still hold them.
ListaNaglowek ListaUsunietych = {(Kontakt*)&ListaUsunietych.Zakonczenie, nullptr, (Kontakt*)&ListaUsunietych};

// Overwrites memory that held conversation text before it is released; the writes are
// volatile so that they cannot be left out.
void WyczyscPamiec(void* pamiec, size_t dlugosc) {
    volatile unsigned char* bajty = (volatile unsigned char*)pamiec;
    for (size_t i = 0; i < dlugosc; ++i) bajty[i] = 0;
}

// Tells the contact view its new row count, and selects the first row when none is. The
// view control answers on the calling thread; it is called without the list lock.
void UaktualnijWidok(int32_t ilosc) {
    if (OknoListy == nullptr || ListaOdswiezenieOdlozone()) return;
    SendMessageW(OknoListy, LVM_SETITEMCOUNT, (WPARAM)ilosc, 0);
    ListaZaznaczPierwszy(ilosc);
}

int32_t UstawStatusy(uint8_t status) {
    ListaZablokuj();
    int32_t ilosc = 0;
    for (Kontakt* k = ListaKontaktow.Pierwszy; KontaktJestRekordem(k); k = k->Nastepny) {
        // Written only where it differs: a list just loaded has every status unknown already,
        // and its records stay clean in the cache.
        if (k->Status != status) k->Status = status;
        ++ilosc;
    }
    PorzadekUniewaznij();
    ListaOdblokuj();
    return ilosc;
}

// A new record for the number with the name (its first 32 bytes), the rest zero; null,
// not yet reported, when memory runs out.
Kontakt* UtworzRekord(const char* nazwa, uint32_t uin) {
    Kontakt* rekord = (Kontakt*)LocalAlloc(LPTR, sizeof(Kontakt));
    char* bufor = rekord != nullptr ? (char*)LocalAlloc(LPTR, ROZMIAR_NAZWY) : nullptr;
    if (bufor == nullptr) {
        if (rekord != nullptr) LocalFree(rekord);
        return nullptr;
    }
    KopiujTekst(bufor, ROZMIAR_NAZWY, nazwa != nullptr ? nazwa : "");
    rekord->Nazwa = bufor;
    rekord->Uin = uin;
    return rekord;
}

void ZglosBrakPamieci(uint32_t uin) {
    ZglosBlad("KontaktDodaj(): Błąd alokacji pamięci", u"Błąd alokacji pamięci", uin);
}

// Appends the record; the caller holds the list lock. Returns the new count.
int32_t DolaczRekord(ListaNaglowek* lista, Kontakt* rekord) {
    ListaDodajNaKoniec(lista, rekord);
    return ++IloscKontaktow;
}

void ZapiszDodanie(int32_t ilosc) {
    ZapiszLog(PoziomSzczegoly, "KontaktDodaj(): Dodano nowy kontakt. Ilość kontaktów:", ilosc);
}
}  // namespace

Kontakt* KontaktDodaj(ListaNaglowek* lista, const char* nazwa, uint32_t uin) {
    Kontakt* rekord = UtworzRekord(nazwa, uin);
    if (rekord == nullptr) {
        ZglosBrakPamieci(uin);
        return nullptr;
    }
    ListaZablokuj();
    int32_t ilosc = DolaczRekord(lista, rekord);
    ListaOdblokuj();
    ZapiszDodanie(ilosc);
    return rekord;
}

bool ListaDodajKontakt(uint32_t uin, const char* nazwa, int32_t nowy) {
    Kontakt* rekord = UtworzRekord(nazwa, uin);
    if (rekord == nullptr) {
        ZglosBrakPamieci(uin);
        return false;
    }
    // A new contact is sorted into its place in one hold of the lock, so that no walk of
    // the list sees it out of order: linked in where it goes while the order snapshot
    // allows, else appended and the list sorted.
    ListaZablokuj();
    int32_t ilosc;
    if (nowy != 0 && SortujZNowym(rekord)) {
        ilosc = ++IloscKontaktow;
    } else {
        ilosc = DolaczRekord(&ListaKontaktow, rekord);
        if (nowy != 0) ListaSortuj(&ListaKontaktow);
    }
    uint64_t numerNowego = nowy != 0 ? ListaPoliczNowy() : 0;
    ListaOdblokuj();
    ZapiszDodanie(ilosc);
    if (nowy != 0) {
        GGDodajKontakt(uin);
        // After the contact edit, the first of its two saves (docs/architecture.md).
        ListaZapiszWkrotce(uin, nazwa, numerNowego);
    }
    UaktualnijWidok(IloscKontaktow);
    ZapiszLog(PoziomSzczegoly, "ListaDodajKontakt(): Dodano nowy kontakt", nazwa != nullptr ? nazwa : "", uin);
    return true;
}

bool KontaktUsun(uint32_t uin) {
    // The pages are released under the conversation lock too, so that a delivery or the chat
    // window never writes into a page being released.
    RozmowaZablokuj();
    ListaZablokuj();
    Kontakt* rekord = KontaktZnajdzUin(uin);
    if (rekord == nullptr) {
        ListaOdblokuj();
        RozmowaOdblokuj();
        ZglosBlad("KontaktUsun(): Próba usunięcia kontaktu, którego nie ma na liście",
                  u"Próba usunięcia kontaktu, którego nie ma na liście", uin);
        return false;
    }
    rekord->Koperta = 0;
    rekord->PlikArchiwum[0] = '\0';
    for (int i = 0; i < ILOSC_STRON_ROZMOWY; ++i) {
        if (rekord->BuforRozmowy[i] == nullptr) continue;
        WyczyscPamiec(rekord->BuforRozmowy[i], ROZMIAR_STRONY_ROZMOWY);
        LocalFree(rekord->BuforRozmowy[i]);
        rekord->BuforRozmowy[i] = nullptr;
    }
    if (rekord->NiewyslanaWiadomosc != nullptr) {
        WyczyscPamiec(rekord->NiewyslanaWiadomosc, strlen(rekord->NiewyslanaWiadomosc));
        LocalFree(rekord->NiewyslanaWiadomosc);
        rekord->NiewyslanaWiadomosc = nullptr;
    }
    rekord->StronaHistorii = 0;
    memset(rekord->OpisKontaktu, 0, sizeof rekord->OpisKontaktu);
    ListaWyjmij(rekord);
    ListaDodajNaKoniec(&ListaUsunietych, rekord);
    int32_t ilosc = --IloscKontaktow;
    ListaOdblokuj();
    RozmowaOdblokuj();

    GGUsunKontakt(uin);
    ListaZapisz();
    UaktualnijWidok(ilosc);
    ListaPokazNieprzeczytane();  // its envelope went with it
    ZapiszLog(PoziomSzczegoly, "KontaktUsun(): Usunięto kontakt", uin);
    return true;
}

void KontaktPrzygotujPamiec() {
    // What the list will take: a record and its name (464 and 64 bytes as the heap lays them
    // out), the full sort's working memory (53), the order snapshot (26) and the number index
    // (32 to 64), some 660 bytes per contact. The contacts are
    // counted at 24 bytes a line, about the shortest the program writes (";;;" name ";;;"
    // number ";;0;;0;" CR LF); a file of longer lines gets more than it needs, and the rest
    // goes back when the list is loaded.
    constexpr long long BajtyNaKontakt = 660;
    constexpr long long BajtyWiersza = 24;
    constexpr long long NajmniejKontaktow = 2000;  // a shorter list's memory comes fast enough as it is
    long long rozmiar = RozmiarPlikuDanych("kontakty.txt");
    if (rozmiar / BajtyWiersza < NajmniejKontaktow) return;
    platform::heap::PrepareAhead((size_t)(rozmiar / BajtyWiersza * BajtyNaKontakt));
}

void KontaktInicjacjaListy() {
    ZapiszLog(PoziomInformacja, "KontaktInicjacjaListy(): Inicjacja kontaktów", 0);
    ListaZablokuj();
    IloscKontaktow = 0;
    ListaNowa(&ListaKontaktow);
    ListaOdblokuj();
    ListaZapomnijZachowane();
    // The contacts file is one change of the view, not one per line.
    ListaOdswiezanieWstrzymaj();
    ListaWczytaj();
    ListaOdswiezanieWznow();
    ListaWyczyscStatusy();
    ListaSortuj(&ListaKontaktow);
    platform::heap::FinishPrepared();  // what the list did not take goes back
}

void ListaWyczyscStatusy() {
    int32_t ilosc = UstawStatusy(GGStatusNieznany);
    UaktualnijWidok(IloscKontaktow);
    ZapiszLog(PoziomSzczegoly, "ListaWyczyscStatusy(): wyczyszczono kontaktów:", ilosc);
}

void ListaUstawNiedostepni() {
    int32_t ilosc = UstawStatusy(GGStatusNiedostepny);
    UaktualnijWidok(IloscKontaktow);
    ZapiszLog(PoziomSzczegoly, "ListaUstawNiedostepni(): Wyczyszczono status kontaktów", ilosc);
}
