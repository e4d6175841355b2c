// Windows of the stand-in: the table of window records, window classes, creation and
// destruction, the stack of top-level windows, focus, texts, positions, user data, and
// finding (and bringing forward) a window, also the first copy's window in another process.
//
// Top-level windows form one stack. Message boxes always stay above the other windows, so
// a worker thread's message box is seen and answered even while a dialog is open. Each
// top-level window remembers its focused control.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/instance.h"
#include "platform/system.h"
#include "platform/win/window_internal.h"

namespace platform::win {

// The one System that holds the window table, stack, classes and thread queues. The local static
// is built once even when several threads arrive together. Most helpers below read it without
// locking, so their callers must already hold mu.
System& Sys() {
    static System* system = new System;  // never destroyed: threads may outlive main()
    return *system;
}

// Announces a change of window state: the version goes up, waiters on the condition are woken, and
// the display is told. It takes no lock itself, so it can be called in the middle of an update
// made under mu, which is a plain mutex and must not be locked twice.
void Touch() {
    System& s = Sys();
    s.version.fetch_add(1, std::memory_order_relaxed);
    s.changed.notify_all();
    platform::display::Wake();
}

// Turns a handle into its record, with the lock held. A handle is the id shifted left by 4, so id
// 5 is 0x50. The lowest bit is masked off first because callers may use it as a flag: 0x51 still
// finds id 5, while 0x52 is refused. The pointer is good only while the lock is held, as another
// thread may erase the record afterwards.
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
            // Marked done although no procedure ran, so that a sender in another thread stops
            // waiting for an answer that can no longer come.
            sent->done = true;
            if (sent->sender) sent->sender->cv.notify_all();
        }
        // The ids are collected first and erased in a second loop, because erasing from the map
        // inside the range loop would invalidate its iterator.
        std::vector<uintptr_t> gone;
        for (auto& [id, w] : s.windows)
            if (w->thread == queue) gone.push_back(id);
        for (uintptr_t id : gone) {
            RemoveFromZOrder(s.windows[id]->handle);
            s.windows.erase(id);
        }
        // The queue leaves the thread table before it is deleted, both under the same lock, so no
        // lookup through the table can meet a dead pointer.
        s.threads.erase(queue->id);
        if (!gone.empty()) Touch();
        delete queue;
        queue = nullptr;
    }
};
thread_local QueueGuard currentQueue;

}  // namespace

// Gives the calling thread its queue, making and registering it on first use. The lock must be
// held, since the thread table may be changed here. The thread_local guard then owns the queue and
// takes it down when the thread ends.
ThreadQueue* CurrentQueue() {
    if (!currentQueue.queue) {
        auto* q = new ThreadQueue;
        q->id = GetCurrentThreadId();
        Sys().threads[q->id] = q;
        currentQueue.queue = q;
    }
    return currentQueue.queue;
}

// A null queue is accepted because a proxy record belongs to no thread.
void WakeThread(ThreadQueue* queue) {
    if (queue) queue->cv.notify_all();
}

// Tells the built-in controls from other kinds such as App, MessageBox and Proxy, which fall to
// the default case.
bool IsControl(Kind kind) {
    switch (kind) {
        case Kind::Static:
        case Kind::Edit:
        case Kind::Button:
        case Kind::ListBox:
        case Kind::ListView:
        case Kind::UpDown:
        case Kind::SoftKeyBar:
            return true;
        default:
            return false;
    }
}

// Whether the window may take the focus. Being hidden or disabled rules out each kind before the
// kind is looked at, but the state of its parents is not checked.
bool IsFocusable(const Window* w) {
    if (!w->visible || (w->style & WS_DISABLED)) return false;
    switch (w->kind) {
        case Kind::Edit:
        case Kind::Button:
        case Kind::ListBox:
        case Kind::ListView:
            return true;
        case Kind::Static:
        case Kind::SoftKeyBar:
            return false;
        case Kind::UpDown:
            // An up-down tied to a buddy takes no focus of its own; a free one needs WS_TABSTOP.
            return w->updown.buddy == nullptr && (w->style & WS_TABSTOP);
        default:
            return (w->style & WS_TABSTOP) != 0;
    }
}

