// The built-in controls: what every kind shares (creation from class and style, fonts,
// the routing of state messages and keys to each kind), static texts and pictures, check
// boxes and buttons, and the case folding that list searches use.
#include "platform/win/window_internal.h"

namespace platform::win {

char16_t FoldCase(char16_t c) {
    if (c >= u'A' && c <= u'Z') return char16_t(c + 32);
    if (c < 0xC0) return c;
    if (c <= 0xDE && c != 0xD7) return char16_t(c + 32);                 // Latin-1 capitals
    if (c >= 0x100 && c <= 0x137) return char16_t(c | 1);                // pairs: capital even, small odd
    if (c >= 0x139 && c <= 0x148) return (c & 1) ? char16_t(c + 1) : c;  // Ĺ..Ň: capital odd
    if (c >= 0x14A && c <= 0x177) return char16_t(c | 1);
    if (c == 0x178) return 0xFF;
    if (c >= 0x179 && c <= 0x17E) return (c & 1) ? char16_t(c + 1) : c;  // Ź Ż Ž
    return c;
}

void NoteCommand(Notes& notes, Window& from, WORD code) {
    Note n;
    n.to = from.parent;
    n.msg = WM_COMMAND;
    n.wParam = MAKEWPARAM(WORD(from.ctrlId), code);
    n.lParam = reinterpret_cast<LPARAM>(from.handle);
    notes.push_back(n);
}

void InitControl(Window& w) {
    switch (w.kind) {
        case Kind::Edit:
            w.edit.numeric = (w.style & ES_NUMBER) != 0;
            w.edit.caret = w.edit.anchor = 0;
            break;
        case Kind::ListView: w.needsPaint = true; break;
        default: break;
    }
}

namespace {

int ButtonType(const Window& w) {
    return int(w.style & 0xF);
}

bool ButtonKey(Window& w, UINT msg, WPARAM wParam, Notes& notes) {
    bool press = (msg == WM_CHAR && wParam == u' ') || (msg == WM_KEYDOWN && wParam == VK_RETURN);
    if (!press) return false;
    // Both kinds of check box toggle here: the program never toggles one itself.
    int type = ButtonType(w);
    if (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX) {
        w.check = w.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        Touch();
    }
    NoteCommand(notes, w, BN_CLICKED);
    return true;
}

}  // namespace

LRESULT ControlState(Window& w, UINT msg, WPARAM wParam, LPARAM lParam, Notes& notes, bool& handled) {
    handled = true;
    switch (msg) {
        case WM_SETFONT:
            w.font = reinterpret_cast<HFONT>(wParam);
            if (lParam) Touch();
            return 0;
        case 0x0031:  // WM_GETFONT
            return reinterpret_cast<LRESULT>(w.font);
        default: break;
    }
    switch (w.kind) {
        case Kind::Static:
            if (msg == STM_SETIMAGE) {
                // The old picture goes back to the caller, with its ownership.
                HBITMAP old = w.image;
                w.image = reinterpret_cast<HBITMAP>(lParam);
                w.ownsImage = false;
                Touch();
                return reinterpret_cast<LRESULT>(old);
            }
            if (msg == STM_GETIMAGE) return reinterpret_cast<LRESULT>(w.image);
            break;
        case Kind::Button:
            if (msg == BM_GETCHECK) return LRESULT(w.check);
            if (msg == BM_SETCHECK) {
                w.check = UINT(wParam);
                Touch();
                return 0;
            }
            break;
        case Kind::Edit: return EditMessage(w, msg, wParam, lParam, handled);
        case Kind::ListBox: return ListBoxMessage(w, msg, wParam, lParam, handled);
        case Kind::ListView: return ListViewMessage(w, msg, wParam, lParam, notes, handled);
        case Kind::UpDown: return UpDownMessage(w, msg, wParam, lParam, handled);
        case Kind::SoftKeyBar: return BarMessage(w, msg, wParam, lParam, handled);
        default: break;
    }
    handled = false;
    return 0;
}

bool ControlInput(HWND hWnd, UINT msg, WPARAM wParam, LPARAM) {
    System& s = Sys();
    std::unique_lock<std::mutex> lk(s.mu);
    Window* w = Find(hWnd);
    if (!w) return false;
    if (w->style & WS_DISABLED) return false;
    Notes notes;
    bool used = false;
    switch (w->kind) {
        case Kind::Edit: used = EditKey(*w, msg, wParam, notes); break;
        case Kind::Button: used = ButtonKey(*w, msg, wParam, notes); break;
        case Kind::ListView: used = ListViewKey(*w, msg, wParam, notes); break;
        case Kind::ListBox: {
            // A list box with an up-down control beside it spins with Left and Right.
            Window* spin = UpDownFor(*w);
            if (spin && msg == WM_KEYDOWN && (wParam == VK_LEFT || wParam == VK_RIGHT)) {
                HWND h = spin->handle;
                lk.unlock();
                return UpDownSpin(h, wParam == VK_RIGHT ? 1 : -1);
            }
            used = ListBoxKey(*w, msg, wParam, notes);
            break;
        }
        case Kind::UpDown:
            if (msg == WM_KEYDOWN &&
                (wParam == VK_UP || wParam == VK_DOWN || wParam == VK_LEFT || wParam == VK_RIGHT)) {
                HWND h = w->handle;
                lk.unlock();
                return UpDownSpin(h, (wParam == VK_UP || wParam == VK_RIGHT) ? 1 : -1);
            }
            break;
        default: break;
    }
    lk.unlock();
    SendNotes(notes);
    return used;
}

}  // namespace platform::win
