// The display order's rule and state (contacts/porzadek.h, which states what holds of
// them): the fold and class tables, the snapshot of the last sort with its scratch space, the
// records handed out since, and the number index; the lookups the searches make through them,
// and the few changes the sorts make to them. No other file touches the arrays.
#include <algorithm>
#include <cstring>

#include "contacts/kontakty.h"
#include "contacts/porzadek.h"
#include "core/rdzen.h"
#include "core/statusy.h"
#include "platform/platforma.h"

unsigned char TablicaMalych[256];
uint8_t TablicaKlas[256];
std::atomic<uint32_t> ListaZmianyPolaczen = 0;

namespace {

bool TabliceGotowe = false;

// The snapshot, by position: the record, its class as sorted and its number as sorted; and
// the same three again as the incremental sort's scratch space. One block of PojemnoscPorzadku
// entries each.
Kontakt** Porzadek = nullptr;
uint8_t* KlasyPorzadku = nullptr;
uint32_t* UinyPorzadku = nullptr;
Kontakt** PorzadekRoboczy = nullptr;
uint8_t* KlasyRobocze = nullptr;
uint32_t* UinyRobocze = nullptr;
int32_t PojemnoscPorzadku = 0;
int32_t RozmiarPorzadku = 0;
int32_t IloscZadnych = 0;
uint32_t StempelPorzadku = 0;  // ListaZmianyPolaczen when it was made
bool PorzadekWazny = false;

WydanyRekord Wydane[MaksWydanych];
int32_t IloscWydanych = 0;

// Makes room in the arrays for ilosc records; false when memory runs out.
bool ZapewnijPojemnosc(int32_t ilosc) {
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

// The number index: open addressing over a power-of-two table, a number and its record per
// slot. A number that several records of the snapshot share is marked so, and found by the
// scan of the snapshot instead (the first one from the front counts).
struct WpisIndeksu {
    Kontakt* Rekord;  // null: an empty slot
    uint32_t Uin;
    bool Wielokrotny;
};
WpisIndeksu* Indeks = nullptr;
uint32_t MaskaIndeksu = 0;  // slots - 1
bool IndeksWazny = false;

uint32_t Mieszaj(uint32_t uin) {
    uin ^= uin >> 16;
    uin *= 0x7feb352dU;
    uin ^= uin >> 15;
    return uin;
}

// The slot of the number, or the empty slot where it would go.
WpisIndeksu* SlotIndeksu(uint32_t uin) {
    for (uint32_t i = Mieszaj(uin) & MaskaIndeksu;; i = (i + 1) & MaskaIndeksu) {
        WpisIndeksu* wpis = &Indeks[i];
        if (wpis->Rekord == nullptr || wpis->Uin == uin) return wpis;
    }
}

void IndeksDodaj(uint32_t uin, Kontakt* rekord) {
    WpisIndeksu* wpis = SlotIndeksu(uin);
    if (wpis->Rekord != nullptr) {
        // A slot already naming this record may be left from when it had the number before,
        // marked shared since: others may still have the number, so the mark stays.
        if (wpis->Rekord != rekord) wpis->Wielokrotny = true;
        return;
    }
    *wpis = {rekord, uin, false};
}

// Removes the slot of the number (the records behind it in its run move up).
void IndeksUsun(uint32_t uin) {
    WpisIndeksu* wpis = SlotIndeksu(uin);
    if (wpis->Rekord == nullptr) return;
    uint32_t i = (uint32_t)(wpis - Indeks);
    for (uint32_t j = (i + 1) & MaskaIndeksu; Indeks[j].Rekord != nullptr; j = (j + 1) & MaskaIndeksu) {
        uint32_t dom = Mieszaj(Indeks[j].Uin) & MaskaIndeksu;
        // The entry at j may fill the hole at i when its home slot is not in (i, j].
        if (((j - dom) & MaskaIndeksu) >= ((j - i) & MaskaIndeksu)) {
            Indeks[i] = Indeks[j];
            i = j;
        }
    }
    Indeks[i] = {nullptr, 0, false};
}

// The sorted key of the record at a position: its class as sorted and its name as sorted
// (a handed-out record's name may have changed since).
const unsigned char* NazwaWPorzadku(int32_t pozycja) {
    Kontakt* rekord = Porzadek[pozycja];
    for (int32_t w = 0; w < IloscWydanych; ++w) {
        if (Wydane[w].Rekord == rekord) return Wydane[w].Nazwa;
    }
    return NazwaRekordu(rekord);
}

bool KluczWPorzadkuMniejszy(int32_t pozycja, uint8_t klasa, const unsigned char* nazwa) {
    if (KlasyPorzadku[pozycja] != klasa) return KlasyPorzadku[pozycja] < klasa;
    return PorownajNazwy(NazwaWPorzadku(pozycja), nazwa, 0) < 0;
}

// The position of a record whose class and folded name as sorted are given: the class
// records stand in order of (class, folded name), so a binary search finds the run of its
// key, with records of neither class standing between them. -1 when it is not in the snapshot.
int32_t PozycjaWKluczu(const Kontakt* rekord, uint8_t klasa, const unsigned char* nazwa) {
    const int32_t ilosc = RozmiarPorzadku;
    if (klasa != KlasaZadna) {
        int32_t lo = 0, hi = ilosc, kroki = 0;
        while (lo < hi && kroki < MaksPrzeszukanych) {
            int32_t srodek = lo + (hi - lo) / 2;
            int32_t p = srodek;
            while (p < hi && KlasyPorzadku[p] == KlasaZadna) ++p, ++kroki;
            if (p == hi) {
                hi = srodek;
            } else if (KluczWPorzadkuMniejszy(p, klasa, nazwa)) {
                lo = p + 1;
            } else {
                hi = p;
            }
        }
        for (int32_t p = lo; p < ilosc && kroki < MaksPrzeszukanych; ++p, ++kroki) {
            if (Porzadek[p] == rekord) return p;
            if (KlasyPorzadku[p] == KlasaZadna) continue;
            if (KlasyPorzadku[p] != klasa || PorownajNazwy(NazwaWPorzadku(p), nazwa, 0) != 0) break;  // past its run
        }
    }
    // A record of neither class, or a very long run of equal names: the whole snapshot.
    for (int32_t p = 0; p < ilosc; ++p) {
        if (Porzadek[p] == rekord) return p;
    }
    return -1;
}

// The first position of a number by a scan of the snapshot (before the index, and for a
// number that several records share). The handed-out records are looked at by the caller.
int32_t PrzeszukajUiny(uint32_t uin, int32_t najwczesniejszy) {
    // Blocks of 16 without a match are passed over whole (a loop the compiler turns into
    // vector compares).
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

// Builds the number index over the snapshot (after a full sort); when memory runs out the
// searches scan the snapshot instead.
void ZbudujIndeks() {
    IndeksWazny = false;
    uint32_t sloty = 64;
    while (sloty < (uint32_t)RozmiarPorzadku * 2) sloty *= 2;
    if (sloty - 1 != MaskaIndeksu || Indeks == nullptr) {
        WpisIndeksu* nowy = (WpisIndeksu*)LocalAlloc(LMEM_FIXED, sloty * sizeof(WpisIndeksu));
        if (nowy == nullptr) return;  // the searches scan the snapshot instead
        if (Indeks != nullptr) LocalFree(Indeks);
        Indeks = nowy;
        MaskaIndeksu = sloty - 1;
    }
    memset(Indeks, 0, (size_t)(MaskaIndeksu + 1) * sizeof(WpisIndeksu));
    for (int32_t p = 0; p < RozmiarPorzadku; ++p) IndeksDodaj(Porzadek[p]->Uin, Porzadek[p]);
    IndeksWazny = true;
}

// A record's number changed from stary: the index follows.
void ZmienionoUin(Kontakt* rekord, uint32_t stary) {
    if (!IndeksWazny) return;
    WpisIndeksu* wpis = SlotIndeksu(stary);
    if (wpis->Rekord == rekord && !wpis->Wielokrotny) IndeksUsun(stary);
    // A number shared before stays marked: the scan finds whichever record still has it.
    IndeksDodaj(rekord->Uin, rekord);
}

// A record that has just gone into the snapshot (its last entry counted) goes into the index
// too; the index is built anew when it would be more than half full.
void DodanoRekord(Kontakt* rekord) {
    if (!IndeksWazny) return;
    if ((uint32_t)RozmiarPorzadku * 2 > MaskaIndeksu + 1) {
        ZbudujIndeks();
        return;
    }
    IndeksDodaj(rekord->Uin, rekord);
}

// One entry of the snapshot arrays, written at a position.
inline void WpiszPozycje(int32_t pozycja, Kontakt* rekord, uint8_t klasa) {
    Porzadek[pozycja] = rekord;
    KlasyPorzadku[pozycja] = klasa;
    UinyPorzadku[pozycja] = rekord->Uin;
}

// Moves the snapshot's entries from [od, od + ile) to [do_, do_ + ile), all three arrays.
void PrzesunPozycje(int32_t od, int32_t do_, int32_t ile) {
    memmove(Porzadek + do_, Porzadek + od, (size_t)ile * sizeof(Kontakt*));
    memmove(KlasyPorzadku + do_, KlasyPorzadku + od, (size_t)ile);
    memmove(UinyPorzadku + do_, UinyPorzadku + od, (size_t)ile * sizeof(uint32_t));
}

// Copies the snapshot's entries [od, od + ile) to the scratch arrays at position do_.
void KopiujDoRoboczych(int32_t od, int32_t do_, int32_t ile) {
    memcpy(PorzadekRoboczy + do_, Porzadek + od, (size_t)ile * sizeof(Kontakt*));
    memcpy(KlasyRobocze + do_, KlasyPorzadku + od, (size_t)ile);
    memcpy(UinyRobocze + do_, UinyPorzadku + od, (size_t)ile * sizeof(uint32_t));
}

// Brings the snapshot arrays to the new order: the moving records (sorted, each with its
// point) leave their old positions and go in front of their points. Only the positions
// between the first and the last one involved change.
void PrzepiszPorzadek(const RuchWPorzadku* ruchy, int32_t iloscRuchow, int32_t ilosc) {
    if (iloscRuchow == 1) {
        // The common case, one record moving: one shift of the entries in between.
        const RuchWPorzadku& p = ruchy[0];
        int32_t cel = p.Punkt <= p.Pozycja ? p.Punkt : p.Punkt - 1;
        if (cel < p.Pozycja)
            PrzesunPozycje(cel, cel + 1, p.Pozycja - cel);
        else if (cel > p.Pozycja)
            PrzesunPozycje(p.Pozycja + 1, p.Pozycja, cel - p.Pozycja);
        WpiszPozycje(cel, p.Rekord, p.Klasa);
        return;
    }
    int32_t od = ilosc, do_ = 0;
    int32_t stare[MaksRuchow];  // the old positions, ascending
    for (int32_t m = 0; m < iloscRuchow; ++m) {
        stare[m] = ruchy[m].Pozycja;
        od = std::min({od, ruchy[m].Pozycja, ruchy[m].Punkt});
        do_ = std::max({do_, ruchy[m].Pozycja + 1, std::min(ruchy[m].Punkt, ilosc)});
    }
    std::sort(stare, stare + iloscRuchow);
    // Runs of staying entries and the moving records between them, into the scratch arrays.
    int32_t zapis = 0, biezaca = od, m = 0, s = 0;
    for (;;) {
        int32_t granica = do_;
        if (m < iloscRuchow) granica = std::min(granica, ruchy[m].Punkt);
        if (s < iloscRuchow) granica = std::min(granica, stare[s]);
        KopiujDoRoboczych(biezaca, zapis, granica - biezaca);
        zapis += granica - biezaca;
        biezaca = granica;
        if (m < iloscRuchow && ruchy[m].Punkt == granica) {
            for (; m < iloscRuchow && ruchy[m].Punkt == granica; ++m, ++zapis) {
                PorzadekRoboczy[zapis] = ruchy[m].Rekord;
                KlasyRobocze[zapis] = ruchy[m].Klasa;
                UinyRobocze[zapis] = ruchy[m].Rekord->Uin;
            }
        } else if (s < iloscRuchow && stare[s] == granica) {
            ++s;
            ++biezaca;  // a moving record's old place
        } else {
            break;  // the end of the range
        }
    }
    memcpy(Porzadek + od, PorzadekRoboczy, (size_t)(do_ - od) * sizeof(Kontakt*));
    memcpy(KlasyPorzadku + od, KlasyRobocze, (size_t)(do_ - od));
    memcpy(UinyPorzadku + od, UinyRobocze, (size_t)(do_ - od) * sizeof(uint32_t));
}

}  // namespace

void PrzygotujTablice() {
    if (TabliceGotowe) return;
    for (int i = 0; i < 256; ++i) {
        TablicaMalych[i] = ZnakMaly((unsigned char)i);
        TablicaKlas[i] = CzyDostepny((uint32_t)i)      ? KlasaDostepny
                         : CzyNiedostepny((uint32_t)i) ? KlasaNiedostepny
                                                       : KlasaZadna;
    }
    TabliceGotowe = true;
}

bool PorzadekAktualny() {
    return PorzadekWazny && StempelPorzadku == ListaZmianyPolaczen.load(std::memory_order_relaxed) &&
           RozmiarPorzadku == IloscKontaktow;
}

int32_t PorzadekRozmiar() {
    return RozmiarPorzadku;
}

Kontakt* PorzadekRekord(int32_t pozycja) {
    return Porzadek[pozycja];
}

const uint8_t* PorzadekKlasy() {
    return KlasyPorzadku;
}

int32_t PorzadekIloscZadnych() {
    return IloscZadnych;
}

int32_t PorzadekIloscWydanych() {
    return IloscWydanych;
}

const WydanyRekord& PorzadekWydany(int32_t w) {
    return Wydane[w];
}

void PorzadekZapisz() {
    StempelPorzadku = ListaZmianyPolaczen.load(std::memory_order_relaxed);
    PorzadekWazny = true;
    IloscWydanych = 0;
}

void PorzadekNowy(Kontakt* const* rekordy, const uint8_t* klasy, const uint32_t* uiny, const int32_t* zNowego,
                  int32_t ilosc) {
    PorzadekWazny = false;
    if (!ZapewnijPojemnosc(std::max(ilosc, 1))) return;
    int32_t zadne = 0;
    if (ilosc > 0) memcpy(Porzadek, rekordy, (size_t)ilosc * sizeof(Kontakt*));
    for (int32_t j = 0; j < ilosc; ++j) {
        KlasyPorzadku[j] = klasy[zNowego[j]];
        UinyPorzadku[j] = uiny[zNowego[j]];
        zadne += KlasyPorzadku[j] == KlasaZadna;
    }
    RozmiarPorzadku = ilosc;
    IloscZadnych = zadne;
    PorzadekZapisz();
    ZbudujIndeks();
}

void PorzadekPrzyjmijUin(int32_t pozycja) {
    if (UinyPorzadku[pozycja] == Porzadek[pozycja]->Uin) return;
    ZmienionoUin(Porzadek[pozycja], UinyPorzadku[pozycja]);
    UinyPorzadku[pozycja] = Porzadek[pozycja]->Uin;
}

void PorzadekOznacz(int32_t pozycja, uint8_t znacznik) {
    KlasyPorzadku[pozycja] = znacznik;
}

void PorzadekPrzestaw(const RuchWPorzadku* ruchy, int32_t ilosc, int32_t zmianaZadnych) {
    PrzepiszPorzadek(ruchy, ilosc, RozmiarPorzadku);
    IloscZadnych += zmianaZadnych;
    PorzadekZapisz();
}

bool PorzadekMaMiejsce() {
    return RozmiarPorzadku + 1 <= PojemnoscPorzadku;
}

void PorzadekWstaw(int32_t punkt, Kontakt* rekord) {
    const int32_t ilosc = RozmiarPorzadku;
    uint8_t klasa = KlasaRekordu(rekord);
    PrzesunPozycje(punkt, punkt + 1, ilosc - punkt);
    WpiszPozycje(punkt, rekord, klasa);
    RozmiarPorzadku = ilosc + 1;
    if (klasa == KlasaZadna) ++IloscZadnych;
    DodanoRekord(rekord);
    PorzadekZapisz();
}

int32_t PorzadekPozycjaWydanego(int32_t w) {
    WydanyRekord& wydany = Wydane[w];
    if (wydany.Pozycja < 0) wydany.Pozycja = PozycjaWKluczu(wydany.Rekord, TablicaKlas[wydany.Status], wydany.Nazwa);
    return wydany.Pozycja;
}

int32_t PorzadekZnajdzUin(uint32_t uin) {
    // The handed-out records may carry a number other than the snapshot's.
    int32_t najwczesniejszy = RozmiarPorzadku;
    for (int32_t w = 0; w < IloscWydanych; ++w) {
        if (Wydane[w].Rekord->Uin != uin) continue;
        int32_t pozycja = PorzadekPozycjaWydanego(w);
        if (pozycja >= 0) najwczesniejszy = std::min(najwczesniejszy, pozycja);
    }
    if (!IndeksWazny) return PrzeszukajUiny(uin, najwczesniejszy);
    WpisIndeksu* wpis = SlotIndeksu(uin);
    if (wpis->Rekord != nullptr && wpis->Wielokrotny) return PrzeszukajUiny(uin, najwczesniejszy);
    // The others keep theirs: at most one of them has the number.
    if (wpis->Rekord != nullptr && wpis->Rekord->Uin == uin) {
        int32_t pozycja = -1;
        bool wydany = false;
        for (int32_t w = 0; w < IloscWydanych && !wydany; ++w) {
            if (Wydane[w].Rekord == wpis->Rekord) {
                pozycja = PorzadekPozycjaWydanego(w);
                wydany = true;
            }
        }
        if (!wydany) pozycja = PozycjaWKluczu(wpis->Rekord, KlasaRekordu(wpis->Rekord), NazwaRekordu(wpis->Rekord));
        if (pozycja >= 0) najwczesniejszy = std::min(najwczesniejszy, pozycja);
    }
    return najwczesniejszy < RozmiarPorzadku ? najwczesniejszy : -1;
}

bool PorzadekNumerJedyny(uint32_t uin) {
    if (!IndeksWazny || !PorzadekAktualny()) return false;
    WpisIndeksu* wpis = SlotIndeksu(uin);
    if (wpis->Wielokrotny) return false;
    for (int32_t w = 0; w < IloscWydanych; ++w) {
        if (Wydane[w].Rekord->Uin == uin && Wydane[w].Rekord != wpis->Rekord) return false;  // took the number on
    }
    return true;
}

Kontakt* PorzadekZnajdzUinRekord(uint32_t uin) {
    if (IndeksWazny) {
        WpisIndeksu* wpis = SlotIndeksu(uin);
        bool wydanyMaNumer = false;
        for (int32_t w = 0; w < IloscWydanych; ++w) wydanyMaNumer |= Wydane[w].Rekord->Uin == uin;
        // With one record of the number, and no handed-out record that took it on, no
        // position is needed to say which comes first.
        if (!wpis->Wielokrotny && !wydanyMaNumer)
            return wpis->Rekord != nullptr && wpis->Rekord->Uin == uin ? wpis->Rekord : nullptr;
    }
    int32_t pozycja = PorzadekZnajdzUin(uin);
    return pozycja < 0 ? nullptr : Porzadek[pozycja];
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
    wydany.Uin = rekord->Uin;
    wydany.Status = rekord->Status;
    KopiujTekst((char*)wydany.Nazwa, sizeof wydany.Nazwa, (const char*)NazwaRekordu(rekord));
}

void PorzadekUniewaznij() {
    PorzadekWazny = false;
}
