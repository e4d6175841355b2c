// The owner-data report list view: it knows only its row count, its selection and its
// columns; the rows it shows are asked of its parent (WM_NOTIFY with LVN_GETDISPINFOW) when
// its owner thread repaints it, and kept for the display. Moving the selection reports
// LVN_ITEMCHANGED (the row left, then the row reached); Enter reports LVN_ITEMACTIVATE.
#include <algorithm>
#include <cstring>

#include "platform/win/window_internal.h"

namespace platform::win {

namespace {

int Rows(const Window& w) {
    return std::max(w.cells.rows, 1);
}

// Only marks the window and wakes its thread. The rows are fetched later in ListViewPaint, so the
// parent is not asked from here.
void Invalidate(Window& w) {
    w.needsPaint = true;
    WakeThread(w.thread);
    Touch();
}

// A new top brings rows into sight that may not have been fetched, so the view is invalidated, but
// only when the top really moved.
void KeepVisible(Window& w) {
    auto& v = w.view;
    int before = v.top;
    if (v.sel >= 0) {
        if (v.sel < v.top) v.top = v.sel;
        if (v.sel >= v.top + Rows(w)) v.top = v.sel - Rows(w) + 1;
    }
    v.top = std::clamp(v.top, 0, std::max(0, v.count - Rows(w)));
    if (v.top != before) Invalidate(w);
}

void NoteChanged(Window& w, Notes& notes, int item, UINT newState, UINT oldState) {
    Note n;
    n.to = w.parent;
    n.msg = WM_NOTIFY;
    n.wParam = WPARAM(w.ctrlId);
    NMLISTVIEW nm{};
    nm.hdr.hwndFrom = w.handle;
    nm.hdr.idFrom = UINT_PTR(w.ctrlId);
    nm.hdr.code = LVN_ITEMCHANGED;
    nm.iItem = item;
    nm.uNewState = newState;
    nm.uOldState = oldState;
    nm.uChanged = LVIF_STATE;
    static_assert(sizeof(nm) <= sizeof(n.data));
    // The structure is copied into the note, because nm is gone when this function returns while
    // the note lives on in the list. The assertion above stops the build if it would not fit.
    std::memcpy(n.data, &nm, sizeof(nm));
    n.hasData = true;
    notes.push_back(n);
}

// Does not check the index, so callers must pass a valid row or -1 for none. Going from row 2 to 3
// queues row 2 with its old state set and the new one 0, then row 3 the other way round.
void Select(Window& w, int index, Notes& notes) {
    auto& v = w.view;
    if (index == v.sel) return;
    int old = v.sel;
    v.sel = index;
    if (old >= 0) NoteChanged(w, notes, old, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (index >= 0) NoteChanged(w, notes, index, LVIS_SELECTED | LVIS_FOCUSED, 0);
    KeepVisible(w);
    Touch();
}

}  // namespace

LRESULT ListViewMessage(Window& w, UINT msg, WPARAM wParam, LPARAM lParam, Notes& notes, bool& handled) {
    handled = true;
    auto& v = w.view;
    switch (msg) {
        case LVM_SETITEMCOUNT: {
            v.count = std::max(0, int(wParam));
            // A selection past the new end moves to the last row, or to -1 when the count is 0,
            // and no LVN_ITEMCHANGED is queued for it.
            if (v.sel >= v.count) v.sel = v.count - 1;
            // Drops the kept rows that no longer exist; erase returns the next iterator, which
            // keeps the loop valid.
            for (auto it = v.rows.begin(); it != v.rows.end();)
                it = it->first >= v.count ? v.rows.erase(it) : std::next(it);
            v.top = std::clamp(v.top, 0, std::max(0, v.count - Rows(w)));
            Invalidate(w);  // the rows may have changed under the same numbers
            return TRUE;
        }
        case LVM_GETITEMCOUNT: return v.count;
        case LVM_GETSELECTIONMARK: return v.sel;
        case LVM_SETSELECTIONMARK: {
            int old = v.sel;
            int index = int(lParam);
            // The mark and the selection are one value here. An index out of range clears it, and
            // unlike Select this queues no notes.
            v.sel = index >= 0 && index < v.count ? index : -1;
            KeepVisible(w);
            Touch();
            return old;
        }
        case LVM_GETNEXTITEM: {
            int start = int(wParam);
            UINT flags = UINT(lParam);
            // The search begins after start, so a caller looping from -1 ends properly: with row 4
            // selected, -1 gives 4, and 4 gives -1.
            if (flags & (LVNI_SELECTED | LVNI_FOCUSED)) return v.sel > start ? v.sel : -1;
            return start + 1 < v.count ? start + 1 : -1;
        }
        case LVM_SETITEMSTATE: {
            auto* item = reinterpret_cast<const LVITEMW*>(lParam);
            if (!item) return FALSE;
            int index = int(wParam);
            if (item->stateMask & (LVIS_SELECTED | LVIS_FOCUSED)) {
                if (item->state & (LVIS_SELECTED | LVIS_FOCUSED)) {
                    // The range is tested here because Select does not test it.
                    if (index >= 0 && index < v.count) Select(w, index, notes);
                } else if (index == -1 || index == v.sel) {
                    // Clearing with index -1 stands for all rows; clearing a row that is not
                    // selected changes nothing.
                    Select(w, -1, notes);
                }
            }
            return TRUE;
        }
        case LVM_ENSUREVISIBLE: {
            int index = int(wParam);
            if (index < 0 || index >= v.count) return FALSE;
            if (index < v.top) v.top = index;
            if (index >= v.top + Rows(w)) v.top = index - Rows(w) + 1;
            // Repaints even if the top did not move. The selection is left alone.
            Invalidate(w);
            return TRUE;
        }
        case LVM_SETIMAGELIST: {
            HIMAGELIST old = v.images;
            v.images = reinterpret_cast<HIMAGELIST>(lParam);
            Invalidate(w);
            // The previous list is handed back and not destroyed here.
            return reinterpret_cast<LRESULT>(old);
        }
        case LVM_INSERTCOLUMNW: {
            auto* column = reinterpret_cast<const LVCOLUMNW*>(lParam);
            if (!column) return -1;
            // Positions past the end append. Of the column only its title is kept, empty if the
            // mask or pointer gives none.
            int at = std::clamp(int(wParam), 0, int(v.columns.size()));
            v.columns.insert(v.columns.begin() + at,
                             (column->mask & LVCF_TEXT) && column->pszText ? column->pszText : u"");
            return at;
        }
        case LVM_SETCOLUMNWIDTH: return TRUE;
        default: handled = false; return 0;
    }
}

bool ListViewKey(Window& w, UINT msg, WPARAM wParam, Notes& notes) {
    auto& v = w.view;
    if (msg != WM_KEYDOWN || v.count == 0) return false;
    int last = v.count - 1;
    switch (wParam) {
        case VK_UP:
            // At the first row the key is given back unused; without a selection it picks row 0.
            if (v.sel == 0) return false;
            Select(w, v.sel < 0 ? 0 : v.sel - 1, notes);
            return true;
        case VK_DOWN:
            if (v.sel >= last) return false;
            Select(w, v.sel + 1, notes);
            return true;
        case VK_HOME: Select(w, 0, notes); return true;
        case VK_END: Select(w, last, notes); return true;
        case VK_PRIOR:
        case VK_TVOLUMEUP: Select(w, std::max(0, v.sel - Rows(w)), notes); return true;
        case VK_NEXT:
        // No selection counts as row 0, and the last row is the limit: 5 rows of data in a view of
        // 8 lead to row 4.
        case VK_TVOLUMEDOWN: Select(w, std::min(last, std::max(v.sel, 0) + Rows(w)), notes); return true;
        case VK_RETURN: {
            // Enter without a selection is used up but reports nothing.
            if (v.sel < 0) return true;
            Note n;
            n.to = w.parent;
            n.msg = WM_NOTIFY;
            n.wParam = WPARAM(w.ctrlId);
            NMITEMACTIVATE nm{};
            nm.hdr.hwndFrom = w.handle;
            nm.hdr.idFrom = UINT_PTR(w.ctrlId);
            nm.hdr.code = LVN_ITEMACTIVATE;
            nm.iItem = v.sel;
            static_assert(sizeof(nm) <= sizeof(n.data));
            std::memcpy(n.data, &nm, sizeof(nm));
            n.hasData = true;
            notes.push_back(n);
            return true;
        }
        default: return false;
    }
}

// Owner thread, lock not held: asks the parent for every row in sight.
void ListViewPaint(HWND hWnd) {
    System& s = Sys();
    std::unique_lock<std::mutex> lk(s.mu);
    Window* w = Find(hWnd);
    if (!w) return;
    // What the loop needs is copied while the lock is held. The lock is then released, because the
    // parent's answer may call back into this control and a std::mutex cannot be taken twice by
    // one thread.
    HWND parent = w->parent;
    int id = w->ctrlId;
    int from = w->view.top, to = std::min(w->view.count, w->view.top + Rows(*w));
    // Cleared before the parent is asked, so an Invalidate that arrives during the queries sets it
    // again and is not lost.
    w->needsPaint = false;
    lk.unlock();

    std::map<int, ListViewRow> rows;
    for (int i = from; i < to; i++) {
        // A fresh zeroed buffer for each row means that a parent which fills in nothing yields
        // empty text, not the previous row's.
        char16_t buffer[260] = {};
        NMLVDISPINFOW nm{};
        nm.hdr.hwndFrom = hWnd;
        nm.hdr.idFrom = UINT_PTR(id);
        nm.hdr.code = LVN_GETDISPINFOW;
        nm.item.mask = LVIF_TEXT | LVIF_IMAGE;
        nm.item.iItem = i;
        nm.item.pszText = buffer;
        nm.item.cchTextMax = int(std::size(buffer));
        nm.item.iImage = -1;
        SendMessageW(parent, WM_NOTIFY, WPARAM(id), reinterpret_cast<LPARAM>(&nm));
        ListViewRow row;
        row.known = true;
        row.image = nm.item.iImage;
        if (nm.item.pszText) {
            // The parent may point at text of its own instead of filling the buffer.
            size_t limit = nm.item.pszText == buffer ? std::size(buffer) - 1 : 1024;
            // The count stops at the limit even without a terminator: 259 units in the buffer,
            // 1024 in text of the parent's own. Longer text is cut.
            size_t n = 0;
            while (n < limit && nm.item.pszText[n]) n++;
            row.text.assign(nm.item.pszText, n);
        }
        rows[i] = std::move(row);
    }

    lk.lock();
    // The window may have been destroyed while the lock was open, so the old pointer must not be
    // used and the handle is looked up again.
    w = Find(hWnd);
    if (!w) return;
    // Replaces the whole map, so rows that were not asked for in this pass are dropped.
    w->view.rows = std::move(rows);
    Touch();
}

}  // namespace platform::win
