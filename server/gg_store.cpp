// SQLite behind the Store interface: schema, prepared statements, the one-transaction commit
// of waiting messages, and noticing (and mending) a store whose file was deleted under it.
//
// Schema (version 3, kept in PRAGMA user_version):
//   accounts(number PK, password, nickname, first_name, city, birth_year, echo)
//   contact_lists(owner PK, text)          the accounts file's list for "import from the server"
//   messages(id PK, recipient, sender, sequence, time, class, text, utf8)
//   directory_entries(number PK, first_name, last_name, nickname, birth_year, city, gender,
//                     family_name, family_city)       what users wrote about themselves
//   user_lists(owner PK, version, gg70, gg70_utf8, xml)  the lists users put
// Texts are stored as BLOBs: they are the wire's bytes, Windows-1250 from our client or UTF-8
// from a newer one (utf8 = 1); version 2 added that column, a store of version 1 gets it with 0;
// version 3 added the two tables of what users set themselves.
// Message ids are the server's arrival order, given by the server, not by SQLite.
#include "gg_store.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    "CREATE INDEX IF NOT EXISTS messages_by_recipient ON messages(recipient, id);"
    "CREATE TABLE IF NOT EXISTS directory_entries("
    "  number INTEGER PRIMARY KEY, first_name BLOB NOT NULL, last_name BLOB NOT NULL, nickname BLOB NOT NULL,"
    "  birth_year BLOB NOT NULL, city BLOB NOT NULL, gender INTEGER NOT NULL, family_name BLOB NOT NULL,"
    "  family_city BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS user_lists("
    "  owner INTEGER PRIMARY KEY, version INTEGER NOT NULL, gg70 BLOB NOT NULL, gg70_utf8 INTEGER NOT NULL,"
    "  xml BLOB NOT NULL);";

constexpr int kSchemaVersion = 3;

bool inMemory(const std::string& path) {
    return path.empty() || path == ":memory:";
}

// Creates the file 0600 when missing and takes the rights of others away from an existing one
// (and from its journal); returns the file's identity. The umask does not matter.
bool ownerOnly(const std::string& path, dev_t& device, ino_t& inode, std::string& error) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct stat st {};
    if (fd < 0 || ::fchmod(fd, 0600) != 0 || ::fstat(fd, &st) != 0) {
        error = std::string(std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return false;
    }
    ::close(fd);
    for (const char* companion : {"-wal", "-journal", "-shm"}) ::chmod((path + companion).c_str(), 0600);
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}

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

Store::Store(const std::string& path, const std::string& vfs, bool readOnly)
    : path_(path), vfs_(vfs), readOnly_(readOnly) {
    open();
}

Store::~Store() {
    close();
}

