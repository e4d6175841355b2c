// Inside the stand-in: the named mutex and bringing the first copy of the program forward.
// A named mutex is a lock file in the data folder; a second process that opens the same name
// gets a handle with ERROR_ALREADY_EXISTS. The first copy listens on a Unix socket in the data
// folder; a second copy's SetForegroundWindow on the first copy's window (as found by
// FindWindowW) asks it, through that socket, to come forward. Two data folders are two
// independent users.
#pragma once

#include <functional>
#include <string>

#include "platform/types.h"

namespace platform::instance {

// True when another process holds the program's instance lock for this window class.
bool OtherCopyRunning(LPCWSTR className);
// Asks the other copy to bring its window forward; true when it answered.
bool BringOtherCopyForward(LPCWSTR className);
// Called (on a thread of the stand-in) when another copy asks this one to come forward.
void SetBringForwardHandler(std::function<void()> handler);
// True when a named mutex of this process found the name held by another process: another
// copy runs with the data folder, whose path is given.
bool MetAnotherCopy(std::string* dataFolder);
// For a program that ends before it really began: the named mutexes it holds are given up
// and their lock files and sockets removed; no name can be taken after this.
void GiveUpNamedMutexes();

}  // namespace platform::instance