// Climbs the parent links, not the owner links, so an owned pop-up counts as its own top level.
// The result is null if a parent's record is already gone.
Window* TopLevelOf(Window* w) {
    while (w && w->parent) w = Find(w->parent);
    return w;
}

// The stack is kept with its lowest window first, so walking it backwards meets the topmost
// visible window first. Message boxes count here, unlike in TopFrame.
Window* TopWindow() {
    auto& z = Sys().zorder;
    for (auto it = z.rbegin(); it != z.rend(); ++it) {
        Window* w = Find(*it);
        if (w && w->visible) return w;
    }
    return nullptr;
}

// The topmost visible window below the message boxes. ActivateTop uses it, so an open message box
// does not take the activation away from the window underneath.
Window* TopFrame() {
    auto& z = Sys().zorder;
    for (auto it = z.rbegin(); it != z.rend(); ++it) {
        Window* w = Find(*it);
        if (w && w->visible && w->kind != Kind::MessageBox) return w;
    }
    return nullptr;
}

// Searches the direct children from the newest back, so if there are several bars the one added
// last wins. Hidden bars are found too.
Window* SoftKeyBarOf(Window* topLevel) {
    if (!topLevel) return nullptr;
    for (auto it = topLevel->children.rbegin(); it != topLevel->children.rend(); ++it) {
        Window* c = Find(*it);
        if (c && c->kind == Kind::SoftKeyBar) return c;
    }
    return nullptr;
}

// Does nothing for a handle that is not in the stack, so it can be called for child windows and
// before a window is first pushed.
void RemoveFromZOrder(HWND hWnd) {
    auto& z = Sys().zorder;
    z.erase(std::remove(z.begin(), z.end(), hWnd), z.end());
}

// Puts a window on top of its layer, whether it is new or already listed; the old entry is removed
// first so that no handle appears twice. With the stack A, B, M, where M is a message box, pushing
// A gives B, A, M.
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
    // Without a message box the search ends at the end of the stack, and the insert becomes a
    // plain push on top.
    z.insert(it, w->handle);
}

// Prepares a record and its handle but does not enter it in the table: Find does not know the
// handle until the caller moves out into s.windows. That leaves the caller time to fill in the
// fields. Ids count upwards, so an old handle does not come to mean a newer window.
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

// Queues a message without waiting for it to be handled. The caller holds the lock. With no queue,
// as for a proxy, the message is dropped.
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

// Records which control of a top-level window has the focus; a null control clears it. Only the
// records change here and no message is sent. The handle is stored rather than the pointer, since
// a control's record may go before its window's.
void SetFocusLocked(Window* topLevel, Window* control) {
    if (!topLevel) return;
    HWND h = control ? control->handle : nullptr;
    if (topLevel->focus != h) {
        topLevel->focus = h;
        // A list view is marked for painting when it gains the focus; the other kinds are not.
        if (control && control->kind == Kind::ListView) control->needsPaint = true;
        Touch();
    }
}

// Focus as a dialog gives it: a single-line edit also gets its whole text selected, from anchor 0
// to a caret behind the last character. For a text of 3 characters that is 0 to 3.
void DialogFocusLocked(Window* topLevel, Window* control) {
    SetFocusLocked(topLevel, control);
    if (control && control->kind == Kind::Edit && !(control->style & ES_MULTILINE)) {
        control->edit.anchor = 0;
        control->edit.caret = control->text.size();
        // Needed besides the Touch in SetFocusLocked, which is skipped when the control already
        // had the focus, although the selection may still have changed.
        Touch();
    }
}

// Leaves the background state and announces it once; a second call changes nothing. The caller
// holds the lock.
void EndBackground() {
    System& s = Sys();
    if (s.background) {
        s.background = false;
        Touch();
    }
}

