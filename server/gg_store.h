// The server's durable store: accounts, stored contact lists and the messages that wait for a
// user who is away, in one SQLite database (WAL journal).
//
// A waiting message is written (and synced) before its sender hears "queued"; it is deleted
// only once it was written to the recipient's socket, so a restart in between loses nothing
// and hands nothing over twice. Statuses are not stored: they live as long as a connection.
//
// Store is not thread-safe: the server calls it under its own lock. Every failure of SQLite
// throws StoreError with SQLite's message.
#pragma once

#include "gg_server.h"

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

// One message waiting for its recipient, with the row id that deletes it.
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
    // it in memory for the life of the object.
    explicit Store(const std::string& path);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    std::map<std::uint32_t, Account> loadAccounts();
    void putAccount(const Account& a);
    // Makes the stored accounts exactly `accounts` (one transaction).
    void replaceAccounts(const std::vector<Account>& accounts);
    void putContactList(std::uint32_t number, const std::string& text);

    // Appends a waiting message; returns its id. Durable when this returns.
    std::int64_t addMessage(const StoredMessage& m);
    std::size_t countMessages(std::uint32_t recipient);
    // The messages waiting for `recipient`, oldest first.
    std::vector<StoredMessage> messagesFor(std::uint32_t recipient);
    void deleteMessage(std::int64_t id);

private:
    void exec(const char* sql);
    // Adds what an older store lacks (the messages' utf8 column of version 2).
    void upgradeSchema();
    sqlite3_stmt* prepare(const char* sql);
    [[noreturn]] void fail(const std::string& what);
    void writeAccount(const Account& a);

    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> statements_;
    sqlite3_stmt* putAccount_ = nullptr;
    sqlite3_stmt* putList_ = nullptr;
    sqlite3_stmt* addMessage_ = nullptr;
    sqlite3_stmt* countMessages_ = nullptr;
    sqlite3_stmt* messagesFor_ = nullptr;
    sqlite3_stmt* deleteMessage_ = nullptr;
};

}  // namespace ggserver
