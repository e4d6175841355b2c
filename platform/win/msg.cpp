// Messages of the stand-in: sending (direct on the owner thread, queued and awaited across
// threads), posting, the pump behind GetMessageW, PeekMessageW and the modal loops, and
// dispatching to window procedures, dialog procedures and the built-in controls.
//
// A thread waiting for the answer to a message it sent to another thread keeps serving
// the messages other threads send to its own windows, so two threads that send to each
// other do not lock up. Painting is generated when a thread's queue is empty, as WM_PAINT
// for each of its windows that is marked for repainting.
#include <algorithm>
#include <chrono>

#include "platform/win/window_internal.h"

namespace platform::win {

namespace {

bool OwnerThreadMessage(UINT msg) {
    switch (msg) {
        case WM_PAINT:
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_DESTROY:
        case kMsgInput:
        case kMsgDestroy: return true;
        default: return false;
    }
}

// Text messages are answered on any thread, for every kind of window.
bool TextMessage(UINT msg, HWND hWnd, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (msg) {
        case WM_SETTEXT: result = SetWindowTextW(hWnd, reinterpret_cast<LPCWSTR>(lParam)); return true;
        case WM_GETTEXT: result = GetWindowTextW(hWnd, reinterpret_cast<LPWSTR>(lParam), int(wParam)); return true;
        case WM_GETTEXTLENGTH: result = GetWindowTextLengthW(hWnd); return true;
        default: return false;
    }
}

// Answers a message another thread sent to one of ours (lock not held).
void Serve(const std::shared_ptr<SentMessage>& sent) {
    LRESULT r = CallWindow(sent->hwnd, sent->msg, sent->wParam, sent->lParam);
    std::lock_guard<std::mutex> lk(Sys().mu);
    sent->result = r;
    sent->done = true;
    if (sent->sender) sent->sender->cv.notify_all();
}

bool Matches(const MSG& m, HWND filter, UINT filterMin, UINT filterMax) {
    if (filter && m.hwnd != filter) return false;
    if (filterMin == 0 && filterMax == 0) return true;
    return m.message >= filterMin && m.message <= filterMax;
}

// A window of the thread that is marked for painting, when the filter lets WM_PAINT through.
HWND PaintDue(const ThreadQueue* q, HWND filter, UINT filterMin, UINT filterMax) {
    if (!(filterMin == 0 && filterMax == 0) && !(WM_PAINT >= filterMin && WM_PAINT <= filterMax)) return nullptr;
    for (auto& [id, w] : Sys().windows) {
        if (w->thread != q || !w->needsPaint) continue;
        if (filter && w->handle != filter) continue;
        return w->handle;
    }
    return nullptr;
}

DWORD Now() {
    using namespace std::chrono;
    return DWORD(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Keys that a built-in control did not use: Up and Down move the focus between the
// controls of the window, as the navigation keys of the handheld do.
void UnusedControlKey(HWND hWnd, UINT msg, WPARAM wParam) {
    if (msg != WM_KEYDOWN || (wParam != VK_UP && wParam != VK_DOWN)) return;
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = Find(hWnd);
    Window* top = w ? TopLevelOf(w) : nullptr;
    if (!top) return;
    std::vector<Window*> order = FocusOrderLocked(top);
    auto it = std::find(order.begin(), order.end(), w);
    if (it == order.end()) return;
    if (wParam == VK_DOWN && it + 1 != order.end()) DialogFocusLocked(top, *(it + 1));
    if (wParam == VK_UP && it != order.begin()) DialogFocusLocked(top, *(it - 1));
}

}  // namespace

void SendNotes(Notes& notes) {
    for (Note& n : notes) SendMessageW(n.to, n.msg, n.wParam, n.hasData ? reinterpret_cast<LPARAM>(n.data) : n.lParam);
}

LRESULT CallWindow(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    System& s = Sys();
    std::unique_lock<std::mutex> lk(s.mu);
    Window* w = Find(hWnd);
    if (!w) return 0;
    if (msg == kMsgDestroy) {
        lk.unlock();
        DestroyNow(hWnd);
        return 0;
    }
    switch (w->kind) {
        case Kind::App: {
            WNDPROC proc = w->proc;
            lk.unlock();
            return proc ? proc(hWnd, msg, wParam, lParam) : DefWindowProcW(hWnd, msg, wParam, lParam);
        }
        case Kind::Dialog: {
            DLGPROC proc = w->dialog.proc;
            lk.unlock();
            return proc ? proc(hWnd, msg, wParam, lParam) : 0;
        }
        case Kind::MessageBox:
        case Kind::Proxy: return 0;
        default: break;
    }
    // A built-in control.
    if (msg == WM_PAINT) {
        bool view = w->kind == Kind::ListView;
        lk.unlock();
        if (view) ListViewPaint(hWnd);
        return 0;
    }
    if (msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_CHAR) {
        lk.unlock();
        if (!ControlInput(hWnd, msg, wParam, lParam)) UnusedControlKey(hWnd, msg, wParam);
        return 0;
    }
    Notes notes;
    bool handled = false;
    LRESULT r = ControlState(*w, msg, wParam, lParam, notes, handled);
    lk.unlock();
    SendNotes(notes);
    return r;
}

// Serves the oldest message another thread sent to this one, with the lock let go while its
// window procedure runs; false when none waits.
bool ServeOneSent(ThreadQueue* q, std::unique_lock<std::mutex>& lk) {
    if (q->sent.empty()) return false;
    auto sent = q->sent.front();
    q->sent.pop_front();
    lk.unlock();
    Serve(sent);
    lk.lock();
    return true;
}

Got Pump(MSG* out, HWND filter, UINT filterMin, UINT filterMax, bool remove, bool wait,
         const std::function<bool()>& stop) {
    System& s = Sys();
    std::unique_lock<std::mutex> lk(s.mu);
    ThreadQueue* q = CurrentQueue();
    for (;;) {
        if (ServeOneSent(q, lk)) continue;
        if (stop && stop()) return Got::Stopped;

        auto it = std::find_if(q->posted.begin(), q->posted.end(), [&](const MSG& m) {
            return Matches(m, filter, filterMin, filterMax) && !InputWaitsForBox(m);
        });
        if (it != q->posted.end()) {
            MSG m = *it;
            if (!remove) {
                *out = m;
                return Got::Message;
            }
            q->posted.erase(it);
            if (m.message == kMsgInput) {
                lk.unlock();
                MSG routed{};
                bool have = RouteInput(m, &routed);
                lk.lock();
                if (have) {
                    routed.time = Now();
                    *out = routed;
                    return Got::Message;
                }
                continue;
            }
            m.time = Now();
            *out = m;
            return Got::Message;
        }
        if (q->quit) {
            *out = MSG{};
            out->message = WM_QUIT;
            out->wParam = WPARAM(q->quitCode);
            if (remove) q->quit = false;
            return Got::Quit;
        }
        if (HWND paint = PaintDue(q, filter, filterMin, filterMax)) {
            *out = MSG{};
            out->hwnd = paint;
            out->message = WM_PAINT;
            out->time = Now();
            return Got::Message;
        }
        if (!wait) return Got::None;
        q->waiting = true;
        q->waitFilter = filter;
        q->waitMin = filterMin;
        q->waitMax = filterMax;
        q->waitStop = stop ? &stop : nullptr;
        CountIdle();
        q->cv.wait(lk);
        q->waiting = false;
    }
}

bool ThreadIdleLocked(const ThreadQueue* q) {
    if (!q->waiting || !q->sent.empty() || q->quit) return false;
    if (q->waitStop && (*q->waitStop)()) return false;
    for (const MSG& m : q->posted)
        if (Matches(m, q->waitFilter, q->waitMin, q->waitMax) && !InputWaitsForBox(m)) return false;
    return PaintDue(q, q->waitFilter, q->waitMin, q->waitMax) == nullptr;
}

void CountIdle() {
    System& s = Sys();
    {
        std::lock_guard<std::mutex> lk(s.changedMu);
        s.idles.fetch_add(1, std::memory_order_relaxed);
    }
    s.changed.notify_all();
}

bool RunModal(const std::function<bool()>& ended) {
    for (;;) {
        MSG m{};
        Got got = Pump(&m, nullptr, 0, 0, true, true, ended);
        if (got == Got::Stopped) return true;
        if (got == Got::Quit) {
            PostQuitMessage(int(m.wParam));
            return false;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

}  // namespace platform::win

using namespace platform::win;

LRESULT SendMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (TextMessage(msg, hWnd, wParam, lParam, result)) return result;
    System& s = Sys();
    std::unique_lock<std::mutex> lk(s.mu);
    Window* w = Find(hWnd);
    if (!w || w->kind == Kind::Proxy) return 0;
    hWnd = w->handle;
    if (IsControl(w->kind) && !OwnerThreadMessage(msg)) {
        // State messages of the built-in controls are answered on the calling thread.
        Notes notes;
        bool handled = false;
        LRESULT r = ControlState(*w, msg, wParam, lParam, notes, handled);
        lk.unlock();
        SendNotes(notes);
        return r;
    }
    ThreadQueue* self = CurrentQueue();
    ThreadQueue* target = w->thread;
    if (target == self) {
        lk.unlock();
        return CallWindow(hWnd, msg, wParam, lParam);
    }
    if (!target) return 0;
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = hWnd;
    sent->msg = msg;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->sender = self;
    target->sent.push_back(sent);
    target->cv.notify_all();
    while (!sent->done) {
        if (ServeOneSent(self, lk)) continue;
        self->cv.wait(lk);
    }
    return sent->result;
}

BOOL PostMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    if (!hWnd) {
        PostLocked(CurrentQueue(), nullptr, msg, wParam, lParam);
        return TRUE;
    }
    Window* w = Find(hWnd);
    if (!w || !w->thread) return FALSE;
    PostLocked(w->thread, w->handle, msg, wParam, lParam);
    return TRUE;
}

BOOL GetMessageW(MSG* msg, HWND hWnd, UINT filterMin, UINT filterMax) {
    if (!msg) return -1;
    return Pump(msg, hWnd, filterMin, filterMax, true, true, nullptr) == Got::Quit ? FALSE : TRUE;
}

BOOL PeekMessageW(MSG* msg, HWND hWnd, UINT filterMin, UINT filterMax, UINT remove) {
    if (!msg) return FALSE;
    Got got = Pump(msg, hWnd, filterMin, filterMax, (remove & PM_REMOVE) != 0, false, nullptr);
    return got == Got::Message || got == Got::Quit;
}

// Characters come from the keyboard already made; there is nothing to translate.
BOOL TranslateMessage(const MSG* msg) {
    return msg && msg->message == WM_KEYDOWN;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    if (msg->message == WM_PAINT) {
        std::lock_guard<std::mutex> lk(Sys().mu);
        Window* w = Find(msg->hwnd);
        if (!w) return 0;
        w->needsPaint = false;
    }
    return CallWindow(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    ThreadQueue* q = CurrentQueue();
    q->quit = true;
    q->quitCode = exitCode;
    q->cv.notify_all();
}

LRESULT DefWindowProcW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (TextMessage(msg, hWnd, wParam, lParam, result)) return result;
    if (msg == WM_CLOSE) DestroyWindow(hWnd);
    return 0;
}