namespace {

// Compares class names without regard to case, folding one UTF-16 unit at a time. The lengths must
// agree first, which also keeps the loop inside both strings. A null name matches nothing.
bool SameClassName(const std::u16string& a, LPCWSTR b) {
    if (!b) return false;
    size_t n = std::char_traits<char16_t>::length(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; i++)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

// Looks a class name up among the built-in controls. The flag found is needed because Kind::App,
// returned for an unknown name, is a valid kind itself. SoftKeyBar is not in the table, so it
// cannot be made through a class name.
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

// Converts a pixel rectangle to text cells of 6 by 16 pixels. Positions round down and sizes round
// up, so that a narrow control still gets a cell: x 13 and width 50 give column 2 and 9 columns.
// CW_USEDEFAULT in either value of an axis takes the whole of that axis.
Cells CellsFromPixels(int x, int y, int width, int height, const Cells& area) {
    Cells c;
    if (x == CW_USEDEFAULT || width == CW_USEDEFAULT) {
        c.col = 0;
        c.cols = area.cols;
    } else {
        c.col = std::clamp(x / 6, 0, area.cols);
        // The limit is what remains to the right of the column, so the window cannot reach past
        // the area; starting at its right edge leaves 0 columns.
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

// The place for top-level windows: full width, but two rows less than the screen. Row 0 here is
// screen row 1, below the title row, as GetWindowRect accounts for.
const Cells kContentArea{0, 0, kScreenCols, kScreenRows - 2};

// The handler that CreateWindowExW registers for the first main window. It takes the lock itself,
// so it must not be called with the lock held. The main window is made visible if it still exists,
// and the display call follows after the lock is released.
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

// The windows owned by w (transitively), in stacking order.
void RaiseGroup(Window* w) {
    auto& z = Sys().zorder;
    std::vector<HWND> group{w->handle};
    // Repeats until a pass adds nothing, because a pop-up may lie below its owner in the stack and
    // then be passed before the owner joins the group.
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
    // The group is copied out in stacking order before any push, since PushTopLevel rearranges the
    // stack being read. If B is owned by A and D by B, raising A in the stack A, B, C, D gives C,
    // A, B, D.
    std::vector<HWND> ordered;
    for (HWND h : z)
        if (std::find(group.begin(), group.end(), h) != group.end()) ordered.push_back(h);
    for (HWND h : ordered) PushTopLevel(Find(h));
}

// After the top of the stack changed: the new top window of this thread is told it is
// active (the main window then gives the focus back to its contact view).
void ActivateTop(std::unique_lock<std::mutex>& lk) {
    // Must be entered with lk locked and returns with it locked, but the lock may be released in
    // between. Callers must not use a Window pointer from before the call.
    Window* top = TopFrame();
    if (!top) return;
    ThreadQueue* self = CurrentQueue();
    if (top->thread == self) {
        if (self->activeWindow == top->handle) return;
        // Set before the lock is released, so that a nested call made while WM_ACTIVATE is handled
        // finds the window already active and does not send the message again.
        self->activeWindow = top->handle;
        HWND h = top->handle;
        // The procedure may call window functions that take the same lock, so it has to run
        // unlocked. The handle was copied out because the record may vanish meanwhile.
        lk.unlock();
        CallWindow(h, WM_ACTIVATE, WA_ACTIVE, 0);
        lk.lock();
    } else {
        // A window of another thread gets the message through its queue, so that its procedure
        // runs on its own thread and this one does not wait.
        PostLocked(top->thread, top->handle, WM_ACTIVATE, WA_ACTIVE, 0);
    }
}

}  // namespace

// Creates a control as a child of parent (lock held). Returns null for an unknown class.
HWND CreateControlLocked(Window* parent, LPCWSTR className, LPCWSTR text, DWORD style, int id,
                         const Cells& cells, HINSTANCE instance, WORD imageId, bool visible) {
    bool builtIn = false;
    Kind kind = BuiltInKind(className, builtIn);
    if (!builtIn) return nullptr;
    std::unique_ptr<Window> w;
    // The control joins its parent's thread, which need not be the calling one, so the whole tree
    // is served by one queue.
    HWND h = NewWindow(kind, parent->thread, w);
    w->className = className;
    // The text argument may be a resource number instead of a pointer. It is then not copied as
    // text but serves as the image id, unless the caller gave one explicitly.
    if (text && !IS_INTRESOURCE(text)) w->text = text;
    w->style = style;
    w->ctrlId = id;
    w->parent = parent->handle;
    w->instance = instance;
    w->cells = cells;
    w->visible = visible;
    w->imageId = imageId;
    if (text && IS_INTRESOURCE(text) && !imageId) w->imageId = WORD(uintptr_t(text));
    Window* raw = w.get();
    // An auto-buddy up-down attaches to the sibling created just before it. This must come before
    // the control is added to the children, or it would find itself as the last one.
    if (kind == Kind::UpDown && (style & UDS_AUTOBUDDY) && !parent->children.empty())
        raw->updown.buddy = parent->children.back();
    Sys().windows[raw->id] = std::move(w);
    parent->children.push_back(h);
    // Runs last, when the style, text and cells are set and the record can be found by its handle.
    // The raw pointer stays good after the move because the record itself does not move.
    InitControl(*raw);
    Touch();
    return h;
}

}  // namespace platform::win

using namespace platform::win;

// Registers an application class and returns its 1-based place in the list as a non-zero value; 0
// means failure. Incomplete classes, integer names and names already taken, compared without case,
// are refused.
WORD RegisterClassW(const WNDCLASSW* wc) {
    if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !wc->lpfnWndProc) return 0;
    System& s = Sys();
    std::lock_guard<std::mutex> lk(s.mu);
    for (auto& c : s.classes)
        if (SameClassName(c.name, wc->lpszClassName)) return 0;
    s.classes.push_back({wc->lpszClassName, wc->lpfnWndProc, wc->hInstance});
    return WORD(s.classes.size());
}

// Creates a built-in control, a child of an application class or a top-level window. The record is
// built and linked under the lock, then the lock is released and WM_CREATE is sent. A control from
// the built-in table returns early and gets no WM_CREATE here.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parentHandle, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    if (!className || IS_INTRESOURCE(className)) return nullptr;
    System& s = Sys();
    std::unique_lock<std::mutex> lk(s.mu);
    ThreadQueue* self = CurrentQueue();
    Window* parent = Find(parentHandle);
    // A parent that no longer exists is an error and does not quietly turn the window into a
    // top-level one.
    if (parentHandle && !parent) return nullptr;

