// The contact view inside the main window. Row i shows the record at position i of
// ListaKontaktow; the view stores nothing of its own. Each row request reads the list under
// its lock, builds the row's text and icon, and lets the lock go before it returns.
#include <cstdio>

#include "contacts/kontakty.h"
#include "conversations/rozmowy.h"
#include "core/statusy.h"
#include "resources/zasoby.h"
#include "ui/widok.h"

// The icons of the view's image list, in index order.
static const WORD IkonyWidoku[] = {IDI_DOSTEPNY, IDI_NIEDOSTEPNY,   IDI_ZARAZ_WRACAM,      IDI_KOPERTA,
                                   IDI_NIEZNANY, IDI_DOSTEPNY_OPIS, IDI_ZARAZ_WRACAM_OPIS, IDI_NIEDOSTEPNY_OPIS};
#define IKONA_KOPERTA          3
#define ROZMIAR_TEKSTU_WIERSZA 128

// Reports a failure of the window's creation: log line, box owned by the window, -1.
static LRESULT BladTworzenia(HWND okno, const char* log, const WCHAR* komunikat) {
    if (log != nullptr) {
        ZapiszLog(PoziomBlad, log, 0);
    }
    MessageBoxW(okno, komunikat, u"Błąd", MB_ICONERROR);
    return -1;
}

LRESULT TworzenieOknaProgramu(HWND okno, LPARAM daneTworzenia) {
    (void)daneTworzenia;  // the creation data is unused on purpose (docs/architecture.md, Odd on purpose)
    MenuGlowne = UtworzPasekKlawiszy(okno, IDM_GLOWNE);
    if (MenuGlowne == nullptr) {
        return BladTworzenia(okno, "TworzenieOknaProgramu(): Błąd tworzenia menu",
                             u"TworzenieOknaProgramu(): Błąd tworzenia menu");
    }
    ZapiszLog(PoziomSzczegoly, "TworzenieOknaProgramu(): Menu utworzono", 0);
    SendMessageW(MenuGlowne, SHCMBM_OVERRIDEKEY, VK_TBACK,
                 MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));

    RECT obszar = {};
    GetClientRect(okno, &obszar);
    OknoListy = CreateWindowExW(
        0, WC_LISTVIEWW, nullptr, WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDATA | LVS_NOCOLUMNHEADER, obszar.left,
        obszar.top, obszar.right - obszar.left, obszar.bottom - obszar.top, okno,
        reinterpret_cast<HMENU>(static_cast<uintptr_t>(IDC_LISTA_KONTAKTOW)), Instancja, nullptr);
    if (OknoListy == nullptr) {
        return BladTworzenia(okno, "TworzenieOknaProgramu(): Błąd tworzenia listy",
                             u"TworzenieOknaProgramu(): Błąd tworzenia listy");
    }
    ZapiszLog(PoziomSzczegoly, "TworzenieOknaProgramu(): Utworzono liste", 0);

    LOGFONTW czcionka = {};
    czcionka.lfHeight = 16;
    czcionka.lfWidth = 0;
    czcionka.lfWeight = FW_NORMAL;
    czcionka.lfPitchAndFamily = FF_SWISS;
    static const WCHAR NazwaCzcionki[] = u"Tahoma";
    for (size_t i = 0; i < sizeof NazwaCzcionki / sizeof NazwaCzcionki[0]; i++) {
        czcionka.lfFaceName[i] = NazwaCzcionki[i];
    }
    SendMessageW(OknoListy, WM_SETFONT, reinterpret_cast<WPARAM>(CreateFontIndirectW(&czcionka)), TRUE);

    HIMAGELIST ikony = ImageList_Create(16, 16, ILC_MASK, 0, 0);
    if (ikony == nullptr) {
        return BladTworzenia(okno, nullptr, u"Błąd tworzenia listy ikonek");
    }
    for (WORD zasob : IkonyWidoku) {
        HICON ikona = LoadIconW(Instancja, MAKEINTRESOURCEW(zasob));
        if (ikona == nullptr) {
            return BladTworzenia(okno, "TworzenieOknaProgramu(): Błąd ładowania ikonki", u"Błąd ładowania ikonki");
        }
        ZapiszLog(PoziomSzczegoly, "TworzenieOknaProgramu(): Załadowano ikonke", 0);
        if (ImageList_ReplaceIcon(ikony, -1, ikona) == -1) {
            return BladTworzenia(okno, "TworzenieOknaProgramu(): Błąd ładowania ikonki", u"Błąd dodawania ikonki");
        }
        ZapiszLog(PoziomSzczegoly, "TworzenieOknaProgramu(): Załadowano ikonke", 0);
    }
    SendMessageW(OknoListy, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(ikony));

    LVCOLUMNW kolumna = {};
    kolumna.mask = LVCF_FMT | LVCF_WIDTH | LVCF_SUBITEM;
    kolumna.fmt = LVCFMT_LEFT;
    kolumna.cx = (obszar.right - obszar.left) - 8;
    kolumna.iSubItem = 0;
    if (SendMessageW(OknoListy, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&kolumna)) == -1) {
        return BladTworzenia(okno, "TworzenieOknaProgramu(): Błąd dodawania kolumny", u"Błąd dodawania kolumny");
    }
    OknoGlowne = okno;
    SendMessageW(OknoListy, LVM_SETITEMCOUNT, static_cast<WPARAM>(IloscKontaktow.load()), 0);
    return 0;
}

