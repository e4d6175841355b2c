// The contacts file "kontakty.txt": one contact per line, fields separated by ";" with no
// quoting, the display name in field 3 and the number in field 6 (counting from 0).
//
// The reader takes three kinds of content alike: the program's own lines, the contact-list
// text that the server returns on an import, and a Gadu-Gadu 7.0 export (whose header line
// begins with "GG70ExportString,"). It reads at most 254 bytes at a time, and each piece
// is handled as a line of its own, so a line of any length, binary bytes or a missing last
// line end cannot overrun anything. The writer replaces the file safely: the new content
// goes to a temporary file that is renamed over the old one, so a failed write leaves the
// previous list as it was.
#include <cstring>

#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "platform/platforma.h"

namespace {
const char* const NazwaPliku = "kontakty.txt";
const char* const NaglowekGG70 = "GG70ExportString,";
constexpr int RozmiarWiersza = 256;
constexpr int CzescWiersza = 254;  // bytes read at a time

// The writer's side: one line per record, in list order, under the list lock.
bool ZapiszWiersze(FILE* plik, void*) {
    ListaZablokuj();
    bool dobrze = true;
    for (Kontakt* k = ListaKontaktow.Pierwszy; dobrze && KontaktJestRekordem(k); k = k->Nastepny) {
        dobrze = fprintf(plik, ";;;%s;;;%u;;0;;0;\r\n", k->Nazwa != nullptr ? k->Nazwa : "",
                         static_cast<unsigned>(k->Uin)) > 0;
    }
    ListaOdblokuj();
    return dobrze;
}

// One piece of a line. The name buffer is carried over from the previous line: it changes
// only when a line has a third separator.
void CzytajWiersz(const char* wiersz, char* nazwa) {
    if (strncmp(wiersz, NaglowekGG70, strlen(NaglowekGG70)) == 0) {
        ZapiszLog(PoziomSzczegoly, "ListaWczytaj(): Kontakty zapisane w formacie GG7.0", 0);
        return;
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
        }
    }
    if (nazwa[0] == '\0') ZapiszLog(PoziomBlad, "ListaWczytaj(): Nieprawidłowy format pliku kontaktów", separatory);
    if (numer != 0) ListaDodajKontakt(numer, nazwa, 0);
}
}  // namespace

bool ListaZapisz() {
    if (!ZapiszPlikBezpiecznie(NazwaPliku, false, ZapiszWiersze, nullptr)) {
        ZglosBlad("ListaZapisz(): Błąd otwarcia pliku kontaktów", u"Błąd otwarcia pliku kontaktów", 0);
        return false;
    }
    ZapiszLog(PoziomSzczegoly, "ListaZapisz(): Zapisano plik kontaktów", IloscKontaktow);
    return true;
}

void ListaWczytajZeStrumienia(FILE* plik) {
    char* nazwa = (char*)LocalAlloc(LPTR, ROZMIAR_NAZWY);
    char* wiersz = nazwa != nullptr ? (char*)LocalAlloc(LPTR, RozmiarWiersza) : nullptr;
    if (wiersz == nullptr) {
        if (nazwa != nullptr) LocalFree(nazwa);
        ZglosBlad("ListaWczytaj(): Błąd alokacji pamięci", u"Błąd alokacji pamięci", 0);
        return;
    }
    while (fgets(wiersz, CzescWiersza + 1, plik) != nullptr) CzytajWiersz(wiersz, nazwa);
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
