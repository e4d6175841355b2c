// Handing a web address to the device's browser. The addresses come from the web service
// (the advertisement's link) and from other users (an address in a chat), so only web
// addresses are handed on; anything else is refused here, before the platform sees it.
#include <cstring>

#include "net/siec.h"

// The show command handed to the browser.
#define POKAZ_DOMYSLNIE 11

// The length of the address's web scheme ("http://" or "https://", in any case), 0 for
// any other address.
static size_t SchematWWW(const char* adres) {
    static const char* const Schematy[] = {"http://", "https://"};
    for (const char* schemat : Schematy) {
        size_t i = 0;
        while (schemat[i] != 0 && ZnakMaly(static_cast<unsigned char>(adres[i])) == schemat[i]) {
            i++;
        }
        if (schemat[i] == 0) {
            return i;
        }
    }
    return 0;
}

// Whether the address is one the browser may be given: a web address with something after
// its scheme, and nothing else (no file, no program, no text that a launcher could take for
// an option, no control character).
static bool AdresStronyDozwolony(const char* adres) {
    size_t schemat = SchematWWW(adres);
    if (schemat == 0 || adres[schemat] == 0) {
        return false;
    }
    for (const unsigned char* z = reinterpret_cast<const unsigned char*>(adres); *z != 0; z++) {
        if (*z < 0x20 || *z == 0x7F) {
            return false;
        }
    }
    return true;
}

bool OtworzStroneWWW(const char* adres) {
    if (!AdresStronyDozwolony(adres)) {
        // Logged as a printable excerpt: the address is outside input.
        char wycinek[64];
        size_t i = 0;
        for (; i < sizeof wycinek - 1 && adres[i] != 0; i++) {
            unsigned char znak = static_cast<unsigned char>(adres[i]);
            wycinek[i] = znak < 0x20 || znak == 0x7F ? '?' : adres[i];
        }
        wycinek[i] = 0;
        ZapiszLog(PoziomBlad, "OtworzStroneWWW(): Odrzucony adres", wycinek, static_cast<int32_t>(strlen(adres)));
        return false;
    }
    WCHAR* szeroki = ZamienZANSI(adres);
    if (szeroki == nullptr) {
        return false;
    }
    SHELLEXECUTEINFOW wykonanie = {};
    wykonanie.cbSize = sizeof wykonanie;
    wykonanie.fMask = SEE_MASK_FLAG_NO_UI;
    wykonanie.lpVerb = u"open";
    wykonanie.lpFile = szeroki;
    wykonanie.nShow = POKAZ_DOMYSLNIE;
    BOOL przyjete = ShellExecuteExW(&wykonanie);
    LocalFree(szeroki);
    return przyjete != 0;
}
