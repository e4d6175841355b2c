// Status notifications: asking the server to start or stop reporting one number's status.
// Each is one packet of a number and the user kind; without a connection the send simply
// fails and the caller goes on (a contact added while offline is announced with the whole
// list at the next login).
#include "core/rdzen.h"
#include "packets/pakiety.h"

namespace {
bool WyslijPowiadomienie(uint32_t typ, uint32_t numer) {
    WpisKontaktu wpis;
    ZapiszLe32(wpis.Numer, numer);
    wpis.Rodzaj = GGRodzajUzytkownika;
    return GGWyslijPakiet(typ, &wpis, sizeof wpis, nullptr, 0);
}
}  // namespace

bool GGDodajKontakt(uint32_t numer) {
    ZapiszLog(PoziomSzczegoly, "GGDodajKontakt(): Wysyłanie powiadomienia do serwera o nowym kontakcie", numer);
    return WyslijPowiadomienie(GGWysylaneDodaniePowiadomienia, numer);
}

bool GGUsunKontakt(uint32_t numer) {
    ZapiszLog(PoziomSzczegoly, "GGUsunKontakt(): Usunięto powiadomienie o statusie", numer);
    return WyslijPowiadomienie(GGWysylaneUsunieciePowiadomienia, numer);
}
