// The accounts file of the mobiczat-server program, and the UTF-8 to Windows-1250
// conversion it needs (the file is written by people in UTF-8; the network speaks cp1250).
//
// Format, one entry per line (fields separated by ';', no quoting):
//
//   # a comment; blank lines are ignored too
//   NUMBER;PASSWORD;NICKNAME;FIRSTNAME;CITY;BIRTHYEAR        an account
//   NUMBER;PASSWORD;NICKNAME;FIRSTNAME;CITY;BIRTHYEAR;echo   an echo account (PASSWORD unused)
//   contact;OWNER;DISPLAY NAME;NUMBER                        a line of OWNER's stored list
//
// NUMBER is a decimal user number from 1 to 4294967295. The directory fields may be empty.
// A "contact" line may come before or after its owner's account line; its owner must exist.
#pragma once

#include "gg_server.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ggserver {

// A fault in the accounts file; what() names the line.
struct AccountsFileError : std::runtime_error {
    AccountsFileError(std::size_t line, const std::string& message)
        : std::runtime_error("line " + std::to_string(line) + ": " + message), line(line) {}
    std::size_t line;
};

// Parses the text of an accounts file. Throws AccountsFileError.
std::vector<Account> parseAccounts(std::string_view text);

// Reads and parses the file at `path`. Throws std::runtime_error when it cannot be read and
// AccountsFileError for its content.
std::vector<Account> loadAccounts(const std::string& path);

// Converts UTF-8 text to Windows-1250. Throws std::invalid_argument for malformed UTF-8 or a
// character that Windows-1250 cannot hold.
std::string utf8ToCp1250(std::string_view utf8);

}  // namespace ggserver
