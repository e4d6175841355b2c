// What an operator runs beside a running server, both sides of it: `mobiczat-server --backup`
// and `--check-accounts` as commands (they print on standard output and standard error and
// give the program's exit status), and the running server's answers to them on its control
// socket (control_socket.h).
#pragma once

#include "control_socket.h"
#include "gg_server.h"

#include <functional>
#include <string>

namespace ggserver {

// --backup DEST: asks the server running on `storePath` for a copy of its store and writes
// it to `destination` (0600, under a temporary name beside it, checked, synced and renamed
// into place). 0 when written, 1 otherwise (the reason on standard error).
int runBackupCommand(const std::string& storePath, const std::string& destination);

// --check-accounts FILE: reads the accounts file and says what making it the accounts would
// change: accounts added, removed, changed (in which fields), compared with the server
// running on `storePath`, or with the store itself when no server runs. 0 when the file is
// sound, 2 with the faulty line when it is not, 1 when the accounts to compare with cannot be
// read.
int runCheckAccountsCommand(const std::string& accountsFile, const std::string& storePath);

// The running server's side: answers "backup" (a copy of the store written beside it, handed
// out and removed) and "accounts SALT" (the fingerprints of the accounts it holds).
control::Answer answerOperator(Server& server, const std::string& storePath, const std::string& command,
                               const std::function<void(const std::string&)>& log);

}  // namespace ggserver
