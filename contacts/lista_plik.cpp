// The contacts file "kontakty.txt": one contact per line, fields separated by ";" with no
// quoting, the display name in field 3 and the number in field 6 (counting from 0).
//
// The reader takes three kinds of content alike: the program's own lines, the contact-list
// text that the server returns on an import, and a Gadu-Gadu 7.0 export (whose header line
// begins with "GG70ExportString,"). The file is read a block at a time; a line is handled
// at most 254 bytes at a time, and each piece is handled as a line of its own, so a line of any length, binary bytes or a missing last
// line end cannot overrun anything. A line that adds no contact (a header, a number that is
// missing, negative, 0 or past 32 bits, anything else) is kept byte for byte and written
// back after the contacts on every save, so reading and saving never lose a line the
// program does not understand. The writer replaces the file safely: the new content goes to
// a temporary file that is renamed over the old one, so a failed write leaves the previous
// list as it was; the changes it did not write wait for the next attempt.
//
// A new contact is on disk before its caller goes on (before a stranger's message reaches
// the archive): saved with the whole list, or, while the whole list waits for its batched
// rewrite, its line appended to the file's end, whole or not at all, as the archive appends.
// The rewrite then puts the file in order; an appended line never doubles one that a rewrite
// wrote, since the rewrite notes how many new contacts its walk of the list saw.
#include <atomic>
#include <cstring>
#include <mutex>

#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "platform/clock.h"
#include "platform/platforma.h"

