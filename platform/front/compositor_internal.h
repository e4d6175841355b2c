// Inside the stand-in: what the compositor (front/compositor.cpp) offers the display thread
// and the headless driver. The compositor reads the window records under the window
// system's lock and draws them into a Screen; it changes nothing of the windows.
#pragma once

#include <string>

#include "platform/frontend.h"

namespace platform::win {

// Draws the stack of windows into a screen (takes the lock).
void Compose(Screen& screen);
// Texts of the compositor, also read by the headless driver.
extern const char16_t* const kBackgroundNotice[3];
std::u16string StripMnemonic(const std::u16string& label);

}  // namespace platform::win
