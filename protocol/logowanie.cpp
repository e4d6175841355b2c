// The login: from the user's number and password to a logged-in connection.
//
// GGPolacz runs the version check first (whatever it finds, the login goes on), connects to
// the Gadu-Gadu server of the settings, reads the welcome and its seed, and answers with the
// login packet carrying the password's hash. Once the server accepts, the connection's two
// threads start before the own status and the contact list go out, so the server's notices
// may already be handled while the login finishes; an empty list then brings the question
// whether to import the list kept on the server. Every attempt starts a new connection
// generation (protocol/polaczenie.h), which ends the threads of an earlier connection, and
// ends an import left unfinished by it. The user's own login announces the status of the
// settings (invisible or available); the automatic reconnection's login announces the status
// the user had before the loss, and only logs a failed version check, since nobody waits at
// the screen to close a box.
//
// The handshake reads each piece (header, seed) whole (GGOdbierzCalosc); a piece that does
// not arrive whole fails the attempt, and so does a
// server that stays silent beyond the handshake's time limit for any one read (the login
// runs on the user-interface thread, which must not wait for ever). The password never
// reaches the log.
#include <cstring>

#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "core/ustawienia.h"
#include "net/siec.h"
#include "protocol/polaczenie.h"
#include "protocol/protokol.h"

// The bytes counted for opening the connection.
#define BAJTY_POLACZENIA 16
// The scratch block through which the login-accepted payload is read and dropped.
#define ROZMIAR_POMIJANIA 256

std::atomic<int32_t> LimitCzasuLogowania = LIMIT_CZASU_LOGOWANIA_MS;

