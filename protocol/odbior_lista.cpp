// The contact list kept on the server, as its reply arrives in parts (packet type 16).
//
// The first byte of a part says whether more follow (4) or it is the last (6); the rest is
// contacts-file text up to its zero, which is stored unchanged. A zero inside a part ends its
// text there: the bytes after it are dropped (and their count logged), and the cut text gets
// a line end, so that the next part's first line stays a line of its own. The parts are
// written to a new file beside "kontakty.txt" (PlikImportu, open across packets and
// connections), and only when the last part is there does that file replace "kontakty.txt",
// in one rename: an import cut off by a lost connection or the program's end never leaves a
// torn or emptied contacts file behind. Then the list is reloaded, every contact set to status 1,
// sorted and uploaded to the server.
//
// The reply is taken only while an import that the user asked for is under way (from
// ListaImportuj to the last part or the "no list" answer, and never past a new login); a
// reply nobody asked for would replace the contacts file with the server's text, so it is
// logged and dropped. ListaImportuj, which asks for the list (packets/zadania.cpp sends the
// request), is here too: the import begins before the request goes out.
#include <cstring>
#include <mutex>

#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "protocol/polaczenie.h"
#include "protocol/protokol.h"

FILE* PlikImportu = nullptr;

namespace {

// PlikImportu, its path, whether its text ends a line and whether an import is under way.
// Only one receive thread works at a time, but one of an ended connection may still be
// finishing a part when the next connection's thread gets one, and the import begins and
// ends on other threads.
std::mutex BlokadaImportu;
WCHAR SciezkaImportu[MAX_PATH];
bool ImportTrwa = false;
bool ImportNaKoncuWiersza = true;  // PlikImportu is empty or ends with a line end

// Drops the parts written so far. Under BlokadaImportu.
void UsunPlikImportu() {
    if (PlikImportu == nullptr) return;
    fclose(PlikImportu);
    PlikImportu = nullptr;
    DeleteFileW(SciezkaImportu);
}

// The full UTF-16 path of a file of the data folder, or null.
WCHAR* SciezkaWDanych(const char* nazwa) {
    char* katalog = ZnajdzKatalogGlowny();
    if (katalog == nullptr) return nullptr;
    char sciezka[ROZMIAR_SCIEZKI];
    int dlugosc = nazwa != nullptr ? snprintf(sciezka, sizeof sciezka, "%s/%s", katalog, nazwa)
                                   : snprintf(sciezka, sizeof sciezka, "%s", katalog);
    LocalFree(katalog);
    if (dlugosc < 0 || dlugosc >= static_cast<int>(sizeof sciezka)) return nullptr;
    return ZamienZANSI(sciezka);
}

// A new, empty file in the data folder for the parts to come.
FILE* OtworzPlikImportu() {
    WCHAR* katalog = SciezkaWDanych(nullptr);
    if (katalog == nullptr) return nullptr;
    FILE* plik = CreateTempFileW(katalog, u"kontakty.txt", FALSE, SciezkaImportu);
    LocalFree(katalog);
    return plik;
}

// Closes the parts' file and puts it in the place of "kontakty.txt". False when it could
// not be completed; the old contacts file then stays as it was.
bool ZamknijPlikImportu() {
    bool gotowe = FlushFileToDisk(PlikImportu) != FALSE && !ferror(PlikImportu);
    if (fclose(PlikImportu) != 0) gotowe = false;
    PlikImportu = nullptr;
    WCHAR* docelowa = gotowe ? SciezkaWDanych("kontakty.txt") : nullptr;
    gotowe = docelowa != nullptr && MoveFileW(SciezkaImportu, docelowa) != FALSE;
    if (!gotowe) DeleteFileW(SciezkaImportu);
    LocalFree(docelowa);
    return gotowe;
}

// Stores one part; *ostatnia tells whether it was the last one. A file that cannot be
// opened takes no part, and the reload after the last part reads whatever file there is.
// False, with nothing stored, when no import is under way.
bool ZapiszCzesc(const uint8_t* dane, uint32_t dlugosc, bool* ostatnia) {
    std::lock_guard<std::mutex> blokada(BlokadaImportu);
    if (!ImportTrwa) return false;
    ZapiszLog(PoziomBlad, "GGObslugaPolaczenia(): Odebrano kontakty z serwera", 0);
    if (PlikImportu == nullptr) {
        ZapiszLog(PoziomBlad, "GGObslugaPolaczenia(): otwieranie pliku kontaktow", 0);
        PlikImportu = OtworzPlikImportu();
        ImportNaKoncuWiersza = true;
        if (PlikImportu == nullptr)
            ZapiszLog(PoziomBlad, "GGObslugaPolaczenia(): Nie można otworzyć pliku kontaktów", 0);
        ZapiszLog(PoziomSzczegoly, "GGObslugaPolaczenia(): Otwarto plik kontaktów", 0);
    }
    uint8_t rodzaj = dane[0];
    *ostatnia = rodzaj == GGCzescListyOstatnia;
    if (rodzaj != GGCzescListyNastepne && rodzaj != GGCzescListyOstatnia) return true;

    // The text runs from offset 1 to its zero, at the latest the one after the payload.
    const char* tekst = reinterpret_cast<const char*>(dane + 1);
    size_t dlugoscTekstu = strnlen(tekst, dlugosc - 1);
    // Dropped: what follows the zero, short of the zeros that end the part (a terminator).
    size_t koniec = dlugosc - 1;
    while (koniec > dlugoscTekstu && tekst[koniec - 1] == '\0') --koniec;
    size_t pominiete = koniec > dlugoscTekstu ? koniec - dlugoscTekstu - 1 : 0;
    if (PlikImportu != nullptr) {
        fwrite(tekst, 1, dlugoscTekstu, PlikImportu);
        if (dlugoscTekstu > 0) ImportNaKoncuWiersza = tekst[dlugoscTekstu - 1] == '\n';
        if (pominiete > 0 && !ImportNaKoncuWiersza) {
            fwrite("\r\n", 1, 2, PlikImportu);
            ImportNaKoncuWiersza = true;
        }
    }
    if (pominiete > 0) {
        ZapiszLog(PoziomBlad, "GGObslugaPolaczenia(): Pominięto bajty części listy kontaktów po bajcie zerowym",
                  static_cast<int32_t>(pominiete));
    }
    if (!*ostatnia) {
        ZapiszLog(PoziomSzczegoly, "GGObslugaPolaczenia(): Zapisano część kontaktów", 0);
        return true;
    }
    ZapiszLog(PoziomSzczegoly, "GGObslugaPolaczenia(): Zapisano całość kontaktów", 0);
    ImportTrwa = false;
    if (PlikImportu != nullptr && !ZamknijPlikImportu()) {
        ZapiszLog(PoziomBlad, "GGObslugaPolaczenia(): Nie można zapisać pliku kontaktów", 0);
    }
    return true;
}

// The server's "no list" answer ends the import under way; false when there is none.
bool ZakonczBezListy() {
    std::lock_guard<std::mutex> blokada(BlokadaImportu);
    if (!ImportTrwa) return false;
    ImportTrwa = false;
    UsunPlikImportu();
    return true;
}

void OdrzucNiezamowiona() {
    ZapiszLog(PoziomBlad, "GGObslugaPolaczenia(): Odrzucono listę kontaktów, o którą nie proszono", 0);
}

}  // namespace

