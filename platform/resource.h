// The resource format of the stand-in. On the handheld, resources are compiled into the
// module; here a module's resources are plain constant tables that the program links in
// and hands to the platform as its instance (HINSTANCE points at a ModuleResources).
// FindResourceW looks a resource up by type and number; LoadResource returns a pointer
// to the record itself (a DLGTEMPLATEW for RT_DIALOG), which the program passes on.
#pragma once

#include "platform/types.h"

// One control of a dialog template. Positions and sizes are in dialog units.
struct DLGITEMTEMPLATEW {
    LPCWSTR className;   // u"STATIC", u"EDIT", u"BUTTON", u"LISTBOX", UPDOWN_CLASSW, WC_LISTVIEWW
    LPCWSTR text;        // initial text; may be null
    WORD id;             // control identifier (0xFFFF for controls the program never asks for)
    DWORD style;         // WS_*, ES_*, SS_*, BS_*, LBS_*, UDS_* bits
    SHORT x, y, cx, cy;  // dialog units
    WORD imageId;        // SS_BITMAP/SS_ICON: the picture's resource number, else 0
};

// A dialog template.
struct DLGTEMPLATEW {
    DWORD style;
    SHORT x, y, cx, cy;  // dialog units
    LPCWSTR title;       // may be null
    LPCWSTR fontName;    // e.g. u"System"
    WORD fontSize;
    WORD itemCount;
    const DLGITEMTEMPLATEW* items;
};
typedef const DLGTEMPLATEW* LPCDLGTEMPLATEW;

// A popup menu item: a command, a separator or a sub-popup.
struct MenuItemResource {
    DWORD flags;                       // MF_STRING, MF_SEPARATOR, MF_POPUP, MF_CHECKED
    WORD command;                      // the command sent with WM_COMMAND; 0 for separators and sub-popups
    LPCWSTR text;                      // label; null for a separator
    const struct MenuResource* popup;  // the sub-popup for MF_POPUP
};

// A menu: a list of popups (menu 102 has two: "Kontakty" and "Menu") or a popup's items.
struct MenuResource {
    WORD id;  // resource number (0 for nested popups)
    WORD itemCount;
    const MenuItemResource* items;
};

// One soft key of a soft-key bar.
struct SoftKeyResource {
    WORD command;        // the key's own command identifier
    WORD labelStringId;  // string table entry of its label
    SHORT popupIndex;    // index of the popup of the bar's menu that the key opens, or -1 for a command key
};

// A soft-key bar (the handheld's menu-bar resource).
struct SoftKeyBarResource {
    WORD id;        // the number passed as nToolBarId
    WORD menuId;    // the menu whose popups the keys open, or 0
    WORD keyCount;  // 1 or 2
    SoftKeyResource keys[2];
};

struct StringResource {
    UINT id;
    LPCWSTR text;
};

// Icon colour classes: the front ends choose the real colours.
enum IconColour : BYTE {
    IconColourYellow,
    IconColourRed,
    IconColourBlue,
    IconColourGrey,
    IconColourGreen,
    IconColourWhite,
};

// An icon: its 16 × 16 picture for front ends that draw pixels, and, drawn as one character
// cell, a glyph, its stand-in for terminals without UTF-8, a colour, and whether it carries
// the "with description" badge.
struct IconResource {
    WORD id;
    const char* glyphUtf8;  // e.g. "☀"
    char asciiGlyph;        // e.g. 'o'
    IconColour colour;
    bool withDescription;     // drawn with a marker beside it
    const char* description;  // what it shows, for people and tests: "yellow sun"
    const unsigned char* image;  // the picture, encoded (PNG); null when the icon has none
    size_t imageSize;
};

// A picture: encoded image bytes (PNG, BMP, ...) that the platform decodes.
struct BitmapResource {
    WORD id;
    const unsigned char* data;
    size_t size;
};

struct ModuleResources {
    const StringResource* strings;
    size_t stringCount;
    const DLGTEMPLATEW* const* dialogs;  // parallel to dialogIds
    const WORD* dialogIds;
    size_t dialogCount;
    const MenuResource* const* menus;
    size_t menuCount;
    const SoftKeyBarResource* softKeyBars;
    size_t softKeyBarCount;
    const IconResource* icons;
    size_t iconCount;
    const BitmapResource* bitmaps;
    size_t bitmapCount;
};

// The instance handle of a module is its resource table.
inline HINSTANCE InstanceFromResources(const ModuleResources* r) {
    return reinterpret_cast<HINSTANCE>(const_cast<ModuleResources*>(r));
}
inline const ModuleResources* ResourcesFromInstance(HINSTANCE h) {
    return reinterpret_cast<const ModuleResources*>(h);
}