namespace {

// The time limit of the socket's connect, sends and receives; 0 for none.
void UstawLimitCzasu(SOCKET gniazdo, int32_t milisekundy) {
    DWORD limit = milisekundy > 0 ? static_cast<DWORD>(milisekundy) : 0;
    setsockopt(gniazdo, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    setsockopt(gniazdo, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
}

// A handshake step failed: the attempt's socket is dropped, nothing is shown.
bool PrzerwijLogowanie(SOCKET gniazdo) {
    if (Gniazdo == gniazdo) GGZamknijGniazdo();
    return false;
}

// Reads the login-accepted payload, if the server sent one, and drops it: left in the
// stream it would be taken for the next packet's header. False when it does not arrive.
bool PominDane(SOCKET gniazdo, uint32_t dlugosc) {
    if (dlugosc > GGMaksymalnyPakiet) return false;
    char bufor[ROZMIAR_POMIJANIA];
    while (dlugosc > 0) {
        uint32_t porcja = dlugosc < sizeof bufor ? dlugosc : static_cast<uint32_t>(sizeof bufor);
        if (!GGOdbierzCalosc(gniazdo, bufor, porcja, false)) return false;
        dlugosc -= porcja;
    }
    return true;
}

}  // namespace

int32_t GGWyslijKontakty(bool pustaTez) {
    // The entries are copied under the list lock; the send and any message come after it.
    ListaZablokuj();
    int32_t ilosc = IloscKontaktow;
    WpisKontaktu* wpisy = nullptr;
    int32_t zapisane = 0;
    if (ilosc > 0) {
        wpisy = static_cast<WpisKontaktu*>(LocalAlloc(LMEM_FIXED, sizeof(WpisKontaktu) * static_cast<size_t>(ilosc)));
    }
    if (wpisy != nullptr) {
        for (Kontakt* k = ListaKontaktow.Pierwszy; KontaktJestRekordem(k) && zapisane < ilosc; k = k->Nastepny) {
            ZapiszLe32(wpisy[zapisane].Numer, k->Uin);
            wpisy[zapisane].Rodzaj = GGRodzajUzytkownika;
            ++zapisane;
        }
    }
    ListaOdblokuj();

    if (ilosc > 0 && wpisy == nullptr) {
        GGPokazBrakPamieciNaKontakty();
        return -1;
    }
    bool wyslano;
    if (zapisane > 0) {
        wyslano = GGWyslijPakiet(GGWysylanaListaKontaktow, wpisy, static_cast<int32_t>(sizeof(WpisKontaktu)) * zapisane,
                                 nullptr, 0);
    } else if (pustaTez) {
        wyslano = GGWyslijPakiet(GGWysylanaPustaLista, nullptr, 0, nullptr, 0);
    } else {
        wyslano = true;
    }
    LocalFree(wpisy);
    if (!wyslano) {
        // The packet layer has closed the socket; the receive thread handles the loss.
        ZapiszLog(PoziomBlad, "GGPolacz(): Błąd wysyłania kontaktów", 0);
        GGPokazBladWyslaniaKontaktow();
        return -1;
    }
    return zapisane;
}

namespace {

// The login with the own status to announce; automatycznie for the reconnection's tries,
// which nobody watches, so a failed version check is only logged.
bool Zaloguj(uint32_t numer, const char* haslo, int32_t status, bool automatycznie) {
    ZapiszLog(PoziomInformacja, "GGPolacz(): Sprawdzanie dostępnych wersji na serwerze", 0);
    SprawdzWersje(!automatycznie);

    ZapiszLog(PoziomInformacja, "GGPolacz(): Łączenie z serwerem", 0);
    uint32_t pokolenie = GGNowePokolenie();
    if (pokolenie == 0) return false;
    GGPorzucImport();  // an earlier connection's replies never come on this one
    GGPorzucKatalog();
    SOCKET gniazdo = GGNoweGniazdo();  // closes the socket of an earlier connection
    if (gniazdo == INVALID_SOCKET) return false;
    UstawLimitCzasu(gniazdo, LimitCzasuLogowania);

    sockaddr_in adres = {};
    adres.sin_family = AF_INET;
    adres.sin_port = htons(static_cast<USHORT>(UstawieniaPortGG));
    adres.sin_addr.s_addr = inet_addr(UstawieniaSerwerGG);
    if (connect(gniazdo, reinterpret_cast<const sockaddr*>(&adres), sizeof adres) != 0) {
        return PrzerwijLogowanie(gniazdo);
    }
    BajtyWyslane += BAJTY_POLACZENIA;

    NaglowekPakietu naglowek;
    if (!GGOdbierzCalosc(gniazdo, &naglowek, sizeof naglowek, false)) return PrzerwijLogowanie(gniazdo);
    if (CzytajLe32(naglowek.Typ) != GGOdbieranePowitanie) return PrzerwijLogowanie(gniazdo);

    // Exactly the seed is read; the welcome's length is not looked at.
    PakietPowitanie powitanie;
    if (!GGOdbierzCalosc(gniazdo, &powitanie, sizeof powitanie, false)) return PrzerwijLogowanie(gniazdo);

    PakietLogowanie logowanie = {};
    ZapiszLe32(logowanie.Numer, numer);
    ZapiszLe32(logowanie.Hash, GGHashHasla(haslo != nullptr ? haslo : "", CzytajLe32(powitanie.Ziarno)));
    // Invisible from the first moment when that is the status to announce.
    ZapiszLe32(logowanie.Status, status == GGStatusNiewidoczny ? GGStatusNiewidoczny : GGStatusDostepny);
    ZapiszLe32(logowanie.Wersja, GGWersjaKlienta);
    logowanie.Zakonczenie = GGKoniecLogowania;
    // A newer login or the program's exit that came meanwhile gets nothing sent after it.
    if (GGPokolenie != pokolenie) return PrzerwijLogowanie(gniazdo);
    if (!GGWyslijPakiet(GGWysylaneLogowanie, &logowanie, sizeof logowanie, nullptr, 0)) return false;

    if (!GGOdbierzCalosc(gniazdo, &naglowek, sizeof naglowek, false)) return PrzerwijLogowanie(gniazdo);
    if (CzytajLe32(naglowek.Typ) != GGOdbieraneZalogowano) {
        // The refused connection is of no further use, and no thread reads it. `Polaczony`
        // has been 0 since the attempt began.
        PrzerwijLogowanie(gniazdo);
        ZapiszLog(PoziomBlad, "GGPolacz(): Błąd logowania. Prawdopodobnie błędne hasło", numer);
        GGPokazBladLogowania();
        return false;
    }
    if (!PominDane(gniazdo, CzytajLe32(naglowek.Dlugosc))) return PrzerwijLogowanie(gniazdo);
    // From here on the receive thread waits for the server's packets as long as it takes.
    UstawLimitCzasu(gniazdo, 0);

    if (!GGZalogowano(pokolenie)) return PrzerwijLogowanie(gniazdo);
    ZapiszLog(PoziomInformacja, "GGPolacz(): Połączono z serwerem", 0);

    StworzWatki(pokolenie);
    ListaUstawNiedostepni();
    GGZmienStatus(status);

    int32_t wyslane = GGWyslijKontakty(true);
    if (wyslane < 0) return false;
    ZapiszLog(PoziomInformacja, "GGPolacz(): Wysłano kontakty", wyslane);

    if (IloscKontaktow == 0) {
        ZapiszLog(PoziomInformacja, "GGPolacz(): Brak kontaktow na liscie", 0);
        GGZapytajOImport();
    }
    OdtwarzajPolaczenie = 1;
    return true;
}

}  // namespace

bool GGPolacz(uint32_t numer, const char* haslo) {
    return Zaloguj(numer, haslo, Niewidoczny ? GGStatusNiewidoczny : GGStatusDostepny, false);
}

bool GGPolaczPonownie(uint32_t numer, const char* haslo, int32_t status) {
    return Zaloguj(numer, haslo, status, true);
}
