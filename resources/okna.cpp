// Dialog templates. Positions and sizes are in dialog units; every dialog is made full-screen
// and gets its soft-key bar and title when it opens (InicjacjaOkna), so the template's own
// title only stands until then. The chat window, the archive browser and the advertisement
// have a second, larger layout for a screen 320 pixels high.
//
// Control order is focus order: the first control with WS_TABSTOP takes the focus when a
// dialog opens, and an up-down control with UDS_AUTOBUDDY works the control just before it.
#include "resources/tabele.h"
#include "resources/zasoby.h"

#define STATIC_KLASA  u"STATIC"
#define EDIT_KLASA    u"EDIT"
#define BUTTON_KLASA  u"BUTTON"
#define LISTBOX_KLASA u"LISTBOX"

static constexpr DWORD StylOkna = WS_POPUP | WS_VISIBLE;
static constexpr LPCWSTR Czcionka = u"System";
static constexpr WORD RozmiarCzcionki = 8;

static constexpr DWORD Dziecko = WS_CHILD | WS_VISIBLE;
static constexpr DWORD Etykieta = Dziecko | SS_LEFT;
static constexpr DWORD Pole = Dziecko | WS_BORDER | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
static constexpr DWORD PoleLiczbowe = Pole | ES_NUMBER;
static constexpr DWORD PoleHasla = Pole | ES_PASSWORD;
static constexpr DWORD PoleTekstu = Dziecko | WS_BORDER | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL;
static constexpr DWORD PoleDoOdczytu = PoleTekstu | ES_READONLY;
static constexpr DWORD Pudelko = Dziecko | WS_TABSTOP | BS_AUTOCHECKBOX;
static constexpr DWORD Lista = Dziecko | WS_BORDER | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY;

#define ILOSC(tablica) static_cast<WORD>(sizeof(tablica) / sizeof((tablica)[0]))

// "Wymagane połączenie": the destinations of the connection manager, a spinner beside them,
// and two lines of progress and hint that the dialog rewrites.
static constexpr DLGITEMTEMPLATEW KontrolkiPolaczenia[] = {
    {STATIC_KLASA, u"Połącz z siecią:", IDC_STATIC, Etykieta, 2, 2, 98, 10, 0},
    {LISTBOX_KLASA, nullptr, IDC_LISTA_POLACZEN, Lista, 2, 14, 86, 36, 0},
    {UPDOWN_CLASSW, nullptr, IDC_WYBOR_POLACZENIA, Dziecko | UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_WRAP, 88, 14, 12, 36,
     0},
    {STATIC_KLASA, u"Wybierz połączenie", IDC_STAN_POLACZENIA, Etykieta, 2, 54, 98, 16, 0},
    {STATIC_KLASA, u"Wybierz sieć i naciśnij Połącz", IDC_INFORMACJA_POLACZENIA, Etykieta, 2, 72, 98, 12, 0},
};
static constexpr DLGTEMPLATEW OknoPolaczenia = {
    StylOkna,           0, 0, 102, 86, u"Wymagane połączenie", Czcionka, RozmiarCzcionki, ILOSC(KontrolkiPolaczenia),
    KontrolkiPolaczenia};

// Chat window: the input box first (it takes the focus), the conversation page above it.
static constexpr DLGITEMTEMPLATEW KontrolkiRozmowy[] = {
    {EDIT_KLASA, nullptr, IDC_WIADOMOSC, PoleTekstu, 1, 61, 100, 24, 0},
    {EDIT_KLASA, nullptr, IDC_ROZMOWA, PoleDoOdczytu, 1, 1, 100, 59, 0},
};
static constexpr DLGTEMPLATEW OknoRozmowyMale = {
    StylOkna, 0, 0, 102, 98, nullptr, Czcionka, RozmiarCzcionki, ILOSC(KontrolkiRozmowy), KontrolkiRozmowy};

static constexpr DLGITEMTEMPLATEW KontrolkiRozmowyDuze[] = {
    {EDIT_KLASA, nullptr, IDC_WIADOMOSC, PoleTekstu, 1, 73, 117, 24, 0},
    {EDIT_KLASA, nullptr, IDC_ROZMOWA, PoleDoOdczytu, 1, 1, 116, 67, 0},
};
static constexpr DLGTEMPLATEW OknoRozmowyDuze = {
    StylOkna, 0, 0, 122, 110, nullptr, Czcionka, RozmiarCzcionki, ILOSC(KontrolkiRozmowyDuze), KontrolkiRozmowyDuze};

