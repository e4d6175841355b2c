// Taps on an up-down control's arrows (win/window_tap.cpp): each arrow is an element of its
// own on the screen, and a tap on it spins the control as its arrow key does, here moving
// the selection of the list box it works.
#include <gtest/gtest.h>

#include "platform/front/compositor_internal.h"
#include "platform/front/taps_internal.h"
#include "platform/win/window_internal.h"

namespace {

LRESULT ParentProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hWnd, msg, wParam, lParam);
}

// Taps the middle of the up-down arrow (up: the one that counts up), then lets this thread's
// queue route it.
void TapArrow(bool up) {
    platform::Screen screen;
    platform::win::Compose(screen);
    const platform::Element* arrow = nullptr;
    for (const platform::Element& e : screen.elements)
        if (e.kind == platform::ElementKind::UpDown && bool(e.flags & platform::ElementChecked) == up) arrow = &e;
    ASSERT_NE(arrow, nullptr);
    platform::KeyInput tap;
    tap.tap = platform::taps::AtPixel(screen, arrow->px.x + arrow->px.w / 2, arrow->px.y + arrow->px.h / 2);
    ASSERT_EQ(tap.tap.kind, platform::TapKind::Control);
    platform::win::DeliverKey(tap);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

TEST(UpDownTaps, EachArrowSpinsTheListItWorks) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = u"Strzalki";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND parent = CreateWindowExW(0, u"Strzalki", u"", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    HWND list = CreateWindowExW(0, u"LISTBOX", u"", WS_CHILD | WS_VISIBLE, 0, 0, 120, 48, parent,
                                reinterpret_cast<HMENU>(uintptr_t(3)), nullptr, nullptr);
    HWND spin = CreateWindowExW(0, UPDOWN_CLASSW, u"", WS_CHILD | WS_VISIBLE | UDS_AUTOBUDDY | UDS_ARROWKEYS, 120, 0,
                                24, 48, parent, reinterpret_cast<HMENU>(uintptr_t(4)), nullptr, nullptr);
    ASSERT_TRUE(list && spin);
    for (const char16_t* item : {u"a", u"b", u"c"}) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    SendMessageW(list, LB_SETCURSEL, 1, 0);
    TapArrow(true);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
    TapArrow(false);
    TapArrow(false);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
    DestroyWindow(parent);
}

}  // namespace
