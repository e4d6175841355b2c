// A stand-in for the window system's MessageBoxW in these tests: it records each box and
// answers IDOK at once. A test may run code "inside" a box, as its modal loop would.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

struct ShownBox {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT type;
};

extern std::vector<ShownBox> shownBoxes;
extern std::function<void()> whileBoxShown;
