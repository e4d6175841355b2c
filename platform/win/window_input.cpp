// Keyboard input of the stand-in. The display thread hands each key to the thread that
// owns the window on top of the stack (a press and, for keys with a code, a release);
// that thread routes it when its loop takes it from the queue:
//   1. a message box on top takes its keys: the soft keys press its buttons, Enter the
//      first button, Esc (Back) the last;
//   2. a soft-key bar of the top window: an open popup takes every key; F1/F2 press the
//      soft keys; keys the bar was told to override are reported as WM_HOTKEY;
//   3. Tab and Shift+Tab move the focus between the window's controls;
//   4. Back in a dialog does nothing by itself (an edit box takes it as a backspace);
//   5. anything else goes to the focused control (or the window) as WM_KEYDOWN, WM_CHAR
//      and WM_KEYUP, through the application's own loop.
// A pasted text takes the same queue and goes into the focused edit box as text
// (clipboard.cpp); the shift state of each key is kept for the box's moving keys.
// When the top of the stack moved to another thread's window meanwhile, the key follows it.
// Keys wait in the queue, in order, while the thread is busy; a message box that came up
// after a key was pressed does not take that key (it waits for the box to go).
// The handheld types only what its code page (Windows-1250) holds: any other character is
// typed as "?", which is what the program's 8-bit texts would make of it, so the person sees
// in the box what will go out.
#include <algorithm>

#include "platform/system.h"
#include "platform/win/window_internal.h"

