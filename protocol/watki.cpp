// The connection's two threads, the keep-alive and the handling of a lost connection.
//
// After every successful login StworzWatki starts the receive thread and the keep-alive
// thread for that connection's generation (protocol/polaczenie.h). The keep-alive thread
// sleeps on the platform's clock until a ping is due, 61 seconds after the last packet sent
// of any kind, and wakes early only when its connection ends; every wake re-reads the time
// of the last send, so packets sent meanwhile simply move the ping later. When either
// thread finds the connection broken it calls GGBlad, which handles the loss once for that
// connection: it drops the socket, marks every contact unknown and, unless the user went
// not available or another copy took the number over, tries five times, ten seconds apart,
// to log in again from that thread, announcing the status the user had before the loss.
// The tries stop early, without a message, when the program ends or another login made a
// connection in the meantime. The end that follows going not available on purpose is no
// error: it is logged and nothing is shown.
//
// At exit GGZakonczPolaczenie moves the generation on, so that neither thread sends,
// reconnects or shows anything more, waits briefly until both have ended, and stops the
// vibration of the last message.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "contacts/kontakty.h"
#include "conversations/rozmowy.h"
#include "core/rdzen.h"
#include "net/siec.h"
#include "platform/clock.h"
#include "protocol/polaczenie.h"
#include "protocol/protokol.h"

// Keep-alive: a ping goes out once more than this many whole seconds have passed.
#define CZAS_DO_PINGU 60
// Reconnection: the number of tries and the pause after each of them.
#define PROBY_ODTWORZENIA      5
#define PRZERWA_ODTWORZENIA_MS 10000
// How long the exit waits for the connection threads to end.
#define CZEKANIE_NA_WATKI_MS 1000

std::atomic<uint32_t> GGPokolenie = 0;

namespace {

// Guards the generation and `Polaczony` where they change together. Held only briefly.
std::mutex BlokadaPokolenia;
std::atomic<bool> KoniecProgramu = false;

// The connection threads still running, for the exit to wait on. Made once and never
// destroyed: a thread may still be ending when the process runs its exit.
struct ZyweWatki {
    std::mutex Blokada;
    std::condition_variable Zmiana;
    int Ilosc = 0;
};
ZyweWatki& Watki() {
    static ZyweWatki* watki = new ZyweWatki;
    return *watki;
}

void WatekRozpoczety() {
    std::lock_guard<std::mutex> blokada(Watki().Blokada);
    ++Watki().Ilosc;
}

void WatekSkonczony() {
    // Told under the lock, so the exit's wait cannot end before this thread is done with it.
    std::lock_guard<std::mutex> blokada(Watki().Blokada);
    --Watki().Ilosc;
    Watki().Zmiana.notify_all();
}

DWORD WatekOdbioru(LPVOID parametr) {
    DWORD wynik = GGObslugaPolaczenia(parametr);
    WatekSkonczony();
    return wynik;
}

DWORD WatekPingu(LPVOID parametr) {
    DWORD wynik = GGPing(parametr);
    WatekSkonczony();
    return wynik;
}

// One connection thread. False (reported) when it cannot be created.
bool UtworzWatek(LPTHREAD_START_ROUTINE funkcja, uint32_t pokolenie, int priorytet) {
    WatekRozpoczety();
    HANDLE watek = CreateThread(nullptr, 0, funkcja, GGParametrWatku(pokolenie), 0, nullptr);
    if (watek == nullptr) {
        WatekSkonczony();
        GGPokazBladWatku();
        return false;
    }
    SetThreadPriority(watek, priorytet);
    CloseHandle(watek);
    return true;
}

// The wake condition of the keep-alive thread's sleep: its connection has ended.
bool PolaczenieSkonczone(void* pokolenie) {
    return !GGPolaczenieTrwa(*static_cast<uint32_t*>(pokolenie));
}

// The wake condition of the pause between reconnection tries: the program ends, or another
// login has started since the loss handling's own last try.
struct StanOdtwarzania {
    uint32_t Pokolenie;
};
bool OdtwarzanieZbedne(void* stan) {
    return KoniecProgramu || GGPokolenie != static_cast<StanOdtwarzania*>(stan)->Pokolenie;
}

// One login of the reconnection, with the settings of this moment: the password is the
// user-interface thread's, copied under the account lock and wiped after the login.
bool PolaczPonownie(int32_t status) {
    char haslo[ROZMIAR_HASLA];
    KontoZablokuj();
    KopiujTekst(haslo, sizeof haslo, Haslo);
    uint32_t numer = MojUin;
    KontoOdblokuj();
    bool polaczono = GGPolaczPonownie(numer, haslo, status);
    volatile char* bajty = haslo;
    for (size_t i = 0; i < sizeof haslo; ++i) bajty[i] = 0;
    return polaczono;
}

}  // namespace

bool GGPolaczenieTrwa(uint32_t pokolenie) {
    return Polaczony != 0 && GGPokolenie == pokolenie;
}

uint32_t GGNowePokolenie() {
    uint32_t pokolenie;
    {
        std::lock_guard<std::mutex> blokada(BlokadaPokolenia);
        if (KoniecProgramu) return 0;
        Polaczony = 0;
        pokolenie = ++GGPokolenie;
        if (pokolenie == 0) pokolenie = ++GGPokolenie;  // 0 means no attempt
    }
    platform::clock::Notify();  // the keep-alive thread of an earlier connection ends now
    return pokolenie;
}

bool GGZalogowano(uint32_t pokolenie) {
    std::lock_guard<std::mutex> blokada(BlokadaPokolenia);
    if (KoniecProgramu || GGPokolenie != pokolenie) return false;
    Polaczony = 1;
    return true;
}

