// What the tests' stand-ins for the instance service record and answer.
#pragma once

#include <functional>
#include <string>

#include "platform/types.h"

namespace doubles {
extern std::function<bool(LPCWSTR)> otherCopyRunning;
extern std::function<bool(LPCWSTR)> bringOtherCopyForward;
extern std::function<void()> bringForwardHandler;
extern std::string appDataFolder;
}  // namespace doubles
