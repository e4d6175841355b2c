// The stylus in the terminal (front/terminal_mouse_internal.h): ncurses reports the clicks,
// and the element under the cell (front/taps.cpp) says what the tap does. Only clicks are
// asked for, so the terminal keeps its own selection with the mouse otherwise (Shift and a
// drag, in most terminals).
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "platform/front/taps_internal.h"
#include "platform/front/terminal_mouse_internal.h"

namespace platform::terminal {

void EnableMouse() {
    mousemask(BUTTON1_CLICKED | BUTTON1_DOUBLE_CLICKED, nullptr);
}

bool MouseTap(const Screen* shown, int top, int left, KeyInput& key) {
    MEVENT event{};
    if (getmouse(&event) != OK || !shown || top < 0 || left < 0) return false;
    if (!(event.bstate & (BUTTON1_CLICKED | BUTTON1_DOUBLE_CLICKED))) return false;
    int col = event.x - left, row = event.y - top;
    if (col < 0 || row < 0 || col >= kScreenCols || row >= kScreenRows) return false;
    key = KeyInput{};
    key.tap = taps::AtCell(*shown, col, row);
    key.doubleTap = (event.bstate & BUTTON1_DOUBLE_CLICKED) != 0;
    return key.tap.kind != TapKind::None;
}

}  // namespace platform::terminal
