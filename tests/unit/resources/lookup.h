// Look-ups in the program's resource table for the resource tests: each returns null when
// the table has no such entry.
#pragma once

#include <string>

#include "resources/zasoby.h"

// Searches the program's resource table one entry after another and hands back pointers into the
// table itself, not copies. Dialogs keep their numbers in a separate array, so the index found
// there selects the template. Strings, soft key bars, icons and bitmaps share one template search,
// while dialogs, controls and menus have loops of their own. With a repeated number the first
// entry wins.
inline const DLGTEMPLATEW* FindDialog(WORD id) {
    for (size_t i = 0; i < ZasobyMobiczata.dialogCount; ++i)
        if (ZasobyMobiczata.dialogIds[i] == id) return ZasobyMobiczata.dialogs[i];
    return nullptr;
}

inline const DLGITEMTEMPLATEW* FindControl(const DLGTEMPLATEW* okno, WORD id) {
    // A null okno ends the loop at once, so the result of FindDialog can be passed in unchecked.
    for (WORD i = 0; okno && i < okno->itemCount; ++i)
        if (okno->items[i].id == id) return &okno->items[i];
    return nullptr;
}

// The entry of a table whose field `numer` is id.
template <typename T, typename Numer>
const T* FindInTable(const T* wpisy, size_t ilosc, Numer T::*numer, unsigned id) {
    // The member pointer names the field to compare, which lets one loop serve entry types whose
    // numbers differ in type.
    for (size_t i = 0; i < ilosc; ++i)
        if (wpisy[i].*numer == id) return &wpisy[i];
    return nullptr;
}

inline const StringResource* FindString(UINT id) {
    return FindInTable(ZasobyMobiczata.strings, ZasobyMobiczata.stringCount, &StringResource::id, id);
}
inline const SoftKeyBarResource* FindBar(WORD id) {
    return FindInTable(ZasobyMobiczata.softKeyBars, ZasobyMobiczata.softKeyBarCount, &SoftKeyBarResource::id, id);
}
inline const IconResource* FindIcon(WORD id) {
    return FindInTable(ZasobyMobiczata.icons, ZasobyMobiczata.iconCount, &IconResource::id, id);
}
inline const BitmapResource* FindBitmap(WORD id) {
    return FindInTable(ZasobyMobiczata.bitmaps, ZasobyMobiczata.bitmapCount, &BitmapResource::id, id);
}

// The menu table holds pointers to menus rather than the menus themselves, so FindInTable does not
// fit.
inline const MenuResource* FindMenu(WORD id) {
    for (size_t i = 0; i < ZasobyMobiczata.menuCount; ++i)
        if (ZasobyMobiczata.menus[i]->id == id) return ZasobyMobiczata.menus[i];
    return nullptr;
}

// Null and an empty text both give an empty string; a caller that must tell them apart has to test
// the pointer.
inline std::u16string TextOf(LPCWSTR tekst) {
    return tekst ? std::u16string(tekst) : std::u16string();
}
