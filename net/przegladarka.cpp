// Handing a web address to the device's browser. The addresses come from the web service
// (the advertisement's link) and from other users (an address in a chat), so only web
// addresses are handed on; anything else is refused here, before the platform sees it.
#include <cstring>

#include "net/siec.h"

// The show command handed to the browser.
#define POKAZ_DOMYSLNIE 11

// Whether the address is one the browser may be given: a web address and nothing else
// (no file, no program, no text that a launcher could take for an option).
static bool AdresStronyDozwolony(const char* adres) {
    bool http = strncmp(adres, "http://", 7) == 0 || strncmp(adres, "https://", 8) == 0;
    if (!http) {
        // The scheme is case-insensitive in web addresses.
        char schemat[9] = {};
        for (int i = 0; i < 8 && adres[i] != 0; i++) {
            schemat[i] = static_cast<char>(ZnakMaly(static_cast<unsigned char>(adres[i])));
        }
        http = strncmp(schemat, "http://", 7) == 0 || strncmp(schemat, "https://", 8) == 0;
    }
    if (!http) {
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
