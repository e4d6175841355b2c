// The up-down control: a position within a range, optionally tied to a buddy control
// beside it. A step (an arrow key on the control, or Left/Right on a list box that is its
// buddy) is first offered to the parent as UDN_DELTAPOS, which may refuse it; a list box
// buddy then moves its selection, an edit buddy (UDS_SETBUDDYINT) shows the number.
#include <algorithm>
#include <string>

#include "platform/win/window_internal.h"

namespace platform::win {

namespace {

int Lo(const UpDownState& u) {
    return std::min(u.lo, u.hi);
}
int Hi(const UpDownState& u) {
    return std::max(u.lo, u.hi);
}

void ShowInBuddy(Window& w) {
    Window* buddy = Find(w.updown.buddy);
    if (!buddy || !(w.style & UDS_SETBUDDYINT) || buddy->kind != Kind::Edit) return;
    std::string digits = std::to_string(w.updown.pos);
    SetText(*buddy, std::u16string(digits.begin(), digits.end()));
    Touch();
}

}  // namespace

Window* UpDownFor(Window& buddy) {
    Window* parent = Find(buddy.parent);
    if (!parent) return nullptr;
    for (HWND c : parent->children) {
        Window* w = Find(c);
        if (w && w->kind == Kind::UpDown && w->updown.buddy == buddy.handle) return w;
    }
    return nullptr;
}

LRESULT UpDownMessage(Window& w, UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = true;
    auto& u = w.updown;
    switch (msg) {
        case UDM_SETRANGE:
            u.hi = SHORT(LOWORD(lParam));
            u.lo = SHORT(HIWORD(lParam));
            u.pos = std::clamp(u.pos, Lo(u), Hi(u));
            Touch();
            return 0;
        case UDM_GETRANGE: return MAKELONG(WORD(u.hi), WORD(u.lo));
        case UDM_SETPOS: {
            int old = u.pos;
            u.pos = std::clamp(int(SHORT(LOWORD(lParam))), Lo(u), Hi(u));
            ShowInBuddy(w);
            Touch();
            return MAKELONG(WORD(old), 0);
        }
        case UDM_GETPOS: return MAKELONG(WORD(u.pos), 0);
        case UDM_SETBUDDY: {
            HWND old = u.buddy;
            u.buddy = reinterpret_cast<HWND>(wParam);
            return reinterpret_cast<LRESULT>(old);
        }
        case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(u.buddy);
        default: handled = false; return 0;
    }
}

bool UpDownSpin(HWND upDown, int delta) {
    System& s = Sys();
    std::unique_lock<std::mutex> lk(s.mu);
    Window* w = Find(upDown);
    if (!w) return false;
    NMUPDOWN nm{};
    nm.hdr.hwndFrom = upDown;
    nm.hdr.idFrom = UINT_PTR(w->ctrlId);
    nm.hdr.code = UDN_DELTAPOS;
    nm.iPos = w->updown.pos;
    nm.iDelta = delta;
    HWND parent = w->parent;
    int id = w->ctrlId;
    lk.unlock();
    if (SendMessageW(parent, WM_NOTIFY, WPARAM(id), reinterpret_cast<LPARAM>(&nm)) != 0) return true;
    lk.lock();
    w = Find(upDown);
    if (!w) return true;
    auto& u = w->updown;
    bool wrap = (w->style & UDS_WRAP) != 0;
    Notes notes;
    Window* buddy = Find(u.buddy);
    if (buddy && buddy->kind == Kind::ListBox) {
        int n = int(buddy->list.items.size());
        if (n > 0) {
            int target = buddy->list.sel + nm.iDelta;
            target = wrap ? ((target % n) + n) % n : std::clamp(target, 0, n - 1);
            ListBoxSelect(*buddy, target, notes);
            u.pos = target;
        }
    } else {
        int target = u.pos + nm.iDelta;
        int lo = Lo(u), hi = Hi(u);
        if (wrap && target > hi) target = lo;
        if (wrap && target < lo) target = hi;
        u.pos = std::clamp(target, lo, hi);
        ShowInBuddy(*w);
    }
    Touch();
    lk.unlock();
    SendNotes(notes);
    return true;
}

}  // namespace platform::win
