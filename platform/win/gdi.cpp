// Drawing objects and resources of the window system: strings, icons, image lists, fonts,
// the screen's metrics, painting through device contexts, and the vibration.
//
// Painting. BeginPaint starts a window's picture afresh; a block copy (BitBlt) from a
// memory context into the window records the copied part of the selected bitmap at its
// place in the window's cells (6 × 16 pixels a cell), and the compositor shows it there.
#include <algorithm>
#include <map>
#include <set>

#include "platform/display.h"
#include "platform/system.h"
#include "platform/win/window_internal.h"

using namespace platform::win;

namespace {

// Fonts and image lists made here, kept reachable: the program keeps its image list (and
// usually its fonts) for the life of the process, and DeleteObject tells a font of ours
// from a handle it does not know.
struct Made {
    std::mutex mu;
    std::set<HFONT> fonts;
    std::set<HIMAGELIST> imageLists;
};
Made& Objects() {
    static Made* made = new Made;
    return *made;
}

}  // namespace

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int maxCount) {
    const char16_t* text = ResourceString(instance, id);
    if (!buffer) return 0;
    if (!text) {
        if (maxCount > 0) buffer[0] = 0;
        return 0;
    }
    size_t n = std::char_traits<char16_t>::length(text);
    if (maxCount == 0) {
        // The caller asks for the resource's own read-only text.
        *reinterpret_cast<LPCWSTR*>(buffer) = text;
        return int(n);
    }
    if (maxCount < 0) return 0;
    n = std::min(n, size_t(maxCount - 1));
    std::copy_n(text, n, buffer);
    buffer[n] = 0;
    return int(n);
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    if (!IS_INTRESOURCE(name)) return nullptr;
    const IconResource* icon = ResourceIcon(instance, UINT(uintptr_t(name)));
    if (!icon) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    static std::mutex mu;
    static auto* loaded = new std::map<const IconResource*, HICON>;
    std::lock_guard<std::mutex> lk(mu);
    HICON& h = (*loaded)[icon];
    if (!h) {
        h = new HICON__;
        h->icon = icon;
    }
    return h;
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (!font) return nullptr;
    auto* f = new HFONT__;
    f->font = *font;
    std::lock_guard<std::mutex> lk(Objects().mu);
    Objects().fonts.insert(f);
    return f;
}

BOOL DeleteObject(HANDLE object) {
    if (!object) return FALSE;
    {
        std::lock_guard<std::mutex> lk(Objects().mu);
        auto font = Objects().fonts.find(static_cast<HFONT>(object));
        if (font != Objects().fonts.end()) {
            delete *font;
            Objects().fonts.erase(font);
            return TRUE;
        }
        if (Objects().imageLists.count(static_cast<HIMAGELIST>(object))) return FALSE;
    }
    // Otherwise a bitmap of the picture loader (icons are shared and stay).
    auto* o = static_cast<platform::GdiObject*>(object);
    if (o->kind == platform::GdiObject::Kind::Icon) return TRUE;
    delete o;
    return TRUE;
}

HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
    auto* list = new HIMAGELIST__;
    list->cx = cx;
    list->cy = cy;
    std::lock_guard<std::mutex> lk(Objects().mu);
    Objects().imageLists.insert(list);
    return list;
}

int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
    if (!list || !icon) return -1;
    std::lock_guard<std::mutex> lk(Sys().mu);
    if (index == -1) {
        list->icons.push_back(icon->icon);
        return int(list->icons.size()) - 1;
    }
    if (index < 0 || index >= int(list->icons.size())) return -1;
    list->icons[size_t(index)] = icon->icon;
    Touch();
    return index;
}

int ImageList_GetImageCount(HIMAGELIST list) {
    if (!list) return 0;
    std::lock_guard<std::mutex> lk(Sys().mu);
    return int(list->icons.size());
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN: return platform::kScreenWidthPx;
        case SM_CYSCREEN: return platform::kScreenHeightPx;
        default: return 0;
    }
}

HDC BeginPaint(HWND hWnd, PAINTSTRUCT* ps) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    if (!w) return nullptr;
    w->needsPaint = false;
    w->blits.clear();
    auto* dc = new HDC__;
    dc->window = w->handle;
    if (ps) {
        ps->hdc = dc;
        ps->fErase = FALSE;
        ps->rcPaint = RECT{0, 0, w->cells.cols * 6, w->cells.rows * 16};
    }
    Touch();
    return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
    if (ps) delete ps->hdc;
    return TRUE;
}

HDC CreateCompatibleDC(HDC) {
    return new HDC__;
}

BOOL DeleteDC(HDC dc) {
    delete dc;
    return TRUE;
}

HANDLE SelectObject(HDC dc, HANDLE object) {
    if (!dc) return nullptr;
    HANDLE old = dc->selected;
    dc->selected = object;
    return old;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD) {
    if (!dest || !src || !dest->window || !src->selected || width <= 0 || height <= 0) return FALSE;
    auto* object = static_cast<platform::GdiObject*>(src->selected);
    if (object->kind != platform::GdiObject::Kind::Bitmap) return FALSE;
    auto picture = static_cast<HBITMAP__*>(object)->picture;
    if (!picture || picture->rgba.size() < size_t(picture->width) * size_t(picture->height) * 4) return FALSE;
    // Only the part of the picture that the copy covers is shown.
    int w = std::min(width, picture->width - srcX), h = std::min(height, picture->height - srcY);
    if (srcX < 0 || srcY < 0 || w <= 0 || h <= 0) return FALSE;
    std::shared_ptr<const platform::Picture> part = picture;
    if (srcX != 0 || srcY != 0 || w != picture->width || h != picture->height) {
        auto cut = std::make_shared<platform::Picture>();
        cut->width = w;
        cut->height = h;
        cut->rgba.resize(size_t(w) * size_t(h) * 4);
        for (int row = 0; row < h; row++)
            std::copy_n(&picture->rgba[(size_t(srcY + row) * size_t(picture->width) + size_t(srcX)) * 4], size_t(w) * 4,
                        &cut->rgba[size_t(row) * size_t(w) * 4]);
        part = cut;
    }
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* win = Find(dest->window);
    if (!win) return FALSE;
    Blit b;
    b.cells.col = std::max(0, x) / 6;
    b.cells.row = std::max(0, y) / 16;
    b.cells.cols = std::min((w + 5) / 6, win->cells.cols - b.cells.col);
    b.cells.rows = std::min((h + 15) / 16, win->cells.rows - b.cells.row);
    b.px = platform::Rect{std::max(0, x), std::max(0, y), w, h};
    b.picture = part;
    if (b.cells.cols > 0 && b.cells.rows > 0) win->blits.push_back(b);
    Touch();
    return TRUE;
}

HRESULT Vibrate(DWORD, const void*, BOOL, DWORD) {
    platform::display::Flash(true);
    return S_OK;
}

HRESULT VibrateStop() {
    platform::display::Flash(false);
    return S_OK;
}
