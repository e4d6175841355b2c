// Inside the stand-in: starting helper programs (the sound player, the browser) without a
// shell. The program is looked up on PATH unless its name holds a "/"; it runs detached,
// in a session of its own, with its standard streams on /dev/null so that it never writes
// into the terminal, and it is reaped when it ends.
#pragma once

#include <string>
#include <vector>

namespace platform::spawn {

// The full path of an executable found on PATH (or the name itself when it holds a "/" and
// is executable); empty when there is none.
std::string FindProgram(const std::string& name);
// Starts argv[0] (looked up as FindProgram does) with the given arguments; true when it
// started. When wait is true, returns once it has ended, true when it ended with status 0.
bool Start(const std::vector<std::string>& argv, bool wait = false);
// Runs argv as Start does, but with its standard output read into *output, and waits for
// it to end, at most timeoutMs (then it is killed). True when it ended with status 0.
bool Output(const std::vector<std::string>& argv, std::string* output, int timeoutMs);

}  // namespace platform::spawn
