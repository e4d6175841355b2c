// What a tap hits (front/taps_internal.h): the elements are listed bottom first, so the
// search runs from the last one.
#include "platform/front/taps_internal.h"

namespace platform::taps {

namespace {

template <typename Inside>
Tap Topmost(const Screen& screen, Inside inside) {
    for (auto it = screen.elements.rbegin(); it != screen.elements.rend(); ++it) {
        if (!inside(*it)) continue;
        if (it->kind == ElementKind::MessageBox || it->tap.kind != TapKind::None) return it->tap;
    }
    return Tap{};
}

}  // namespace

Tap AtPixel(const Screen& screen, int x, int y) {
    return Topmost(screen, [&](const Element& e) { return e.px.Contains(x, y); });
}

Tap AtCell(const Screen& screen, int col, int row) {
    return Topmost(screen, [&](const Element& e) { return e.cells.Contains(col, row); });
}

}  // namespace platform::taps
