// The receive loop itself on arbitrary bytes: the client's socket is connected on loopback to
// a peer that sends the input's bytes in pieces of 1 to 64 bytes (sizes drawn from the first
// four input bytes) and then ends its side of the stream, and GGObslugaPolaczenia reads it as the receive thread
// does: the 8-byte headers, the lengths, the 102,400-byte limit, payloads split across reads,
// the dispatch, and the loss at the end. The boxes are recorded and answered at once.
//
// Whatever the bytes: no crash or overrun; the loop ends (at the stream's end or at a length
// past the limit); it counts exactly the headers that the stream holds whole up to the first
// header past the limit or the first payload cut short, as worked out here from the bytes;
// the list stays consistent.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "katalog_fuzz.h"
#include "platform/platforma.h"
#include "protocol/polaczenie.h"
#include "protocol/protokol.h"
#include "rozmowca.h"

namespace {

const uint32_t Numery[] = {1, 0x41, 0x4242, 0x434343, 0x00FFFFFF};
uint16_t Port = 0;

// The list the notices find, afresh for every input (the strangers of the last one go).
void NowaLista() {
    support::EmptyTheContactList();
    for (uint32_t numer : Numery) ListaDodajKontakt(numer, "Kontakt", 0);
}

uint32_t Le32Z(const uint8_t* b) {
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

// The headers the loop reads from the stream: each whole header counts; the loop stops after
// a header past the limit, or at a payload the stream cuts short.
int32_t OczekiwaneNaglowki(const uint8_t* dane, size_t dlugosc) {
    int32_t ile = 0;
    size_t p = 0;
    while (dlugosc - p >= 8) {
        ++ile;
        uint32_t dlugoscDanych = Le32Z(dane + p + 4);
        p += 8;
        if (dlugoscDanych > GGMaksymalnyPakiet || dlugosc - p < dlugoscDanych) break;
        p += dlugoscDanych;
    }
    return ile;
}

}  // namespace

int MessageBoxW(HWND, LPCWSTR, LPCWSTR, UINT rodzaj) {
    return (rodzaj & 0xF) == MB_YESNO ? IDNO : IDOK;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrzygotujKatalogFuzz();
    KontaktInicjacjaListy();
    DzwiekWiadomosci = 1;
    OdtwarzajPolaczenie = 0;  // a lost connection is not tried again
    WSADATA wsa;
    WSAStartup(0x0202, &wsa);
    Port = RozmowcaNasluchuj();
    return Port != 0 ? 0 : -1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dane, size_t rozmiar) {
    if (rozmiar < 4 || rozmiar > 4 + 2 * (GGMaksymalnyPakiet + 8)) return 0;
    uint32_t ziarno = Le32Z(dane);
    const uint8_t* strumien = dane + 4;
    size_t dlugosc = rozmiar - 4;
    NowaLista();

    SOCKET gniazdo = GGNoweGniazdo();
    WYMAGAJ(gniazdo != INVALID_SOCKET);
    sockaddr_in adres = {};
    adres.sin_family = AF_INET;
    adres.sin_port = htons(Port);
    adres.sin_addr.s_addr = inet_addr("127.0.0.1");
    WYMAGAJ(connect(gniazdo, reinterpret_cast<const sockaddr*>(&adres), sizeof adres) == 0);
    int polaczenie = RozmowcaPrzyjmij();
    WYMAGAJ(polaczenie >= 0);
    uint32_t pokolenie = GGNowePokolenie();
    WYMAGAJ(GGZalogowano(pokolenie));

    int32_t przed = PakietyOdebrane;
    std::thread rozmowca(RozmowcaWyslij, polaczenie, strumien, dlugosc, ziarno);
    GGObslugaPolaczenia(GGParametrWatku(pokolenie));
    GGZamknijGniazdo();  // the peer's writes end when the loop stopped early
    rozmowca.join();
    RozmowcaZamknij(polaczenie);

    WYMAGAJ(PakietyOdebrane - przed == OczekiwaneNaglowki(strumien, dlugosc));
    WYMAGAJ(Polaczony == 0);
    int32_t ilosc = 0;
    for (Kontakt* k = ListaKontaktow.Pierwszy; KontaktJestRekordem(k); k = k->Nastepny, ++ilosc) {
        WYMAGAJ(strnlen(k->OpisKontaktu, ROZMIAR_OPISU_KONTAKTU) < ROZMIAR_OPISU_KONTAKTU);
    }
    WYMAGAJ(ilosc == IloscKontaktow);
    char* katalog = ZnajdzKatalogGlowny();
    if (katalog != nullptr) {
        std::filesystem::remove_all(std::string(katalog) + "/Archiwum");  // the strangers' folders
        LocalFree(katalog);
    }
    UsunPlik("log.txt");
    return 0;
}
