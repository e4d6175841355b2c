// The program's entry and exit. WinMain runs the start-up in a fixed order on the
// user-interface thread: a data folder that can be written, one copy only, platform
// detection, the main window, log trimming, the About window, then the message loop until the
// main window is destroyed. At exit the socket layer is shut down and the last log line
// written; nothing is sent, and the only thing saved is what the contact list's batched save
// still holds.
#include <cstdio>

#include "config/konfiguracja.h"
#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "net/siec.h"
#include "protocol/protokol.h"
#include "resources/zasoby.h"
#include "ui/ui.h"

// The class name and the single-copy mutex name.
static const WCHAR NazwaKlasy[] = u"Mobiczat";
// Resource 413: the main window's title.
#define ROZMIAR_TYTULU_OKNA 30
// How many times a second copy looks for the first one's window.
#define PROBY_PRZYWROCENIA 5

HRESULT PrzywrocPoprzedniaSesje(const WCHAR* klasa, const WCHAR* tytul, int32_t* przywrocono) {
    (void)tytul;
    *przywrocono = 0;
    for (int proba = 0; proba < PROBY_PRZYWROCENIA; proba++) {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, klasa);
        if (mutex == nullptr) {
            return E_FAIL;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            // The first copy: the handle stays open for the life of the process.
            return 0;
        }
        CloseHandle(mutex);
        HWND okno = FindWindowW(klasa, nullptr);
        if (okno == nullptr) {
            Sleep(500);
            okno = FindWindowW(klasa, nullptr);
        }
        if (okno != nullptr) {
            // The lowest bit also brings the window's owned pop-ups forward.
            SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(okno) | 1));
            *przywrocono = 1;
            ZapiszLog(PoziomSzczegoly, "PrzywrocPoprzedniaSesje(): poprawne przywrócenie aplikacji", 0);
            return 0;
        }
    }
    ZapiszLog(PoziomBlad, "PrzywrocPoprzedniaSesje(): błąd przywrócenia poprzedniej sesji", 0);
    return E_FAIL;
}

int32_t SprawdzSystem() {
    OSVERSIONINFOW wersja = {};
    wersja.dwOSVersionInfoSize = 276;
    GetVersionExW(&wersja);
    if (wersja.dwPlatformId != VER_PLATFORM_WIN32_CE) {
        ZapiszLog(PoziomBlad, "SprawdzSystem(): nieznana wersja systemu", static_cast<int32_t>(wersja.dwMinorVersion));
        return -1;
    }
    char tekst[50];
    snprintf(tekst, sizeof tekst, "%d.%d", static_cast<int>(wersja.dwMajorVersion),
             static_cast<int>(wersja.dwMinorVersion));
    ZapiszLog(PoziomSzczegoly, "SprawdzSystem(): Windows Mobile", tekst, static_cast<int32_t>(wersja.dwBuildNumber));
    switch (wersja.dwMajorVersion) {
        case 3: return 1;
        case 4:
            if (wersja.dwMinorVersion == 20) {
                return 2;
            }
            if (wersja.dwMinorVersion == 21) {
                return 3;
            }
            return -1;
        case 5: return 4;
        default: return -1;
    }
}

HWND UtworzPasekKlawiszy(HWND okno, UINT menu) {
    SHMENUBARINFO pasek = {};
    pasek.cbSize = 36;
    pasek.hwndParent = okno;
    pasek.dwFlags = 0;
    pasek.nToolBarId = menu;
    pasek.hInstRes = Instancja;
    pasek.nBmpId = 0;
    pasek.cBmpImages = 0;
    return SHCreateMenuBar(&pasek) ? pasek.hwndMB : nullptr;
}