    // Built-in names are tried first for children, so they win over an application class of the
    // same name. A top-level window is looked up among the registered classes alone.
    if (parent && (style & WS_CHILD)) {
        Cells cells = CellsFromPixels(x, y, width, height, Cells{0, 0, parent->cells.cols, parent->cells.rows});
        HWND h = CreateControlLocked(parent, className, windowName, style, int(uintptr_t(menu)), cells,
                                     instance, 0, (style & WS_VISIBLE) != 0);
        if (h) {
            Find(h)->exStyle = exStyle;
            return h;
        }
        // A child of an application class.
    }

    const WindowClass* cls = nullptr;
    for (auto& c : s.classes)
        if (SameClassName(c.name, className)) cls = &c;
    if (!cls) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::unique_ptr<Window> w;
    // An application window belongs to the calling thread, whose queue was set up above, while a
    // control follows its parent's thread.
    HWND h = NewWindow(Kind::App, self, w);
    w->className = cls->name;
    w->proc = cls->proc;
    w->instance = instance;
    w->style = style;
    w->exStyle = exStyle;
    if (windowName) w->text = windowName;
    w->needsPaint = true;
    Window* raw = w.get();
    bool child = parent && (style & WS_CHILD);
    if (child) {
        raw->parent = parentHandle;
        raw->ctrlId = int(uintptr_t(menu));
        raw->cells = CellsFromPixels(x, y, width, height, Cells{0, 0, parent->cells.cols, parent->cells.rows});
        raw->visible = (style & WS_VISIBLE) != 0;
    } else {
        // A top-level window keeps the given handle as its owner, not its parent: it has its own
        // place in the stack, and RaiseGroup brings it along with the owner.
        raw->owner = parentHandle;
        raw->cells = CellsFromPixels(x, y, width, height, kContentArea);
        raw->visible = (style & WS_VISIBLE) != 0;
    }
    s.windows[raw->id] = std::move(w);
    if (child)
        parent->children.push_back(h);
    else
        PushTopLevel(raw);
    // The first top-level window made while there is no main window takes that role. DestroyNow
    // clears the role again, so a later window can become the main one.
    bool firstMain = !child && !s.mainWindow;
    if (firstMain) s.mainWindow = h;
    Touch();
    // WM_CREATE usually creates child windows, which takes the same lock again, so it must be free
    // by now. From here on the handle is used and no longer raw or parent.
    lk.unlock();

