// Loading and saving the configuration files "config" and "desc", and turning the option
// word into the option variables.
//
// The load reads each file's bytes into a small buffer and parses them there, strictly: a
// "config" that is not exactly a header of three 32-bit numbers, a length from 0 to 63 and
// that many password bytes loads nothing, as if it were missing, so no value ever takes an
// arbitrary value. The values change only after both files have been read. The save
// writes each file to a temporary file that replaces the old one, so a file that cannot
// be written keeps its previous content.
#include "config/konfiguracja.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/rdzen.h"
#include "platform/platforma.h"

namespace {
const char* const PlikKonfiguracji = "config";
const char* const PlikOpisu = "desc";
constexpr int32_t MaksDlugoscHasla = ROZMIAR_HASLA - 1;
constexpr int32_t MaksDlugoscOpisu = ROZMIAR_OPISU - 1;
// More than the longest well-formed "config" (three numbers with their signs, the
// separators and 63 password bytes) and the longest description read.
constexpr size_t RozmiarOdczytu = 256;

uint8_t KluczHasla(uint32_t uin) {
    uint8_t klucz = (uint8_t)(uin & 0xFF);
    return klucz != 0 ? klucz : StalyKluczHasla;
}

// The ";" that ends a header field whose number took przeczytano bytes: moves past it.
bool KoniecPola(const unsigned char* dane, size_t dlugosc, size_t* pozycja, size_t przeczytano) {
    size_t i = *pozycja + przeczytano;
    if (i >= dlugosc || dane[i] != ';') return false;
    *pozycja = i + 1;
    return true;
}

// One header field: a signed decimal number as "%d" reads it, then ";".
bool CzytajPole(const unsigned char* dane, size_t dlugosc, size_t* pozycja, int32_t* wartosc) {
    if (*pozycja > dlugosc) return false;
    int32_t liczba = 0;
    size_t przeczytano = 0;
    if (!CzytajLiczbe(reinterpret_cast<const char*>(dane) + *pozycja, dlugosc - *pozycja, &liczba, &przeczytano) ||
        !KoniecPola(dane, dlugosc, pozycja, przeczytano)) {
        return false;
    }
    *wartosc = liczba;
    return true;
}

// The number field of the header: the user's Gadu-Gadu number (unsigned), then ";".
bool CzytajPoleNumeru(const unsigned char* dane, size_t dlugosc, size_t* pozycja, uint32_t* wartosc) {
    if (*pozycja > dlugosc) return false;
    uint32_t liczba = 0;
    size_t przeczytano = 0;
    if (!CzytajNumer(reinterpret_cast<const char*>(dane) + *pozycja, dlugosc - *pozycja, &liczba, &przeczytano) ||
        !KoniecPola(dane, dlugosc, pozycja, przeczytano)) {
        return false;
    }
    *wartosc = liczba;
    return true;
}

// Reads at most rozmiar bytes of an open file.
size_t CzytajPlik(FILE* plik, unsigned char* bufor, size_t rozmiar) {
    size_t razem = 0;
    while (razem < rozmiar) {
        size_t przeczytane = fread(bufor + razem, 1, rozmiar - razem, plik);
        if (przeczytane == 0) break;
        razem += przeczytane;
    }
    return razem;
}

bool ZapiszConfig(FILE* plik, void*) {
    size_t dlugosc = strnlen(Haslo, MaksDlugoscHasla);
    if (fprintf(plik, "%u;%d;%d;", static_cast<unsigned>(MojUin), static_cast<int>(Flagi), (int)dlugosc) < 0) return false;
    uint8_t klucz = KluczHasla(MojUin);
    for (size_t i = 0; i < dlugosc; ++i) {
        if (fputc((unsigned char)Haslo[i] ^ klucz, plik) == EOF) return false;
    }
    return true;
}

bool ZapiszDesc(FILE* plik, void*) {
    size_t dlugosc = strnlen(Opis, MaksDlugoscOpisu);
    return fwrite(Opis, 1, dlugosc, plik) == dlugosc;
}
}  // namespace

