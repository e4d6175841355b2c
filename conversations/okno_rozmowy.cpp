// The chat window: a full-screen dialog with the contact's current conversation page in a
// read-only box (1001) above the input box (1000), and the soft keys "Wróć" and "Wyślij".
//
// The conversation box always shows one of the contact's five pages: page 0 (the current
// one, which it mirrors while the window is open) or, while the user steps through them
// with the volume keys, the page `StronaHistorii`. Sending, receiving and opening bring it
// back to page 0. The receive thread writes incoming lines of this contact straight into
// the box while the window is open (OknoRozmowyOtwarte is the window and OtwarteOkno holds
// the contact's number), so every change of the box and the pages happens under the
// conversation lock, and both go back under that lock before the window ends. The box
// always shows a whole page: a line that would not fit beside page 0's text starts a new
// page, so nothing shown is ever cut from the pages.
//
// Text typed and not sent is never lost: "Wróć" keeps it as the contact's unsent text, and
// so does a send that fails; the next opening puts it back into the input box.
#include <cstdio>
#include <cstring>

#include "contacts/kontakty.h"
#include "conversations/rozmowy.h"
#include "core/rdzen.h"
#include "net/siec.h"
#include "packets/pakiety.h"
#include "resources/zasoby.h"

#define DLUGOSC_WIADOMOSCI_MAX 800  // characters the input box takes
#define WYNIK_NIE_WYSLANO      (-2)
#define WYSOKOSC_DUZEGO_EKRANU 320
#define CZEKANIE_NA_ODBIOR_MS  200
#define KLAWISZ_ZWOLNIONY      0x1000

HWND OknoRozmowyOtwarte = nullptr;

// Overwrites text before it is released; volatile so that the writes stay.
static void RozmowaWyczysc(char* tekst) {
    volatile char* bajty = tekst;
    for (size_t i = 0; tekst[i] != 0; i++) {
        bajty[i] = 0;
    }
}

// The record of WybranyKontakt, or null. Records taken off the list are kept, so the
// pointer stays valid; its fields are used under the locks that guard them.
static Kontakt* RozmowaKontakt() {
    ListaZablokuj();
    Kontakt* kontakt = KontaktZnajdzUinDoOdczytu(WybranyKontakt);
    ListaOdblokuj();
    return kontakt;
}

// Ends the window: OtwarteOkno goes to 0 under the conversation lock first, so that the
// receive thread never writes into a window that is going away.
static void RozmowaZakoncz(HWND okno, INT_PTR wynik) {
    RozmowaZablokuj();
    OknoRozmowyOtwarte = nullptr;
    OtwarteOkno = 0;
    RozmowaOdblokuj();
    EndDialog(okno, wynik);
}

// The "Błąd alokacji pamieci" box of this window, owned by it, caption "Blad".
static void RozmowaBladPamieci(HWND okno, const char* log, int32_t liczba) {
    ZapiszLog(PoziomBlad, log, liczba);
    MessageBoxW(okno, u"OknoRozmowyObsluga(): Błąd alokacji pamieci", u"Blad", MB_ICONERROR);
}

// The contact of the window is not on the list (any more).
static void RozmowaBrakKontaktu() {
    ZglosBlad("OknoRozmowyObsluga(): Próba rozpoczęcia rozmowy z kontaktem, którego nie ma na liście",
              u"OknoRozmowyObsluga(): Próba rozpoczęcia rozmowy z kontaktem, którego nie ma na liście.",
              WybranyKontakt);
}

// The whole text of the input box (up to 800 characters) as 8-bit text in a new buffer
// that the caller frees; null when memory runs out (nothing reported here).
static char* RozmowaCzytajWejscie(HWND okno) {
    WCHAR* tekst = static_cast<WCHAR*>(LocalAlloc(LPTR, (DLUGOSC_WIADOMOSCI_MAX + 1) * sizeof(WCHAR)));
    if (tekst == nullptr) {
        return nullptr;
    }
    GetDlgItemTextW(okno, IDC_WIADOMOSC, tekst, DLUGOSC_WIADOMOSCI_MAX + 1);
    char* wynik = ZamienNaANSI(tekst);
    for (size_t i = 0; tekst[i] != 0; i++) {
        reinterpret_cast<volatile WCHAR*>(tekst)[i] = 0;
    }
    LocalFree(tekst);
    return wynik;
}

