// Dialogs from templates: finding and loading resources, the modal dialog box with its
// loop on the calling thread (any thread), the dialog items, and the full-screen set-up.
//
// Dialog units to cells. A full-screen dialog fills the 18 content rows of 40 columns; the
// larger layouts of the program are 122 × 110 dialog units, so a column is 3 horizontal
// units and a row 110/18 (about 6.1) vertical units. Positions round to the nearest cell.
// A control less than two rows high (labels, single-line edit boxes, check boxes) takes
// the one row that holds its middle, so that a label and the box beside it share a row.
// Thus the chat window's conversation box (116 × 67 at 1,1) is 39 columns by 11 rows and
// shows the ten lines of a conversation page.
#include <algorithm>
#include <string>

#include "platform/system.h"
#include "platform/win/window_internal.h"

namespace platform::win {

Cells DialogUnitsToCells(int x, int y, int cx, int cy) {
    auto col = [](int units) { return std::max(0, (2 * units + 3) / 6); };       // units / 3, rounded
    auto row = [](int units) { return std::max(0, (36 * units + 110) / 220); };  // units × 18/110, rounded
    Cells c;
    c.col = col(x);
    c.cols = std::max(1, col(x + cx) - c.col);
    if (cy * 18 < 2 * 110) {
        c.row = std::max(0, ((2 * y + cy) * 18) / 220);
        c.rows = 1;
    } else {
        c.row = row(y);
        c.rows = std::max(1, row(y + cy) - c.row);
    }
    return c;
}

Rect DialogUnitsToPixels(int x, int y, int cx, int cy) {
    auto px = [](int units) { return std::max(0, 2 * units); };
    auto py = [](int units) { return std::max(0, (21 * units + 4) / 8); };
    Rect r;
    r.x = px(x);
    r.w = std::max(1, px(x + cx) - r.x);
    r.y = py(y);
    r.h = std::max(1, py(y + cy) - r.y);
    return r;
}

namespace {

struct DialogItemImage {
    HWND control;
    WORD imageId;
    bool icon;
};

Window* FirstFocusable(Window* dlg) {
    std::vector<Window*> order = FocusOrderLocked(dlg);
    return order.empty() ? nullptr : order.front();
}

}  // namespace

}  // namespace platform::win