void GGZacznijImport() {
    std::lock_guard<std::mutex> blokada(BlokadaImportu);
    UsunPlikImportu();
    ImportTrwa = true;
}

void GGPorzucImport() {
    std::lock_guard<std::mutex> blokada(BlokadaImportu);
    ImportTrwa = false;
    UsunPlikImportu();
}

void GGOdebranoListe(const uint8_t* dane, uint32_t dlugosc) {
    if (dlugosc < 2) {
        if (!ZakonczBezListy()) return OdrzucNiezamowiona();
        ZapiszLog(PoziomBlad, "GGObslugaPolaczenia(): Brak kontaktów do zaimportowania z serwera", 0);
        GGPokazBrakListyNaSerwerze();
        return;
    }
    bool ostatnia = false;
    if (!ZapiszCzesc(dane, dlugosc, &ostatnia)) return OdrzucNiezamowiona();
    if (!ostatnia) return;

    // The imported contacts join those already on the list; the view changes once.
    ListaOdswiezanieWstrzymaj();
    ListaWczytaj();
    ListaOdswiezanieWznow();
    ListaUstawNiedostepni();
    ListaSortuj(&ListaKontaktow);
    GGPokazKontakty();
    // With no contact nothing is sent: there is no empty-list packet here.
    int32_t wyslane = GGWyslijKontakty(false);
    if (wyslane > 0) ZapiszLog(PoziomInformacja, "GGPolacz(): Wysłano kontakty", wyslane);
}

bool ListaImportuj() {
    ZapiszLog(PoziomSzczegoly, "ListaImportuj(): Wysłano zapytanie do serwera", 0);
    // The reply may come before the send returns, so the import is under way first.
    GGZacznijImport();
    bool wyslano = GGWyslijZapytanieOListe();
    if (!wyslano) GGPorzucImport();
    return wyslano;
}
