// Inside the stand-in: the counters behind the tests' fault injection (platform/testing.h).
// Every call that tests may make fail asks ShouldFail with its kind first.
#pragma once

#include "platform/testing.h"

namespace platform::faults {

// Counts one call of this kind; true when this call is one that a test asked to fail.
bool ShouldFail(testing::Fault kind);

}  // namespace platform::faults