namespace {
const char* const NazwaPliku = "kontakty.txt";
const char* const NaglowekGG70 = "GG70ExportString,";
constexpr int RozmiarWiersza = 256;
constexpr size_t CzescWiersza = 254;  // the longest piece of a line handled as one
constexpr size_t BlokCzytania = 16384;  // bytes read from the file at a time

// The kept lines, each with its line end (CR LF added to a last line that had none), one
// after the other in the order read. Under the list lock.
char* Zachowane = nullptr;
size_t DlugoscZachowanych = 0;
size_t PojemnoscZachowanych = 0;
// A line could not be kept for want of memory: a save would lose it, so none is made.
bool ZachowanieNiepelne = false;
// The last save failed and was reported; the next failures are not, until a save succeeds.
std::atomic<bool> ZapisZawodzi = false;

// Batched saves: while contacts keep being added (a flood of strangers), the file is written
// at most once a second; the saving thread writes the changes made meanwhile a second after
// the last save. A save that fails leaves them waiting: the saving thread tries again a
// second later, and so do the next change and the exit. One save or append at a time, under
// BlokadaZapisu, which also guards the times and NoweWPliku.
constexpr DWORD OdstepZapisow = 1000;
std::mutex BlokadaZapisu;
DWORD OstatniZapis = 0;  // GetTickCount of the last save
bool BylZapis = false;
bool WatekZapisuDziala = false;
std::atomic<bool> ZapisZalegly = false;   // a change is not in the file as last rewritten
std::atomic<bool> KoniecZapisow = false;  // the program ends: the saving thread stops
// New contacts counted as they are linked in (under the list lock), and how many of them the
// file held when last rewritten (the count its walk of the list saw).
uint64_t NoweKontakty = 0;
uint64_t NoweWPliku = 0;
// An appended line failed and was logged; the next failures are not, until one succeeds.
bool DopisywanieZawodzi = false;

bool ZapisPotrzebny(void*) {
    return ZapisZalegly || KoniecZapisow;
}

bool KoniecCzekania(void*) {
    return KoniecZapisow;
}

// The saving thread: waits for a change, then for a second after the last save, and saves.
// It never waits for the user: a failure's box is shown by the main window's thread.
DWORD WatekZapisu(LPVOID) {
    OdkladajBledy(true);
    while (!KoniecZapisow) {
        platform::clock::WaitUntil(GetTickCount() + 0x40000000, ZapisPotrzebny, nullptr);
        if (KoniecZapisow) break;
        DWORD termin;
        {
            std::lock_guard<std::mutex> blokada(BlokadaZapisu);
            termin = OstatniZapis + OdstepZapisow;
        }
        if (platform::clock::WaitUntil(termin, KoniecCzekania, nullptr)) break;
        if (ZapisZalegly) ListaZapisz();
    }
    return 0;
}

// Makes room for dodatek more bytes behind the dlugosc used of a growing buffer (the old
// content is copied over). False, with the buffer unchanged, when memory runs out.
bool Powieksz(char** bufor, size_t* pojemnosc, size_t dlugosc, size_t dodatek) {
    if (*pojemnosc - dlugosc >= dodatek) return true;
    size_t nowa = *pojemnosc * 2 > dlugosc + dodatek ? *pojemnosc * 2 : dlugosc + dodatek + 256;
    char* nowy = static_cast<char*>(LocalAlloc(LMEM_FIXED, nowa));
    if (nowy == nullptr) return false;
    if (*bufor != nullptr) {
        memcpy(nowy, *bufor, dlugosc);
        LocalFree(*bufor);
    }
    *bufor = nowy;
    *pojemnosc = nowa;
    return true;
}

// Keeps one line; false when memory runs out.
bool ZachowajWiersz(const char* wiersz, size_t dlugosc) {
    bool zKoncem = dlugosc > 0 && wiersz[dlugosc - 1] == '\n';
    ListaZablokuj();
    bool dobrze = Powieksz(&Zachowane, &PojemnoscZachowanych, DlugoscZachowanych, dlugosc + 2);
    if (dobrze) {
        memcpy(Zachowane + DlugoscZachowanych, wiersz, dlugosc);
        DlugoscZachowanych += dlugosc;
        if (!zKoncem) {
            memcpy(Zachowane + DlugoscZachowanych, "\r\n", 2);
            DlugoscZachowanych += 2;
        }
    }
    ListaOdblokuj();
    return dobrze;
}

// A record's line without its line end: ";;;name;;;number;;0;;0;". Its length.
constexpr size_t RozmiarWlasnegoWiersza = 3 + DLUGOSC_NAZWY + 3 + 10 + 7 + 1;
size_t FormatujWiersz(char* cel, const char* nazwa, uint32_t uin) {
    int dlugosc = snprintf(cel, RozmiarWlasnegoWiersza, ";;;%.32s;;;%u;;0;;0;", nazwa != nullptr ? nazwa : "",
                           static_cast<unsigned>(uin));
    return dlugosc > 0 ? static_cast<size_t>(dlugosc) : 0;
}

// The writer's side: one line per record, in list order, then the kept lines, under the
// list lock; *dane gets the count of new contacts that the walk saw.
bool ZapiszWiersze(FILE* plik, void* dane) {
    ListaZablokuj();
    *static_cast<uint64_t*>(dane) = NoweKontakty;
    bool dobrze = true;
    char wiersz[RozmiarWlasnegoWiersza + 2];
    for (Kontakt* k = ListaKontaktow.Pierwszy; dobrze && KontaktJestRekordem(k); k = k->Nastepny) {
        size_t dlugosc = FormatujWiersz(wiersz, k->Nazwa, k->Uin);
        memcpy(wiersz + dlugosc, "\r\n", 2);
        dobrze = fwrite(wiersz, 1, dlugosc + 2, plik) == dlugosc + 2;
    }
    if (dobrze && DlugoscZachowanych > 0) {
        dobrze = fwrite(Zachowane, 1, DlugoscZachowanych, plik) == DlugoscZachowanych;
    }
    ListaOdblokuj();
    return dobrze;
}

enum WynikDopisania { DOPISANO, NIE_DOPISANO, BRAK_PLIKU };

// Appends a new contact's line to the file's end (after a line end of its own when the last
// line has none), whole or not at all. BRAK_PLIKU when there is no file to append to (it or
// the data folder went): the whole list is written instead. Under BlokadaZapisu.
WynikDopisania DopiszWierszKontaktu(const char* nazwa, uint32_t uin) {
    FILE* plik = OtworzPlik(NazwaPliku, "r+b");  // an existing file only; a gone folder is made again
    if (plik == nullptr) return GetLastError() == ERROR_FILE_NOT_FOUND ? BRAK_PLIKU : NIE_DOPISANO;
    char wiersz[2 + RozmiarWlasnegoWiersza];
    size_t poczatek = 2;
    long long dlugoscPliku = GetFileLength(plik);
    if (dlugoscPliku > 0 && fseek(plik, -1, SEEK_END) == 0 && getc(plik) != '\n') {
        memcpy(wiersz, "\r\n", 2);  // the line before ends here, not glued to this one
        poczatek = 0;
    }
    size_t dlugosc = FormatujWiersz(wiersz + 2, nazwa, uin);
    bool dopisano = dlugoscPliku >= 0 && fseek(plik, 0, SEEK_END) == 0 &&
                    DopiszWiersz(plik, wiersz + poczatek, dlugosc + 2 - poczatek);
    if (fclose(plik) != 0) dopisano = false;
    return dopisano ? DOPISANO : NIE_DOPISANO;
}

// One piece of a line: true when it added a contact. The name buffer is carried over from
// the previous line: it changes only when a line has a third separator.
bool CzytajWiersz(const char* wiersz, char* nazwa) {
    if (wiersz[0] == NaglowekGG70[0] && strncmp(wiersz, NaglowekGG70, strlen(NaglowekGG70)) == 0) {
        ZapiszLog(PoziomSzczegoly, "ListaWczytaj(): Kontakty zapisane w formacie GG7.0", 0);
        return false;
    }
    uint32_t numer = 0;
    int32_t separatory = 0;
    for (const char* znak = wiersz; *znak != '\0'; ++znak) {
        if (*znak != ';') continue;
        ++separatory;
        if (separatory == 3) {
            // Field 3: at most 32 bytes; the rest of the field is skipped, and counting goes
            // on at the separator that ends it.
            const char* pole = znak + 1;
            size_t dlugosc = 0;
            while (pole[dlugosc] != '\0' && pole[dlugosc] != ';') ++dlugosc;
            size_t kopiowane = dlugosc < DLUGOSC_NAZWY ? dlugosc : DLUGOSC_NAZWY;
            memcpy(nazwa, pole, kopiowane);
            nazwa[kopiowane] = '\0';
            znak = pole + dlugosc - 1;
        } else if (separatory == 6) {
            if (znak[1] != ';' && !CzytajNumer(znak + 1, strlen(znak + 1), &numer, nullptr)) numer = 0;
            // The rest only counts separators, for the log line of a line without a name.
            if (nazwa[0] != '\0') break;
        }
    }
    if (nazwa[0] == '\0') ZapiszLog(PoziomBlad, "ListaWczytaj(): Nieprawidłowy format pliku kontaktów", separatory);
    return numer != 0 && ListaDodajKontakt(numer, nazwa, 0);
}

// The state of the line being read, carried from one block of the file to the next.
struct CzytanaLinia {
    char* linia = nullptr;  // the bytes of the whole line, kept aside until its end
    size_t pojemnosc = 0, dlugosc = 0;
    size_t wCzesci = 0;     // bytes of the current piece
    bool wLinii = false;    // a byte of the line has been read
    bool calaLinia = true;  // every byte of the line is in the buffer
    bool uzyta = false;     // a piece of the line added a contact
    int32_t zachowane = 0;  // lines kept so far
};

// The piece gathered so far as a line of its own.
void CzytajCzesc(CzytanaLinia* s, char* czesc, char* nazwa) {
    czesc[s->wCzesci] = '\0';
    if (CzytajWiersz(czesc, nazwa)) s->uzyta = true;
    s->wCzesci = 0;
}

// The end of a line (its line end read, or the end of the stream): a line none of whose
// pieces added a contact is kept.
void ZakonczLinie(CzytanaLinia* s) {
    if (!s->uzyta && s->calaLinia && ZachowajWiersz(s->linia, s->dlugosc)) {
        ++s->zachowane;
    } else if (!s->uzyta) {
        ListaZablokuj();
        ZachowanieNiepelne = true;
        ListaOdblokuj();
    }
    s->dlugosc = 0;
    s->wLinii = false;
    s->calaLinia = true;
    s->uzyta = false;
}

// Reads the stream to its end, a block at a time: each line in pieces of at most 254 bytes,
// the bytes of the whole line kept aside until its end. The number of lines kept.
int32_t CzytajWiersze(FILE* plik, char* czesc, char* nazwa) {
    CzytanaLinia s;
    char blok[BlokCzytania];
    for (;;) {
        size_t wBloku = fread(blok, 1, sizeof blok, plik);
        if (wBloku == 0) break;
        size_t pozycja = 0;
        while (pozycja < wBloku) {
            // Up to the line end, the end of the block or a full piece, whichever comes first.
            size_t ile = wBloku - pozycja;
            if (ile > CzescWiersza - s.wCzesci) ile = CzescWiersza - s.wCzesci;
            const char* poczatek = blok + pozycja;
            const char* koniec = static_cast<const char*>(memchr(poczatek, '\n', ile));
            if (koniec != nullptr) ile = static_cast<size_t>(koniec - poczatek) + 1;
            s.wLinii = true;
            if (s.calaLinia && Powieksz(&s.linia, &s.pojemnosc, s.dlugosc, ile)) {
                memcpy(s.linia + s.dlugosc, poczatek, ile);
                s.dlugosc += ile;
            } else {
                s.calaLinia = false;
            }
            memcpy(czesc + s.wCzesci, poczatek, ile);
            s.wCzesci += ile;
            pozycja += ile;
            if (koniec != nullptr || s.wCzesci == CzescWiersza) CzytajCzesc(&s, czesc, nazwa);
            if (koniec != nullptr) ZakonczLinie(&s);
        }
    }
    // A last line without its line end.
    if (s.wCzesci > 0) CzytajCzesc(&s, czesc, nazwa);
    if (s.wLinii) ZakonczLinie(&s);
    if (s.linia != nullptr) LocalFree(s.linia);
    return s.zachowane;
}
}  // namespace