    if (firstMain) platform::instance::SetBringForwardHandler(BringMainForward);

    // The fields follow the order of CREATESTRUCTW, with height before width and y before x.
    CREATESTRUCTW cs{param, instance, menu, parentHandle, height, width, y, x, LONG(style), windowName, className, exStyle};
    LRESULT r = CallWindow(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
    // An answer of -1 refuses the creation. DestroyWindow takes the lock itself, so lk is locked
    // again after it and not before.
    if (r == -1) {
        DestroyWindow(h);
        lk.lock();
        if (s.mainWindow == h) s.mainWindow = nullptr;
        return nullptr;
    }
    return h;
}

namespace platform::win {

// Destroys a window and its children on the owner thread: WM_DESTROY to the window, then
// to its children, then the records go.
void DestroyNow(HWND hWnd) {
    System& s = Sys();
    std::unique_lock<std::mutex> lk(s.mu);
    Window* w = Find(hWnd);
    if (!w) return;
    std::vector<HWND> tree{hWnd};
    // The list grows while it is read, hence the index instead of iterators. Parents come before
    // their children: a window with children A and B, where A has child C, gives the window, A, B,
    // C. Owned pop-ups are not part of the tree and stay.
    for (size_t i = 0; i < tree.size(); i++) {
        Window* t = Find(tree[i]);
        if (t) tree.insert(tree.end(), t->children.begin(), t->children.end());
    }
    bool topLevel = !w->parent;
    // The procedures may call window functions, so WM_DESTROY goes out unlocked while the records
    // still exist and can be found.
    lk.unlock();
    for (HWND h : tree) CallWindow(h, WM_DESTROY, 0, 0);
    lk.lock();
    // Looked up again because a procedure may have removed the window while the lock was free,
    // which would leave the old pointer dangling.
    w = Find(hWnd);
    if (w && w->parent) {
        Window* p = Find(w->parent);
        if (p) p->children.erase(std::remove(p->children.begin(), p->children.end(), hWnd), p->children.end());
    }
    for (HWND h : tree) {
        // No window may keep its focus, and no thread its active window, on a handle that is about
        // to go. This is done even if the record has already been erased.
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
    // Comes last because ActivateTop may release the lock and run a procedure. Destroying a child
    // leaves the activation as it is.
    if (topLevel) ActivateTop(lk);
}

// Entry for callers that do not hold the lock; ActivateTop itself is local to this file.
void ActivateTopWindow() {
    std::unique_lock<std::mutex> lk(Sys().mu);
    ActivateTop(lk);
}

}  // namespace platform::win

BOOL DestroyWindow(HWND hWnd) {
    bool own;
    {
        std::lock_guard<std::mutex> lk(Sys().mu);
        Window* w = Find(hWnd);
        if (!w) return FALSE;
        own = w->thread == CurrentQueue();
        // Replaces a handle that carries the flag bit with the plain one, since DestroyNow
        // compares handles directly with those in the lists.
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

// Any command but SW_HIDE shows the window, and the result is the earlier visibility. Showing does
// not change the stack, so the window activated is the topmost frame and perhaps not this one.
BOOL ShowWindow(HWND hWnd, int cmdShow) {
    std::unique_lock<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    if (!w) return FALSE;
    bool was = w->visible;
    w->visible = cmdShow != SW_HIDE;
    if (w->visible != was) Touch();
    if (!w->parent && w->visible) ActivateTop(lk);
    return was;
}

BOOL UpdateWindow(HWND hWnd) {
    std::unique_lock<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    if (!w) return FALSE;
    if (w->needsPaint && w->thread == CurrentQueue()) {
        // Cleared before WM_PAINT is sent, so that an InvalidateRect made while painting sets it
        // again and is not lost. A window of another thread keeps its flag and is not painted
        // here.
        w->needsPaint = false;
        lk.unlock();
        CallWindow(hWnd, WM_PAINT, 0, 0);
    }
    return TRUE;
}

// The rectangle is ignored and the whole window is marked. The owner thread is woken because
// UpdateWindow paints on that thread alone.
BOOL InvalidateRect(HWND hWnd, const RECT*, BOOL) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    if (!w) return FALSE;
    w->needsPaint = true;
    WakeThread(w->thread);
    Touch();
    return TRUE;
}

// Returns whether the window was disabled before the call, not whether the call worked. The focus
// is not moved, even when the focused control is disabled.
BOOL EnableWindow(HWND hWnd, BOOL enable) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    if (!w) return FALSE;
    BOOL wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable)
        w->style &= ~DWORD(WS_DISABLED);
    else
        w->style |= WS_DISABLED;
    Touch();
    return wasDisabled;
}

HWND SetFocus(HWND hWnd) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    if (!w) return nullptr;
    Window* top = TopLevelOf(w);
    HWND previous = top->focus;
    // Focusing a top-level window itself clears the focus of its controls. The value returned is
    // the earlier focus within that same window, not that of the thread.
    SetFocusLocked(top, w->parent ? w : nullptr);
    return previous;
}

