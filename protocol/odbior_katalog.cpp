// The public directory's answer (packet type 14), and the query that it answers.
//
// The answer is shown only while a query the user asked (GGKatalogZapytaj) has had none yet,
// and only one at a time: while the box of one answer waits or is up, a further answer is
// logged and dropped, as is an answer nobody asked for. So a server cannot stack boxes in
// front of the user, however many answers it sends. The queries of an ended connection are
// forgotten at the next login (GGPorzucKatalog): their answers never come on a new one.
//
// The query is asked on the user-interface thread, the answer taken on the receive thread,
// and the box closed on the main window's thread, so the two counts are atomic.
#include <atomic>

#include "core/rdzen.h"
#include "protocol/polaczenie.h"
#include "protocol/protokol.h"

namespace {

std::atomic<int32_t> ZapytaniaBezOdpowiedzi = 0;
std::atomic<bool> OdpowiedzPokazana = false;  // its box waits or is up

// Takes one query that waits for its answer; false when none does.
bool PrzyjmijZapytanie() {
    int32_t ilosc = ZapytaniaBezOdpowiedzi;
    while (ilosc > 0 && !ZapytaniaBezOdpowiedzi.compare_exchange_weak(ilosc, ilosc - 1)) {
    }
    return ilosc > 0;
}

}  // namespace

void GGKatalogZapytaj(uint32_t numer) {
    // The answer may come before the send returns: it is awaited first.
    GGZacznijKatalog();
    if (!GGKatalog(numer)) PrzyjmijZapytanie();
}

void GGZacznijKatalog() {
    ++ZapytaniaBezOdpowiedzi;
}

void GGPorzucKatalog() {
    ZapytaniaBezOdpowiedzi = 0;
}

void GGKatalogZamkniety() {
    OdpowiedzPokazana = false;
}

void GGOdebranoKatalog(uint8_t* dane, uint32_t dlugosc) {
    // Keys and values, zero-terminated after the 5 leading bytes, one per line; the run ends
    // at a double zero, or at the payload's end (the byte after it is the buffer's zero).
    const uint32_t poczatek = sizeof(PakietOdpowiedzKatalogu);
    uint32_t koniec = dlugosc;
    for (uint32_t i = poczatek; i < dlugosc; ++i) {
        if (dane[i] != 0) continue;
        if (i + 1 < dlugosc && dane[i + 1] == 0) {
            koniec = i;
            break;
        }
        dane[i] = '\n';
    }
    dane[koniec] = 0;
    const char* tekst = reinterpret_cast<const char*>(dane + poczatek);
    WCHAR* tekstW = ZamienZANSI(tekst);
    ZapiszLog(PoziomSzczegoly, "GGObslugaPolaczenia(): Odebrano dane z katalogu publicznego", tekst, 0);
    if (!PrzyjmijZapytanie()) {
        ZapiszLog(PoziomBlad, "GGObslugaPolaczenia(): Odrzucono odpowiedź katalogu, o którą nie proszono", 0);
        LocalFree(tekstW);
        return;
    }
    if (tekstW == nullptr) return;  // answered, but there is no memory to show it
    if (OdpowiedzPokazana.exchange(true)) {
        ZapiszLog(PoziomBlad, "GGObslugaPolaczenia(): Odrzucono odpowiedź katalogu, gdy poprzednia jest pokazana", 0);
        LocalFree(tekstW);
        return;
    }
    GGPokazKatalog(tekstW);
}