void Store::open() {
    std::string name = inMemory(path_) ? ":memory:" : path_;
    std::string error;
    if (!inMemory(path_) && !readOnly_ && !ownerOnly(path_, device_, inode_, error))
        throw StoreError("cannot open the store " + name + ": " + error);
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (readOnly_) {
        // Immutable: read as the file is, with no lock and no journal of its own, so that a
        // check creates no file beside the store (a WAL store's readers would). A store not
        // closed cleanly is read as of its last checkpoint.
        std::string uri = "file:";
        for (char c : name) uri += c == '?' ? "%3f" : c == '#' ? "%23" : c == '%' ? "%25" : std::string(1, c);
        name = uri + "?immutable=1";
        flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    }
    if (sqlite3_open_v2(name.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, vfs_.empty() ? nullptr : vfs_.c_str()) !=
        SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError("cannot open the store " + name + ": " + message);
    }
    try {
        // Exclusive before the first access to the journal: the WAL index then lives in this
        // process's memory, with no -shm file whose failure could bring the process down. WAL
        // survives a crash of the process; FULL syncs every commit, so what was acknowledged
        // survives the machine's too.
        if (readOnly_) return;
        exec("PRAGMA locking_mode = EXCLUSIVE;");
        exec("PRAGMA journal_mode = WAL;");
        exec("PRAGMA synchronous = FULL;");
        int version = 0;
        {
            sqlite3_stmt* s = prepare("PRAGMA user_version");
            Reset r{s};
            if (sqlite3_step(s) == SQLITE_ROW) version = sqlite3_column_int(s, 0);
        }
        // Creating the schema writes: skipped when it is there, so opening needs no free space.
        if (version != kSchemaVersion) {
            exec(kSchema);
            upgradeSchema();
        }
        putAccount_ = prepare(
            "INSERT OR REPLACE INTO accounts(number, password, nickname, first_name, city, birth_year, echo)"
            " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        putList_ = prepare("INSERT OR REPLACE INTO contact_lists(owner, text) VALUES(?1, ?2)");
        putEntry_ = prepare(
            "INSERT OR REPLACE INTO directory_entries(number, first_name, last_name, nickname, birth_year, city,"
            " gender, family_name, family_city) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        putUserList_ = prepare(
            "INSERT OR REPLACE INTO user_lists(owner, version, gg70, gg70_utf8, xml) VALUES(?1, ?2, ?3, ?4, ?5)");
        deleteAccount_ = prepare("DELETE FROM accounts WHERE number = ?1");
        deleteList_ = prepare("DELETE FROM contact_lists WHERE owner = ?1");
        deleteEntry_ = prepare("DELETE FROM directory_entries WHERE number = ?1");
        deleteUserList_ = prepare("DELETE FROM user_lists WHERE owner = ?1");
        addMessage_ = prepare(
            "INSERT INTO messages(id, recipient, sender, sequence, time, class, text, utf8)"
            " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        deleteMessage_ = prepare("DELETE FROM messages WHERE id = ?1");
    } catch (...) {
        close();
        throw;
    }
}

void Store::upgradeSchema() {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM pragma_table_info('messages') WHERE name = 'utf8'", -1, &s,
                           nullptr) != SQLITE_OK)
        fail("store: cannot read the schema");
    bool has = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int(s, 0) > 0;
    sqlite3_finalize(s);
    if (!has) exec("ALTER TABLE messages ADD COLUMN utf8 INTEGER NOT NULL DEFAULT 0;");
    exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";").c_str());
}

void Store::close() {
    for (auto* s : statements_) sqlite3_finalize(s);
    statements_.clear();
    sqlite3_close(db_);
    db_ = nullptr;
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

template <class F>
void Store::inTransaction(F&& work) {
    exec("BEGIN");
    try {
        work();
        exec("COMMIT");
    } catch (...) {
        // A failed COMMIT may leave the transaction open; a ROLLBACK that fails too changes
        // nothing more.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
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

void Store::deleteAccount(std::uint32_t number) {
    for (sqlite3_stmt* s : {deleteAccount_, deleteList_, deleteEntry_, deleteUserList_}) {
        Reset r{s};
        sqlite3_bind_int64(s, 1, number);
        if (sqlite3_step(s) != SQLITE_DONE) fail("store: cannot remove account " + std::to_string(number));
    }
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
    inTransaction([&] { writeAccount(a); });
}

namespace {
bool sameAccount(const Account& a, const Account& b) {
    return a.number == b.number && a.password == b.password && a.nickname == b.nickname && a.firstName == b.firstName &&
           a.city == b.city && a.birthYear == b.birthYear && a.echo == b.echo && a.contactList == b.contactList;
}
}  // namespace

std::size_t Store::replaceAccounts(const std::vector<Account>& accounts,
                                   const std::map<std::uint32_t, Account>& stored) {
    std::vector<const Account*> changed;
    std::map<std::uint32_t, bool> kept;
    for (const auto& a : accounts) {
        kept[a.number] = true;
        auto it = stored.find(a.number);
        if (it == stored.end() || !sameAccount(it->second, a)) changed.push_back(&a);
    }
    std::vector<std::uint32_t> removed;
    for (const auto& [number, a] : stored)
        if (!kept.count(number)) removed.push_back(number);
    if (changed.empty() && removed.empty()) return 0;
    inTransaction([&] {
        for (std::uint32_t n : removed) deleteAccount(n);
        for (const Account* a : changed) writeAccount(*a);
    });
    return changed.size() + removed.size();
}

void Store::putContactList(std::uint32_t number, const std::string& text) {
    Reset r{putList_};
    sqlite3_bind_int64(putList_, 1, number);
    bindText(putList_, 2, text);
    if (sqlite3_step(putList_) != SQLITE_DONE)
        fail("store: cannot write the contact list of " + std::to_string(number));
}

std::map<std::uint32_t, DirectoryEntry> Store::loadDirectoryEntries() {
    std::map<std::uint32_t, DirectoryEntry> all;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_,
                           "SELECT number, first_name, last_name, nickname, birth_year, city, gender, family_name,"
                           " family_city FROM directory_entries",
                           -1, &s, nullptr) != SQLITE_OK)
        fail("store: cannot read the directory");
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        DirectoryEntry e;
        e.firstName = columnText(s, 1);
        e.lastName = columnText(s, 2);
        e.nickname = columnText(s, 3);
        e.birthYear = columnText(s, 4);
        e.city = columnText(s, 5);
        int gender = sqlite3_column_int(s, 6);
        e.gender = gender == 1 ? DirectoryEntry::Gender::female
                   : gender == 2 ? DirectoryEntry::Gender::male
                                 : DirectoryEntry::Gender::unknown;
        e.familyName = columnText(s, 7);
        e.familyCity = columnText(s, 8);
        all[static_cast<std::uint32_t>(sqlite3_column_int64(s, 0))] = std::move(e);
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) fail("store: cannot read the directory");
    return all;
}