// Gives the focus of the calling thread's topmost visible window, passing over windows of other
// threads. It is null when that window has no focused control, even if a lower one has.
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

HWND GetParent(HWND hWnd) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    if (!w) return nullptr;
    // For a top-level window the owner is returned in place of a parent.
    return w->parent ? w->parent : w->owner;
}

// Searches from the top of the stack down, hidden windows included. A null argument matches
// anything; the class is compared without case, the title exactly.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    System& s = Sys();
    {
        std::lock_guard<std::mutex> lk(s.mu);
        auto& z = s.zorder;
        for (auto it = z.rbegin(); it != z.rend(); ++it) {
            Window* w = Find(*it);
            if (!w || w->kind == Kind::MessageBox) continue;
            if (className && !SameClassName(w->className, className)) continue;
            if (windowName && w->text != windowName) continue;
            return w->handle;
        }
        // Proxies are not in the stack and need their own search. Reusing the one already made
        // keeps repeated calls from adding a record each time; the title is not considered for it.
        for (auto& [id, w] : s.windows)
            if (w->kind == Kind::Proxy && className && SameClassName(w->className, className)) return w->handle;
    }
    if (!className || IS_INTRESOURCE(className)) return nullptr;
    // No window of this process: the first copy in another process stands behind a proxy.
    if (!platform::instance::OtherCopyRunning(className)) return nullptr;
    std::lock_guard<std::mutex> lk(s.mu);
    std::unique_ptr<Window> w;
    // A proxy has no thread and is not pushed on the stack, so it takes no messages and cannot
    // become the top window. Its class name is what SetForegroundWindow needs to reach the other
    // process.
    HWND h = NewWindow(Kind::Proxy, nullptr, w);
    w->className = className;
    s.windows[w->id] = std::move(w);
    return h;
}

BOOL SetForegroundWindow(HWND hWnd) {
    // The program sets the lowest bit to bring the owned pop-ups along; they always come.
    hWnd = reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(hWnd) & ~uintptr_t(1));
    std::u16string proxyClass;
    {
        std::lock_guard<std::mutex> lk(Sys().mu);
        Window* w = Find(hWnd);
        if (!w) return FALSE;
        if (w->kind != Kind::Proxy) {
            if (w->parent) return FALSE;
            EndBackground();
            w->visible = true;
            RaiseGroup(w);
            Touch();
            return TRUE;
        }
        // The name is copied under the lock, so that the call to the other process can run without
        // holding it.
        proxyClass = w->className;
    }
    return platform::instance::BringOtherCopyForward(proxyClass.c_str()) ? TRUE : FALSE;
}

