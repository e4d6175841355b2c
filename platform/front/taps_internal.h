// Inside the stand-in: what a tap of the stylus hits (front/taps.cpp). Both front ends that
// take taps ask the screen they last showed: the window in pixels, the terminal (its mouse)
// in cells. The topmost element under the point decides; a message box takes every tap, so
// that only its buttons on the soft-key bar answer one.
#pragma once

#include "platform/frontend.h"

namespace platform::taps {

Tap AtPixel(const Screen& screen, int x, int y);
Tap AtCell(const Screen& screen, int col, int row);

}  // namespace platform::taps