// Makes the text the contact's unsent text, releasing (wiped) the one kept before.
static void RozmowaZachowajNiewyslana(Kontakt* kontakt, char* tekst) {
    if (kontakt->NiewyslanaWiadomosc != nullptr) {
        RozmowaWyczysc(kontakt->NiewyslanaWiadomosc);
        LocalFree(kontakt->NiewyslanaWiadomosc);
    }
    kontakt->NiewyslanaWiadomosc = tekst;
    ZapiszLog(PoziomSzczegoly, "OknoRozmowyObsluga(): Zapisano niewysłaną wiadomość",
              static_cast<int32_t>(strlen(tekst) + 1));
}

void UstawCzcionkeRozmowy(HWND okno, int kontrolka) {
    LOGFONTW czcionka = {};
    czcionka.lfHeight = GetSystemMetrics(SM_CYSCREEN) == WYSOKOSC_DUZEGO_EKRANU ? 16 : 12;
    czcionka.lfWidth = 0;
    czcionka.lfWeight = FW_NORMAL;
    czcionka.lfPitchAndFamily = FF_SWISS;
    static const WCHAR NazwaCzcionki[] = u"Tahoma";
    memcpy(czcionka.lfFaceName, NazwaCzcionki, sizeof NazwaCzcionki);
    SendDlgItemMessageW(okno, kontrolka, WM_SETFONT, reinterpret_cast<WPARAM>(CreateFontIndirectW(&czcionka)), TRUE);
}

bool InicjacjaOknaKontaktu(HWND okno, UINT menu) {
    WCHAR* tytul = ZamienZANSI(TytulKontaktu);
    int gotowe = tytul != nullptr ? InicjacjaOkna(okno, menu, tytul) : 0;
    LocalFree(tytul);
    if (!gotowe) EndDialog(okno, -1);
    return gotowe != 0;
}

// Set-up: title and soft keys, the current page, the unsent text back in the input box.
static void RozmowaInicjuj(HWND okno) {
    if (!InicjacjaOknaKontaktu(okno, IDM_WROC_WYSLIJ)) return;
    RozmowaZablokuj();
    OtwarteOkno = WybranyKontakt.load();
    OknoRozmowyOtwarte = okno;
    Kontakt* kontakt = RozmowaKontakt();
    if (kontakt != nullptr) {
        PokazStroneRozmowy(okno, IDC_ROZMOWA, kontakt->BuforRozmowy[0]);
        kontakt->StronaHistorii = 0;
    }
    RozmowaOdblokuj();
    if (kontakt == nullptr) {
        RozmowaBrakKontaktu();
        RozmowaZakoncz(okno, WynikWroc);
        return;
    }
    SendDlgItemMessageW(okno, IDC_WIADOMOSC, EM_SETINPUTMODE, 0, 3);
    SendDlgItemMessageW(okno, IDC_WIADOMOSC, EM_LIMITTEXT, DLUGOSC_WIADOMOSCI_MAX, 0);
    if (kontakt->NiewyslanaWiadomosc != nullptr) {
        ZapiszLog(PoziomSzczegoly, "OknoRozmowyObsluga(): Odtwarzanie niewysłanej wiadomości", WybranyKontakt);
        WCHAR* tekst = ZamienZANSI(kontakt->NiewyslanaWiadomosc);
        if (tekst != nullptr) {
            SetDlgItemTextW(okno, IDC_WIADOMOSC, tekst);
            // Typing goes on at the end of the text given back.
            LRESULT koniec = GetWindowTextLengthW(GetDlgItem(okno, IDC_WIADOMOSC));
            SendDlgItemMessageW(okno, IDC_WIADOMOSC, EM_SETSEL, static_cast<WPARAM>(koniec), koniec);
            LocalFree(tekst);
            RozmowaWyczysc(kontakt->NiewyslanaWiadomosc);
            LocalFree(kontakt->NiewyslanaWiadomosc);
            kontakt->NiewyslanaWiadomosc = nullptr;
        }
    }
    UstawCzcionkeRozmowy(okno, IDC_ROZMOWA);
}