// Settings: number, password and the five options in the order of their bits in Flagi.
static constexpr DLGITEMTEMPLATEW KontrolkiKonfiguracji[] = {
    {STATIC_KLASA, u"gg", IDC_STATIC, Etykieta, 20, 6, 10, 10, 0},
    {EDIT_KLASA, nullptr, IDC_NUMER, PoleLiczbowe, 35, 5, 59, 12, 0},
    {STATIC_KLASA, u"hasło", IDC_STATIC, Etykieta, 15, 22, 18, 9, 0},
    {EDIT_KLASA, nullptr, IDC_HASLO, PoleHasla, 35, 20, 59, 12, 0},
    {BUTTON_KLASA, u"Dźwięk dostępności", IDC_DZWIEK_DOSTEPNOSCI, Pudelko, 5, 35, 74, 8, 0},
    {BUTTON_KLASA, u"Dźwięki wiadomości", IDC_DZWIEK_WIADOMOSCI, Pudelko, 5, 45, 81, 8, 0},
    {BUTTON_KLASA, u"Autopołączenie", IDC_AUTOPOLACZENIE, Pudelko, 5, 55, 77, 8, 0},
    {BUTTON_KLASA, u"Opisy obok nazw", IDC_OPISY_OBOK_NAZW, Pudelko, 5, 64, 83, 8, 0},
    {BUTTON_KLASA, u"Niewidoczny", IDC_NIEWIDOCZNY, Pudelko, 5, 73, 79, 8, 0},
};
static constexpr DLGTEMPLATEW OknoKonfiguracjiZasob = {StylOkna,
                                                       0,
                                                       0,
                                                       103,
                                                       99,
                                                       u"Konfiguracja",
                                                       Czcionka,
                                                       RozmiarCzcionki,
                                                       ILOSC(KontrolkiKonfiguracji),
                                                       KontrolkiKonfiguracji};

// Contact editor: the number first, as in the settings.
static constexpr DLGITEMTEMPLATEW KontrolkiEdycjiKontaktu[] = {
    {EDIT_KLASA, nullptr, IDC_NUMER, PoleLiczbowe, 35, 5, 59, 12, 0},
    {STATIC_KLASA, u"gg", IDC_STATIC, Etykieta, 20, 6, 10, 10, 0},
    {STATIC_KLASA, u"ksywa", IDC_STATIC, Etykieta, 4, 22, 23, 9, 0},
    {EDIT_KLASA, nullptr, IDC_NAZWA, Pole, 35, 20, 59, 12, 0},
};
static constexpr DLGTEMPLATEW OknoEdycjiKontaktuZasob = {StylOkna,
                                                         0,
                                                         0,
                                                         103,
                                                         99,
                                                         u"Edycja kontaktu",
                                                         Czcionka,
                                                         RozmiarCzcionki,
                                                         ILOSC(KontrolkiEdycjiKontaktu),
                                                         KontrolkiEdycjiKontaktu};

// About: the picture, the name, the version (the code writes Wersja over "0.0beta") and the
// platform (written by the code).
static constexpr DLGITEMTEMPLATEW KontrolkiInformacji[] = {
    {STATIC_KLASA, nullptr, IDC_STATIC, Dziecko | SS_BITMAP, 5, 5, 20, 20, IDB_O_PROGRAMIE},
    {STATIC_KLASA, u"Mobiczat", IDC_STATIC, Etykieta, 45, 5, 45, 10, 0},
    {STATIC_KLASA, u"ver.", IDC_STATIC, Etykieta, 45, 15, 15, 10, 0},
    {STATIC_KLASA, u"0.0beta", IDC_WERSJA, Etykieta, 60, 15, 42, 8, 0},
    {STATIC_KLASA, u"System", IDC_STATIC, Etykieta, 5, 72, 25, 8, 0},
    {STATIC_KLASA, u"", IDC_SYSTEM, Etykieta, 34, 72, 68, 9, 0},
};
static constexpr DLGTEMPLATEW OknoInformacji = {
    StylOkna,           0, 0, 103, 99, u"O programie", Czcionka, RozmiarCzcionki, ILOSC(KontrolkiInformacji),
    KontrolkiInformacji};

// Own description: at most 69 characters, Enter starts a new line.
static constexpr DLGITEMTEMPLATEW KontrolkiEdycjiOpisu[] = {
    {STATIC_KLASA, u"Opis:", IDC_STATIC, Etykieta, 5, 6, 23, 9, 0},
    {EDIT_KLASA, nullptr, IDC_OPIS, Dziecko | WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, 4,
     16, 94, 36, 0},
    {STATIC_KLASA, u"Aby opis się zmienił należy po naciśnięciu OK zmienić na wybrany przez siebie status.", IDC_STATIC,
     Etykieta, 5, 54, 88, 34, 0},
};
static constexpr DLGTEMPLATEW OknoEdycjiOpisuZasob = {StylOkna,
                                                      0,
                                                      0,
                                                      103,
                                                      99,
                                                      u"Edycja opisu",
                                                      Czcionka,
                                                      RozmiarCzcionki,
                                                      ILOSC(KontrolkiEdycjiOpisu),
                                                      KontrolkiEdycjiOpisu};

