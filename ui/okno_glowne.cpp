// The main window's procedure. It hands the window's creation and the contact view's
// notifications to the contact view, ends the program, keeps the focus on the contact view,
// turns the Back key into a return to the previous application, and carries out the
// commands of the two soft-key menus. Most commands log their name and call the part of the
// program that does the work; the statistics box is carried out here.
#include <cstdio>

#include "contacts/kontakty.h"
#include "resources/zasoby.h"
#include "ui/ui.h"
#include "ui/widok.h"

#define ROZMIAR_TEKSTU_KOMUNIKATU 255

// Shows an 8-bit text in a box owned by the main window.
static void PokazKomunikat(const char* tekst, const WCHAR* tytul, UINT rodzaj) {
    WCHAR* tekstW = ZamienZANSI(tekst);
    if (tekstW != nullptr) {
        MessageBoxW(OknoGlowne, tekstW, tytul, rodzaj);
        LocalFree(tekstW);
    }
}

// The statistics box: traffic counters since the start and the free memory.
static void PokazStatystyki() {
    char* tekst = static_cast<char*>(LocalAlloc(LPTR, ROZMIAR_TEKSTU_KOMUNIKATU));
    if (tekst == nullptr) {
        ZapiszLog(PoziomBlad, "ObslugaGlownegoOkna(): Błąd alokacji pamięci", 0);
        MessageBoxW(OknoGlowne, u"Błąd alokacji pamięci", u"Błąd", MB_ICONERROR);
        return;
    }
    ZapiszLog(PoziomInformacja, "ObslugaGlownegoOkna(): Otwarcie okna statystyk", 0);
    MEMORYSTATUS pamiec = {};
    pamiec.dwLength = 32;
    GlobalMemoryStatus(&pamiec);
    // Each counter is read once; the receive thread may be adding to them meanwhile.
    float wolnaFizyczna = static_cast<float>(pamiec.dwAvailPhys) / static_cast<float>(pamiec.dwTotalPhys) * 100.0f;
    float wolnaWirtualna =
        static_cast<float>(pamiec.dwAvailVirtual) / static_cast<float>(pamiec.dwTotalVirtual) * 100.0f;
    float wyslaneKB = static_cast<float>(BajtyWyslane.load()) / 1024.0f;
    float odebraneKB = static_cast<float>(BajtyOdebrane.load()) / 1024.0f;
    snprintf(tekst, ROZMIAR_TEKSTU_KOMUNIKATU,
             "Przesłane dane:\nwysłanych/odebranych\n-pakietów: %d/%d\n-danych (kbajtów): %.3f/%.3f\nIlość wolnej "
             "pamięci\nfizycznej: %.2f%%\nwirtualnej: %.2f%%",
             static_cast<int>(PakietyWyslane.load()), static_cast<int>(PakietyOdebrane.load()),
             static_cast<double>(wyslaneKB), static_cast<double>(odebraneKB), static_cast<double>(wolnaFizyczna),
             static_cast<double>(wolnaWirtualna));
    PokazKomunikat(tekst, u"Statystyki", MB_OK);
    LocalFree(tekst);
}

// The Back key, reported by the soft-key bar: on its release the program steps aside for
// the previously used application and keeps running in the background.
static void PowrotDoPoprzedniejAplikacji(LPARAM lParam) {
    if (HIWORD(lParam) != VK_TBACK || (lParam & MOD_KEYUP) == 0) {
        return;
    }
    ZapiszLog(PoziomSzczegoly, "ObslugaGlownegoOkna(): Nastąpi powrót do poprzedniej aplikacji", 0);
    MessageBoxW(nullptr,
                u"Nastąpi powrót do poprzedniej aplikacji. Mobiczat będzie nadal uruchomiony, ale będzie pracował "
                u"w tle innych aplikacji.",
                u"Komunikat", MB_ICONINFORMATION);
    SHNavigateBack();
}

// Carries out one menu command; false for a command this window does not know.
static bool WykonajPolecenie(WORD polecenie) {
    switch (polecenie) {
        case ID_STATYSTYKI: PokazStatystyki(); return true;
        case ID_O_PROGRAMIE:
            ZapiszLog(PoziomInformacja, "ObslugaGlownegoOkna(): Otwarcie okna O programie", 0);
            OknoInformacje();
            return true;
        case ID_WYJSCIE:
            ZapiszLog(PoziomInformacja, "ObslugaGlownegoOkna(): Wyjście z aplikacji", 0);
            DestroyWindow(OknoGlowne);
            return true;
        default: return WykonajPolecenieKontaktu(polecenie) || WykonajPolecenieMenu(polecenie);
    }
}

LRESULT ObslugaGlownegoOkna(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam) {
    switch (wiadomosc) {
        case WM_CREATE: return TworzenieOknaProgramu(okno, lParam);
        case WM_DESTROY:
        case WM_CLOSE: PostQuitMessage(static_cast<int>(wParam)); return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE) {
                SetFocus(OknoListy);
            }
            return 0;
        case WM_NOTIFY:
            if (wParam == IDC_LISTA_KONTAKTOW) {
                return ObslugaOknaKontaktow(okno, lParam);
            }
            return DefWindowProcW(okno, wiadomosc, wParam, lParam);
        case WM_COMMAND:
            if (WykonajPolecenie(LOWORD(wParam))) {
                return 0;
            }
            return DefWindowProcW(okno, wiadomosc, wParam, lParam);
        case WM_HOTKEY: PowrotDoPoprzedniejAplikacji(lParam); return 0;
        case WM_ODLOZONE_KOMUNIKATY: PokazOdlozoneKomunikaty(); return 0;
        case WM_ODSWIEZ_LISTE: ListaOdswierzOczekujace(); return 0;
        default: return DefWindowProcW(okno, wiadomosc, wParam, lParam);
    }
}