// The volume keys on their release: the previous (krok -1) or next (+1) of the five pages.
static void RozmowaPrzegladaj(HWND okno, int krok) {
    Kontakt* kontakt = RozmowaKontakt();
    if (kontakt == nullptr) {
        if (krok < 0) {
            MessageBoxW(nullptr, u"Nie odebrano historii wiadomości dla takiego kontaktu", u"Błąd", MB_ICONERROR);
        }
        return;
    }
    RozmowaZablokuj();
    if (kontakt->BuforRozmowy[0] != nullptr) {
        kontakt->StronaHistorii += krok;
        ZapiszLog(PoziomSzczegoly, "OknoRozmowyObsluga(): Przeglądanie historii rozmowy", kontakt->StronaHistorii);
        if (kontakt->StronaHistorii < 0) {
            kontakt->StronaHistorii = ILOSC_STRON_ROZMOWY - 1;
        } else if (kontakt->StronaHistorii > ILOSC_STRON_ROZMOWY - 1) {
            kontakt->StronaHistorii = 0;
        }
        PokazStroneRozmowy(okno, IDC_ROZMOWA, kontakt->BuforRozmowy[kontakt->StronaHistorii]);
    }
    RozmowaOdblokuj();
}

bool ZnajdzAdresWWW(const char* tekst, size_t od, size_t* poczatek, size_t* dlugosc) {
    size_t koniecTekstu = strlen(tekst);
    for (size_t i = od; i < koniecTekstu; i++) {
        if (strncmp(tekst + i, "http://", 7) != 0 && strncmp(tekst + i, "www.", 4) != 0) {
            continue;
        }
        *poczatek = i;
        *dlugosc = strcspn(tekst + i, " \t\r\n");
        return true;
    }
    return false;
}

// Offers one address found in the conversation; true when the user chose to open it (or
// memory ran out, which ends the search too).
static bool RozmowaZaproponujAdres(HWND okno, const char* tekst, size_t poczatek, size_t dlugosc) {
    bool bezSchematu = strncmp(tekst + poczatek, "www.", 4) == 0;
    char* adres = static_cast<char*>(LocalAlloc(LPTR, DLUGOSC_ADRESU_MAX + 1));
    char* pytanie = static_cast<char*>(LocalAlloc(LPTR, DLUGOSC_ADRESU_MAX + 64));
    if (adres == nullptr || pytanie == nullptr) {
        LocalFree(adres);
        LocalFree(pytanie);
        RozmowaBladPamieci(okno, "OknoRozmowyObsluga(): Błąd alokacji pamięci", WybranyKontakt);
        return true;
    }
    snprintf(adres, DLUGOSC_ADRESU_MAX + 1, "%s%.*s", bezSchematu ? "http://" : "", static_cast<int>(dlugosc),
             tekst + poczatek);
    ZapiszLog(PoziomSzczegoly, "OknoRozmowyObsluga(): Znaleziono adres ", adres, static_cast<int32_t>(dlugosc));
    snprintf(pytanie, DLUGOSC_ADRESU_MAX + 64, "Czy chcesz przejść pod adres %s", adres);
    WCHAR* pytanieW = ZamienZANSI(pytanie);
    bool otworz = false;
    if (pytanieW == nullptr) {
        RozmowaBladPamieci(okno, "OknoRozmowyObsluga(): Błąd alokacji pamięci", WybranyKontakt);
        otworz = true;
    } else if (MessageBoxW(nullptr, pytanieW, u"Otworzyć adres WWW", MB_YESNO | MB_ICONQUESTION) == IDYES) {
        ZapiszLog(PoziomSzczegoly, "OknoRozmowyObsluga(): Otwiera adres ", adres, static_cast<int32_t>(dlugosc));
        OtworzStroneWWW(adres);
        otworz = true;
    } else {
        ZapiszLog(PoziomSzczegoly, "OknoRozmowyObsluga(): Szuka kolejnego adresu", 0);
    }
    LocalFree(pytanieW);
    LocalFree(pytanie);
    LocalFree(adres);
    return otworz;
}

