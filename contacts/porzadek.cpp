// The order snapshot that ListaSortuj keeps and the searches use (contacts/porzadek.h): its
// arrays, the records handed out since the last sort, and the lookups by position and by
// number. Everything here runs under the list lock.
#include <algorithm>

#include "contacts/kontakty.h"
#include "contacts/porzadek.h"
#include "contacts/sortowanie.h"
#include "core/rdzen.h"
#include "platform/platforma.h"

// The snapshot of ListaKontaktow's order: by position, the record, its class as sorted and
// its number (kept current for the records handed out, which may change it).
Kontakt** Porzadek = nullptr;
uint8_t* KlasyPorzadku = nullptr;
uint32_t* UinyPorzadku = nullptr;
Kontakt** PorzadekRoboczy = nullptr;  // scratch space of the incremental sort
uint8_t* KlasyRobocze = nullptr;
uint32_t* UinyRobocze = nullptr;
int32_t PojemnoscPorzadku = 0;
int32_t RozmiarPorzadku = 0;
int32_t IloscZadnych = 0;  // snapshot records of neither class
uint32_t StempelPorzadku = 0;
bool PorzadekWazny = false;

// Records handed out by the searches since the last sort, with their names as they were
// sorted (their class is in the snapshot).
WydanyRekord Wydane[MaksWydanych];
int32_t IloscWydanych = 0;

bool PorzadekZapewnijPojemnosc(int32_t ilosc) {
    if (ilosc <= PojemnoscPorzadku) return true;
    int32_t nowa = std::max(ilosc, PojemnoscPorzadku * 2);
    nowa = std::max(nowa, 64);
    size_t bajty = (size_t)nowa * 2 * (sizeof(Kontakt*) + sizeof(uint32_t) + 1);
    char* blok = (char*)LocalAlloc(LMEM_FIXED, bajty);
    if (blok == nullptr) return false;
    if (Porzadek != nullptr) LocalFree(Porzadek);
    Porzadek = (Kontakt**)blok;
    PorzadekRoboczy = Porzadek + nowa;
    UinyPorzadku = (uint32_t*)(PorzadekRoboczy + nowa);
    UinyRobocze = UinyPorzadku + nowa;
    KlasyPorzadku = (uint8_t*)(UinyRobocze + nowa);
    KlasyRobocze = KlasyPorzadku + nowa;
    PojemnoscPorzadku = nowa;
    return true;
}

void PorzadekZapisz() {
    StempelPorzadku = ListaZmianyPolaczen.load(std::memory_order_relaxed);
    PorzadekWazny = true;
    IloscWydanych = 0;
}

bool PorzadekAktualny() {
    return PorzadekWazny && StempelPorzadku == ListaZmianyPolaczen.load(std::memory_order_relaxed) &&
           RozmiarPorzadku == IloscKontaktow;
}

Kontakt* PorzadekRekord(int32_t pozycja) {
    return Porzadek[pozycja];
}

int32_t PorzadekZnajdzUin(uint32_t uin) {
    // The handed-out records may carry a number other than the snapshot's.
    int32_t najwczesniejszy = RozmiarPorzadku;
    for (int32_t w = 0; w < IloscWydanych; ++w) {
        if (Wydane[w].Rekord->Uin == uin) najwczesniejszy = std::min(najwczesniejszy, Wydane[w].Pozycja);
    }
    // The others keep theirs. Blocks of 16 without a match are passed over whole (a loop
    // the compiler turns into vector compares).
    const uint32_t* uiny = UinyPorzadku;
    for (int32_t p = 0; p < najwczesniejszy; p += 16) {
        if (p + 16 <= najwczesniejszy) {
            int trafienia = 0;
            for (int i = 0; i < 16; ++i) trafienia |= uiny[p + i] == uin;
            if (trafienia == 0) continue;
        }
        for (int32_t q = p; q < std::min(p + 16, najwczesniejszy); ++q) {
            if (uiny[q] == uin && Porzadek[q]->Uin == uin) return q;
        }
    }
    return najwczesniejszy < RozmiarPorzadku ? najwczesniejszy : -1;
}

void PorzadekWydano(Kontakt* rekord, int32_t pozycja) {
    for (int32_t w = 0; w < IloscWydanych; ++w) {
        if (Wydane[w].Rekord == rekord) return;
    }
    if (IloscWydanych == MaksWydanych) {
        PorzadekWazny = false;
        return;
    }
    WydanyRekord& wydany = Wydane[IloscWydanych++];
    wydany.Rekord = rekord;
    wydany.Pozycja = pozycja;
    KopiujTekst((char*)wydany.Nazwa, sizeof wydany.Nazwa, (const char*)NazwaRekordu(rekord));
}

void PorzadekUniewaznij() {
    PorzadekWazny = false;
}