void Store::putDirectoryEntry(std::uint32_t number, const DirectoryEntry& e) {
    inTransaction([&] {
        Reset r{putEntry_};
        sqlite3_bind_int64(putEntry_, 1, number);
        bindText(putEntry_, 2, e.firstName);
        bindText(putEntry_, 3, e.lastName);
        bindText(putEntry_, 4, e.nickname);
        bindText(putEntry_, 5, e.birthYear);
        bindText(putEntry_, 6, e.city);
        sqlite3_bind_int(putEntry_, 7, static_cast<int>(e.gender));
        bindText(putEntry_, 8, e.familyName);
        bindText(putEntry_, 9, e.familyCity);
        if (sqlite3_step(putEntry_) != SQLITE_DONE)
            fail("store: cannot write the directory entry of " + std::to_string(number));
    });
}

std::map<std::uint32_t, UserContactList> Store::loadUserContactLists() {
    std::map<std::uint32_t, UserContactList> all;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT owner, version, gg70, gg70_utf8, xml FROM user_lists", -1, &s, nullptr) !=
        SQLITE_OK)
        fail("store: cannot read the stored lists");
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        UserContactList l;
        l.version = static_cast<std::uint32_t>(sqlite3_column_int64(s, 1));
        l.gg70 = columnText(s, 2);
        l.gg70Utf8 = sqlite3_column_int(s, 3) != 0;
        l.xml = columnText(s, 4);
        all[static_cast<std::uint32_t>(sqlite3_column_int64(s, 0))] = std::move(l);
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) fail("store: cannot read the stored lists");
    return all;
}

void Store::putUserContactList(std::uint32_t number, const UserContactList& l) {
    inTransaction([&] {
        Reset r{putUserList_};
        sqlite3_bind_int64(putUserList_, 1, number);
        sqlite3_bind_int64(putUserList_, 2, l.version);
        bindText(putUserList_, 3, l.gg70);
        sqlite3_bind_int(putUserList_, 4, l.gg70Utf8 ? 1 : 0);
        bindText(putUserList_, 5, l.xml);
        if (sqlite3_step(putUserList_) != SQLITE_DONE)
            fail("store: cannot write the stored list of " + std::to_string(number));
    });
}

std::vector<StoredMessage> Store::loadMessages() {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_,
                           "SELECT id, recipient, sender, sequence, time, class, text, utf8 FROM messages ORDER BY id",
                           -1, &s, nullptr) != SQLITE_OK)
        fail("store: cannot read messages");
    std::vector<StoredMessage> all;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        StoredMessage m;
        m.id = sqlite3_column_int64(s, 0);
        m.recipient = static_cast<std::uint32_t>(sqlite3_column_int64(s, 1));
        m.sender = static_cast<std::uint32_t>(sqlite3_column_int64(s, 2));
        m.sequence = static_cast<std::uint32_t>(sqlite3_column_int64(s, 3));
        m.time = static_cast<std::uint32_t>(sqlite3_column_int64(s, 4));
        m.messageClass = static_cast<std::uint32_t>(sqlite3_column_int64(s, 5));
        m.text = columnText(s, 6);
        m.utf8 = sqlite3_column_int(s, 7) != 0;
        all.push_back(std::move(m));
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) fail("store: cannot read messages");
    return all;
}