bool ListaZapisz() {
    ListaZablokuj();
    bool niepelne = ZachowanieNiepelne;
    ListaOdblokuj();
    if (niepelne) {
        // Nothing can be saved in this run: no change waits for a save that never comes.
        ZapisZalegly = false;
        ZapiszLog(PoziomBlad, "ListaZapisz(): Plik kontaktów nie został wczytany w całości, nie zapisano", 0);
        return false;
    }
    bool zapisano;
    DWORD blad = 0;
    {
        std::lock_guard<std::mutex> blokada(BlokadaZapisu);
        ZapisZalegly = false;  // this save writes every change made so far
        uint64_t nowe = 0;
        zapisano = ZapiszPlikBezpiecznie(NazwaPliku, false, ZapiszWiersze, &nowe);
        if (zapisano) {
            NoweWPliku = nowe;
        } else {
            blad = GetLastError();
            ZapisZalegly = true;  // the next attempt writes them
        }
        OstatniZapis = GetTickCount();
        BylZapis = true;
    }
    if (!zapisano) {
        // Reported once per spell of failures: a full disk fails every save until it has room.
        if (!ZapisZawodzi.exchange(true)) {
            ZglosBlad("ListaZapisz(): Błąd otwarcia pliku kontaktów", u"Błąd otwarcia pliku kontaktów", 0);
        }
        SetLastError(blad);
        return false;
    }
    ZapisZawodzi = false;
    ZapiszLog(PoziomSzczegoly, "ListaZapisz(): Zapisano plik kontaktów", IloscKontaktow);
    return true;
}

