// Fuzz target for what the web servers send: a version-check answer and a picture answer.
// The input is taken as both: its reply code is read, an advertisement's description is
// split and its picture address taken apart into a request, and the picture header is
// scanned for the body. Each piece gets a buffer of exactly the input's size (plus the
// zero the fetch puts after every answer), so that a read past the answer is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/siec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dane, size_t rozmiar) {
    if (rozmiar > ROZMIAR_ODPOWIEDZI_HTTP) {
        return 0;  // the fetch never returns more
    }
    // The picture answer, without a zero after it: the scan must stay inside.
    char* obrazek = static_cast<char*>(malloc(rozmiar == 0 ? 1 : rozmiar));
    memcpy(obrazek, dane, rozmiar);
    int32_t dlugoscCiala = 0;
    int32_t poczatek = ReklamaZnajdzCialo(obrazek, static_cast<int32_t>(rozmiar), &dlugoscCiala);
    if (poczatek > static_cast<int32_t>(rozmiar) || dlugoscCiala < 0) {
        abort();
    }
    free(obrazek);

    // The version-check answer, as the fetch returns it: followed by a zero byte.
    char* odpowiedz = static_cast<char*>(malloc(rozmiar + 1));
    memcpy(odpowiedz, dane, rozmiar);
    odpowiedz[rozmiar] = 0;
    size_t opis = 0;
    KodWersji kod = KodWersjiRozpoznaj(odpowiedz, &opis);
    if (kod == KodWersjiOKADV || kod == KodWersjiOLDADV) {
        if (opis > rozmiar) {
            abort();
        }
        char* adresObrazka = nullptr;
        char* link = nullptr;
        ReklamaRozdzielOpis(odpowiedz + opis, &adresObrazka, &link);
        static AdresURL adres;
        if (AdresURLRozbierz(adresObrazka, &adres)) {
            static char zapytanie[ROZMIAR_ZAPYTANIA_HTTP];
            int32_t dlugosc = ZapytanieHTTPZbuduj(&adres, zapytanie, sizeof zapytanie);
            if (dlugosc >= static_cast<int32_t>(sizeof zapytanie)) {
                abort();
            }
        }
    }
    free(odpowiedz);
    return 0;
}