// The topmost visible window of any thread, message boxes included.
HWND GetForegroundWindow() {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = TopWindow();
    return w ? w->handle : nullptr;
}

// Null text means empty. An edit also has its text cut to the limit and its caret, selection and
// scroll position put back to the start, as the old positions may lie beyond the new text.
BOOL SetWindowTextW(HWND hWnd, LPCWSTR text) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    if (!w) return FALSE;
    w->text = text ? text : u"";
    if (w->kind == Kind::Edit) {
        if (w->text.size() > w->edit.limit) w->text.resize(w->edit.limit);
        w->edit.caret = w->edit.anchor = 0;
        w->edit.firstLine = 0;
        // A read-only box of several lines is read from its newest line, as a conversation
        // is: the view starts at the end and Up goes back.
        if ((w->style & ES_MULTILINE) && (w->style & ES_READONLY)) {
            int rows = std::max(w->cells.rows, 1);
            w->edit.firstLine = std::max(0, int(WrapText(w->text, w->cells.cols).size()) - rows);
        }
    }
    Touch();
    return TRUE;
}

int GetWindowTextW(HWND hWnd, LPWSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0) return 0;
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    if (!w) {
        buffer[0] = 0;
        return 0;
    }
    // One place is kept for the terminator: a text of 8 characters with maxCount 5 gives 4
    // characters and the result 4.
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

// Converts the cells back to pixels, so the size is a whole number of cells: a window created 50
// pixels wide holds 9 columns and reports 54.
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
    // Adds up the offsets of the window and its parents. A child at column 2, row 3 of a window at
    // 0, 0 begins at x 12 and y 64, with the title row counted.
    for (Window* t = w; t; t = t->parent ? Find(t->parent) : nullptr) {
        col += t->cells.col;
        row += t->cells.row;
    }
    *rect = RECT{col * 6, row * 16, (col + w->cells.cols) * 6, (row + w->cells.rows) * 16};
    return TRUE;
}

BOOL MoveWindow(HWND hWnd, int x, int y, int width, int height, BOOL) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    if (!w) return FALSE;
    Window* p = w->parent ? Find(w->parent) : nullptr;
    // Takes the place relative to the parent, or to the content area for a top-level window. That
    // differs from GetWindowRect, whose values count from the top of the screen.
    w->cells = CellsFromPixels(x, y, width, height, p ? Cells{0, 0, p->cells.cols, p->cells.rows} : kContentArea);
    w->needsPaint = true;
    Touch();
    return TRUE;
}

LONG GetWindowLongW(HWND hWnd, int index) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    if (!w) return 0;
    switch (index) {
        case GWL_STYLE: return LONG(w->style);
        case GWL_ID: return w->ctrlId;
        case GWL_USERDATA: return LONG(w->userData);
        default: return 0;
    }
}

LONG SetWindowLongW(HWND hWnd, int index, LONG value) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    if (!w) return 0;
    LONG old = 0;
    switch (index) {
        case GWL_STYLE:
            old = LONG(w->style);
            w->style = DWORD(value);
            // The edit keeps its own flag for digits, so it has to follow when the style changes.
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

// No Touch here, unlike in SetWindowLongW: the value is the program's own and changes nothing on
// the screen.
LPARAM SetWindowUserData(HWND hWnd, LPARAM data) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    if (!w) return 0;
    LPARAM old = w->userData;
    w->userData = data;
    return old;
}

DWORD GetWindowThreadProcessId(HWND hWnd, DWORD* processId) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    // A proxy has no thread in this process and gives 0, like an unknown handle; processId is then
    // left unwritten.
    if (!w || !w->thread) return 0;
    if (processId) *processId = DWORD(getpid());
    return w->thread->id;
}

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (!name || !*name) return 0;
    System& s = Sys();
    std::lock_guard<std::mutex> lk(s.mu);
    // The emplace leaves an existing entry alone, so the same name gives the same number each
    // time, and the counter moves on only for a new name.
    auto [it, added] = s.registeredMessages.emplace(name, s.nextRegisteredMessage);
    if (added) s.nextRegisteredMessage++;
    return it->second;
}

// The controls are always there; nothing to register.
void InitCommonControls() {}