namespace platform::win {

char32_t InCodePage(char32_t ch) {
    if (ch < 0x80) return ch;
    if (ch > 0xFFFF) return U'?';
    WCHAR wide[2] = {static_cast<WCHAR>(ch), 0};
    char narrow[4] = {};
    BOOL replaced = FALSE;
    int n = WideCharToMultiByte(CP_ACP, 0, wide, 1, narrow, sizeof narrow, nullptr, &replaced);
    return n == 1 && !replaced ? ch : U'?';
}

namespace {

void MessageBoxKey(Window* box, int vk) {
    auto& buttons = box->box.buttons;
    if (buttons.empty()) return;
    int result = 0;
    if (vk == VK_F1 || vk == VK_RETURN)
        result = buttons.front().second;
    else if (vk == VK_F2 && buttons.size() > 1)
        result = buttons[1].second;
    else if (vk == VK_ESCAPE)
        result = buttons.back().second;
    else
        return;
    box->box.result = result;
    box->box.ended = true;
    WakeThread(box->thread);
    Touch();
}

void MoveFocus(Window* top, int direction) {
    std::vector<Window*> order = FocusOrderLocked(top);
    if (order.empty()) return;
    auto it = std::find(order.begin(), order.end(), Find(top->focus));
    int n = int(order.size());
    int i = it == order.end() ? (direction > 0 ? -1 : 0) : int(it - order.begin());
    DialogFocusLocked(top, order[size_t(((i + direction) % n + n) % n)]);
}

}  // namespace

void MessageBoxButtonLocked(Window* box, int which) {
    MessageBoxKey(box, which == 0 ? VK_F1 : VK_F2);
}

ThreadQueue* InputQueueLocked(DWORD* serial) {
    System& s = Sys();
    if (s.background) {
        EndBackground();
        return nullptr;
    }
    Window* top = TopWindow();
    if (!top || !top->thread) return nullptr;
    *serial = ++s.keySerial;
    if (*serial == 0) *serial = ++s.keySerial;  // 0 marks input without a serial
    return top->thread;
}

bool InputWaitsForBox(const MSG& input) {
    if (input.message != kMsgInput || input.time == 0) return false;
    Window* top = TopWindow();
    return top && top->kind == Kind::MessageBox && int32_t(input.time - top->box.keysBefore) <= 0;
}

void PostInputLocked(ThreadQueue* queue, WPARAM wParam, LPARAM lParam, DWORD serial) {
    PostLocked(queue, nullptr, kMsgInput, wParam, lParam);
    if (queue) queue->posted.back().time = serial;
}

bool RouteInput(const MSG& input, MSG* out) {
    int vk = int(input.wParam);
    char32_t ch = char32_t(input.lParam & kInputCharMask);
    bool release = (input.lParam & kInputRelease) != 0;
    bool shift = (input.lParam & kInputShift) != 0;

    System& s = Sys();
    std::unique_lock<std::mutex> lk(s.mu);
    Window* top = TopWindow();
    if (!top) return false;
    ThreadQueue* self = CurrentQueue();
    if (top->thread != self) {
        PostInputLocked(top->thread, input.wParam, input.lParam, input.time);
        return false;
    }
    if (input.lParam & kInputTap) {
        RouteTap(input, lk);
        return false;
    }
    if (input.lParam & kInputPaste) {
        RoutePaste(input, lk);
        return false;
    }
    self->shiftDown = shift;
    auto& swallow = self->swallowRelease;
    if (release) {
        auto it = std::find(swallow.begin(), swallow.end(), vk);
        if (it != swallow.end()) {
            swallow.erase(it);
            return false;
        }
    }
    if (vk) {
        auto& pressed = self->pressedOn;
        auto it = std::find_if(pressed.begin(), pressed.end(), [vk](const auto& p) { return p.first == vk; });
        if (release) {
            if (it != pressed.end()) {
                bool sameWindow = it->second == top->handle;
                pressed.erase(it);
                if (!sameWindow) return false;
            }
        } else if (it != pressed.end()) {
            it->second = top->handle;
        } else {
            pressed.emplace_back(vk, top->handle);
        }
    }
    if (top->kind == Kind::MessageBox) {
        if (!release) {
            MessageBoxKey(top, vk);
            if (vk) swallow.push_back(vk);
        }
        return false;
    }
    HWND topHandle = top->handle;
    lk.unlock();
    if (SoftKeyInput(topHandle, vk, ch, release)) return false;
    lk.lock();
    top = Find(topHandle);
    if (!top) return false;

    if (vk == VK_TAB) {
        if (!release) MoveFocus(top, shift ? -1 : 1);
        return false;
    }
    Window* focus = Find(top->focus);
    if (focus && TopLevelOf(focus) != top) focus = nullptr;
    *out = MSG{};
    if (vk == VK_ESCAPE && top->kind == Kind::Dialog) {
        if (release || !focus || focus->kind != Kind::Edit) return false;
        out->hwnd = focus->handle;
        out->message = WM_KEYDOWN;
        out->wParam = VK_BACK;
        out->lParam = 1;
        return true;
    }
    out->hwnd = focus ? focus->handle : topHandle;
    if (ch) {
        if (release) return false;
        out->message = WM_CHAR;
        out->wParam = WPARAM(ch);
        out->lParam = 1;
        return true;
    }
    out->message = release ? WM_KEYUP : WM_KEYDOWN;
    out->wParam = WPARAM(vk);
    out->lParam = release ? LPARAM(0xC0000001) : 1;
    return true;
}

// Display thread: a key from the front end. A key while the background notice is shown
// only brings the program back, and so does the terminal's report that it is in view again.
void DeliverKey(const KeyInput& key) {
    if (key.inView) {
        std::lock_guard<std::mutex> lk(Sys().mu);
        EndBackground();
        return;
    }
    if (key.tap.kind != TapKind::None) {
        DeliverTap(key);
        return;
    }
    if (!key.paste.empty()) {
        DeliverPaste(key);
        return;
    }
    int vk = key.vk;
    char32_t ch = key.ch;
    if (!vk) {
        switch (ch) {
            case U'\r':
            case U'\n':
                vk = VK_RETURN;
                ch = 0;
                break;
            case 0x08:
                vk = VK_BACK;
                ch = 0;
                break;
            case U'\t':
                vk = VK_TAB;
                ch = 0;
                break;
            case 0x1B:
                vk = VK_ESCAPE;
                ch = 0;
                break;
            default: break;
        }
    }
    if (vk == VK_SPACE) {
        vk = 0;
        ch = U' ';
    }
    if (!vk) ch = InCodePage(ch);
    if (!vk && !ch) return;
    std::lock_guard<std::mutex> lk(Sys().mu);
    DWORD serial = 0;
    ThreadQueue* queue = InputQueueLocked(&serial);
    if (!queue) return;
    LPARAM lp = LPARAM(ch) | (key.shift ? kInputShift : 0);
    PostInputLocked(queue, WPARAM(vk), lp, serial);
    if (vk) PostInputLocked(queue, WPARAM(vk), lp | kInputRelease, serial);
}

}  // namespace platform::win