bool KonfiguracjaCzytajConfig(const unsigned char* dane, size_t dlugosc, uint32_t* uin, int32_t* flagi, char* haslo) {
    size_t pozycja = 0;
    uint32_t numer;
    int32_t opcje, dlugoscHasla;
    if (!CzytajPoleNumeru(dane, dlugosc, &pozycja, &numer) || !CzytajPole(dane, dlugosc, &pozycja, &opcje) ||
        !CzytajPole(dane, dlugosc, &pozycja, &dlugoscHasla))
        return false;
    if (dlugoscHasla < 0 || dlugoscHasla > MaksDlugoscHasla || dlugosc - pozycja < (size_t)dlugoscHasla) return false;
    uint8_t klucz = KluczHasla(numer);
    for (int32_t i = 0; i < dlugoscHasla; ++i) haslo[i] = (char)(dane[pozycja + i] ^ klucz);
    haslo[dlugoscHasla] = '\0';
    *uin = numer;
    *flagi = opcje;
    return true;
}

bool KonfiguracjaCzytajOpis(const unsigned char* dane, size_t dlugosc, char* opis) {
    if (dlugosc == 0) return false;
    size_t ile = 0;
    while (ile < dlugosc && ile < (size_t)MaksDlugoscOpisu) {
        if (dane[ile++] == '\n') break;
    }
    memcpy(opis, dane, ile);
    opis[ile] = '\0';
    return true;
}

int32_t WczytajKonfiguracje() {
    FILE* config = OtworzPlik(PlikKonfiguracji, "rb");
    FILE* desc = OtworzPlik(PlikOpisu, "r");
    if (config == nullptr || desc == nullptr) {
        if (config != nullptr) fclose(config);
        if (desc != nullptr) fclose(desc);
        ZapiszLog(PoziomBlad, "WczytajKonfiguracje(): Błąd otwarcia pliku konfiguracyjnego", 0);
        return -1;
    }
    unsigned char dane[RozmiarOdczytu];
    size_t dlugosc = CzytajPlik(config, dane, sizeof dane);
    fclose(config);
    uint32_t uin = 0;
    int32_t flagi = 0;
    char haslo[ROZMIAR_HASLA];
    bool poprawny = KonfiguracjaCzytajConfig(dane, dlugosc, &uin, &flagi, haslo);
    memset(dane, 0, sizeof dane);

    char opis[ROZMIAR_OPISU];
    bool jestOpis = false;
    if (poprawny) {
        dlugosc = CzytajPlik(desc, dane, MaksDlugoscOpisu);
        jestOpis = KonfiguracjaCzytajOpis(dane, dlugosc, opis);
    }
    fclose(desc);
    if (!poprawny) {
        ZapiszLog(PoziomBlad, "WczytajKonfiguracje(): Nieprawidłowy format pliku konfiguracyjnego", 0);
        return -1;
    }

    Flagi = flagi;
    KontoZablokuj();
    MojUin = uin;
    KopiujTekst(Haslo, ROZMIAR_HASLA, haslo);
    if (jestOpis) KopiujTekst(Opis, ROZMIAR_OPISU, opis);
    KontoOdblokuj();
    memset(haslo, 0, sizeof haslo);
    PrzetlumaczKonfiguracje();
    ZapiszLog(PoziomInformacja, "WczytajKonfiguracje(): Załadowano ustawienia", Flagi);
    return 0;
}

void ZapiszKonfiguracje() {
    // Each file is replaced on its own; one that cannot be written keeps its old content.
    if (!ZapiszPlikBezpiecznie(PlikKonfiguracji, true, ZapiszConfig, nullptr) ||
        !ZapiszPlikBezpiecznie(PlikOpisu, false, ZapiszDesc, nullptr)) {
        ZglosBlad("ZapiszKonfiguracje(): Błąd zapisu konfiguracji", u"Błąd zapisu konfiguracji", 0);
        return;
    }
    ZapiszLog(PoziomSzczegoly, "ZapiszKonfiguracje(): Konfiguracja zapisana", 0);
}

void PrzetlumaczKonfiguracje() {
    DzwiekDostepnosci = Flagi & FlagaDzwiekDostepnosci;
    DzwiekWiadomosci = Flagi & FlagaDzwiekWiadomosci;
    Autopolaczenie = Flagi & FlagaAutopolaczenie;
    OpisyObokNazw = Flagi & FlagaOpisyObokNazw;
    Niewidoczny = Flagi & FlagaNiewidoczny;
    ZapiszLog(PoziomInformacja, "PrzetlumaczKonfiguracje(): Konfiguracja została przetworzona", 0);
}