using namespace platform::win;

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND owner, DLGPROC proc, LPARAM initParam) {
    if (!tmpl || !proc || (tmpl->itemCount && !tmpl->items)) return -1;
    System& s = Sys();
    std::unique_lock<std::mutex> lk(s.mu);
    ThreadQueue* self = CurrentQueue();
    std::unique_ptr<Window> w;
    HWND dlg = NewWindow(Kind::Dialog, self, w);
    w->className = u"Dialog";
    if (tmpl->title) SetText(*w, tmpl->title);
    w->style = tmpl->style;
    w->owner = owner;
    w->instance = instance;
    w->dialog.proc = proc;
    w->visible = false;  // shown once WM_INITDIALOG has set it up
    w->needsPaint = true;
    Cells size = DialogUnitsToCells(0, 0, tmpl->cx, tmpl->cy);
    w->cells = Cells{0, 0, std::min(size.cols, platform::kScreenCols), std::min(size.rows, platform::kScreenRows - 2)};
    platform::Rect pixels = DialogUnitsToPixels(0, 0, tmpl->cx, tmpl->cy);
    w->px = platform::Rect{0, 0, std::min(pixels.w, platform::kScreenWidthPx),
                           std::min(pixels.h, platform::kContentHeightPx)};
    Window* raw = w.get();
    s.windows[raw->id] = std::move(w);

    std::vector<DialogItemImage> images;
    for (WORD i = 0; i < tmpl->itemCount; i++) {
        const DLGITEMTEMPLATEW& item = tmpl->items[i];
        Cells cells = DialogUnitsToCells(item.x, item.y, item.cx, item.cy);
        platform::Rect px = DialogUnitsToPixels(item.x, item.y, item.cx, item.cy);
        HWND c = CreateControlLocked(raw, item.className, item.text, item.style, SHORT(item.id), cells, px, instance,
                                     item.imageId, true);  // a dialog's items are shown
        if (!c) {
            // An unknown class: the dialog cannot be made.
            for (HWND child : raw->children) s.windows.erase(Find(child)->id);
            s.windows.erase(raw->id);
            return -1;
        }
        DWORD type = item.style & 0x1F;
        Window* cw = Find(c);
        if (cw->kind == Kind::Static && (type == SS_BITMAP || type == SS_ICON) && cw->imageId)
            images.push_back({c, cw->imageId, type == SS_ICON});
    }
    PushTopLevel(raw);
    Window* first = FirstFocusable(raw);
    if (first) raw->focus = first->handle;
    HWND firstHandle = first ? first->handle : nullptr;
    Touch();
    lk.unlock();

    for (const auto& image : images) {
        HBITMAP bitmap = image.icon ? nullptr : LoadBitmapW(instance, MAKEINTRESOURCEW(image.imageId));
        std::lock_guard<std::mutex> g(s.mu);
        if (Window* c = Find(image.control)) {
            c->image = bitmap;
            c->ownsImage = bitmap != nullptr;
        } else if (bitmap) {
            DeleteObject(bitmap);
        }
        Touch();
    }

    INT_PTR r = CallWindow(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstHandle), initParam);
    lk.lock();
    raw = Find(dlg);
    if (raw) {
        if (r && !raw->focus)
            if (Window* f = FirstFocusable(raw)) raw->focus = f->handle;
        // A dialog that left the first focus to the dialog manager gets it as from Tab.
        if (r) DialogFocusLocked(raw, Find(raw->focus));
        raw->visible = true;
        Touch();
    }
    lk.unlock();
    ActivateTopWindow();

    bool ended = RunModal([dlg] {
        Window* d = Find(dlg);
        return !d || d->dialog.ended;
    });
    lk.lock();
    raw = Find(dlg);
    INT_PTR result = ended && raw ? raw->dialog.result : 0;
    lk.unlock();
    DestroyNow(dlg);
    return result;
}

BOOL EndDialog(HWND dlg, INT_PTR result) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(dlg);
    if (!w || w->kind != Kind::Dialog) return FALSE;
    if (!w->dialog.ended) {
        w->dialog.ended = true;
        w->dialog.result = result;
    }
    WakeThread(w->thread);
    return TRUE;
}

HWND GetDlgItem(HWND dlg, int id) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(dlg);
    if (!w) return nullptr;
    for (HWND c : w->children) {
        Window* cw = Find(c);
        if (cw && cw->kind != Kind::SoftKeyBar && cw->ctrlId == id) return c;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND hWnd) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    return w ? w->ctrlId : 0;
}

BOOL SetDlgItemTextW(HWND dlg, int id, LPCWSTR text) {
    HWND c = GetDlgItem(dlg, id);
    return c ? SetWindowTextW(c, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dlg, int id, LPWSTR buffer, int maxCount) {
    HWND c = GetDlgItem(dlg, id);
    if (!c) {
        if (buffer && maxCount > 0) buffer[0] = 0;
        return 0;
    }
    return UINT(GetWindowTextW(c, buffer, maxCount));
}

LRESULT SendDlgItemMessageW(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(dlg, id);
    return c ? SendMessageW(c, msg, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
    HWND c = GetDlgItem(dlg, id);
    if (!c) return FALSE;
    SendMessageW(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dlg, int id) {
    HWND c = GetDlgItem(dlg, id);
    return c ? UINT(SendMessageW(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL SHInitDialog(SHINITDLGINFO* info) {
    if (!info) return FALSE;
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(info->hDlg);
    if (!w || w->kind != Kind::Dialog) return FALSE;
    if ((info->dwMask & SHIDIM_FLAGS) && (info->dwFlags & (SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN))) {
        w->cells = Cells{0, 0, platform::kScreenCols, platform::kScreenRows - 2};
        w->px = platform::Rect{0, 0, platform::kScreenWidthPx, platform::kContentHeightPx};
        Touch();
    }
    return TRUE;
}
