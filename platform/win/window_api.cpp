// The window functions the program calls: window classes, creating and destroying
// windows, showing and painting them, focus, finding a window and bringing it
// forward (also the first copy's window in another process), texts, positions, styles,
// user data and registered messages. Each takes the lock for its own work; the records,
// the stack and the focus rules behind them are in window_table.cpp and window_stack.cpp.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/instance.h"
#include "platform/system.h"
#include "platform/win/window_internal.h"

namespace platform::win {
namespace {

// A cell is 6 pixels wide and 16 high. The position rounds down and the size rounds up on its own:
// x 20 and width 50 give column 3 and (50 + 5) / 6 = 9 columns. Clamping keeps position plus size
// inside the area. The result is relative to the area, of which just the size is read.
// CW_USEDEFAULT in either the position or the size of an axis takes that whole axis.
Cells CellsFromPixels(int x, int y, int width, int height, const Cells& area) {
    Cells c;
    if (x == CW_USEDEFAULT || width == CW_USEDEFAULT) {
        c.col = 0;
        c.cols = area.cols;
    } else {
        c.col = std::clamp(x / 6, 0, area.cols);
        c.cols = std::clamp((width + 5) / 6, 0, area.cols - c.col);
    }
    if (y == CW_USEDEFAULT || height == CW_USEDEFAULT) {
        c.row = 0;
        c.rows = area.rows;
    } else {
        c.row = std::clamp(y / 16, 0, area.rows);
        c.rows = std::clamp((height + 15) / 16, 0, area.rows - c.row);
    }
    return c;
}

// One of the two rows held back is the title row, which GetWindowRect adds again when it works out
// screen positions.
const Cells kContentArea{0, 0, kScreenCols, kScreenRows - 2};
const Rect kContentPixels{0, 0, kScreenWidthPx, kContentHeightPx};

// The place given in pixels, within an area of that size (CW_USEDEFAULT: all of it).
Rect PixelsWithin(int x, int y, int width, int height, const Rect& area) {
    Rect r;
    if (x == CW_USEDEFAULT || width == CW_USEDEFAULT) {
        r.w = area.w;
    } else {
        r.x = std::clamp(x, 0, area.w);
        // The size is cut to what is left beyond the position: in an area 240 wide, x 200 with
        // width 100 gives a width of 40.
        r.w = std::clamp(width, 0, area.w - r.x);
    }
    if (y == CW_USEDEFAULT || height == CW_USEDEFAULT) {
        r.h = area.h;
    } else {
        r.y = std::clamp(y, 0, area.h);
        r.h = std::clamp(height, 0, area.h - r.y);
    }
    return r;
}

}  // namespace
}  // namespace platform::win

using namespace platform::win;
using platform::Rect;

// Returns the number of classes registered so far as the class's non-zero id, or 0 on refusal. A
// name already taken is refused, so a lookup by name in CreateWindowExW has one class to find.
WORD RegisterClassW(const WNDCLASSW* wc) {
    if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !wc->lpfnWndProc) return 0;
    System& s = Sys();
    std::lock_guard<std::mutex> lk(s.mu);
    for (auto& c : s.classes)
        if (SameClassName(c.name, wc->lpszClassName)) return 0;
    s.classes.push_back({wc->lpszClassName, wc->lpfnWndProc, wc->hInstance});
    return WORD(s.classes.size());
}