bool GGZglosStrate(uint32_t pokolenie) {
    {
        std::lock_guard<std::mutex> blokada(BlokadaPokolenia);
        if (GGPokolenie != pokolenie || Polaczony == 0) return false;
        Polaczony = 0;
        ++GGPokolenie;
    }
    platform::clock::Notify();
    return true;
}

void StworzWatki(uint32_t pokolenie) {
    UtworzWatek(WatekOdbioru, pokolenie, THREAD_PRIORITY_NORMAL);
    UtworzWatek(WatekPingu, pokolenie, THREAD_PRIORITY_IDLE);
    ZapiszLog(PoziomSzczegoly, "StworzWatki(): Utworzono wątki do obsługi połączenia", 0);
}

DWORD GGPing(LPVOID parametr) {
    uint32_t pokolenie = GGPokolenieWatku(parametr);
    OdkladajBledy(true);  // the main window's thread shows this thread's boxes
    while (GGPolaczenieTrwa(pokolenie)) {
        // Whole seconds since the last packet sent, by any thread.
        uint32_t ostatni = CzasOstatniegoPakietu;
        uint32_t czasBezczynnosci = GetTickCount() / 1000 - ostatni;
        if (czasBezczynnosci <= CZAS_DO_PINGU) {
            // Asleep until the ping is due; a packet sent meanwhile only makes the next
            // look find the time not yet come, and the sleep starts again from it.
            DWORD termin = static_cast<DWORD>((static_cast<uint64_t>(ostatni) + CZAS_DO_PINGU + 1) * 1000);
            platform::clock::WaitUntil(termin, PolaczenieSkonczone, &pokolenie);
            continue;
        }
        if (!InternetSprawdzPolaczenie()) {
            ZapiszLog(PoziomBlad, "GGPing(): Brak połączenia z Internetem. Nastąpi rozłączenie z serwerem",
                      static_cast<int32_t>(czasBezczynnosci));
            GGBlad(pokolenie);
            return 0;
        }
        ZapiszLog(PoziomSzczegoly, "GGPing(): PING", 0);
        if (!GGWyslijPakiet(GGWysylanyPing, nullptr, 0, nullptr, 0)) {
            ZapiszLog(PoziomBlad, "GGPing(): Nie można wysłać pakietu PING", static_cast<int32_t>(czasBezczynnosci));
            if (GGPolaczenieTrwa(pokolenie)) GGBlad(pokolenie);
            return 0;
        }
    }
    return 0;
}

void GGBlad(uint32_t pokolenie) {
    DWORD blad = GetLastError();
    if (!GGZglosStrate(pokolenie)) return;
    // What the user had chosen when the connection was lost.
    int32_t status = WybranyStatus;

    GGPokazUtrate();
    ZapiszLog(PoziomBlad, "GGBlad(): Rozłączono z serwerem", static_cast<int32_t>(blad));
    GGZamknijGniazdo();
    ListaWyczyscStatusy();
    if (KoniecProgramu) return;
    if (status == GGStatusNiedostepny) {
        // The server closes after the user went not available: the end the user asked for.
        ZapiszLog(PoziomBlad, "GGBlad(): Rozłączono po zmianie statusu na niedostępny", 0);
        return;
    }

    if (OdtwarzajPolaczenie) {
        StanOdtwarzania stan = {pokolenie + 1};  // the generation the claim moved on to
        for (int proba = 0; proba < PROBY_ODTWORZENIA; ++proba) {
            if (OdtwarzanieZbedne(&stan)) return;
            int32_t pozostalo = PROBY_ODTWORZENIA - proba;
            ZapiszLog(PoziomBlad, "GGBlad(): Próba odtworzenia połaczenia z serwerem. Pozostało prób", pozostalo);
            if (!InternetSprawdzPolaczenie() && Autopolaczenie) {
                ZapiszLog(PoziomBlad, "GGBlad(): Próba odtworzenia połaczenia z Internetem. Pozostało prób", pozostalo);
                InternetOtworzPolaczenie();
            }
            if (InternetSprawdzPolaczenie()) {
                if (OdtwarzanieZbedne(&stan)) return;
                // A status the user chose during the tries is the one to restore; going
                // not available meanwhile ends them, as the user asked.
                status = WybranyStatus;
                if (status == GGStatusNiedostepny) return;
                if (PolaczPonownie(status)) return;
                ZapiszLog(PoziomBlad, "GGBlad(): Błąd ponownego połączenia z serwerem. Pozostało prób", pozostalo);
                // A try that got logged in but could not send the list has threads of its
                // own, which handle that connection's end; this handling stops here.
                if (Polaczony != 0) return;
                // The failed try began a generation of its own; any later one is someone else's.
                stan.Pokolenie = GGPokolenie;
            }
            if (platform::clock::WaitUntil(GetTickCount() + PRZERWA_ODTWORZENIA_MS, OdtwarzanieZbedne, &stan)) {
                return;
            }
        }
        GGPokazNieudaneOdtworzenie();
    }
    GGPokazRozlaczenie();
}

void GGZakonczPolaczenie() {
    {
        std::lock_guard<std::mutex> blokada(BlokadaPokolenia);
        KoniecProgramu = true;
        Polaczony = 0;
        ++GGPokolenie;
    }
    platform::clock::Notify();
    GGZamknijGniazdo();  // a receive thread blocked on the socket wakes
    std::unique_lock<std::mutex> blokada(Watki().Blokada);
    Watki().Zmiana.wait_for(blokada, std::chrono::milliseconds(CZEKANIE_NA_WATKI_MS),
                            [] { return Watki().Ilosc == 0; });
    blokada.unlock();
    // The last message's vibration stops with the connection that brought it.
    WibracjaZakoncz();
}
