// The stand-in for the window system's MessageBoxW in the tests that call the application's
// code directly (the real box is modal and waits for a person, or for the headless driver of a
// whole program): it records each box and answers IDOK at once. A test may run code "inside" a
// box, as its modal loop would. The record is emptied, and the code inside forgotten, at the
// start and the end of every test. Only the test programs that link the stand-in
// (tests/CMakeLists.txt) have it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace support {

struct ShownBox {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT type;
};

extern std::vector<ShownBox> shownBoxes;     // every box, in order
extern std::function<void()> whileBoxShown;  // run inside each box, when set

}  // namespace support
