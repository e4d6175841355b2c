// SQLite behind the Store interface: schema, prepared statements and the few queries.
//
// Schema (version 1, kept in PRAGMA user_version):
//   accounts(number PK, password, nickname, first_name, city, birth_year, echo)
//   contact_lists(owner PK, text)          the list "import from the server" hands out
//   messages(id PK autoincrement, recipient, sender, sequence, time, class, text, utf8)
// Texts are stored as BLOBs: they are the wire's bytes, Windows-1250 from our client or UTF-8
// from a newer one (utf8 = 1); version 2 added that column, a store of version 1 gets it with 0.
#include "gg_store.h"

#include <sqlite3.h>

namespace ggserver {

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS accounts("
    "  number INTEGER PRIMARY KEY, password BLOB NOT NULL, nickname BLOB NOT NULL,"
    "  first_name BLOB NOT NULL, city BLOB NOT NULL, birth_year BLOB NOT NULL, echo INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS contact_lists(owner INTEGER PRIMARY KEY, text BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS messages("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT, recipient INTEGER NOT NULL, sender INTEGER NOT NULL,"
    "  sequence INTEGER NOT NULL, time INTEGER NOT NULL, class INTEGER NOT NULL, text BLOB NOT NULL,"
    "  utf8 INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS messages_by_recipient ON messages(recipient, id);";

void bindText(sqlite3_stmt* s, int i, const std::string& t) {
    sqlite3_bind_blob(s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

std::string columnText(sqlite3_stmt* s, int i) {
    const void* p = sqlite3_column_blob(s, i);
    int n = sqlite3_column_bytes(s, i);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

// Resets a statement when the scope ends, whatever happened.
struct Reset {
    sqlite3_stmt* s;
    ~Reset() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

}  // namespace

Store::Store(const std::string& path) {
    std::string name = path.empty() ? ":memory:" : path;
    if (sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError("cannot open the store " + name + ": " + message);
    }
    try {
        sqlite3_busy_timeout(db_, 5000);
        // WAL keeps readers and the writer apart and survives a crash of the process; FULL
        // syncs every commit, so an acknowledged message survives the machine's too.
        exec("PRAGMA journal_mode = WAL;");
        exec("PRAGMA synchronous = FULL;");
        exec(kSchema);
        upgradeSchema();
        putAccount_ = prepare(
            "INSERT OR REPLACE INTO accounts(number, password, nickname, first_name, city, birth_year, echo)"
            " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        putList_ = prepare("INSERT OR REPLACE INTO contact_lists(owner, text) VALUES(?1, ?2)");
        addMessage_ = prepare(
            "INSERT INTO messages(recipient, sender, sequence, time, class, text, utf8)"
            " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        countMessages_ = prepare("SELECT count(*) FROM messages WHERE recipient = ?1");
        messagesFor_ = prepare(
            "SELECT id, recipient, sender, sequence, time, class, text, utf8 FROM messages WHERE recipient = ?1"
            " ORDER BY id");
        deleteMessage_ = prepare("DELETE FROM messages WHERE id = ?1");
    } catch (...) {
        for (auto* s : statements_) sqlite3_finalize(s);
        sqlite3_close(db_);
        throw;
    }
}

Store::~Store() {
    for (auto* s : statements_) sqlite3_finalize(s);
    sqlite3_close(db_);
}

void Store::upgradeSchema() {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM pragma_table_info('messages') WHERE name = 'utf8'", -1, &s,
                           nullptr) != SQLITE_OK)
        fail("store: cannot read the schema");
    bool has = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int(s, 0) > 0;
    sqlite3_finalize(s);
    if (!has) exec("ALTER TABLE messages ADD COLUMN utf8 INTEGER NOT NULL DEFAULT 0;");
    exec("PRAGMA user_version = 2;");
}

void Store::fail(const std::string& what) {
    throw StoreError(what + ": " + sqlite3_errmsg(db_));
}

void Store::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw StoreError(std::string("store: ") + message);
    }
}

sqlite3_stmt* Store::prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) fail("store: cannot prepare");
    statements_.push_back(s);
    return s;
}

void Store::writeAccount(const Account& a) {
    {
        Reset r{putAccount_};
        sqlite3_bind_int64(putAccount_, 1, a.number);
        bindText(putAccount_, 2, a.password);
        bindText(putAccount_, 3, a.nickname);
        bindText(putAccount_, 4, a.firstName);
        bindText(putAccount_, 5, a.city);
        bindText(putAccount_, 6, a.birthYear);
        sqlite3_bind_int(putAccount_, 7, a.echo ? 1 : 0);
        if (sqlite3_step(putAccount_) != SQLITE_DONE) fail("store: cannot write account " + std::to_string(a.number));
    }
    putContactList(a.number, a.contactList);
}

std::map<std::uint32_t, Account> Store::loadAccounts() {
    std::map<std::uint32_t, Account> all;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_,
                           "SELECT a.number, a.password, a.nickname, a.first_name, a.city, a.birth_year, a.echo,"
                           " coalesce(l.text, x'') FROM accounts a LEFT JOIN contact_lists l ON l.owner = a.number",
                           -1, &s, nullptr) != SQLITE_OK)
        fail("store: cannot read the accounts");
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        Account a;
        a.number = static_cast<std::uint32_t>(sqlite3_column_int64(s, 0));
        a.password = columnText(s, 1);
        a.nickname = columnText(s, 2);
        a.firstName = columnText(s, 3);
        a.city = columnText(s, 4);
        a.birthYear = columnText(s, 5);
        a.echo = sqlite3_column_int(s, 6) != 0;
        a.contactList = columnText(s, 7);
        all[a.number] = std::move(a);
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) fail("store: cannot read the accounts");
    return all;
}

