// Menus of the stand-in: each soft-key bar gets its own copy of its menu resource (so
// check marks set on one bar stay there), reached through HMENU handles; CheckMenuItem
// works by command (searching sub-popups too) or by position.
#include <functional>

#include "platform/win/window_internal.h"

namespace platform::win {

// A menu handle is its number shifted left by four bits with 8 in the low bits: number 5 gives
// 0x58, and 0x58 >> 4 gives 5 again. Null and values with other low bits are refused before the
// lookup. It takes no lock itself, as its callers already hold Sys().mu, which is not recursive.
Menu* FindMenu(HMENU menu) {
    uintptr_t id = reinterpret_cast<uintptr_t>(menu);
    if ((id & 0xF) != 8) return nullptr;
    auto it = Sys().menus.find(id >> 4);
    return it == Sys().menus.end() ? nullptr : it->second.get();
}

// Copies the resource item by item, calling itself for popups. A null resource still gives a valid
// handle, to an empty menu.
HMENU BuildMenu(const MenuResource* res) {
    System& s = Sys();
    auto menu = std::make_unique<Menu>();
    if (res) {
        for (WORD i = 0; i < res->itemCount; i++) {
            const MenuItemResource& r = res->items[i];
            MenuItem item;
            item.flags = r.flags;
            item.command = r.command;
            if (r.text) item.text = r.text;
            if ((r.flags & MF_POPUP) && r.popup) item.sub = BuildMenu(r.popup);
            menu->items.push_back(std::move(item));
        }
    }
    // The number is taken after the popups are built, so they get lower ones: starting from 1, a
    // menu with two plain popups becomes 3, handle 0x38.
    uintptr_t id = s.nextMenu++;
    s.menus[id] = std::move(menu);
    return reinterpret_cast<HMENU>((id << 4) | 8);
}

namespace {

// Searches depth first and returns the first match. An item with a popup is only entered, its own
// command never compared.
MenuItem* FindByCommand(Menu* menu, UINT command) {
    if (!menu) return nullptr;
    for (MenuItem& item : menu->items) {
        if (item.sub) {
            if (MenuItem* found = FindByCommand(FindMenu(item.sub), command)) return found;
        } else if (!(item.flags & MF_SEPARATOR) && item.command == command) {
            return &item;
        }
    }
    return nullptr;
}

}  // namespace

}  // namespace platform::win

using namespace platform::win;

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Menu* m = FindMenu(menu);
    if (!m) return DWORD(-1);
    MenuItem* target = nullptr;
    // A position counts the items of this menu alone, separators included.
    if (check & MF_BYPOSITION) {
        if (item < m->items.size()) target = &m->items[item];
    } else {
        target = FindByCommand(m, item);
    }
    if (!target) return DWORD(-1);
    DWORD previous = target->flags & MF_CHECKED;
    if (check & MF_CHECKED)
        target->flags |= MF_CHECKED;
    else
        target->flags &= ~UINT(MF_CHECKED);
    // The redraw is requested even if the mark did not change.
    Touch();
    return previous;
}

HMENU SHGetSubMenu(HWND menuBar, UINT popupIndex) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* bar = Find(menuBar);
    if (!bar || bar->kind != Kind::SoftKeyBar) return nullptr;
    Menu* m = FindMenu(bar->bar.menu);
    if (!m || popupIndex >= m->items.size()) return nullptr;
    return m->items[popupIndex].sub;
}