// Tries a built-in control first when a child is asked for, then the registered classes. The
// record is filled in and linked to its parent or the window stack under one hold of the lock, so
// other threads don't see it half made. WM_CREATE is sent after the lock is let go.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parentHandle, HMENU menu, HINSTANCE instance, LPVOID param) {
    if (!className || IS_INTRESOURCE(className)) return nullptr;
    System& s = Sys();
    std::unique_lock<std::mutex> lk(s.mu);
    ThreadQueue* self = CurrentQueue();
    Window* parent = Find(parentHandle);
    // A null parent is allowed and gives a top-level window; a handle that no longer finds a
    // window fails the call.
    if (parentHandle && !parent) return nullptr;

    // For a child, the menu argument carries the control id. A built-in control returns from this
    // branch, without the WM_CREATE sent further down.
    if (parent && (style & WS_CHILD)) {
        Cells cells = CellsFromPixels(x, y, width, height, Cells{0, 0, parent->cells.cols, parent->cells.rows});
        Rect px = PixelsWithin(x, y, width, height, Rect{0, 0, parent->px.w, parent->px.h});
        HWND h = CreateControlLocked(parent, className, windowName, style, int(uintptr_t(menu)), cells, px, instance, 0,
                                     (style & WS_VISIBLE) != 0);
        if (h) {
            Find(h)->exStyle = exStyle;
            return h;
        }
        // A child of an application class.
    }

    // This points into the shared class list, which another thread may extend, so it is used just
    // while the lock is held.
    const WindowClass* cls = nullptr;
    for (auto& c : s.classes)
        if (SameClassName(c.name, className)) cls = &c;
    if (!cls) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::unique_ptr<Window> w;
    HWND h = NewWindow(Kind::App, self, w);
    w->className = cls->name;
    w->proc = cls->proc;
    w->instance = instance;
    w->style = style;
    w->exStyle = exStyle;
    if (windowName) SetText(*w, windowName);
    // Makes the pump produce a first WM_PAINT once the owner thread's queue has nothing else to
    // deliver.
    w->needsPaint = true;
    // The window table takes over ownership below and leaves w empty; the plain pointer still
    // reaches the record.
    Window* raw = w.get();
    bool child = parent && (style & WS_CHILD);
    if (child) {
        raw->parent = parentHandle;
        raw->ctrlId = int(uintptr_t(menu));
        raw->cells = CellsFromPixels(x, y, width, height, Cells{0, 0, parent->cells.cols, parent->cells.rows});
        raw->px = PixelsWithin(x, y, width, height, Rect{0, 0, parent->px.w, parent->px.h});
        raw->visible = (style & WS_VISIBLE) != 0;
    } else {
        // Without WS_CHILD the given parent becomes the owner: the window is not listed among its
        // children, and its place counts from the content area instead of from the parent.
        raw->owner = parentHandle;
        raw->cells = CellsFromPixels(x, y, width, height, kContentArea);
        raw->px = PixelsWithin(x, y, width, height, kContentPixels);
        raw->visible = (style & WS_VISIBLE) != 0;
    }
    s.windows[raw->id] = std::move(w);
    if (child)
        parent->children.push_back(h);
    else
        PushTopLevel(raw);
    // Decided under the lock, so two threads creating windows at once cannot both become the main
    // one.
    bool firstMain = !child && !s.mainWindow;
    if (firstMain) s.mainWindow = h;
    Touch();
    // CallWindow takes this same lock, and a WM_CREATE handler may well create child windows, so
    // holding it here would lock up.
    lk.unlock();

    if (firstMain) platform::instance::SetBringForwardHandler(BringMainForward);

    // The fields run in the structure's own order, height before width and y before x. They hold
    // the caller's raw values, CW_USEDEFAULT included, and live just until WM_CREATE returns.
    CREATESTRUCTW cs{param, instance, menu,        parentHandle, height,    width,
                     y,     x,        LONG(style), windowName,   className, exStyle};
    LRESULT r = CallWindow(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
    // A window procedure refuses its creation with -1. The main-window mark is cleared too, so
    // that the next top-level window can take it.
    if (r == -1) {
        DestroyWindow(h);
        lk.lock();
        if (s.mainWindow == h) s.mainWindow = nullptr;
        return nullptr;
    }
    return h;
}

// Ownership is read under the lock, but the work happens after its release, since both paths take
// it again. From another thread the call waits until the owner has served kMsgDestroy, which
// CallWindow turns into DestroyNow.
BOOL DestroyWindow(HWND hWnd) {
    bool own;
    {
        std::lock_guard<std::mutex> lk(Sys().mu);
        Window* w = Find(hWnd);
        if (!w) return FALSE;
        own = w->thread == CurrentQueue();
        hWnd = w->handle;
    }
    // Only the owner thread destroys its windows: another thread asks it to.
    if (own)
        DestroyNow(hWnd);
    else
        SendMessageW(hWnd, kMsgDestroy, 0, 0);
    return TRUE;
}

