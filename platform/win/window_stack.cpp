// The stack of top-level windows and the focus. Top-level windows form one stack. Message
// boxes always stay above the other windows, so a worker thread's message box is seen and
// answered even while a dialog is open. Each top-level window remembers its focused
// control. When the top of the stack changes, the thread's new top window is told that it
// is active.
//
// The first copy of the program in another process has no record here: finding its window
// makes a proxy record of kind Proxy with the class name, and bringing the proxy forward
// asks that copy to come forward (platform/instance.h).
#include <algorithm>

#include "platform/instance.h"
#include "platform/win/window_internal.h"

namespace platform::win {

bool IsFocusable(const Window* w) {
    if (!w->visible || (w->style & WS_DISABLED)) return false;
    switch (w->kind) {
        case Kind::Edit:
        case Kind::Button:
        case Kind::ListBox:
        case Kind::ListView: return true;
        case Kind::Static:
        case Kind::SoftKeyBar: return false;
        case Kind::UpDown: return w->updown.buddy == nullptr && (w->style & WS_TABSTOP);
        default: return (w->style & WS_TABSTOP) != 0;
    }
}

std::vector<Window*> FocusOrderLocked(const Window* topLevel) {
    std::vector<Window*> order;
    for (HWND c : topLevel->children) {
        Window* w = Find(c);
        if (w && IsFocusable(w)) order.push_back(w);
    }
    return order;
}

Window* TopWindow() {
    auto& z = Sys().zorder;
    for (auto it = z.rbegin(); it != z.rend(); ++it) {
        Window* w = Find(*it);
        if (w && w->visible) return w;
    }
    return nullptr;
}

Window* TopFrame() {
    auto& z = Sys().zorder;
    for (auto it = z.rbegin(); it != z.rend(); ++it) {
        Window* w = Find(*it);
        if (w && w->visible && w->kind != Kind::MessageBox) return w;
    }
    return nullptr;
}

void RemoveFromZOrder(HWND hWnd) {
    auto& z = Sys().zorder;
    z.erase(std::remove(z.begin(), z.end(), hWnd), z.end());
}

void PushTopLevel(Window* w) {
    auto& z = Sys().zorder;
    RemoveFromZOrder(w->handle);
    if (w->kind == Kind::MessageBox) {
        z.push_back(w->handle);
        return;
    }
    // Below the lowest message box.
    auto it = std::find_if(z.begin(), z.end(), [](HWND h) {
        Window* o = Find(h);
        return o && o->kind == Kind::MessageBox;
    });
    z.insert(it, w->handle);
}

void SetFocusLocked(Window* topLevel, Window* control) {
    if (!topLevel) return;
    HWND h = control ? control->handle : nullptr;
    if (topLevel->focus != h) {
        topLevel->focus = h;
        if (control && control->kind == Kind::ListView) control->needsPaint = true;
        Touch();
    }
}

void DialogFocusLocked(Window* topLevel, Window* control) {
    SetFocusLocked(topLevel, control);
    if (control && control->kind == Kind::Edit && !(control->style & ES_MULTILINE)) {
        control->edit.anchor = 0;
        control->edit.caret = control->text.size();
        Touch();
    }
}

void EndBackground() {
    System& s = Sys();
    if (s.background) {
        s.background = false;
        Touch();
    }
}

void BringMainForward() {
    {
        std::lock_guard<std::mutex> lk(Sys().mu);
        EndBackground();
        Window* main = Find(Sys().mainWindow);
        if (main) {
            main->visible = true;
            Touch();
        }
    }
    platform::display::ComeForward();
}

namespace {

// The windows owned by w (transitively), in stacking order.
void RaiseGroup(Window* w) {
    auto& z = Sys().zorder;
    std::vector<HWND> group{w->handle};
    bool grew = true;
    while (grew) {
        grew = false;
        for (HWND h : z) {
            Window* o = Find(h);
            if (o && o->owner && std::find(group.begin(), group.end(), h) == group.end() &&
                std::find(group.begin(), group.end(), o->owner) != group.end()) {
                group.push_back(h);
                grew = true;
            }
        }
    }
    std::vector<HWND> ordered;
    for (HWND h : z)
        if (std::find(group.begin(), group.end(), h) != group.end()) ordered.push_back(h);
    for (HWND h : ordered) PushTopLevel(Find(h));
}

}  // namespace

// After the top of the stack changed: the new top window of this thread is told it is
// active (the main window then gives the focus back to its contact view).
void ActivateTop(std::unique_lock<std::mutex>& lk) {
    Window* top = TopFrame();
    if (!top) return;
    ThreadQueue* self = CurrentQueue();
    if (top->thread == self) {
        if (self->activeWindow == top->handle) return;
        self->activeWindow = top->handle;
        HWND h = top->handle;
        lk.unlock();
        CallWindow(h, WM_ACTIVATE, WA_ACTIVE, 0);
        lk.lock();
    } else {
        PostLocked(top->thread, top->handle, WM_ACTIVATE, WA_ACTIVE, 0);
    }
}

void ActivateTopWindow() {
    std::unique_lock<std::mutex> lk(Sys().mu);
    ActivateTop(lk);
}

bool BringForwardLocked(Window* w) {
    if (w->parent) return false;
    EndBackground();
    w->visible = true;
    RaiseGroup(w);
    Touch();
    return true;
}

HWND FindTopLevelLocked(LPCWSTR className, LPCWSTR windowName) {
    System& s = Sys();
    auto& z = s.zorder;
    for (auto it = z.rbegin(); it != z.rend(); ++it) {
        Window* w = Find(*it);
        if (!w || w->kind == Kind::MessageBox) continue;
        if (className && !SameClassName(w->className, className)) continue;
        if (windowName && w->text != windowName) continue;
        return w->handle;
    }
    for (auto& [id, w] : s.windows)
        if (w->kind == Kind::Proxy && className && SameClassName(w->className, className)) return w->handle;
    return nullptr;
}

HWND ProxyForOtherCopy(LPCWSTR className) {
    if (!className || IS_INTRESOURCE(className)) return nullptr;
    // No window of this process: the first copy in another process stands behind a proxy.
    if (!platform::instance::OtherCopyRunning(className)) return nullptr;
    System& s = Sys();
    std::lock_guard<std::mutex> lk(s.mu);
    std::unique_ptr<Window> w;
    HWND h = NewWindow(Kind::Proxy, nullptr, w);
    w->className = className;
    s.windows[w->id] = std::move(w);
    return h;
}

}  // namespace platform::win
