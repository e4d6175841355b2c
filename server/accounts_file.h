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

#include <array>
#include <cstdint>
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

// What can be compared of an account without handing its password out: a salted digest of
// each of its fields (in the order of kAccountFields), for `mobiczat-server --check-accounts`,
// which compares a file with the accounts a running server holds.
constexpr std::array<const char*, 7> kAccountFields = {"password", "nickname", "first name", "city",
                                                       "birth year", "echo",     "stored contact list"};
struct AccountFingerprint {
    std::uint32_t number = 0;
    std::array<std::string, kAccountFields.size()> fields;
};
AccountFingerprint fingerprintOf(const Account& a, std::string_view salt);
// One line per account: its number and its fields' digests, separated by blanks; and back.
// parseFingerprints throws std::invalid_argument on a line of another form.
std::string fingerprintsText(const std::vector<Account>& accounts, std::string_view salt);
std::vector<AccountFingerprint> parseFingerprints(std::string_view text);

// What making the accounts `wanted` (a file's) would do to the `current` ones (by number,
// ascending): which are added, which removed, and which changed in which fields.
struct AccountsChange {
    std::vector<std::uint32_t> added;
    std::vector<std::uint32_t> removed;
    std::vector<std::pair<std::uint32_t, std::vector<std::string>>> changed;
    bool empty() const { return added.empty() && removed.empty() && changed.empty(); }
};
AccountsChange compareAccounts(const std::vector<Account>& wanted, const std::vector<AccountFingerprint>& current,
                               std::string_view salt);

// Converts UTF-8 text to Windows-1250. Throws std::invalid_argument for malformed UTF-8 or a
// character that Windows-1250 cannot hold.
std::string utf8ToCp1250(std::string_view utf8);

}  // namespace ggserver