// The icon index of a record: the envelope first, then by status.
static int IkonaKontaktu(const Kontakt* kontakt) {
    if (kontakt->Koperta != 0) {
        return IKONA_KOPERTA;
    }
    switch (kontakt->Status) {
        case GGStatusDostepny: return 0;
        case GGStatusNiedostepny: return 1;
        case GGStatusZajety: return 2;
        case GGStatusDostepnyOpis: return 5;
        case GGStatusZajetyOpis: return 6;
        case GGStatusNiedostepnyOpis: return 7;
        default: return 4;
    }
}

// A row's text: the name, or with OpisyObokNazw set and a status with description,
// "name (description)".
static void TekstWiersza(const Kontakt* kontakt, char* tekst, size_t rozmiar) {
    if (OpisyObokNazw != 0 && StatusZOpisem(kontakt->Status)) {
        snprintf(tekst, rozmiar, "%s (%s)", kontakt->Nazwa, kontakt->OpisKontaktu);
    } else {
        KopiujTekst(tekst, rozmiar, kontakt->Nazwa);
    }
}

// Copies a UTF-16 text into the view's buffer, bounded by the buffer's own size.
static void KopiujDoBufora(LPWSTR cel, int rozmiar, const WCHAR* zrodlo) {
    if (cel == nullptr || rozmiar <= 0) {
        return;
    }
    int i = 0;
    for (; i < rozmiar - 1 && zrodlo[i] != 0; i++) {
        cel[i] = zrodlo[i];
    }
    cel[i] = 0;
}

// One row request: the row's record is looked up once, read only (painting must not feed the
// next sort), for both its text and its icon.
static void WierszWidoku(LVITEMW* wiersz) {
    char tekst[ROZMIAR_TEKSTU_WIERSZA];
    int ikona = -1;
    ListaZablokuj();
    Kontakt* kontakt = KontaktZnajdzPozycjeDoOdczytu(wiersz->iItem);
    if (kontakt != nullptr) {
        if (wiersz->mask & LVIF_TEXT) {
            TekstWiersza(kontakt, tekst, sizeof tekst);
        }
        ikona = IkonaKontaktu(kontakt);
    }
    ListaOdblokuj();
    if (wiersz->mask & LVIF_TEXT) {
        if (kontakt == nullptr) {
            ZapiszLog(PoziomBlad,
                      "ObslugaOknaKontaktow().LVN_GETDISPINFO: Błąd krytyczny!!! Nie znaleziono kontaktu do "
                      "wyświetlenia. Zamykam aplikacje. Pozycja nr.",
                      wiersz->iItem);
        } else {
            WCHAR* tekstW = ZamienZANSI(tekst);
            if (tekstW != nullptr) {
                KopiujDoBufora(wiersz->pszText, wiersz->cchTextMax, tekstW);
                LocalFree(tekstW);
            }
        }
    }
    if (wiersz->mask & LVIF_IMAGE) {
        if (ikona < 0) {
            ZapiszLog(PoziomBlad, "ObslugaOknaKontaktow(): Nie znaleziono kontaktu", 0);
        } else {
            wiersz->iImage = ikona;
        }
    }
}

static void ZmianaWiersza(int pozycja) {
    if (pozycja < 0) {
        return;
    }
    bool jest = false;
    uint32_t uin = 0;
    ListaZablokuj();
    Kontakt* kontakt = KontaktZnajdzPozycje(pozycja);
    if (kontakt != nullptr) {
        snprintf(TytulKontaktu, ROZMIAR_TYTULU_KONTAKTU, "%s (%u)", kontakt->Nazwa,
                 static_cast<unsigned>(kontakt->Uin));
        uin = kontakt->Uin;
        jest = true;
    }
    ListaOdblokuj();
    if (!jest) {
        ZapiszLog(PoziomBlad,
                  "ObslugaOknaKontaktow().LVN_ITEMCHANGED: Błąd krytyczny!!! Nie znaleziono kontaktu do "
                  "wyświetlenia. Zamykam aplikacje. Pozycja nr.",
                  pozycja);
        return;
    }
    WybranyKontakt = uin;
}

LRESULT ObslugaOknaKontaktow(HWND okno, LPARAM powiadomienie) {
    (void)okno;
    const NMHDR* naglowek = reinterpret_cast<const NMHDR*>(powiadomienie);
    switch (naglowek->code) {
        case LVN_GETDISPINFOW: WierszWidoku(&reinterpret_cast<NMLVDISPINFOW*>(powiadomienie)->item); break;
        case LVN_ITEMACTIVATE:
            ZapiszLog(PoziomInformacja, "ObslugaOknaKontaktow(): Otwarcie okna rozmowy", 0);
            OknoRozmowy(WybranyKontakt);
            break;
        case LVN_ITEMCHANGED: ZmianaWiersza(reinterpret_cast<const NMLISTVIEW*>(powiadomienie)->iItem); break;
        default: break;
    }
    return 0;
}