void Store::commit(const std::vector<StoredMessage>& added, const std::vector<std::int64_t>& deleted) {
    if (added.empty() && deleted.empty()) return;
    inTransaction([&] {
        for (const auto& m : added) {
            Reset r{addMessage_};
            sqlite3_bind_int64(addMessage_, 1, m.id);
            sqlite3_bind_int64(addMessage_, 2, m.recipient);
            sqlite3_bind_int64(addMessage_, 3, m.sender);
            sqlite3_bind_int64(addMessage_, 4, m.sequence);
            sqlite3_bind_int64(addMessage_, 5, m.time);
            sqlite3_bind_int64(addMessage_, 6, m.messageClass);
            bindText(addMessage_, 7, m.text);
            sqlite3_bind_int(addMessage_, 8, m.utf8 ? 1 : 0);
            if (sqlite3_step(addMessage_) != SQLITE_DONE) fail("store: cannot keep a message");
        }
        for (std::int64_t id : deleted) {
            Reset r{deleteMessage_};
            sqlite3_bind_int64(deleteMessage_, 1, id);
            if (sqlite3_step(deleteMessage_) != SQLITE_DONE) fail("store: cannot delete a delivered message");
        }
    });
}

namespace {

// Syncs the folder that holds `path`, so that a rename into it outlives a power cut.
void syncFolderOf(const std::string& path) {
    auto slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

void Store::backupTo(const std::string& path) {
    std::string temporary = path + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());  // 0600, whatever the umask
    if (fd < 0) throw StoreError("backup: cannot create a file beside " + path + ": " + std::strerror(errno));
    ::close(fd);
    sqlite3* copy = nullptr;
    std::string error;
    // The copy is written with no journal of its own and synced once at the end: until the
    // rename it is nobody's database.
    int rc = sqlite3_open_v2(temporary.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(copy, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;", nullptr,
                                           nullptr, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_backup* b = sqlite3_backup_init(copy, "main", db_, "main");
        rc = b ? sqlite3_backup_step(b, -1) : sqlite3_errcode(copy);
        if (b) sqlite3_backup_finish(b);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    // The copy is one plain file, with a rollback journal instead of the store's WAL: any
    // program may open it, read-only too, with no companion files.
    if (rc == SQLITE_OK) rc = sqlite3_exec(copy, "PRAGMA journal_mode = DELETE;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) error = copy ? sqlite3_errmsg(copy) : "out of memory";
    sqlite3_close(copy);
    if (rc == SQLITE_OK) {
        fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) {
            rc = SQLITE_IOERR;
            error = std::strerror(errno);
        }
        if (fd >= 0) ::close(fd);
    }
    if (rc == SQLITE_OK && ::rename(temporary.c_str(), path.c_str()) != 0) {
        rc = SQLITE_IOERR;
        error = std::strerror(errno);
    }
    if (rc != SQLITE_OK) {
        std::remove(temporary.c_str());
        throw StoreError("backup: cannot write " + path + ": " + error);
    }
    syncFolderOf(path);
}

bool Store::stillAtItsPath() const {
    if (inMemory(path_)) return true;
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

void Store::recreateAtItsPath() {
    // A copy beside the path first: the old file's journal still bears the path's name and
    // must be folded in and gone before a new file takes that name.
    std::string fresh = path_ + ".new";
    std::remove(fresh.c_str());
    sqlite3* copy = nullptr;
    int rc = sqlite3_open_v2(fresh.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             vfs_.empty() ? nullptr : vfs_.c_str());
    if (rc == SQLITE_OK) {
        ::chmod(fresh.c_str(), 0600);
        sqlite3_backup* b = sqlite3_backup_init(copy, "main", db_, "main");
        rc = b ? sqlite3_backup_step(b, -1) : sqlite3_errcode(copy);
        if (b) sqlite3_backup_finish(b);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    std::string message = copy ? sqlite3_errmsg(copy) : "out of memory";
    sqlite3_close(copy);
    if (rc != SQLITE_OK) {
        std::remove(fresh.c_str());
        throw StoreError("store: cannot write a new " + path_ + ": " + message);
    }
    close();
    // Should the rename fail, the store goes on in the copy, under the name path() tells.
    if (::rename(fresh.c_str(), path_.c_str()) != 0) path_ = fresh;
    open();
}

}  // namespace ggserver
