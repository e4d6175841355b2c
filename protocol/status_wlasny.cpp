// The own status: what the user last asked for, kept for the automatic reconnection, and the
// request itself. The packet is packets/'s (GGWyslijStatus); here is what asking for a status
// means to the connection and what the user sees of it. Going not available stops the
// reconnection after the connection ends: that end is what the user asked for.
#include <cstring>

#include "core/rdzen.h"
#include "protocol/polaczenie.h"
#include "protocol/protokol.h"

std::atomic<int32_t> WybranyStatus = GGStatusDostepny;

bool GGZmienStatus(int32_t status) {
    // The description is read once: the check mark and the packet are of the same text. A
    // reconnection asks from a connection thread, so it is copied under the account lock.
    char opis[GGMaksymalnyOpis];
    KontoZablokuj();
    size_t dlugoscOpisu = strnlen(Opis, static_cast<size_t>(GGMaksymalnyOpis));
    memcpy(opis, Opis, dlugoscOpisu);
    KontoOdblokuj();
    if (dlugoscOpisu > 0) GGPokazOpisWlasny();
    ZapiszLog(PoziomInformacja, "GGZmienStatus(): Zmiana własnego statusu", status);
    WybranyStatus = status;
    if (status == GGStatusNiedostepny || status == GGStatusNiedostepnyOpis) OdtwarzajPolaczenie = 0;
    GGPokazStatusWlasny(status);
    return GGWyslijStatus(status, opis, dlugoscOpisu);
}