uint64_t ListaPoliczNowy() {
    return ++NoweKontakty;
}

void ListaZapiszWkrotce(uint32_t uin, const char* nazwa, uint64_t nowy) {
    WynikDopisania wynik = DOPISANO;
    bool dopisywanoDoTejPory = false;
    {
        std::lock_guard<std::mutex> blokada(BlokadaZapisu);
        if (!KoniecZapisow && BylZapis && GetTickCount() - OstatniZapis < OdstepZapisow) {
            // A save already due covers this change too (it is made under this lock, after
            // it): only the first change since the last save wakes the saving thread.
            bool juzZalegly = ZapisZalegly.exchange(true);
            bool uruchomic = !WatekZapisuDziala;
            WatekZapisuDziala = true;
            if (uruchomic) {
                HANDLE watek = CreateThread(nullptr, 0, WatekZapisu, nullptr, 0, nullptr);
                if (watek == nullptr) {
                    WatekZapisuDziala = false;  // the save is made now instead
                } else {
                    CloseHandle(watek);
                }
            }
            // A rewrite made since the contact was linked in holds it already.
            if (WatekZapisuDziala && nowy > NoweWPliku) wynik = DopiszWierszKontaktu(nazwa, uin);
            dopisywanoDoTejPory = !DopisywanieZawodzi;
            DopisywanieZawodzi = wynik == NIE_DOPISANO;
            if (WatekZapisuDziala && wynik != BRAK_PLIKU) {
                if (!juzZalegly) platform::clock::Notify();
                // The line waits for the rewrite, which the saving thread tries every second.
                if (wynik == NIE_DOPISANO && dopisywanoDoTejPory)
                    ZapiszLog(PoziomBlad, "ListaZapisz(): Błąd dopisania kontaktu do pliku kontaktów", uin);
                return;
            }
        }
    }
    ListaZapisz();
}

