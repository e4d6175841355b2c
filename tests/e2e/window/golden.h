// Golden pictures of the window front end: the screen the compositor makes of the running
// program, painted as the window paints it (240 × 320), compared pixel for pixel with a PNG
// under golden/ beside this file. The fonts are the fixed DejaVu files, so the pixels do not
// depend on the machine's settings.
//
// A missing golden picture is written from the screen (the test fails, saying so: look at
// the picture, then run again); on a mismatch the screen is written as NAME.actual.png next
// to the expected one.
#pragma once

#include <string>

#include "platform/frontend.h"

namespace golden {

// Waits (up to timeoutMs) until the screen looks like golden/NAME.png.
bool ScreenLooksLike(const std::string& name, int timeoutMs, std::string* why);

// The screen now, composed as the window front end has it (laid out in its fonts' pixels).
platform::Screen ComposedScreen();
// The width in pixels of a run of text in the window's font.
int TextWidth(const std::u16string& text);

}  // namespace golden
