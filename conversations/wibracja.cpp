// The one-second vibration of a received message, timed by a thread of its own so that the
// receive thread goes on with the next packet at once.
//
// Every message asks for a vibration that ends one second after it. While one runs, a new
// message only moves its end a second on: the device vibrates without a break until a
// second after the last message, and the vibrations never queue up behind each other. The
// timer thread sleeps on the platform's clock until the end; when it wakes and the end has
// moved, it sleeps again. It stops the vibration, logs it and ends; the next message starts
// a new one. At exit WibracjaZakoncz stops a running vibration at once and waits for its
// thread.
//
// State: the end tick, whether a vibration runs, and the sender of the last message, under
// one lock that is held only briefly and also around the device's start and stop, so that
// a stop of an ending vibration never comes after the start of the next one.
#include <atomic>
#include <mutex>

#include "conversations/rozmowy.h"
#include "core/rdzen.h"
#include "platform/clock.h"

#define CZAS_WIBRACJI 1000
// How long the exit waits for the timer thread to end.
#define CZEKANIE_NA_WIBRACJE_MS 1000

namespace {

std::mutex BlokadaWibracji;
DWORD KoniecWibracji = 0;           // the tick at which it stops
bool WibracjaTrwa = false;          // a timer thread runs
uint32_t OstatniNadawca = 0;        // logged with the stop
HANDLE WatekWibracji = nullptr;     // the last timer thread, for the exit to wait on
std::atomic<bool> KoniecProgramuWibracji = false;

// The tick has come (compared across the 32-bit wrap, as the clock's wait does).
bool CzasMinal(DWORD koniec) {
    return static_cast<int32_t>(GetTickCount() - koniec) >= 0;
}

bool PrzerwijCzekanie(void*) {
    return KoniecProgramuWibracji.load();
}

// Stops the device and logs it; under the lock.
void ZatrzymajWibracje() {
    WibracjaTrwa = false;
    VibrateStop();
    ZapiszLog(PoziomSzczegoly, "GGPokazWiadomosc(): Wyłączenie wibracji", OstatniNadawca);
}

DWORD CzasomierzWibracji(LPVOID) {
    for (;;) {
        DWORD koniec;
        {
            std::lock_guard<std::mutex> blokada(BlokadaWibracji);
            if (!WibracjaTrwa) return 0;  // the exit stopped it
            if (CzasMinal(KoniecWibracji)) {
                ZatrzymajWibracje();
                return 0;
            }
            koniec = KoniecWibracji;
        }
        platform::clock::WaitUntil(koniec, PrzerwijCzekanie, nullptr);
        if (KoniecProgramuWibracji.load()) return 0;
    }
}

}  // namespace

void WibracjaWlacz(uint32_t nadawca) {
    std::lock_guard<std::mutex> blokada(BlokadaWibracji);
    if (KoniecProgramuWibracji.load()) return;
    ZapiszLog(PoziomSzczegoly, "GGPokazWiadomosc(): Włączenie wibracji", nadawca);
    KoniecWibracji = GetTickCount() + CZAS_WIBRACJI;
    OstatniNadawca = nadawca;
    if (WibracjaTrwa) return;  // the running one lasts a second longer
    Vibrate(0, nullptr, TRUE, INFINITE);
    WibracjaTrwa = true;
    if (WatekWibracji != nullptr) CloseHandle(WatekWibracji);  // that thread has ended or is ending
    WatekWibracji = CreateThread(nullptr, 0, CzasomierzWibracji, nullptr, 0, nullptr);
    if (WatekWibracji == nullptr) {
        // Without a timer the vibration cannot be stopped later: it stops now rather than
        // holding this thread.
        ZapiszLog(PoziomBlad, "GGPokazWiadomosc(): Błąd uruchomienia wątku wibracji", nadawca);
        ZatrzymajWibracje();
    }
}

void WibracjaZakoncz() {
    HANDLE watek = nullptr;
    {
        std::lock_guard<std::mutex> blokada(BlokadaWibracji);
        KoniecProgramuWibracji = true;
        if (WibracjaTrwa) ZatrzymajWibracje();
        watek = WatekWibracji;
        WatekWibracji = nullptr;
    }
    platform::clock::Notify();
    if (watek != nullptr) {
        WaitForSingleObject(watek, CZEKANIE_NA_WIBRACJE_MS);
        CloseHandle(watek);
    }
    // A later run in the same process vibrates again.
    KoniecProgramuWibracji = false;
}
