// The window table and the message queues of the stand-in: the one System record behind
// every handle, window records reached by their handle, each thread's queue (made when the
// thread first touches the window system, gone with the thread), creating a built-in
// control, and destroying a window with its children on its owner thread.
//
// A handle is the record's number shifted left by four, never a pointer, so a stale or
// made-up handle finds nothing; the lowest bit, which the program sets on a handle it
// brings forward, is ignored.
#include <algorithm>

#include "platform/system.h"
#include "platform/win/window_internal.h"

namespace platform::win {

System& Sys() {
    static System* system = new System;  // never destroyed: threads may outlive main()
    return *system;
}

void Touch() {
    System& s = Sys();
    s.version.fetch_add(1, std::memory_order_relaxed);
    s.changed.notify_all();
    platform::display::Wake();
}

Window* Find(HWND hWnd) {
    uintptr_t id = reinterpret_cast<uintptr_t>(hWnd) & ~uintptr_t(1);
    if (id == 0 || (id & 0xF) != 0) return nullptr;
    auto it = Sys().windows.find(id >> 4);
    return it == Sys().windows.end() ? nullptr : it->second.get();
}

namespace {

// Ends a thread's part in the window system when the thread ends: its pending senders
// are released, its windows vanish (their procedures can no longer run) and its queue
// goes. No other thread keeps the queue: a window's record went with it, and a sender
// waits on its own queue.
struct QueueGuard {
    ThreadQueue* queue = nullptr;
    ~QueueGuard() {
        if (!queue) return;
        System& s = Sys();
        std::lock_guard<std::mutex> lk(s.mu);
        for (auto& sent : queue->sent) {
            sent->done = true;
            if (sent->sender) sent->sender->cv.notify_all();
        }
        std::vector<uintptr_t> gone;
        for (auto& [id, w] : s.windows)
            if (w->thread == queue) gone.push_back(id);
        for (uintptr_t id : gone) {
            RemoveFromZOrder(s.windows[id]->handle);
            s.windows.erase(id);
        }
        s.threads.erase(queue->id);
        if (!gone.empty()) Touch();
        delete queue;
        queue = nullptr;
    }
};
thread_local QueueGuard currentQueue;

}  // namespace

ThreadQueue* CurrentQueue() {
    if (!currentQueue.queue) {
        auto* q = new ThreadQueue;
        q->id = GetCurrentThreadId();
        Sys().threads[q->id] = q;
        currentQueue.queue = q;
    }
    return currentQueue.queue;
}

void WakeThread(ThreadQueue* queue) {
    if (queue) queue->cv.notify_all();
}

bool IsControl(Kind kind) {
    switch (kind) {
        case Kind::Static:
        case Kind::Edit:
        case Kind::Button:
        case Kind::ListBox:
        case Kind::ListView:
        case Kind::UpDown:
        case Kind::SoftKeyBar: return true;
        default: return false;
    }
}

Window* TopLevelOf(Window* w) {
    while (w && w->parent) w = Find(w->parent);
    return w;
}

Window* SoftKeyBarOf(Window* topLevel) {
    if (!topLevel) return nullptr;
    for (auto it = topLevel->children.rbegin(); it != topLevel->children.rend(); ++it) {
        Window* c = Find(*it);
        if (c && c->kind == Kind::SoftKeyBar) return c;
    }
    return nullptr;
}

HWND NewWindow(Kind kind, ThreadQueue* thread, std::unique_ptr<Window>& out) {
    System& s = Sys();
    auto w = std::make_unique<Window>();
    w->id = s.nextId++;
    w->handle = reinterpret_cast<HWND>(w->id << 4);
    w->kind = kind;
    w->thread = thread;
    HWND h = w->handle;
    out = std::move(w);
    return h;
}

void SetText(Window& w, std::u16string text) {
    w.text = std::move(text);
    ++w.textRevision;
}

void PostLocked(ThreadQueue* queue, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!queue) return;
    MSG m{};
    m.hwnd = hWnd;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = 0;
    queue->posted.push_back(m);
    queue->cv.notify_all();
}

bool SameClassName(const std::u16string& a, LPCWSTR b) {
    if (!b) return false;
    size_t n = std::char_traits<char16_t>::length(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; i++)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

namespace {

Kind BuiltInKind(LPCWSTR className, bool& found) {
    found = true;
    static const std::pair<const char16_t*, Kind> kinds[] = {
        {u"STATIC", Kind::Static},   {u"EDIT", Kind::Edit},          {u"BUTTON", Kind::Button},
        {u"LISTBOX", Kind::ListBox}, {WC_LISTVIEWW, Kind::ListView}, {UPDOWN_CLASSW, Kind::UpDown},
    };
    for (auto& [name, kind] : kinds)
        if (SameClassName(name, className)) return kind;
    found = false;
    return Kind::App;
}

}  // namespace

// Creates a control as a child of parent (lock held). Returns null for an unknown class.
HWND CreateControlLocked(Window* parent, LPCWSTR className, LPCWSTR text, DWORD style, int id, const Cells& cells,
                         const Rect& px, HINSTANCE instance, WORD imageId, bool visible) {
    bool builtIn = false;
    Kind kind = BuiltInKind(className, builtIn);
    if (!builtIn) return nullptr;
    std::unique_ptr<Window> w;
    HWND h = NewWindow(kind, parent->thread, w);
    w->className = className;
    if (text && !IS_INTRESOURCE(text)) SetText(*w, text);
    w->style = style;
    w->ctrlId = id;
    w->parent = parent->handle;
    w->instance = instance;
    w->cells = cells;
    w->px = px;
    w->visible = visible;
    w->imageId = imageId;
    if (text && IS_INTRESOURCE(text) && !imageId) w->imageId = WORD(uintptr_t(text));
    Window* raw = w.get();
    if (kind == Kind::UpDown && (style & UDS_AUTOBUDDY) && !parent->children.empty())
        raw->updown.buddy = parent->children.back();
    Sys().windows[raw->id] = std::move(w);
    parent->children.push_back(h);
    InitControl(*raw);
    Touch();
    return h;
}

// Destroys a window and its children on the owner thread: WM_DESTROY to the window, then
// to its children, then the records go.
void DestroyNow(HWND hWnd) {
    System& s = Sys();
    std::unique_lock<std::mutex> lk(s.mu);
    Window* w = Find(hWnd);
    if (!w) return;
    std::vector<HWND> tree{hWnd};
    for (size_t i = 0; i < tree.size(); i++) {
        Window* t = Find(tree[i]);
        if (t) tree.insert(tree.end(), t->children.begin(), t->children.end());
    }
    bool topLevel = !w->parent;
    lk.unlock();
    for (HWND h : tree) CallWindow(h, WM_DESTROY, 0, 0);
    lk.lock();
    w = Find(hWnd);
    if (w && w->parent) {
        Window* p = Find(w->parent);
        if (p) p->children.erase(std::remove(p->children.begin(), p->children.end(), hWnd), p->children.end());
    }
    for (HWND h : tree) {
        for (auto& [id, o] : s.windows)
            if (o->focus == h) o->focus = nullptr;
        for (auto& [id, q] : s.threads)
            if (q->activeWindow == h) q->activeWindow = nullptr;
        RemoveFromZOrder(h);
        Window* t = Find(h);
        if (t) {
            // Wake a modal loop waiting on this window.
            WakeThread(t->thread);
            s.windows.erase(t->id);
        }
    }
    if (s.mainWindow == hWnd) s.mainWindow = nullptr;
    Touch();
    if (topLevel) ActivateTop(lk);
}

}  // namespace platform::win
