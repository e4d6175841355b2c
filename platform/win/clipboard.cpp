// Pasting and copying. A front end hands over a pasted text whole (the terminal's bracketed
// paste, the window's Ctrl+V); the display thread queues it, in order with the keys, for
// the thread that owns the window on top, and that thread puts it into the focused edit box
// as text: a line end in it is part of the text, never the Enter key, so a pasted text with
// line ends neither sends a message nor presses a button. Anywhere else a paste only rings.
// Copying reads the selection of the focused edit box for the window front end, which puts
// it on the desktop's clipboard; a password box gives nothing.
#include <map>

#include "platform/display.h"
#include "platform/win/window_internal.h"

namespace platform::win {

namespace {

// The pasted texts waiting in the queues, by the serial of their input message.
std::map<DWORD, std::u16string>& PendingPastes() {
    static auto* pastes = new std::map<DWORD, std::u16string>;  // never destroyed, as the system is not
    return *pastes;
}

// The focused edit box of the window on top, or null (a message box or popup is up, or the
// focus is elsewhere).
Window* FocusedEditLocked() {
    Window* top = TopWindow();
    if (!top || top->kind == Kind::MessageBox) return nullptr;
    Window* bar = SoftKeyBarOf(top);
    if (bar && bar->bar.openKey >= 0) return nullptr;
    Window* focus = Find(top->focus);
    if (!focus || focus->kind != Kind::Edit || TopLevelOf(focus) != top) return nullptr;
    return focus;
}

}  // namespace

void DeliverPaste(const KeyInput& paste) {
    // The program types what its code page holds; the rest is "?", as when typed.
    std::u16string text;
    for (char32_t ch : paste.paste) text += char16_t(InCodePage(ch));
    std::lock_guard<std::mutex> lk(Sys().mu);
    DWORD serial = 0;
    ThreadQueue* queue = InputQueueLocked(&serial);
    if (!queue) return;
    PendingPastes()[serial] = std::move(text);
    PostInputLocked(queue, 0, kInputPaste, serial);
}

void RoutePaste(const MSG& input, std::unique_lock<std::mutex>& lk) {
    auto found = PendingPastes().find(input.time);
    if (found == PendingPastes().end()) return;
    std::u16string text = std::move(found->second);
    PendingPastes().erase(found);
    Window* edit = FocusedEditLocked();
    if (!edit || (edit->style & WS_DISABLED)) {
        platform::display::Bell();
        return;
    }
    Notes notes;
    EditPaste(*edit, text, notes);
    lk.unlock();
    SendNotes(notes);
    lk.lock();
}

std::u16string SelectionToCopyLocked() {
    Window* edit = FocusedEditLocked();
    return edit ? EditSelectedText(*edit) : std::u16string();
}

}  // namespace platform::win
