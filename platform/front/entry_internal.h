// Inside the stand-in: what the two programs' ways in share (front/entry.cpp), so that the
// window client's (front/window_frontend.cpp) runs the program exactly as the terminal's.
#pragma once

#include "platform/entry.h"

namespace platform::entry {

// With the session begun and the display thread running: the program on the calling thread,
// then the display thread and the session end; winMain's exit code.
int RunOnDisplay(WinMainProc winMain, const ModuleResources* resources);

}  // namespace platform::entry
