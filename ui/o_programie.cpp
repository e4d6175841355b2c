// The About window: the product's picture and name, the program's version and the
// platform it runs on. Shown at every start before anything else happens, and on demand.
#include "resources/zasoby.h"
#include "ui/ui.h"

// The platform's name for the About window, by the code SprawdzSystem found.
static const WCHAR* NazwaSystemu(int32_t kod) {
    switch (kod) {
        case 1: return u"Smartphone 2002";
        case 2: return u"WM 2003";
        case 3: return u"WM 2003SE";
        case 4: return u"WM 5.0";
        case -1: return u"nieznany";
        default: return nullptr;
    }
}

void OknoInformacje() {
    INT_PTR wynik = PokazDialog(IDD_O_PROGRAMIE, OknoGlowne, OknoInformacjeObsluga, 0);
    if (wynik == -1) {
        ZapiszLog(PoziomBlad, "OknoInformacje() nieudana inicjacja okna", 0);
        MessageBoxW(nullptr, u"OknoInformacje(): Błąd tworzenia dialogu", u"Błąd", MB_ICONERROR);
    }
    OtwarteOkno = 0;
}

INT_PTR OknoInformacjeObsluga(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam) {
    OknoDialogu = okno;
    switch (wiadomosc) {
        case WM_INITDIALOG: {
            if (!InicjacjaOkna(okno, IDM_OK, u"O programie")) {
                ZapiszLog(PoziomBlad, "OknoInformacjeObsluga(): nieudana inicjalizacja okna", 0);
                EndDialog(okno, -1);
            }
            OtwarteOkno = -1;
            ZapiszLog(PoziomSzczegoly, "OknoInformacjeObsluga(): udana inicjalizacja okna", 0);
            WCHAR* wersja = ZamienZANSI(Wersja);
            if (wersja != nullptr) {
                SetDlgItemTextW(okno, IDC_WERSJA, wersja);
                LocalFree(wersja);
            }
            const WCHAR* system = NazwaSystemu(WersjaSystemu);
            if (system != nullptr) {
                SetDlgItemTextW(okno, IDC_SYSTEM, system);
            }
            return 1;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == ID_ZAMKNIJ) {
                ZapiszLog(PoziomSzczegoly, "OknoInformacjeObsluga(): wyjście z okna", ID_ZAMKNIJ);
                EndDialog(okno, IDOK);
            }
            return 1;
        case WM_HOTKEY:
            // Back closes the window on its first report, press or release.
            if (HIWORD(lParam) == VK_TBACK) {
                EndDialog(okno, IDOK);
            }
            return 1;
        default: return 0;
    }
}
