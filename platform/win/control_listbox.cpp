// List boxes: items at explicit positions or appended (sorted with LBS_SORT), one
// selection moved by the navigation keys, and the prefix search of LB_FINDSTRING: it
// looks at the items after the given one, wraps round to the first, and compares the
// beginning of each item with the text without regard to case; -1 searches from the top.
#include <algorithm>

#include "platform/win/window_internal.h"

namespace platform::win {

namespace {

// The prefix must not be null; an empty one matches any item.
bool StartsWithFolded(const std::u16string& item, const char16_t* prefix) {
    size_t n = std::char_traits<char16_t>::length(prefix);
    if (item.size() < n) return false;
    for (size_t i = 0; i < n; i++)
        if (FoldCase(item[i]) != FoldCase(prefix[i])) return false;
    return true;
}

// Folds case as the prefix search does, so items that differ only in case rank as equal when
// sorting.
bool LessFolded(const std::u16string& a, const std::u16string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char16_t x, char16_t y) { return FoldCase(x) < FoldCase(y); });
}

// The final clamp runs without a selection too and leaves no empty rows below the items when the
// list shrinks: 9 items in 4 rows allow a top of at most 5.
void KeepVisible(Window& w) {
    auto& l = w.list;
    int rows = std::max(w.cells.rows, 1);
    if (l.sel >= 0) {
        if (l.sel < l.top) l.top = l.sel;
        if (l.sel >= l.top + rows) l.top = l.sel - rows + 1;
    }
    l.top = std::clamp(l.top, 0, std::max(0, int(l.items.size()) - rows));
}

// The item at start is tried last: with 4 items and start 2 the order is 3, 0, 1, 2.
int FindPrefix(const Window& w, int start, const char16_t* prefix) {
    int n = int(w.list.items.size());
    if (n == 0 || !prefix) return LB_ERR;
    if (start < 0 || start >= n) start = n - 1;  // so that the search begins at item 0
    for (int k = 1; k <= n; k++) {
        int i = (start + k) % n;
        if (StartsWithFolded(w.list.items[size_t(i)], prefix)) return i;
    }
    return LB_ERR;
}

}  // namespace

// Clamps the index, so the paging keys may overshoot either end. Choosing the selected item again
// reports nothing, and LB_SETCURSEL sets the selection without coming through here, hence without
// LBN_SELCHANGE.
void ListBoxSelect(Window& w, int index, Notes& notes) {
    int n = int(w.list.items.size());
    if (n == 0) return;
    index = std::clamp(index, 0, n - 1);
    if (index == w.list.sel) return;
    w.list.sel = index;
    KeepVisible(w);
    Touch();
    if (w.style & LBS_NOTIFY) NoteCommand(notes, w, LBN_SELCHANGE);
}

LRESULT ListBoxMessage(Window& w, UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = true;
    auto& l = w.list;
    int n = int(l.items.size());
    const char16_t* text = reinterpret_cast<const char16_t*>(lParam);
    switch (msg) {
        case LB_ADDSTRING:
        case LB_INSERTSTRING: {
            int at = n;
            if (msg == LB_INSERTSTRING) {
                // A negative index appends, one past the count is an error, and LBS_SORT plays no
                // part.
                int index = int(wParam);
                if (index > n) return LB_ERR;
                if (index >= 0) at = index;
            } else if (w.style & LBS_SORT) {
                std::u16string item = text ? text : u"";
                // The binary search relies on the items already being in folded order. A new item
                // goes behind those equal to it.
                at = int(std::upper_bound(l.items.begin(), l.items.end(), item, LessFolded) - l.items.begin());
            }
            l.items.insert(l.items.begin() + at, text ? text : u"");
            // Keeps the same item selected: inserting at 2 moves a selection of 2 to 3. With no
            // selection, -1 is below any position and stays.
            if (l.sel >= at) l.sel++;
            Touch();
            return at;
        }
        case LB_DELETESTRING: {
            int index = int(wParam);
            if (index < 0 || index >= n) return LB_ERR;
            l.items.erase(l.items.begin() + index);
            // Deleting the selected item leaves nothing selected; deleting one before it shifts
            // the index down with its item.
            if (l.sel == index)
                l.sel = -1;
            else if (l.sel > index)
                l.sel--;
            KeepVisible(w);
            Touch();
            return n - 1;
        }
        case LB_RESETCONTENT:
            l.items.clear();
            l.sel = -1;
            l.top = 0;
            Touch();
            return 0;
        case LB_SETCURSEL: {
            int index = int(wParam);
            Touch();
            // An index of -1 clears the selection and so also returns LB_ERR.
            if (index < 0 || index >= n) {
                l.sel = -1;
                return LB_ERR;
            }
            l.sel = index;
            KeepVisible(w);
            return index;
        }
        case LB_GETCURSEL: return l.sel >= 0 ? l.sel : LB_ERR;
        case LB_GETCOUNT: return n;
        case LB_GETTEXT: {
            int index = int(wParam);
            if (index < 0 || index >= n) return LB_ERR;
            const auto& item = l.items[size_t(index)];
            // No buffer size is passed, so the caller must provide room for LB_GETTEXTLEN plus one
            // for the terminator. A null buffer just gets the length.
            if (lParam) {
                auto* out = reinterpret_cast<char16_t*>(lParam);
                std::copy(item.begin(), item.end(), out);
                out[item.size()] = 0;
            }
            return LRESULT(item.size());
        }
        case LB_GETTEXTLEN: {
            int index = int(wParam);
            if (index < 0 || index >= n) return LB_ERR;
            return LRESULT(l.items[size_t(index)].size());
        }
        case LB_FINDSTRING: return FindPrefix(w, int(wParam), text);
        default: handled = false; return 0;
    }
}

bool ListBoxKey(Window& w, UINT msg, WPARAM wParam, Notes& notes) {
    auto& l = w.list;
    int n = int(l.items.size());
    int rows = std::max(w.cells.rows, 1);
    if (msg == WM_CHAR) {
        // Typing a letter jumps to the next item that begins with it.
        char16_t prefix[2] = {char16_t(wParam), 0};
        // Control characters go back to the caller, and values that do not fit one UTF-16 unit are
        // refused before the shortened prefix is used.
        if (wParam < 0x20 || wParam > 0xFFFF) return false;
        // Searching from the selection makes a repeated letter step through the items that match
        // and wrap round.
        int found = FindPrefix(w, l.sel, prefix);
        if (found != LB_ERR) ListBoxSelect(w, found, notes);
        return true;
    }
    if (msg != WM_KEYDOWN || n == 0) return false;
    switch (wParam) {
        case VK_UP:
            // On the first item the key is given back unused; with nothing selected it picks item
            // 0.
            if (l.sel <= 0 && l.sel != -1) return false;
            ListBoxSelect(w, l.sel < 0 ? 0 : l.sel - 1, notes);
            return true;
        case VK_DOWN:
            if (l.sel >= n - 1) return false;
            ListBoxSelect(w, l.sel + 1, notes);
            return true;
        case VK_HOME: ListBoxSelect(w, 0, notes); return true;
        case VK_END: ListBoxSelect(w, n - 1, notes); return true;
        case VK_PRIOR:
        case VK_TVOLUMEUP: ListBoxSelect(w, std::max(l.sel, 0) - rows, notes); return true;
        case VK_NEXT:
        // With nothing selected and 5 rows this reaches item 4, the last row of the first page;
        // ListBoxSelect clamps any overshoot.
        case VK_TVOLUMEDOWN: ListBoxSelect(w, l.sel + rows, notes); return true;
        default: return false;
    }
}

}  // namespace platform::win