int InicjacjaOkna(HWND okno, UINT menu, const WCHAR* tytul) {
    SHINITDLGINFO dialog = {};
    dialog.dwMask = SHIDIM_FLAGS;
    dialog.hDlg = okno;
    dialog.dwFlags = SHIDIF_SIZEDLGFULLSCREEN;
    BOOL dialogGotowy = SHInitDialog(&dialog);

    HWND pasek = UtworzPasekKlawiszy(okno, menu);

    if (!dialogGotowy || pasek == nullptr) {
        ZapiszLog(PoziomBlad, "InicjacjaOkna(): Błąd inicjacji okna", 0);
        return 0;
    }
    SetWindowTextW(okno, tytul);
    // The bar performs no default action for these keys and reports them to the dialog.
    static const WPARAM Klawisze[] = {VK_TBACK, VK_TVOLUMEUP, VK_TVOLUMEDOWN, VK_TACTION};
    for (WPARAM klawisz : Klawisze) {
        SendMessageW(pasek, SHCMBM_OVERRIDEKEY, klawisz,
                     MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
    }
    return 1;
}

// Deletes a log that has grown over its limit; the only place where its size is limited.
static void PrzytnijLog() {
    FILE* plik = OtworzPlik("log.txt", "r+");
    if (plik == nullptr) {
        return;
    }
    fseek(plik, 0, SEEK_END);
    long rozmiar = ftell(plik);
    fclose(plik);
    if (rozmiar > ROZMIAR_LOGU_MAX) {
        UsunPlik("log.txt");
        ZapiszLog(PoziomInformacja, "Rozmiar pliku logow przekroczyl 200kB i zostal usuniety", 0);
    }
}

int WinMain(HINSTANCE instancja, HINSTANCE poprzednia, LPWSTR wierszPolecen, int pokaz) {
    (void)poprzednia;
    (void)wierszPolecen;
    PakietyOdebrane = 0;
    PakietyWyslane = 0;
    BajtyWyslane = 0;
    BajtyOdebrane = 0;
    // Everything from here on writes to the data folder (the log's first line comes next, the
    // one copy's lock is a file there): a folder that cannot be written is what the user is
    // told about, and the program ends with a failure rather than run without keeping anything.
    if (!SprawdzKatalogGlowny()) {
        return 1;
    }
    ZapiszLog(PoziomInformacja, "Uruchomienie programu", Wersja, 0);
    WersjaSystemu = SprawdzSystem();
    Instancja = instancja;

    WCHAR tytul[ROZMIAR_TYTULU_OKNA];
    if (LoadStringW(Instancja, IDS_NAZWA_PROGRAMU, tytul, ROZMIAR_TYTULU_OKNA) == 0) {
        ZapiszLog(PoziomBlad, "WinMain(): Błąd ładowania nazwy okna", 0);
        return 0;
    }

    int32_t przywrocono = 0;
    HRESULT wynik = PrzywrocPoprzedniaSesje(NazwaKlasy, tytul, &przywrocono);
    if (wynik < 0 || przywrocono == 1) {
        return 0;
    }
    UsunPozostalosciZapisu();
    KontaktPrzygotujPamiec();

    InitCommonControls();

    WNDCLASSW klasa = {};
    klasa.style = 0;
    klasa.lpfnWndProc = ObslugaGlownegoOkna;
    klasa.cbClsExtra = 0;
    klasa.cbWndExtra = 0;
    klasa.hInstance = Instancja;
    klasa.hIcon = nullptr;
    klasa.hCursor = nullptr;
    klasa.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(SYS_COLOR_INDEX_FLAG | COLOR_WINDOWFRAME));
    klasa.lpszMenuName = nullptr;
    klasa.lpszClassName = NazwaKlasy;
    if (RegisterClassW(&klasa) == 0) {
        return 0;
    }

    HWND okno = CreateWindowExW(0, NazwaKlasy, tytul, WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, nullptr, nullptr, Instancja, nullptr);
    if (okno == nullptr) {
        return 0;
    }
    ShowWindow(okno, pokaz);
    UpdateWindow(okno);

    PrzytnijLog();
    OknoInformacje();
    // Without a configuration the user enters it now; whether or not it is saved, start-up
    // goes on (with MojUin 0 and an empty password when nothing was).
    if (WczytajKonfiguracje() != 0) {
        OknoKonfiguracji();
    }
    KontaktInicjacjaListy();
    // A connection lost during the start-up attempt is not re-established by itself.
    OdtwarzajPolaczenie = 0;
    if (Autopolaczenie != 0) {
        ZapiszLog(PoziomInformacja, "WinMain(): Autopołączenie z internetem i serwerem", 0);
        if (!InternetSprawdzPolaczenie()) {
            InternetOtworzPolaczenie();
        }
        if (InternetSprawdzPolaczenie() && !GGPolacz(MojUin, Haslo)) {
            MessageBoxW(nullptr, u"Błąd połączenia", u"Błąd", MB_ICONERROR);
        }
    }
    OdtwarzajPolaczenie = 1;

    MSG wiadomosc = {};
    DWORD ostatniBlad = 0;
    while (GetMessageW(&wiadomosc, nullptr, 0, 0)) {
        TranslateMessage(&wiadomosc);
        DispatchMessageW(&wiadomosc);
        ostatniBlad = GetLastError();
    }
    // Nothing is sent at exit: the connection threads only stop touching the program's state.
    GGZakonczPolaczenie();
    // The changes the batched save still holds; a list that cannot be written ends the
    // program with a failure (reported).
    bool zapisano = ListaZapiszZalegle();
    WSACleanup();
    ZapiszLog(PoziomInformacja, "WinMain(): KONIEC APLIKACJI", static_cast<int32_t>(ostatniBlad));
    return zapisano ? static_cast<int>(wiadomosc.wParam) : 1;
}
