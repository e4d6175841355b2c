// Taps of the stylus. A front end finds the element under the stylus in the screen it
// showed and hands on what a tap there does (platform/frontend.h's Tap); the display thread
// queues it, in order with the keys, for the thread that owns the window on top, and that
// thread carries it out when its loop takes it, as a person's finger would:
//   - a soft-key label presses that soft key (a message box's button, when a box is up);
//   - a popup's item is chosen (an item with a sub-popup opens it); a tap anywhere else
//     while a popup is open only closes the popups;
//   - a list's row is selected and the list takes the focus; a double tap then activates
//     it as the Action key would;
//   - a dialog's control takes the focus; a check box also toggles; an up-down control's
//     arrow spins it.
// While a message box is up only its buttons answer a tap.
#include <map>

#include "platform/win/window_internal.h"

namespace platform::win {

namespace {

// The taps waiting in the queues, by the serial of their input message.
std::map<DWORD, KeyInput>& PendingTaps() {
    static auto* taps = new std::map<DWORD, KeyInput>;  // never destroyed, as the system is not
    return *taps;
}

void PostActionKey(ThreadQueue* self) {
    PostInputLocked(self, WPARAM(VK_RETURN), 0, 0);
    PostInputLocked(self, WPARAM(VK_RETURN), kInputRelease, 0);
}

// Selects a row of a list view or list box as the keys do, with the same notifications.
void SelectRowLocked(Window& list, int index, Notes& notes) {
    if (list.kind == Kind::ListBox) {
        if (index >= 0 && index < int(list.list.items.size())) ListBoxSelect(list, index, notes);
        return;
    }
    if (list.kind != Kind::ListView || index < 0 || index >= list.view.count) return;
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    bool handled = false;
    ListViewMessage(list, LVM_SETITEMSTATE, WPARAM(index), reinterpret_cast<LPARAM>(&item), notes, handled);
}

}  // namespace

void DeliverTap(const KeyInput& tap) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    DWORD serial = 0;
    ThreadQueue* queue = InputQueueLocked(&serial);
    if (!queue) return;
    PendingTaps()[serial] = tap;
    PostInputLocked(queue, 0, kInputTap, serial);
}

void RouteTap(const MSG& input, std::unique_lock<std::mutex>& lk) {
    auto found = PendingTaps().find(input.time);
    if (found == PendingTaps().end()) return;
    KeyInput key = found->second;
    PendingTaps().erase(found);
    const Tap& tap = key.tap;
    Window* top = TopWindow();
    if (!top) return;
    ThreadQueue* self = CurrentQueue();
    if (top->kind == Kind::MessageBox) {
        if (tap.kind == TapKind::SoftKey) MessageBoxButtonLocked(top, tap.index);
        return;
    }
    HWND topHandle = top->handle;
    Window* bar = SoftKeyBarOf(top);
    bool popupOpen = bar && bar->bar.openKey >= 0;
    if (popupOpen && tap.kind != TapKind::MenuItem) {
        lk.unlock();
        SoftKeyCloseMenus(topHandle);
        lk.lock();
        return;
    }
    switch (tap.kind) {
        case TapKind::SoftKey:
            lk.unlock();
            SoftKeyInput(topHandle, VK_F1 + tap.index, 0, false);
            lk.lock();
            return;
        case TapKind::MenuItem:
            lk.unlock();
            SoftKeyChooseItem(topHandle, tap.level, tap.index);
            lk.lock();
            return;
        case TapKind::ListRow: {
            Window* list = Find(tap.window);
            if (!list || TopLevelOf(list) != top || !IsFocusable(list)) return;
            SetFocusLocked(top, list);
            Notes notes;
            SelectRowLocked(*list, tap.index, notes);
            if (key.doubleTap) PostActionKey(self);
            lk.unlock();
            SendNotes(notes);
            lk.lock();
            return;
        }
        case TapKind::Control: {
            Window* control = Find(tap.window);
            if (!control || TopLevelOf(control) != top) return;
            if (control->kind == Kind::UpDown) {
                HWND h = control->handle;
                lk.unlock();
                UpDownSpin(h, tap.index);
                lk.lock();
                return;
            }
            if (!IsFocusable(control)) return;
            DialogFocusLocked(top, control);
            if (control->kind != Kind::Button) return;
            HWND h = control->handle;
            lk.unlock();
            ControlInput(h, WM_CHAR, WPARAM(u' '), 0);
            lk.lock();
            return;
        }
        default: return;
    }
}

}  // namespace platform::win