// Archive browser, choice of a file: the list box is filled by the code at explicit
// positions, in the folder listing's order, so it does not sort.
static constexpr DLGITEMTEMPLATEW KontrolkiWyboruArchiwum[] = {
    {STATIC_KLASA, u"Wybierz rozmowę", IDC_STATIC, Etykieta, 1, 1, 94, 8, 0},
    {LISTBOX_KLASA, nullptr, IDC_LISTA_ARCHIWUM, Lista, 1, 9, 100, 80, 0},
};
static constexpr DLGTEMPLATEW OknoWyboruArchiwumMale = {StylOkna,
                                                        0,
                                                        0,
                                                        102,
                                                        98,
                                                        nullptr,
                                                        Czcionka,
                                                        RozmiarCzcionki,
                                                        ILOSC(KontrolkiWyboruArchiwum),
                                                        KontrolkiWyboruArchiwum};

static constexpr DLGITEMTEMPLATEW KontrolkiWyboruArchiwumDuze[] = {
    {STATIC_KLASA, u"Wybierz rozmowę", IDC_STATIC, Etykieta, 1, 1, 94, 8, 0},
    {LISTBOX_KLASA, nullptr, IDC_LISTA_ARCHIWUM, Lista, 1, 9, 118, 86, 0},
};
static constexpr DLGTEMPLATEW OknoWyboruArchiwumDuze = {StylOkna,
                                                        0,
                                                        0,
                                                        122,
                                                        110,
                                                        nullptr,
                                                        Czcionka,
                                                        RozmiarCzcionki,
                                                        ILOSC(KontrolkiWyboruArchiwumDuze),
                                                        KontrolkiWyboruArchiwumDuze};

// Archive browser, view of a file: its name above its text. File names are shown as they
// are, "&" included.
static constexpr DLGITEMTEMPLATEW KontrolkiArchiwum[] = {
    {STATIC_KLASA, u"", IDC_NAZWA_PLIKU, Etykieta | SS_NOPREFIX, 1, 2, 94, 8, 0},
    {EDIT_KLASA, nullptr, IDC_TRESC_ARCHIWUM, PoleDoOdczytu, 1, 11, 100, 74, 0},
};
static constexpr DLGTEMPLATEW OknoArchiwumMale = {
    StylOkna, 0, 0, 102, 98, nullptr, Czcionka, RozmiarCzcionki, ILOSC(KontrolkiArchiwum), KontrolkiArchiwum};

static constexpr DLGITEMTEMPLATEW KontrolkiArchiwumDuze[] = {
    {STATIC_KLASA, u"", IDC_NAZWA_PLIKU, Etykieta | SS_NOPREFIX, 1, 2, 94, 8, 0},
    {EDIT_KLASA, nullptr, IDC_TRESC_ARCHIWUM, PoleDoOdczytu, 1, 11, 119, 87, 0},
};
static constexpr DLGTEMPLATEW OknoArchiwumDuze = {
    StylOkna, 0, 0, 122, 110, nullptr, Czcionka, RozmiarCzcionki, ILOSC(KontrolkiArchiwumDuze), KontrolkiArchiwumDuze};

// Advertisement: no controls, the window paints the picture itself.
static constexpr DLGTEMPLATEW OknoReklamyMale = {StylOkna,        0, 0,      103, 99, u"Reklama", Czcionka,
                                                 RozmiarCzcionki, 0, nullptr};
static constexpr DLGTEMPLATEW OknoReklamyDuze = {StylOkna,        0, 0,      122, 110, u"Reklama", Czcionka,
                                                 RozmiarCzcionki, 0, nullptr};

// Entry i of NumeryOkien is the number of template i.
constexpr const DLGTEMPLATEW* TabelaOkien[] = {
    &OknoPolaczenia,          &OknoRozmowyMale,  &OknoRozmowyDuze,      &OknoKonfiguracjiZasob,
    &OknoEdycjiKontaktuZasob, &OknoInformacji,   &OknoEdycjiOpisuZasob, &OknoWyboruArchiwumMale,
    &OknoWyboruArchiwumDuze,  &OknoArchiwumMale, &OknoArchiwumDuze,     &OknoReklamyMale,
    &OknoReklamyDuze,
};
constexpr WORD NumeryOkien[] = {
    IDD_POLACZENIE,    IDD_ROZMOWA,      IDD_ROZMOWA_DUZE,   IDD_KONFIGURACJA,        IDD_EDYCJA_KONTAKTU,
    IDD_O_PROGRAMIE,   IDD_EDYCJA_OPISU, IDD_WYBOR_ARCHIWUM, IDD_WYBOR_ARCHIWUM_DUZE, IDD_ARCHIWUM,
    IDD_ARCHIWUM_DUZE, IDD_REKLAMA,      IDD_REKLAMA_DUZE,
};
static_assert(Wypelniony(TabelaOkien[ILOSC_OKIEN - 1]) && NumeryOkien[ILOSC_OKIEN - 1] != 0,
              "dialog table shorter than declared");
