// Look-ups in the program's resource table for the resource tests: each returns null when
// the table has no such entry.
#pragma once

#include <string>

#include "resources/zasoby.h"

// Searches the table ZasobyMobiczata from the start, one function per kind of resource, and
// returns a pointer to the first entry with the id. The pointers lead into the table itself, so
// the caller must not free them.
inline const DLGTEMPLATEW* SzukajOkna(WORD id) {
    // The ids and the templates are separate arrays matched by index.
    for (size_t i = 0; i < ZasobyMobiczata.dialogCount; ++i)
        if (ZasobyMobiczata.dialogIds[i] == id) return ZasobyMobiczata.dialogs[i];
    return nullptr;
}

inline const DLGITEMTEMPLATEW* SzukajKontrolki(const DLGTEMPLATEW* okno, WORD id) {
    // A null okno skips the loop, so the result of SzukajOkna can be passed in unchecked.
    for (WORD i = 0; okno && i < okno->itemCount; ++i)
        if (okno->items[i].id == id) return &okno->items[i];
    return nullptr;
}

inline const StringResource* SzukajTekstu(UINT id) {
    for (size_t i = 0; i < ZasobyMobiczata.stringCount; ++i)
        if (ZasobyMobiczata.strings[i].id == id) return &ZasobyMobiczata.strings[i];
    return nullptr;
}

inline const SoftKeyBarResource* SzukajPaska(WORD id) {
    for (size_t i = 0; i < ZasobyMobiczata.softKeyBarCount; ++i)
        if (ZasobyMobiczata.softKeyBars[i].id == id) return &ZasobyMobiczata.softKeyBars[i];
    return nullptr;
}

inline const MenuResource* SzukajMenu(WORD id) {
    // This array holds pointers, so the element itself is returned, not its address.
    for (size_t i = 0; i < ZasobyMobiczata.menuCount; ++i)
        if (ZasobyMobiczata.menus[i]->id == id) return ZasobyMobiczata.menus[i];
    return nullptr;
}

inline const IconResource* SzukajIkony(WORD id) {
    for (size_t i = 0; i < ZasobyMobiczata.iconCount; ++i)
        if (ZasobyMobiczata.icons[i].id == id) return &ZasobyMobiczata.icons[i];
    return nullptr;
}

inline const BitmapResource* SzukajObrazu(WORD id) {
    for (size_t i = 0; i < ZasobyMobiczata.bitmapCount; ++i)
        if (ZasobyMobiczata.bitmaps[i].id == id) return &ZasobyMobiczata.bitmaps[i];
    return nullptr;
}

// A u16string cannot be built from a null pointer, so a missing text becomes an empty string.
inline std::u16string Tekst(LPCWSTR tekst) { return tekst ? std::u16string(tekst) : std::u16string(); }