// "Wyślij" with an empty input box: offers the web addresses of the page shown, one after
// another, until the user opens one or none is left. An address that would be longer than
// 400 characters is passed over whole, never offered cut short.
static void RozmowaSzukajAdresu(HWND okno) {
    WCHAR* tekstW = PobierzTekst(okno, IDC_ROZMOWA);
    if (tekstW == nullptr) {
        ZapiszLog(PoziomBlad, "OknoRozmowyObsluga(): Błąd alokacji pamięci", 0);
        MessageBoxW(okno, u"Błąd alokacji pamieci", u"Błąd", MB_ICONERROR);
        RozmowaZakoncz(okno, -1);
        return;
    }
    if (tekstW[0] == 0) {
        LocalFree(tekstW);
        return;
    }
    ZapiszLog(PoziomSzczegoly, "OknoRozmowyObsluga(): Szukam adresu WWW", 0);
    char* tekst = ZamienNaANSI(tekstW);
    LocalFree(tekstW);
    if (tekst == nullptr) {
        return;
    }
    size_t pozycja = 0;
    size_t poczatek = 0;
    size_t dlugosc = 0;
    while (ZnajdzAdresWWW(tekst, pozycja, &poczatek, &dlugosc)) {
        size_t pelna = dlugosc + (strncmp(tekst + poczatek, "www.", 4) == 0 ? 7 : 0);
        if (pelna > DLUGOSC_ADRESU_MAX) {
            ZapiszLog(PoziomSzczegoly, "OknoRozmowyObsluga(): Pominięto zbyt długi adres", static_cast<int32_t>(pelna));
            pozycja = poczatek + dlugosc;
            continue;
        }
        if (RozmowaZaproponujAdres(okno, tekst, poczatek, dlugosc)) {
            break;
        }
        pozycja = poczatek + dlugosc;
    }
    LocalFree(tekst);
}

// Adds the sent line to the box and page 0. The pages move down, and page 0 and the box
// show the line alone, when the line would not fit in page 0 beside its text or the box
// would then show more than a page; else the line is joined to page 0. The box then shows
// page 0. The box shows page 0 when this is called.
static void RozmowaDodajWyslana(HWND okno, Kontakt* kontakt, const char* linia) {
    RozmowaZablokuj();
    char* strona = kontakt->BuforRozmowy[0];
    bool nowaStrona = strona != nullptr && !WiadomoscMiesciSieNaStronie(strona, linia);
    if (!nowaStrona) {
        DodajLinie(okno, IDC_ROZMOWA, linia, 0, 1);
        nowaStrona = SendDlgItemMessageW(okno, IDC_ROZMOWA, EM_GETLINECOUNT, 0, 0) > LINIE_STRONY;
    }
    if (strona == nullptr) {  // no pages (reported): the box alone shows the line
        if (nowaStrona) DodajLinie(okno, IDC_ROZMOWA, linia, 1, 1);
    } else {
        if (nowaStrona) {
            WiadomoscKopiuj(kontakt);
            KopiujTekst(strona, ROZMIAR_STRONY_ROZMOWY, linia);
        } else {
            WiadomoscDolaczDoStrony(strona, linia);
        }
        PokazStroneRozmowy(okno, IDC_ROZMOWA, strona);
    }
    RozmowaOdblokuj();
}

// "Wyślij": sends the typed text, or, with nothing typed, looks for web addresses.
static void RozmowaWyslij(HWND okno) {
    if (OdbieranieWiadomosci) {
        ZapiszLog(PoziomSzczegoly, "OknoRozmowyObsluga(): Aplikacja czeka, bo odbierana jest właśnie wiadomość", 0);
        Sleep(CZEKANIE_NA_ODBIOR_MS);
    }
    Kontakt* kontakt = RozmowaKontakt();
    if (kontakt == nullptr) {
        RozmowaBrakKontaktu();
        return;
    }
    if (kontakt->BuforRozmowy[0] == nullptr) {
        WiadomoscAlokujPamiec(kontakt);
    }
    SYSTEMTIME czas = {};
    GetLocalTime(&czas);
    if (GetWindowTextLengthW(GetDlgItem(okno, IDC_WIADOMOSC)) <= 0) {
        RozmowaSzukajAdresu(okno);
        return;
    }
    RozmowaZablokuj();
    PokazStroneRozmowy(okno, IDC_ROZMOWA, kontakt->BuforRozmowy[0]);
    kontakt->StronaHistorii = 0;
    RozmowaOdblokuj();

    char* tekst = RozmowaCzytajWejscie(okno);
    if (tekst == nullptr) {
        RozmowaBladPamieci(okno, "OknoRozmowyObsluga(): Błąd alokacji pamięci", WybranyKontakt);
        RozmowaZakoncz(okno, -1);
        return;
    }
    SetDlgItemTextW(okno, IDC_WIADOMOSC, u"");
    if (!GGWyslijWiadomosc(WybranyKontakt, tekst)) {
        // The typed text is kept for the next opening; the opener says it was not sent.
        RozmowaZachowajNiewyslana(kontakt, tekst);
        RozmowaZakoncz(okno, WYNIK_NIE_WYSLANO);
        return;
    }
    char linia[ROZMIAR_LINII_ROZMOWY];
    UtworzLinieRozmowy(linia, sizeof linia, czas, KIERUNEK_WYSLANA, tekst);
    ZapiszArchiwumCalejLinii(kontakt->Uin, czas, KIERUNEK_WYSLANA, tekst, linia);
    RozmowaWyczysc(tekst);
    LocalFree(tekst);
    RozmowaDodajWyslana(okno, kontakt, linia);
}

