// Message boxes: modal on the calling thread (any thread, with or without an owner),
// always drawn above the other windows, and answered by keys: the soft keys press its
// buttons (MB_OK: "OK" on the left; MB_YESNO: "Tak" left, "Nie" right), Enter presses the
// first button and Back (Esc) the last. A WM_QUIT ends the box with 0 and is posted again.
#include "platform/win/window_internal.h"

namespace platform::win {

namespace {

std::vector<std::pair<std::u16string, int>> Buttons(UINT type) {
    switch (type & 0xF) {
        case MB_OKCANCEL: return {{u"OK", IDOK}, {u"Anuluj", IDCANCEL}};
        case 3: return {{u"Tak", IDYES}, {u"Nie", IDNO}, {u"Anuluj", IDCANCEL}};  // MB_YESNOCANCEL
        case MB_YESNO: return {{u"Tak", IDYES}, {u"Nie", IDNO}};
        case 5: return {{u"Ponów", 4}, {u"Anuluj", IDCANCEL}};  // MB_RETRYCANCEL
        default: return {{u"OK", IDOK}};
    }
}

}  // namespace

}  // namespace platform::win

using namespace platform::win;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    System& s = Sys();
    std::unique_lock<std::mutex> lk(s.mu);
    std::unique_ptr<Window> w;
    HWND box = NewWindow(Kind::MessageBox, CurrentQueue(), w);
    w->className = u"MessageBox";
    SetText(*w, text ? text : u"");
    w->box.caption = caption ? caption : u"";
    w->box.type = type;
    w->box.buttons = Buttons(type);
    w->box.keysBefore = s.keySerial;
    w->owner = Find(owner) ? owner : nullptr;
    w->visible = true;
    Window* raw = w.get();
    s.windows[raw->id] = std::move(w);
    PushTopLevel(raw);
    Touch();
    lk.unlock();

    bool ended = RunModal([box] {
        Window* b = Find(box);
        return !b || b->box.ended;
    });
    lk.lock();
    raw = Find(box);
    int result = ended && raw ? raw->box.result : 0;
    if (raw) {
        RemoveFromZOrder(box);
        s.windows.erase(raw->id);
        Touch();
        // Keys that waited for the box to go may be in any thread's queue.
        for (auto& [id, queue] : s.threads) queue->cv.notify_all();
    }
    return result;
}
