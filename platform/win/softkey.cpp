// Soft-key bars: two keys under the screen (F1 and F2), each a command or a popup menu
// from the bar's menu resource. A command key sends WM_COMMAND to the bar's window; a
// popup key opens its popup: Up and Down move, Enter (or the same soft key) chooses, Right
// or Enter opens a sub-popup, Left and Esc close one level, the other soft key closes all.
//
// The bar also takes over keys it was told to override (SHCMBM_OVERRIDEKEY): with
// SHMBOF_NOTIFY it reports each press and release to its window as WM_HOTKEY (wParam the
// key, lParam the key in the high word and the modifiers in the low word, MOD_KEYUP on the
// release); with SHMBOF_NODEFAULT the key does nothing else. An edit box that takes Enter
// for a new line (ES_WANTRETURN) still gets the Action key.
#include <algorithm>

#include "platform/display.h"
#include "platform/win/window_internal.h"

namespace platform::win {

namespace {

bool Selectable(const MenuItem& item) {
    return !(item.flags & MF_SEPARATOR) && !item.text.empty();
}

int NextSelectable(const Menu& menu, int from, int step) {
    int n = int(menu.items.size());
    for (int k = 1; k <= n; k++) {
        int i = ((from + step * k) % n + n) % n;
        if (Selectable(menu.items[size_t(i)])) return i;
    }
    return -1;
}

void OpenLevelLocked(BarState& bar, HMENU menu) {
    Menu* m = FindMenu(menu);
    if (!m) return;
    bar.open.push_back({menu, NextSelectable(*m, -1, 1)});
    Touch();
}

void CloseAll(BarState& bar) {
    bar.open.clear();
    bar.openKey = -1;
    Touch();
}

// A key while a popup is open. Returns the command chosen, or 0.
UINT PopupKey(BarState& bar, int vk) {
    OpenLevel& level = bar.open.back();
    Menu* m = FindMenu(level.menu);
    if (!m) {
        CloseAll(bar);
        return 0;
    }
    const MenuItem* item = level.sel >= 0 && level.sel < int(m->items.size()) ? &m->items[size_t(level.sel)] : nullptr;
    bool sameSoftKey = (vk == VK_F1 && bar.openKey == 0) || (vk == VK_F2 && bar.openKey == 1);
    switch (vk) {
        case VK_UP:
        case VK_DOWN: {
            int next = NextSelectable(*m, level.sel, vk == VK_DOWN ? 1 : -1);
            if (next >= 0) level.sel = next;
            Touch();
            return 0;
        }
        case VK_RIGHT:
            if (item && item->sub) OpenLevelLocked(bar, item->sub);
            return 0;
        case VK_LEFT:
        case VK_ESCAPE:
            bar.open.pop_back();
            if (bar.open.empty()) bar.openKey = -1;
            Touch();
            return 0;
        case VK_RETURN:
        case VK_F1:
        case VK_F2:
            if (!sameSoftKey && vk != VK_RETURN) {
                CloseAll(bar);
                return 0;
            }
            if (!item) return 0;
            if (item->sub) {
                OpenLevelLocked(bar, item->sub);
                return 0;
            }
            if (item->flags & MF_GRAYED) return 0;
            {
                UINT command = item->command;
                CloseAll(bar);
                return command;
            }
        default: return 0;
    }
}

}  // namespace

LRESULT BarMessage(Window& w, UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = true;
    auto& bar = w.bar;
    switch (msg) {
        case SHCMBM_OVERRIDEKEY: {
            UINT mask = LOWORD(lParam), value = HIWORD(lParam);
            UINT& flags = bar.overrides[int(wParam)];
            flags = (flags & ~mask) | (value & mask);
            return TRUE;
        }
        case SHCMBM_GETSUBMENU: {
            for (auto& key : bar.keys)
                if (key.popup && key.command == UINT(lParam)) return reinterpret_cast<LRESULT>(key.popup);
            Menu* m = FindMenu(bar.menu);
            if (m && size_t(lParam) < m->items.size()) return reinterpret_cast<LRESULT>(m->items[size_t(lParam)].sub);
            return 0;
        }
        case SHCMBM_GETMENU: return reinterpret_cast<LRESULT>(bar.menu);
        default: handled = false; return 0;
    }
}

void SoftKeyChooseItem(HWND topLevel, int level, int index) {
    UINT command = 0;
    HWND parent = nullptr;
    {
        std::lock_guard<std::mutex> lk(Sys().mu);
        Window* barWindow = SoftKeyBarOf(Find(topLevel));
        if (!barWindow || barWindow->bar.openKey < 0 || level < 0 || level >= int(barWindow->bar.open.size())) return;
        BarState& bar = barWindow->bar;
        // A tap on an item of an outer popup closes the popups opened from it.
        bar.open.resize(size_t(level) + 1);
        Menu* m = FindMenu(bar.open.back().menu);
        if (!m || index < 0 || index >= int(m->items.size()) || !Selectable(m->items[size_t(index)])) return;
        bar.open.back().sel = index;
        Touch();
        command = PopupKey(bar, VK_RETURN);
        parent = barWindow->parent;
    }
    if (command) SendMessageW(parent, WM_COMMAND, MAKEWPARAM(WORD(command), 0), 0);
}

void SoftKeyCloseMenus(HWND topLevel) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* barWindow = SoftKeyBarOf(Find(topLevel));
    if (barWindow && barWindow->bar.openKey >= 0) CloseAll(barWindow->bar);
}