// "Wróć": the typed text becomes the unsent text (an empty box keeps the one saved before).
static void RozmowaWroc(HWND okno) {
    Kontakt* kontakt = RozmowaKontakt();
    if (kontakt == nullptr) {
        ZglosBlad("OknoRozmowyObsluga(): Brak kontaktu na liście",
                  u"OknoRozmowyObsluga(): Próba zapisania niewysłanej wiadomości dla kontaktu, którego nie ma na "
                  u"liście.",
                  WybranyKontakt);
        RozmowaZakoncz(okno, WynikWroc);
        return;
    }
    if (GetWindowTextLengthW(GetDlgItem(okno, IDC_WIADOMOSC)) > 0) {
        char* tekst = RozmowaCzytajWejscie(okno);
        if (tekst == nullptr) {
            RozmowaBladPamieci(okno, "OknoRozmowyObsluga(): Błąd alokacji pamięci dla messagenotsent", WybranyKontakt);
            RozmowaZakoncz(okno, WynikWroc);
            return;
        }
        RozmowaZachowajNiewyslana(kontakt, tekst);
    }
    RozmowaZakoncz(okno, WynikWroc);
}

INT_PTR OknoRozmowyObsluga(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam) {
    OknoDialogu = okno;
    switch (wiadomosc) {
        case WM_INITDIALOG: RozmowaInicjuj(okno); return 1;
        case WM_COMMAND:
            if (LOWORD(wParam) == ID_WYSLIJ) {
                RozmowaWyslij(okno);
            } else if (LOWORD(wParam) == ID_WROC) {
                RozmowaWroc(okno);
            }
            return 1;
        case WM_HOTKEY:
            switch (HIWORD(lParam)) {
                case VK_TACTION:
                    // Once per key stroke, on its press: were the release to send the command too,
                    // it would find the input just emptied and start the address search.
                    if ((lParam & KLAWISZ_ZWOLNIONY) == 0) {
                        SendMessageW(okno, WM_COMMAND, ID_WYSLIJ, 0);
                    }
                    break;
                case VK_TBACK: DialogKlawiszPowrotu(wiadomosc, wParam, lParam); break;
                case VK_TVOLUMEDOWN:
                    if (lParam & KLAWISZ_ZWOLNIONY) {
                        RozmowaPrzegladaj(okno, -1);
                    }
                    break;
                case VK_TVOLUMEUP:
                    if (lParam & KLAWISZ_ZWOLNIONY) {
                        RozmowaPrzegladaj(okno, 1);
                    }
                    break;
                default: break;
            }
            return 1;
        default: return 0;
    }
}

void OknoRozmowy(uint32_t numer) {
    bool jest = false;
    ListaZablokuj();
    Kontakt* kontakt = KontaktZnajdzUinDoOdczytu(numer);
    if (kontakt != nullptr) {
        jest = true;
        snprintf(TytulKontaktu, ROZMIAR_TYTULU_KONTAKTU, "%s (%u)", kontakt->Nazwa,
                 static_cast<unsigned>(kontakt->Uin));
        kontakt->Koperta = 0;
    }
    ListaOdblokuj();
    if (!jest) {
        return;
    }
    ListaPokazNieprzeczytane();  // this conversation is being read
    WORD szablon = GetSystemMetrics(SM_CYSCREEN) == WYSOKOSC_DUZEGO_EKRANU ? IDD_ROZMOWA_DUZE : IDD_ROZMOWA;
    INT_PTR wynik = PokazDialog(szablon, OknoGlowne, OknoRozmowyObsluga, 0);
    if (wynik == WYNIK_NIE_WYSLANO) {
        ZglosBlad("OknoRozmowy(): Wiadomość nie została wysłana", u"Wiadomość nie została wysłana", numer);
    } else if (wynik == -1) {
        ZglosBlad("OknoRozmowy(): Błąd tworzenia dialogu", u"OknoRozmowy(): Błąd tworzenia dialogu", numer);
    }
    RozmowaZablokuj();
    OknoRozmowyOtwarte = nullptr;
    OtwarteOkno = 0;
    RozmowaOdblokuj();
    ListaSortuj(&ListaKontaktow);
    ListaOdswierz(IloscKontaktow);
}