BOOL IsWindow(HWND hWnd) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    return Find(hWnd) != nullptr;
}

// Returns whether the window was visible before, not whether the call worked. Every command but
// SW_HIDE shows it.
BOOL ShowWindow(HWND hWnd, int cmdShow) {
    std::unique_lock<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    if (!w) return FALSE;
    bool was = w->visible;
    w->visible = cmdShow != SW_HIDE;
    if (w->visible != was) Touch();
    // Runs even if the window was already visible, so showing it again also activates it.
    if (!w->parent && w->visible) ActivateTop(lk);
    return was;
}

// Paints at once, past the queue, but just for a marked window of the calling thread; otherwise
// the mark stays for the owner's pump.
BOOL UpdateWindow(HWND hWnd) {
    std::unique_lock<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    if (!w) return FALSE;
    if (w->needsPaint && w->thread == CurrentQueue()) {
        // Cleared before the call, so a repaint asked for during painting marks the window again
        // instead of being lost.
        w->needsPaint = false;
        lk.unlock();
        CallWindow(hWnd, WM_PAINT, 0, 0);
    }
    return TRUE;
}

// Focus is kept per top-level window. Passing the top-level window itself clears it, and the value
// returned is the earlier focus within that same window.
HWND SetFocus(HWND hWnd) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    if (!w) return nullptr;
    Window* top = TopLevelOf(w);
    HWND previous = top->focus;
    SetFocusLocked(top, w->parent ? w : nullptr);
    return previous;
}

// The last visible window of this thread in the stack decides, even when its focus is null.
HWND GetFocus() {
    std::lock_guard<std::mutex> lk(Sys().mu);
    ThreadQueue* self = CurrentQueue();
    auto& z = Sys().zorder;
    for (auto it = z.rbegin(); it != z.rend(); ++it) {
        Window* w = Find(*it);
        if (w && w->thread == self && w->visible) return w->focus;
    }
    return nullptr;
}

// A window of this process wins. The search for another copy goes by class name alone, after the
// lock is released.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    {
        std::lock_guard<std::mutex> lk(Sys().mu);
        if (HWND h = FindTopLevelLocked(className, windowName)) return h;
    }
    return ProxyForOtherCopy(className);
}

BOOL SetForegroundWindow(HWND hWnd) {
    // The program sets the lowest bit to bring the owned pop-ups along; they always come.
    hWnd = reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(hWnd) & ~uintptr_t(1));
    std::u16string proxyClass;
    {
        std::lock_guard<std::mutex> lk(Sys().mu);
        Window* w = Find(hWnd);
        if (!w) return FALSE;
        if (w->kind != Kind::Proxy) return BringForwardLocked(w) ? TRUE : FALSE;
        // Copied out because the record may be gone once the lock is released.
        proxyClass = w->className;
    }
    return platform::instance::BringOtherCopyForward(proxyClass.c_str()) ? TRUE : FALSE;
}

BOOL SetWindowTextW(HWND hWnd, LPCWSTR text) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    if (!w) return FALSE;
    std::u16string given = text ? text : u"";
    // The limit cuts the text silently: with a limit of 5, seven characters keep their first five.
    if (w->kind == Kind::Edit && given.size() > w->edit.limit) given.resize(w->edit.limit);
    SetText(*w, std::move(given));
    if (w->kind == Kind::Edit) {
        // The old caret and selection could lie beyond the end of the new text.
        w->edit.caret = w->edit.anchor = 0;
        w->edit.firstLine = 0;
        // A read-only box of several lines is read from its newest line, as a conversation
        // is: the view starts at the end and Up goes back.
        if ((w->style & ES_MULTILINE) && (w->style & ES_READONLY)) {
            int rows = std::max(w->cells.rows, 1);
            w->edit.firstLine = std::max(0, int(EditLines(*w).size()) - rows);
        }
    }
    Touch();
    return TRUE;
}

