// Message boxes and the thread that shows them (core/rdzen.h says which thread shows what).
//
// A box is modal on the thread that shows it, which waits for the user meanwhile; the main
// window's thread waits for the user anyway. The queue of the other threads' boxes is a fixed
// array under its lock, kept in the order asked for. The main window's thread empties it one
// box at a time: the modal loop of a box it shows dispatches the next WM_ODLOZONE_KOMUNIKATY,
// which finds the queue being shown and leaves the next box to the loop below, so boxes of the
// queue never stack.
#include <mutex>

#include "core/rdzen.h"

namespace {

#define ILOSC_ODLOZONYCH_KOMUNIKATOW 16

struct OdlozonyKomunikat {
    const WCHAR* Tekst;  // lives until its PoKomunikacie (a literal, or the caller's buffer)
    const WCHAR* Tytul;
    UINT Rodzaj;
    PoKomunikacie Po;
    void* Dane;
};

std::mutex BlokadaOdlozonych;
OdlozonyKomunikat OdlozoneKomunikaty[ILOSC_ODLOZONYCH_KOMUNIKATOW];  // in the order asked for
int32_t IloscOdlozonych = 0;

thread_local bool OdkladaneBledy = false;  // this thread's error boxes go to the main window's thread
bool Pokazywanie = false;                  // the main window's thread is showing the queue

// This thread shows its boxes itself: it is the main window's, or there is no main window
// (yet) to leave them to.
bool PokazacTutaj() {
    HWND okno = OknoGlowne;
    return okno == nullptr || GetWindowThreadProcessId(okno, nullptr) == GetCurrentThreadId();
}

void Odpowiedz(const OdlozonyKomunikat& komunikat, int odpowiedz) {
    if (komunikat.Po != nullptr) komunikat.Po(odpowiedz, komunikat.Dane);
}

void Odloz(const OdlozonyKomunikat& komunikat) {
    bool przyjety = true;
    {
        std::lock_guard<std::mutex> blokada(BlokadaOdlozonych);
        for (int32_t i = 0; i < IloscOdlozonych && przyjety; ++i) {
            const OdlozonyKomunikat& czeka = OdlozoneKomunikaty[i];
            przyjety = czeka.Tekst != komunikat.Tekst || czeka.Tytul != komunikat.Tytul || czeka.Rodzaj != komunikat.Rodzaj;
        }
        if (przyjety && IloscOdlozonych == ILOSC_ODLOZONYCH_KOMUNIKATOW) przyjety = false;
        if (przyjety) OdlozoneKomunikaty[IloscOdlozonych++] = komunikat;
    }
    if (!przyjety) {
        Odpowiedz(komunikat, 0);
        return;
    }
    PostMessageW(OknoGlowne, WM_ODLOZONE_KOMUNIKATY, 0, 0);
}

}  // namespace

void PokazKomunikat(const WCHAR* tekst, const WCHAR* tytul, UINT rodzaj, PoKomunikacie po, void* dane) {
    OdlozonyKomunikat komunikat = {tekst, tytul, rodzaj, po, dane};
    if (!PokazacTutaj()) {
        Odloz(komunikat);
        return;
    }
    Odpowiedz(komunikat, MessageBoxW(nullptr, tekst, tytul, rodzaj));
}

void PokazOdlozoneKomunikaty() {
    if (Pokazywanie) return;  // the box up now is one of the queue: the loop below shows the rest after it
    Pokazywanie = true;
    for (;;) {
        OdlozonyKomunikat komunikat;
        {
            std::lock_guard<std::mutex> blokada(BlokadaOdlozonych);
            if (IloscOdlozonych == 0) break;
            komunikat = OdlozoneKomunikaty[0];
            --IloscOdlozonych;
            for (int32_t i = 0; i < IloscOdlozonych; ++i) OdlozoneKomunikaty[i] = OdlozoneKomunikaty[i + 1];
        }
        Odpowiedz(komunikat, MessageBoxW(nullptr, komunikat.Tekst, komunikat.Tytul, komunikat.Rodzaj));
    }
    Pokazywanie = false;
}

void OdkladajBledy(bool odkladaj) {
    OdkladaneBledy = odkladaj;
}

void PokazBladOkna(HWND wlasciciel, const WCHAR* komunikat, const WCHAR* tytul) {
    if (!OdkladaneBledy || PokazacTutaj()) {
        MessageBoxW(wlasciciel, komunikat, tytul, MB_ICONERROR);
        return;
    }
    Odloz({komunikat, tytul, MB_ICONERROR, nullptr, nullptr});
}

void PokazBlad(const WCHAR* komunikat) {
    PokazBladOkna(nullptr, komunikat, u"Błąd");
}
