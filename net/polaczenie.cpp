// The Internet connection through the device's connection manager. The user picks a
// destination network in the "Wymagane połączenie" dialog and presses "Połącz"; the
// connection manager answers later with the "CM Event" message carrying the connection
// status, which the dialog shows and acts on. The connection obtained stays in
// UchwytPolaczenia for the rest of the run; only the dialog releases it, when a request
// fails or before it asks again. The socket layer is started from this dialog.
#include <cstdio>
#include <cstring>

#include "core/ustawienia.h"
#include "net/siec.h"
#include "resources/zasoby.h"

std::atomic<HANDLE> UchwytPolaczenia = nullptr;

#define ROZMIAR_KOMUNIKATU_CONNMGR 256

// The statuses of the connection manager and what the client makes of them: the log line
// of InternetSprawdzPolaczenie, the dialog's progress text, and the dialog's action.
enum DzialanieStatusu { DzialanieBrak, DzialanieZamknij, DzialanieZwolnij, DzialanieRozlaczono };
struct StatusPolaczenia {
    DWORD Status;
    const char* Log;  // null for the connected statuses
    const WCHAR* Tekst;
    DzialanieStatusu Dzialanie;
};

static const char LogNieznany[] = "InternetSprawdzPolaczenie(): Nieznany status połączenia z Internetem";
static const WCHAR TekstNieznany[] = u"Nieznana odpowiedź dostawcy internetu";

static const StatusPolaczenia StatusyPolaczenia[] = {
    {CONNMGR_STATUS_CONNECTED, nullptr, u"Połączono z dostawcą Internetu", DzialanieZamknij},
    {CONNMGR_STATUS_DISCONNECTED, "InternetSprawdzPolaczenie(): Połączenie jest rozłączone", nullptr,
     DzialanieRozlaczono},
    {CONNMGR_STATUS_CONNECTIONFAILED, "InternetSprawdzPolaczenie(): Połączenie nie może być zestawione",
     u"Połączenie z dostawcą internetu niemożliwe", DzialanieZwolnij},
    {CONNMGR_STATUS_CONNECTIONCANCELED, "InternetSprawdzPolaczenie(): Połączenie przerwane przez użytkownika",
     u"Połączenie anulowano", DzialanieZwolnij},
    {CONNMGR_STATUS_CONNECTIONDISABLED, "InternetSprawdzPolaczenie(): Połączenie czasowo zawieszone", TekstNieznany,
     DzialanieZwolnij},
    {CONNMGR_STATUS_NOPATHTODESTINATION, LogNieznany, u"Brak ścieżki do dostawcy internetu", DzialanieZwolnij},
    {0x26, nullptr, TekstNieznany, DzialanieZwolnij},
    {CONNMGR_STATUS_WAITINGCONNECTION, "InternetSprawdzPolaczenie(): Połączenie jest w trakcie zestawiania",
     u"Oczekuje na połączenie", DzialanieBrak},
    {CONNMGR_STATUS_WAITINGDISCONNECTION, LogNieznany, u"Oczekiwanie na rozłączenie", DzialanieBrak},
    {CONNMGR_STATUS_WAITINGCONNECTIONABORT, LogNieznany, u"Przerwano łączenie", DzialanieBrak},
};

// The entry for a status; any other status is unknown: its text is the unknown answer,
// and the connection is released when the status carries the failure bit 0x20.
static StatusPolaczenia StatusZnajdz(DWORD status) {
    for (const StatusPolaczenia& znany : StatusyPolaczenia) {
        if (znany.Status == status) {
            return znany;
        }
    }
    return {status, LogNieznany, TekstNieznany, (status & 0x20) != 0 ? DzialanieZwolnij : DzialanieBrak};
}

bool InternetSprawdzPolaczenie() {
    HANDLE polaczenie = UchwytPolaczenia;
    if (polaczenie == nullptr) {
        return false;
    }
    DWORD status = 0;
    if (ConnMgrConnectionStatus(polaczenie, &status) < 0) {
        status = 0;
    }
    StatusPolaczenia opis = StatusZnajdz(status);
    if (opis.Log == nullptr) {
        return true;
    }
    ZapiszLog(PoziomBlad, opis.Log, static_cast<int32_t>(status));
    return false;
}

bool InternetOtworzPolaczenie() {
    DaneOknaPolaczenia dane = {};
    if (PokazDialog(IDD_POLACZENIE, nullptr, OknoPolaczeniaObsluga, reinterpret_cast<LPARAM>(&dane)) == -1) {
        ZapiszLog(PoziomBlad, "InternetOtworzPolaczenie(): Nie można otworzyć okna dialogowogo", 0);
        WCHAR tekst[128] = {};
        WCHAR tytul[32] = {};
        LoadStringW(Instancja, IDS_BLAD_INICJACJI_OKNA, tekst, 128);
        LoadStringW(Instancja, IDS_BLAD, tytul, 32);
        MessageBoxW(nullptr, tekst, tytul, MB_ICONERROR);
        return false;
    }
    return true;
}