void Store::putAccount(const Account& a) {
    exec("BEGIN");
    try {
        writeAccount(a);
    } catch (...) {
        exec("ROLLBACK");
        throw;
    }
    exec("COMMIT");
}

void Store::replaceAccounts(const std::vector<Account>& accounts) {
    exec("BEGIN");
    try {
        exec("DELETE FROM accounts; DELETE FROM contact_lists;");
        for (const auto& a : accounts) writeAccount(a);
    } catch (...) {
        exec("ROLLBACK");
        throw;
    }
    exec("COMMIT");
}

void Store::putContactList(std::uint32_t number, const std::string& text) {
    Reset r{putList_};
    sqlite3_bind_int64(putList_, 1, number);
    bindText(putList_, 2, text);
    if (sqlite3_step(putList_) != SQLITE_DONE)
        fail("store: cannot write the contact list of " + std::to_string(number));
}

std::int64_t Store::addMessage(const StoredMessage& m) {
    Reset r{addMessage_};
    sqlite3_bind_int64(addMessage_, 1, m.recipient);
    sqlite3_bind_int64(addMessage_, 2, m.sender);
    sqlite3_bind_int64(addMessage_, 3, m.sequence);
    sqlite3_bind_int64(addMessage_, 4, m.time);
    sqlite3_bind_int64(addMessage_, 5, m.messageClass);
    bindText(addMessage_, 6, m.text);
    sqlite3_bind_int(addMessage_, 7, m.utf8 ? 1 : 0);
    if (sqlite3_step(addMessage_) != SQLITE_DONE) fail("store: cannot keep a message");
    return sqlite3_last_insert_rowid(db_);
}

std::size_t Store::countMessages(std::uint32_t recipient) {
    Reset r{countMessages_};
    sqlite3_bind_int64(countMessages_, 1, recipient);
    if (sqlite3_step(countMessages_) != SQLITE_ROW) fail("store: cannot count messages");
    return static_cast<std::size_t>(sqlite3_column_int64(countMessages_, 0));
}

std::vector<StoredMessage> Store::messagesFor(std::uint32_t recipient) {
    Reset r{messagesFor_};
    sqlite3_bind_int64(messagesFor_, 1, recipient);
    std::vector<StoredMessage> all;
    int rc;
    while ((rc = sqlite3_step(messagesFor_)) == SQLITE_ROW) {
        StoredMessage m;
        m.id = sqlite3_column_int64(messagesFor_, 0);
        m.recipient = static_cast<std::uint32_t>(sqlite3_column_int64(messagesFor_, 1));
        m.sender = static_cast<std::uint32_t>(sqlite3_column_int64(messagesFor_, 2));
        m.sequence = static_cast<std::uint32_t>(sqlite3_column_int64(messagesFor_, 3));
        m.time = static_cast<std::uint32_t>(sqlite3_column_int64(messagesFor_, 4));
        m.messageClass = static_cast<std::uint32_t>(sqlite3_column_int64(messagesFor_, 5));
        m.text = columnText(messagesFor_, 6);
        m.utf8 = sqlite3_column_int(messagesFor_, 7) != 0;
        all.push_back(std::move(m));
    }
    if (rc != SQLITE_DONE) fail("store: cannot read messages");
    return all;
}

void Store::deleteMessage(std::int64_t id) {
    Reset r{deleteMessage_};
    sqlite3_bind_int64(deleteMessage_, 1, id);
    if (sqlite3_step(deleteMessage_) != SQLITE_DONE) fail("store: cannot delete a delivered message");
}

}  // namespace ggserver