// The file is gone (with the data folder, say) while the list has something to keep in it.
bool PlikZniknal() {
    ListaZablokuj();
    bool cos = KontaktJestRekordem(ListaKontaktow.Pierwszy) || DlugoscZachowanych > 0;
    ListaOdblokuj();
    if (!cos) return false;
    FILE* plik = OtworzPlik(NazwaPliku, "rb");
    if (plik != nullptr) {
        fclose(plik);
        return false;
    }
    return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
}

bool ListaZapiszZalegle() {
    KoniecZapisow = true;
    platform::clock::Notify();
    bool zalegly;
    {
        std::lock_guard<std::mutex> blokada(BlokadaZapisu);  // after a save the saving thread is making
        zalegly = ZapisZalegly;
    }
    if (!zalegly && !PlikZniknal()) return true;
    // The one report of a list left unwritten at exit is ZglosNiezapisanyPlik's, not the box.
    ZapisZawodzi = true;
    if (ListaZapisz()) return true;
    ZglosNiezapisanyPlik("ListaZapiszZalegle(): Nie zapisano listy kontaktów", "Nie zapisano listy kontaktów do pliku",
                         NazwaPliku, GetLastError());
    return false;
}

void ListaWczytajZeStrumienia(FILE* plik) {
    // The lines an earlier reading kept are this file's too: read again (an import that
    // could not replace the file reads it once more), they are kept once.
    ListaZapomnijZachowane();
    char* nazwa = (char*)LocalAlloc(LPTR, ROZMIAR_NAZWY);
    char* wiersz = nazwa != nullptr ? (char*)LocalAlloc(LPTR, RozmiarWiersza) : nullptr;
    if (wiersz == nullptr) {
        if (nazwa != nullptr) LocalFree(nazwa);
        ZglosBlad("ListaWczytaj(): Błąd alokacji pamięci", u"Błąd alokacji pamięci", 0);
        return;
    }
    int32_t zachowane = CzytajWiersze(plik, wiersz, nazwa);
    if (zachowane > 0) {
        ZapiszLog(PoziomBlad, "ListaWczytaj(): Wiersze bez kontaktu zachowane w pliku bez zmian", zachowane);
    }
    ListaZablokuj();
    bool brakPamieci = ZachowanieNiepelne;
    ListaOdblokuj();
    if (brakPamieci) {
        ZglosBlad("ListaWczytaj(): Błąd alokacji pamięci, plik kontaktów nie będzie zapisywany",
                  u"Błąd alokacji pamięci", 0);
    }
    ZapiszLog(PoziomInformacja, "ListaWczytaj(): Załadowano listę kontaktów", 0);
    LocalFree(wiersz);
    LocalFree(nazwa);
}

void ListaWczytaj() {
    FILE* plik = OtworzPlik(NazwaPliku, "r");
    if (plik == nullptr) return;  // first start, or the file was removed: an empty list
    ListaWczytajZeStrumienia(plik);
    fclose(plik);
}

void ListaZapomnijZachowane() {
    ListaZablokuj();
    if (Zachowane != nullptr) LocalFree(Zachowane);
    Zachowane = nullptr;
    DlugoscZachowanych = 0;
    PojemnoscZachowanych = 0;
    ZachowanieNiepelne = false;
    ListaOdblokuj();
}
