// Inside the stand-in: text laid out in pixels (front/text_layout.cpp) for the pixel form of
// the screen. The front end that paints pixels lends the compositor the width of a run of
// text in its font; the compositor wraps multi-line text with it, and the painting wraps
// labels with its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/window_internal.h"

namespace platform::win {

// How the front end that paints pixels draws text: the width in pixels of a run (kerned as a
// whole) and the height of a line, from one line's top to the next's. The width may be
// called from any thread that composes a screen.
using TextWidth = std::function<int(std::u16string_view)>;
struct TextMetrics {
    TextWidth width;
    int lineHeight = 0;
};
// Lends (or, with an empty width, takes back) the metrics the pixel form is laid out with
// (takes the window lock). Without them the pixel form's lines are the cells' lines.
void SetTextMetrics(TextMetrics metrics);
// Under the window lock: the metrics lent, or null.
const TextMetrics* LentMetrics();

// A line's room in pixels: the longest run that is at most widthPx wide. text and width are
// referred to, not copied.
LineRoom PixelRoom(const TextWidth& width, const std::u16string& text, int widthPx);
// Under the window lock, with metrics lent: all of text wrapped at widthPx pixels.
std::vector<WrappedLine> WrapInPixels(const std::u16string& text, int widthPx);

// Where the cells have a multi-line box's view: the first character they show, whether at the
// text's top or end, and the caret to keep in sight (npos: none).
struct BoxPlace {
    size_t first = 0;
    bool atTop = true, atEnd = false;
    size_t caret = std::u16string::npos;
};
// The lines shown in pixels, and whether the text goes on above or below them.
struct BoxLines {
    std::vector<WrappedLine> lines;
    bool above = false, below = false;
};
// Under the window lock, with metrics lent: the view of rows lines of a box widthPx wide,
// placed as the cells'.
BoxLines BoxViewInPixels(const std::u16string& text, int widthPx, int rows, const BoxPlace& place);

}  // namespace platform::win
