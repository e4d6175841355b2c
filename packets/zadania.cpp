// The requests the client makes of the server outside the login that are one packet each: a
// message, the own status with its description, the public directory query and the request
// for the contact list kept on the server. Each builds its packet and sends it; none looks at
// `Polaczony` first, so without a connection the send simply fails. What a request means
// beyond its packet (the own status kept for the reconnection, the import awaited) is done
// by its caller in protocol/; the answers, where there are any, arrive through the receive
// thread.
//
// Sequence numbers come from the standard pseudo-random generator, which the program never
// seeds: every run sends the same sequence.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/rdzen.h"
#include "packets/pakiety.h"

// The buffers of the directory query: its text and the number's digits.
#define ROZMIAR_ZAPYTANIA_KATALOGU 32
#define ROZMIAR_CYFR_NUMERU        16

namespace {

// The own status packet: the status and the description's bytes, without their zero.
struct __attribute__((packed)) PakietStatusuZOpisem {
    PakietZmianaStatusu Naglowek;
    char Opis[GGMaksymalnyOpis];
};

}  // namespace

bool GGWyslijStatus(int32_t status, const char* opis, size_t dlugoscOpisu) {
    PakietStatusuZOpisem pakiet;
    if (dlugoscOpisu > static_cast<size_t>(GGMaksymalnyOpis)) dlugoscOpisu = static_cast<size_t>(GGMaksymalnyOpis);
    uint32_t wysylany = static_cast<uint32_t>(status);
    if (dlugoscOpisu > 0) {
        wysylany = status == GGStatusNiedostepny ? GGStatusNiedostepnyOpis : static_cast<uint32_t>(status) + 2;
        memcpy(pakiet.Opis, opis, dlugoscOpisu);
    }
    ZapiszLe32(pakiet.Naglowek.Status, wysylany);
    return GGWyslijPakiet(GGWysylanyStatus, &pakiet, static_cast<int32_t>(sizeof pakiet.Naglowek + dlugoscOpisu),
                          nullptr, 0);
}

bool GGWyslijWiadomosc(uint32_t numer, const char* tekst) {
    ZapiszLog(PoziomSzczegoly, "GGWyslijWiadomosc(): Wysyłaie wiadomości", numer);
    PakietWiadomosc pakiet;
    ZapiszLe32(pakiet.Odbiorca, numer);
    ZapiszLe32(pakiet.Sekwencja, static_cast<uint32_t>(rand()));
    ZapiszLe32(pakiet.Klasa, GGKlasaWiadomosci);
    // An empty text sends neither text nor zero.
    int32_t dlugosc = tekst != nullptr ? static_cast<int32_t>(strlen(tekst)) : 0;
    return GGWyslijPakiet(GGWysylanaWiadomosc, &pakiet, sizeof pakiet, tekst, dlugosc);
}

bool GGKatalog(uint32_t numer) {
    uint8_t* zapytanie = static_cast<uint8_t*>(LocalAlloc(LPTR, ROZMIAR_ZAPYTANIA_KATALOGU));
    char* cyfry = static_cast<char*>(LocalAlloc(LPTR, ROZMIAR_CYFR_NUMERU));
    if (zapytanie == nullptr || cyfry == nullptr) {
        LocalFree(zapytanie);
        LocalFree(cyfry);
        ZglosBlad("GGKatalog(): Błąd alokacji pamięci", u"Błąd alokacji pamięci", numer);
        return false;
    }
    int iloscCyfr = snprintf(cyfry, ROZMIAR_CYFR_NUMERU, "%u", static_cast<unsigned>(numer));

    // The byte 3, the sequence number, then "FmNumber", a zero, the digits and two zeros.
    static const char Klucz[] = "FmNumber";
    PakietKatalog* naglowek = reinterpret_cast<PakietKatalog*>(zapytanie);
    naglowek->Rodzaj = GGKatalogSzukaj;
    ZapiszLe32(naglowek->Sekwencja, static_cast<uint32_t>(rand()));
    size_t pozycja = sizeof(PakietKatalog);
    memcpy(zapytanie + pozycja, Klucz, sizeof Klucz - 1);
    pozycja += sizeof Klucz;  // the key and its zero (the block starts zeroed)
    memcpy(zapytanie + pozycja, cyfry, static_cast<size_t>(iloscCyfr));
    pozycja += static_cast<size_t>(iloscCyfr) + 2;  // the digits and the two zeros
    bool wyslano = GGWyslijPakiet(GGWysylanyKatalog, zapytanie, static_cast<int32_t>(pozycja), nullptr, 0);

    LocalFree(cyfry);
    LocalFree(zapytanie);
    return wyslano;
}

bool GGWyslijZapytanieOListe() {
    PakietZapytanieOListe pakiet;
    pakiet.Rodzaj = GGListaPobierz;
    pakiet.Dodatek = 0;
    return GGWyslijPakiet(GGWysylaneZapytanieOListe, &pakiet, sizeof pakiet, nullptr, 0);
}
