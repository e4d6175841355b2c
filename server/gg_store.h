// The server's durable store: accounts, stored contact lists and the messages that wait for a
// user who is away, in one SQLite database (WAL journal, exclusive locking: the server is its
// only user, so no shared-memory file exists that another program could break).
//
// The file and its journal are the owner's alone (0600; an existing file is tightened when
// opened): they hold the passwords in the clear, which the protocol's hashes need.
//
// Waiting messages are read once, when the server starts, and from then on only written: a
// commit adds and deletes messages in one transaction, synced before it returns. Ids are the
// server's own arrival order, so messages put back after a lost connection keep their places.
//
// Store is not thread-safe: the server serializes its users (the writer thread, and the
// callers that change accounts) with a mutex of its own. Every failure of SQLite throws
// StoreError with SQLite's message.
#pragma once

#include "gg_server.h"

#include <sys/types.h>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ggserver {

struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a user wrote about themself in the public directory; it takes the place of the
// accounts file's fields for that user. Texts are Windows-1250, as every version sends them.
struct DirectoryEntry {
    enum class Gender : std::uint8_t { unknown = 0, female = 1, male = 2 };
    std::string firstName;
    std::string lastName;
    std::string nickname;
    std::string birthYear;
    std::string city;
    std::string familyName;
    std::string familyCity;
    Gender gender = Gender::unknown;
    bool operator==(const DirectoryEntry&) const = default;
};

// A contact list a user put on the server, in the forms it came in or could be converted to:
// the GG 7.0 lines (Windows-1250, or UTF-8 from a newer client) and the GG 10 XML (UTF-8).
// An empty form is one the server has not got. `version` counts the changes.
struct UserContactList {
    std::uint32_t version = 0;
    std::string gg70;
    bool gg70Utf8 = false;
    std::string xml;
    bool operator==(const UserContactList&) const = default;
};

// One message waiting for its recipient, with the id that orders and deletes it.
struct StoredMessage {
    std::int64_t id = 0;
    std::uint32_t recipient = 0;
    std::uint32_t sender = 0;
    std::uint32_t sequence = 0;
    std::uint32_t time = 0;
    std::uint32_t messageClass = 0;
    std::string text;
    bool utf8 = false;  // the text is UTF-8 (a newer client's), else Windows-1250
};

class Store {
public:
    // Opens (creating when missing) the database at `path`; an empty path or ":memory:" keeps
    // it in memory for the life of the object. `vfs` names a SQLite VFS (empty: the default).
    // `readOnly` opens an existing store only to read it (for a check while no server holds
    // it): nothing is created, changed or upgraded, nothing is written beside it, and only the
    // loads may be called; a store whose server did not close it is read as of its last
    // checkpoint (what its -wal file holds is not seen).
    explicit Store(const std::string& path, const std::string& vfs = {}, bool readOnly = false);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    std::map<std::uint32_t, Account> loadAccounts();
    void putAccount(const Account& a);
    // Makes the stored accounts exactly `accounts`, writing only those that differ from
    // `stored` (what loadAccounts() gave); no transaction at all when none differs, so a start
    // on a full disk works. Returns how many accounts were written or removed.
    std::size_t replaceAccounts(const std::vector<Account>& accounts, const std::map<std::uint32_t, Account>& stored);
    void putContactList(std::uint32_t number, const std::string& text);

    // What users wrote about themselves, and the lists they put; kept across reloads of the
    // accounts file (an account taken out of it loses both).
    std::map<std::uint32_t, DirectoryEntry> loadDirectoryEntries();
    void putDirectoryEntry(std::uint32_t number, const DirectoryEntry& entry);
    std::map<std::uint32_t, UserContactList> loadUserContactLists();
    void putUserContactList(std::uint32_t number, const UserContactList& list);

    // Every waiting message, oldest first.
    std::vector<StoredMessage> loadMessages();
    // Adds `added` (with their ids) and deletes `deleted` in one transaction; durable when it
    // returns, nothing changed when it throws.
    void commit(const std::vector<StoredMessage>& added, const std::vector<std::int64_t>& deleted);

    // Writes a consistent copy of the database to `path` with SQLite's online backup: into a
    // new file beside it (0600), synced, then renamed over `path`. Throws StoreError, leaving
    // `path` as it was.
    void backupTo(const std::string& path);

    // False once the store's path no longer names the open file (deleted or replaced).
    bool stillAtItsPath() const;
    // Writes the open database to its path again, as a new file (after stillAtItsPath() turned
    // false); from then on the store lives there. Throws when that fails.
    void recreateAtItsPath();
    const std::string& path() const { return path_; }

private:
    void open();
    void close();
    void exec(const char* sql);
    // Adds what an older store lacks (the messages' utf8 column of version 2).
    void upgradeSchema();
    sqlite3_stmt* prepare(const char* sql);
    [[noreturn]] void fail(const std::string& what);
    void writeAccount(const Account& a);
    void deleteAccount(std::uint32_t number);
    template <class F>
    void inTransaction(F&& work);

    std::string path_;
    std::string vfs_;
    bool readOnly_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> statements_;
    sqlite3_stmt* putAccount_ = nullptr;
    sqlite3_stmt* putList_ = nullptr;
    sqlite3_stmt* putEntry_ = nullptr;
    sqlite3_stmt* putUserList_ = nullptr;
    sqlite3_stmt* deleteAccount_ = nullptr;
    sqlite3_stmt* deleteList_ = nullptr;
    sqlite3_stmt* deleteEntry_ = nullptr;
    sqlite3_stmt* deleteUserList_ = nullptr;
    sqlite3_stmt* addMessage_ = nullptr;
    sqlite3_stmt* deleteMessage_ = nullptr;
};

}  // namespace ggserver
