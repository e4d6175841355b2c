// Inside the stand-in: the stylus in the terminal (front/terminal_mouse.cpp). A click of the
// mouse's first button is a tap on the element in that cell of the screen, a double click a
// double tap, as in the window front end.
#pragma once

#include "platform/frontend.h"

namespace platform::terminal {

// Asks ncurses for the first button's clicks and double clicks (the terminal front end's
// thread, once ncurses runs).
void EnableMouse();
// After wget_wch gave KEY_MOUSE: the tap of that click on the screen shown with its top-left
// cell at the terminal's row top and column left (-1 when no screen is shown); false when it
// was no click on an element that answers taps.
bool MouseTap(const Screen* shown, int top, int left, KeyInput& key);

}  // namespace platform::terminal