// Cuts the text to leave room for the closing zero and returns the count without it: eight
// characters into a buffer of five copy four and return 4. An unknown window leaves an empty
// string.
int GetWindowTextW(HWND hWnd, LPWSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0) return 0;
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    if (!w) {
        buffer[0] = 0;
        return 0;
    }
    size_t n = std::min(w->text.size(), size_t(maxCount - 1));
    std::copy_n(w->text.data(), n, buffer);
    buffer[n] = 0;
    return int(n);
}

int GetWindowTextLengthW(HWND hWnd) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    return w ? int(w->text.size()) : 0;
}

// Measured in whole cells, so it can differ from the size asked for: a child created 50 pixels
// wide gets 9 columns and reports 54.
BOOL GetClientRect(HWND hWnd, RECT* rect) {
    if (!rect) return FALSE;
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    if (!w) return FALSE;
    *rect = RECT{0, 0, w->cells.cols * 6, w->cells.rows * 16};
    return TRUE;
}

BOOL GetWindowRect(HWND hWnd, RECT* rect) {
    if (!rect) return FALSE;
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    if (!w) return FALSE;
    int col = 0, row = 1;  // the content area starts below the title row
    // Each window's cells count from its parent, so the offsets are summed up to the top level. A
    // child at column 2, row 3 of a window at 0, 0 has its left edge at 12 and its top at (1 + 3)
    // * 16 = 64.
    for (Window* t = w; t; t = t->parent ? Find(t->parent) : nullptr) {
        col += t->cells.col;
        row += t->cells.row;
    }
    *rect = RECT{col * 6, row * 16, (col + w->cells.cols) * 6, (row + w->cells.rows) * 16};
    return TRUE;
}

LONG GetWindowLongW(HWND hWnd, int index) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    if (!w) return 0;
    switch (index) {
        case GWL_STYLE: return LONG(w->style);
        case GWL_ID: return w->ctrlId;
        // Narrowed to LONG; GetWindowUserData returns the full LPARAM, as a pointer may need.
        case GWL_USERDATA: return LONG(w->userData);
        default: return 0;
    }
}

// Returns the earlier value. A 0 can also mean an unknown window or index.
LONG SetWindowLongW(HWND hWnd, int index, LONG value) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    if (!w) return 0;
    LONG old = 0;
    switch (index) {
        case GWL_STYLE:
            old = LONG(w->style);
            w->style = DWORD(value);
            // The edit box keeps its own digits flag, which has to follow the style.
            if (w->kind == Kind::Edit) w->edit.numeric = (w->style & ES_NUMBER) != 0;
            break;
        case GWL_ID:
            old = w->ctrlId;
            w->ctrlId = value;
            break;
        case GWL_USERDATA:
            old = LONG(w->userData);
            w->userData = value;
            break;
    }
    Touch();
    return old;
}

LPARAM GetWindowUserData(HWND hWnd) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    return w ? w->userData : 0;
}

LPARAM SetWindowUserData(HWND hWnd, LPARAM data) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    if (!w) return 0;
    LPARAM old = w->userData;
    w->userData = data;
    return old;
}

// A window without a thread gives 0 and leaves processId untouched.
DWORD GetWindowThreadProcessId(HWND hWnd, DWORD* processId) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    if (!w || !w->thread) return 0;
    if (processId) *processId = DWORD(getpid());
    return w->thread->id;
}

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (!name || !*name) return 0;
    System& s = Sys();
    std::lock_guard<std::mutex> lk(s.mu);
    // An existing name keeps its number, and the counter moves on just for a new one: registering
    // A, B and A again gives n, n + 1 and n.
    auto [it, added] = s.registeredMessages.emplace(name, s.nextRegisteredMessage);
    if (added) s.nextRegisteredMessage++;
    return it->second;
}

// The controls are always there; nothing to register.
void InitCommonControls() {}