bool SoftKeyInput(HWND topLevel, int vk, char32_t, bool release) {
    System& s = Sys();
    std::unique_lock<std::mutex> lk(s.mu);
    Window* top = Find(topLevel);
    Window* barWindow = SoftKeyBarOf(top);
    if (!barWindow) return false;
    BarState& bar = barWindow->bar;
    HWND parent = barWindow->parent;

    if (bar.openKey >= 0) {
        // The popup takes the key; its release must not reach anyone after the popup closed.
        if (!release && vk) CurrentQueue()->swallowRelease.push_back(vk);
        UINT command = release ? 0 : PopupKey(bar, vk);
        if (command) {
            lk.unlock();
            SendMessageW(parent, WM_COMMAND, MAKEWPARAM(WORD(command), 0), 0);
        }
        return true;
    }
    if (vk == VK_F1 || vk == VK_F2) {
        if (release) return true;
        size_t index = size_t(vk - VK_F1);
        if (index >= bar.keys.size()) return true;
        const SoftKey& key = bar.keys[index];
        if (key.popup) {
            bar.openKey = int(index);
            OpenLevelLocked(bar, key.popup);
            return true;
        }
        UINT command = key.command;
        lk.unlock();
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(WORD(command), 0), 0);
        return true;
    }
    auto it = bar.overrides.find(vk);
    if (it == bar.overrides.end() || it->second == 0) return false;
    UINT flags = it->second;
    if (flags & SHMBOF_NOTIFY) {
        lk.unlock();
        SendMessageW(parent, WM_HOTKEY, WPARAM(vk), MAKELPARAM(release ? MOD_KEYUP : 0, WORD(vk)));
        lk.lock();
    }
    if (!(flags & SHMBOF_NODEFAULT)) return false;
    if (vk == VK_RETURN) {
        top = Find(topLevel);
        Window* focus = top ? Find(top->focus) : nullptr;
        if (focus && focus->kind == Kind::Edit && (focus->style & ES_MULTILINE) && (focus->style & ES_WANTRETURN) &&
            !(focus->style & ES_READONLY))
            return false;
    }
    return true;
}

}  // namespace platform::win

using namespace platform::win;

BOOL SHCreateMenuBar(SHMENUBARINFO* info) {
    if (!info || !info->hwndParent) return FALSE;
    HINSTANCE instance = info->hInstRes;
    const SoftKeyBarResource* res = ResourceSoftKeyBar(instance, info->nToolBarId);
    if (!res && !(info->dwFlags & SHCMBF_EMPTYBAR)) return FALSE;
    System& s = Sys();
    std::lock_guard<std::mutex> lk(s.mu);
    Window* parent = Find(info->hwndParent);
    if (!parent) return FALSE;
    std::unique_ptr<Window> w;
    HWND h = NewWindow(Kind::SoftKeyBar, parent->thread, w);
    w->className = u"menu_worker";
    w->parent = parent->handle;
    w->instance = instance;
    w->ctrlId = 0;
    Window* bar = w.get();
    s.windows[bar->id] = std::move(w);
    parent->children.push_back(h);
    if (res) {
        if (res->menuId) bar->bar.menu = BuildMenu(ResourceMenu(instance, res->menuId));
        Menu* menu = FindMenu(bar->bar.menu);
        for (WORD k = 0; k < std::min<WORD>(res->keyCount, 2); k++) {
            const SoftKeyResource& kr = res->keys[k];
            SoftKey key;
            key.command = kr.command;
            if (const char16_t* label = ResourceString(instance, kr.labelStringId)) key.label = label;
            if (kr.popupIndex >= 0 && menu && size_t(kr.popupIndex) < menu->items.size())
                key.popup = menu->items[size_t(kr.popupIndex)].sub;
            bar->bar.keys.push_back(std::move(key));
        }
    }
    info->hwndMB = h;
    Touch();
    return TRUE;
}

void SHSendBackToFocusWindow(UINT msg, WPARAM wParam, LPARAM lParam) {
    bool backPressed = (msg == WM_HOTKEY && HIWORD(lParam) == VK_ESCAPE && !(LOWORD(lParam) & MOD_KEYUP)) ||
                       (msg == WM_KEYDOWN && wParam == VK_ESCAPE);
    if (!backPressed) return;
    HWND focus = nullptr;
    {
        std::lock_guard<std::mutex> lk(Sys().mu);
        ThreadQueue* self = CurrentQueue();
        Window* top = TopFrame();
        if (!top || top->thread != self) return;
        Window* f = Find(top->focus);
        if (!f || f->kind != Kind::Edit) return;
        focus = f->handle;
    }
    // The focused edit box takes Back as a backspace.
    ControlInput(focus, WM_KEYDOWN, VK_BACK, 0);
}

void SHNavigateBack() {
    platform::display::NavigateBack();
}
