// Inside the stand-in: the window front end, which shows the handheld's screen in pixels in a
// desktop window (SDL2, text with SDL2_ttf). Painting (front/window_paint.cpp) turns the
// compositor's elements into a 240 × 320 picture; the
// front end (front/window_frontend.cpp) owns the window, scales the picture into it and
// turns keys, typed text and clicks into input.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "platform/front/text_layout_internal.h"
#include "platform/frontend.h"

namespace platform::window {

// ---- front/window_paint.cpp ----

// The fonts the screen is drawn with; a fixed file, so that the same screen gives the same
// pixels. MOBICZAT_FONT (and MOBICZAT_FONT_BOLD) name other files.
struct Fonts;
// Null (with the reason in error) when a font cannot be opened; starts SDL2_ttf when needed.
std::shared_ptr<Fonts> OpenFonts(std::string* error);
// Draws the screen into a new 240 × 320 surface (ARGB8888); null when SDL has no memory.
SDL_Surface* PaintScreen(const Screen& screen, Fonts& fonts);
// The fonts' text metrics, for the compositor to lay text out with (win::SetTextMetrics).
win::TextMetrics TextMetricsOf(std::shared_ptr<Fonts> fonts);

// ---- front/window_frontend.cpp ----

// Opens the window (SDL's video, the display thread calls it); null with the reason in error
// when there is no display or no font.
std::unique_ptr<FrontEnd> CreateFrontEnd(std::string* error);

}  // namespace platform::window