bool InicjacjaOknaPolaczenia(HWND okno, UINT menu) {
    SHINITDLGINFO dialog = {};
    dialog.dwMask = SHIDIM_FLAGS;
    dialog.hDlg = okno;
    dialog.dwFlags = SHIDIF_SIZEDLGFULLSCREEN;
    if (!SHInitDialog(&dialog)) {
        return false;
    }
    HWND pasek = UtworzPasekKlawiszy(okno, menu);
    if (pasek == nullptr) {
        return false;
    }
    SetWindowTextW(okno, u"Wymagane połączenie");
    SendMessageW(pasek, SHCMBM_OVERRIDEKEY, VK_TBACK,
                 MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
    return true;
}

// Releases the connection this dialog asked for, if any.
static void PolaczenieZwolnij(DaneOknaPolaczenia* dane) {
    if (dane->Polaczenie != nullptr) {
        ConnMgrReleaseConnection(dane->Polaczenie, 0);
        dane->Polaczenie = nullptr;
        UchwytPolaczenia = nullptr;
    }
}

// Writes a string-table text whose insert "%1" (optionally "%1!<printf format>!") takes
// the code, hexadecimal when the format says so, into wynik (rozmiar characters).
static void WstawKod(const WCHAR* wzor, uint32_t kod, WCHAR* wynik, int rozmiar) {
    int w = 0;
    for (const WCHAR* z = wzor; *z != 0 && w < rozmiar - 1;) {
        if (z[0] == u'%' && z[1] == u'1') {
            z += 2;
            bool szesnastkowo = false;
            if (*z == u'!') {
                const WCHAR* koniec = z + 1;
                while (*koniec != 0 && *koniec != u'!') {
                    koniec++;
                }
                szesnastkowo = koniec > z + 1 && (koniec[-1] == u'x' || koniec[-1] == u'X');
                z = *koniec == u'!' ? koniec + 1 : koniec;
            }
            char cyfry[16];
            snprintf(cyfry, sizeof cyfry, szesnastkowo ? "%x" : "%u", kod);
            for (const char* c = cyfry; *c != 0 && w < rozmiar - 1; c++) {
                wynik[w++] = static_cast<WCHAR>(*c);
            }
        } else {
            wynik[w++] = *z++;
        }
    }
    wynik[w] = 0;
}

HRESULT InternetNawiazPolaczenie(HWND okno, DaneOknaPolaczenia* dane) {
    HRESULT wynik = E_FAIL;
    PolaczenieZwolnij(dane);
    LRESULT wybrany = SendMessageW(dane->ListaPolaczen, LB_GETCURSEL, 0, 0);
    if (wybrany == LB_ERR) {
        return wynik;
    }
    CONNMGR_DESTINATION_INFO cel = {};
    HRESULT znaleziony = ConnMgrEnumDestinations(static_cast<int>(wybrany), &cel);
    if (znaleziony < 0) {
        return znaleziony;
    }
    CONNMGR_CONNECTIONINFO zadanie = {};
    zadanie.cbSize = 64;
    zadanie.dwParams = CONNMGR_PARAM_GUIDDESTNET;
    zadanie.dwFlags = 0;
    zadanie.dwPriority = CONNMGR_PRIORITY_USERINTERACTIVE;
    zadanie.bExclusive = FALSE;
    zadanie.bDisabled = FALSE;
    zadanie.guidDestNet = cel.guid;
    zadanie.hWnd = okno;
    zadanie.uMsg = dane->NumerWiadomosci;
    // The Internet counts as there when the Gadu-Gadu server can be reached: the stand-in's
    // connection manager is told which address that is.
    platform::connmgr::SetProbeAddress(UstawieniaSerwerGG, UstawieniaPortGG);
    wynik = ConnMgrEstablishConnection(&zadanie, &dane->Polaczenie);
    UchwytPolaczenia = dane->Polaczenie;
    if (wynik < 0) {
        WCHAR wzor[ROZMIAR_KOMUNIKATU_CONNMGR] = {};
        WCHAR tekst[ROZMIAR_KOMUNIKATU_CONNMGR] = {};
        LoadStringW(Instancja, IDS_BLAD_CONNMGR, wzor, ROZMIAR_KOMUNIKATU_CONNMGR);
        WstawKod(wzor, static_cast<uint32_t>(wynik), tekst, ROZMIAR_KOMUNIKATU_CONNMGR);
        MessageBoxW(nullptr, tekst, u"Błąd", MB_OK);
    }
    return wynik;
}

// The connection status reported to the dialog.
static void OknoPolaczeniaStatus(HWND okno, DaneOknaPolaczenia* dane, DWORD status) {
    StatusPolaczenia opis = StatusZnajdz(status);
    if (opis.Tekst != nullptr) {
        SetDlgItemTextW(okno, IDC_STAN_POLACZENIA, opis.Tekst);
    }
    switch (opis.Dzialanie) {
        case DzialanieZamknij: EndDialog(okno, 0); break;
        case DzialanieRozlaczono:
            MessageBoxW(nullptr, u"Rozłączono z dostawcą internetu", u"Informacja", MB_ICONINFORMATION);
            EndDialog(okno, 0);
            break;
        case DzialanieZwolnij: PolaczenieZwolnij(dane); break;
        case DzialanieBrak: break;
    }
}

// "Połącz": asks for the selected destination; a refused request counts as a failed one.
static void OknoPolaczeniaPolacz(HWND okno, DaneOknaPolaczenia* dane) {
    SetDlgItemTextW(okno, IDC_INFORMACJA_POLACZENIA, u"");
    SetDlgItemTextW(okno, IDC_STAN_POLACZENIA, u"Szuka połączenia");
    if (InternetNawiazPolaczenie(okno, dane) < 0) {
        OknoPolaczeniaStatus(okno, dane, CONNMGR_STATUS_CONNECTIONFAILED);
    }
}

// Selects the first destination that begins with the text, searching from the second
// item on and wrapping round; the selection stays as it was when there is none.
static void ListaWybierz(HWND lista, const WCHAR* poczatek) {
    LRESULT znaleziony = SendMessageW(lista, LB_FINDSTRING, 0, reinterpret_cast<LPARAM>(poczatek));
    if (znaleziony != LB_ERR) {
        SendMessageW(lista, LB_SETCURSEL, static_cast<WPARAM>(znaleziony), 0);
    }
}

// The dialog's creation; false when it must end with -1.
static bool OknoPolaczeniaUtworz(HWND okno, DaneOknaPolaczenia* dane) {
    SetWindowUserData(okno, reinterpret_cast<LPARAM>(dane));
    if (!InicjacjaOknaPolaczenia(okno, IDM_POWROT_POLACZ)) {
        return false;
    }
    dane->NumerWiadomosci = RegisterWindowMessageW(u"CM Event");
    if (dane->NumerWiadomosci == 0) {
        return false;
    }
    dane->ListaPolaczen = GetDlgItem(okno, IDC_LISTA_POLACZEN);
    CONNMGR_DESTINATION_INFO cel = {};
    for (int indeks = 0; ConnMgrEnumDestinations(indeks, &cel) >= 0; indeks++) {
        LRESULT wstawiony = SendMessageW(dane->ListaPolaczen, LB_INSERTSTRING, static_cast<WPARAM>(indeks),
                                         reinterpret_cast<LPARAM>(cel.szDescription));
        if (wstawiony == LB_ERR || wstawiony == LB_ERRSPACE) {
            return false;
        }
    }
    ListaWybierz(dane->ListaPolaczen, u"the internet");
    LRESULT wybrany = SendMessageW(dane->ListaPolaczen, LB_GETCURSEL, 0, 0);
    if (wybrany == LB_ERR || wybrany == 0) {
        ListaWybierz(dane->ListaPolaczen, u"internet");
    }
    WSADATA gniazda = {};
    if (WSAStartup(MAKEWORD(1, 1), &gniazda) != 0) {
        return false;
    }
    if (Autopolaczenie != 0) {
        OknoPolaczeniaPolacz(okno, dane);
    }
    return true;
}

INT_PTR OknoPolaczeniaObsluga(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam) {
    if (wiadomosc == WM_INITDIALOG) {
        if (!OknoPolaczeniaUtworz(okno, reinterpret_cast<DaneOknaPolaczenia*>(lParam))) {
            EndDialog(okno, -1);
        }
        return TRUE;
    }
    DaneOknaPolaczenia* dane = reinterpret_cast<DaneOknaPolaczenia*>(GetWindowUserData(okno));
    if (dane == nullptr) {
        return FALSE;
    }
    if (wiadomosc == WM_COMMAND) {
        if (LOWORD(wParam) == ID_POWROT) {
            EndDialog(okno, 0);
        } else if (LOWORD(wParam) == ID_POLACZ) {
            OknoPolaczeniaPolacz(okno, dane);
        }
        return FALSE;
    }
    if (dane->NumerWiadomosci != 0 && wiadomosc == dane->NumerWiadomosci) {
        OknoPolaczeniaStatus(okno, dane, static_cast<DWORD>(wParam));
        return TRUE;
    }
    return FALSE;
}
