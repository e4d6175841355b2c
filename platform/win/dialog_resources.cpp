// A module's resources as the window system reads them: dialog templates, menus,
// soft-key bars, strings and icons, looked up by number in the module's tables. A found
// resource is the record itself; LoadResource and LockResource hand it on unchanged.
#include "platform/system.h"
#include "platform/win/window_internal.h"

namespace platform::win {

namespace {

// Null covers both a null instance and one that ResourcesFromInstance doesn't know, so every
// caller tests the result before it reads a table.
const ModuleResources* Module(HINSTANCE instance) {
    return instance ? ResourcesFromInstance(instance) : nullptr;
}

}  // namespace

// Scans the table in order, and the first record with the id wins. The text returned is the
// module's own, not a copy, so callers must not change or free it. Null means no module, no table
// or no such id, which LoadStringW keeps apart from an empty string.
const char16_t* ResourceString(HINSTANCE instance, UINT id) {
    const ModuleResources* m = Module(instance);
    if (!m || !m->strings) return nullptr;
    for (size_t i = 0; i < m->stringCount; i++)
        if (m->strings[i].id == id) return m->strings[i].text;
    return nullptr;
}

const SoftKeyBarResource* ResourceSoftKeyBar(HINSTANCE instance, UINT id) {
    const ModuleResources* m = Module(instance);
    if (!m || !m->softKeyBars) return nullptr;
    for (size_t i = 0; i < m->softKeyBarCount; i++)
        if (m->softKeyBars[i].id == id) return &m->softKeyBars[i];
    return nullptr;
}

const MenuResource* ResourceMenu(HINSTANCE instance, UINT id) {
    const ModuleResources* m = Module(instance);
    if (!m || !m->menus) return nullptr;
    // This table holds pointers and may have null entries, which are skipped; the soft-key bar and
    // icon tables hold the records themselves.
    for (size_t i = 0; i < m->menuCount; i++)
        if (m->menus[i] && m->menus[i]->id == id) return m->menus[i];
    return nullptr;
}

// Returns the address of the record inside the table. LoadIconW uses that address as the key of
// its handle map, so the same icon gives the same handle each time.
const IconResource* ResourceIcon(HINSTANCE instance, UINT id) {
    const ModuleResources* m = Module(instance);
    if (!m || !m->icons) return nullptr;
    for (size_t i = 0; i < m->iconCount; i++)
        if (m->icons[i].id == id) return &m->icons[i];
    return nullptr;
}

}  // namespace platform::win

using namespace platform::win;

HRSRC FindResourceW(HINSTANCE instance, LPCWSTR name, LPCWSTR type) {
    const ModuleResources* m = instance ? ResourcesFromInstance(instance) : nullptr;
    const void* found = nullptr;
    // A name given as text is not looked up; it falls through to the error below.
    if (m && IS_INTRESOURCE(name)) {
        UINT id = UINT(uintptr_t(name));
        if (type == RT_DIALOG) {
            // Two parallel arrays: dialogIds[i] is the number of dialogs[i], so both must be
            // present. The scan does not stop at a match, so of two equal ids the later one
            // counts.
            for (size_t i = 0; i < m->dialogCount && m->dialogs && m->dialogIds; i++)
                if (m->dialogIds[i] == id) found = m->dialogs[i];
        } else if (type == RT_MENU) {
            found = ResourceMenu(instance, id);
        } else if (type == RT_ICON) {
            found = ResourceIcon(instance, id);
        } else if (type == RT_BITMAP) {
            for (size_t i = 0; i < m->bitmapCount && m->bitmaps; i++)
                if (m->bitmaps[i].id == id) found = &m->bitmaps[i];
        } else if (type == RT_RCDATA) {
            found = ResourceSoftKeyBar(instance, id);
        }
    }
    // The last error is set only on failure; a successful search leaves it as it was.
    if (!found) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return reinterpret_cast<HRSRC>(const_cast<void*>(found));
}

// The handle from FindResourceW already is the record's address, so nothing is allocated here and
// there is nothing to free.
HGLOBAL LoadResource(HINSTANCE, HRSRC resource) {
    return reinterpret_cast<HGLOBAL>(resource);
}

LPVOID LockResource(HGLOBAL data) {
    return data;
}
