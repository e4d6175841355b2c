// The operator's commands beside a running server (operator_commands.h): the backup, whose
// copy the server writes with SQLite's online backup and hands over its control socket, and
// the accounts check, which compares salted digests so that no password leaves the server.
#include "operator_commands.h"

#include "accounts_file.h"
#include "gg_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <random>

namespace ggserver {

namespace {

// Carries out the backup and the accounts check, from the command's side and from the running
// server's. The backup command streams the server's copy into a temporary file, proves that it
// opens as a store and only then renames it over the destination. The check loads the accounts
// file, fetches fingerprints made with a fresh salt from the server, or computes them from the
// store when no server runs, and prints the differences. The server's side turns a command into an
// open descriptor, a text or an error.
std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    // "copy.db" gives ".", "/copy.db" gives "/" and "/var/copy.db" gives "/var".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A rename is an entry in the folder, so the folder itself must be synced for the new name to
// outlast a power cut. Failure is ignored: the file is in place by then.
void syncFolderOf(const std::string& path) {
    int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string randomSalt() {
    std::random_device random;
    // Two 32-bit numbers of eight hex digits each, and the closing zero. The salt has no spaces,
    // so it can follow "accounts " in a command.
    char salt[17];
    std::snprintf(salt, sizeof salt, "%08x%08x", random(), random());
    return salt;
}

}  // namespace

int runBackupCommand(const std::string& storePath, const std::string& destination) {
    // Beside the destination means on the same file system, which rename needs. mkstemp fills in
    // the X's in place, so this string then names the real file.
    std::string temporary = destination + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());  // 0600 whatever the umask: the copy holds passwords
    if (fd < 0) {
        std::cerr << "mobiczat-server: cannot create a file beside " << destination << ": " << std::strerror(errno)
                  << "\n";
        return 1;
    }
    try {
        std::size_t bytes = control::request(control::socketPath(storePath), "backup", [&](std::string_view data) {
            // A write may take only part of the data, so the loop goes on from what was taken; an
            // interrupted call is simply repeated.
            for (std::size_t done = 0; done < data.size();) {
                ssize_t n = ::write(fd, data.data() + done, data.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) throw std::runtime_error(std::string("cannot write the copy: ") + std::strerror(errno));
                done += static_cast<std::size_t>(n);
            }
        });
        // Synced before the rename, so that after a crash the final name does not stand for data
        // that never reached the disk.
        if (::fsync(fd) != 0) throw std::runtime_error(std::string("cannot sync the copy: ") + std::strerror(errno));
        ::close(fd);
        // Tells the handler below that the descriptor is closed; closing the number again could
        // hit a file opened since.
        fd = -1;
        // The copy is opened as a store before it takes the name: a copy that is not one
        // never replaces an earlier backup.
        std::size_t accounts = 0, messages = 0;
        // Both tables are read, not just the file opened, so a copy whose accounts or messages
        // cannot be loaded is refused too. The store is closed again at the end of this block,
        // before the rename.
        try {
            Store copy(temporary, {}, true);
            accounts = copy.loadAccounts().size();
            messages = copy.loadMessages().size();
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("the copy does not open as a store: ") + e.what());
        }
        if (::rename(temporary.c_str(), destination.c_str()) != 0)
            throw std::runtime_error("cannot rename the copy to " + destination + ": " + std::strerror(errno));
        syncFolderOf(destination);
        std::cout << "backup of " << storePath << " written to " << destination << ": " << accounts << " accounts, "
                  << messages << " waiting messages, " << bytes << " bytes\n";
        return 0;
    } catch (const std::exception& e) {
        if (fd >= 0) ::close(fd);
        // A failure before the rename removes only the temporary file; an earlier backup keeps its
        // name and content.
        std::remove(temporary.c_str());
        std::cerr << "mobiczat-server: backup failed: " << e.what() << "\n";
        return 1;
    }
}

int runCheckAccountsCommand(const std::string& accountsFile, const std::string& storePath) {
    std::vector<Account> accounts;
    try {
        accounts = loadAccounts(accountsFile);
    } catch (const std::exception& e) {
        std::cerr << "mobiczat-server: " << accountsFile << ": " << e.what() << "\n";
        std::cout << accountsFile << ": faulty, a reload would change nothing\n";
        return 2;
    }
    std::cout << accountsFile << ": " << accounts.size() << " accounts, no fault\n";
    // Both sides must be digested with this same salt, or equal accounts would not compare as
    // equal.
    std::string salt = randomSalt();
    std::vector<AccountFingerprint> current;
    std::string against;
    try {
        std::string text;
        control::request(control::socketPath(storePath), "accounts " + salt,
                         [&](std::string_view data) { text.append(data); });
        current = parseFingerprints(text);
        against = "the server running on " + storePath;
    } catch (const control::NotRunning&) {
        struct stat st {};
        if (::stat(storePath.c_str(), &st) != 0) {
            // The fingerprints stay empty here, so the file is compared with no accounts at all.
            against = "no store (" + storePath + " does not exist yet)";
        } else {
            try {
                Store store(storePath, {}, true);
                std::vector<Account> stored;
                for (auto& [number, a] : store.loadAccounts()) stored.push_back(std::move(a));
                // Passed through the same text form as the server's reply, so both ways end in the
                // same comparison.
                current = parseFingerprints(fingerprintsText(stored, salt));
                struct stat wal {};
                // SQLite's write-ahead log holds commits not yet moved into the main file; a log
                // with content means the last user did not finish that work.
                bool unclean = ::stat((storePath + "-wal").c_str(), &wal) == 0 && wal.st_size > 0;
                against = "the store " + storePath + " (no server runs on it" +
                          (unclean ? "; it was not closed cleanly, so this is as of its last checkpoint)" : ")");
            } catch (const std::exception& e) {
                std::cerr << "mobiczat-server: cannot read the store " << storePath << ": " << e.what() << "\n";
                return 1;
            }
        }
    } catch (const std::exception& e) {
        // Only NotRunning leads to reading the store. Any other failure ends with 1, because a
        // server may be running and its accounts are the ones to compare with.
        std::cerr << "mobiczat-server: cannot ask the server: " << e.what() << "\n";
        return 1;
    }
    AccountsChange change = compareAccounts(accounts, current, salt);
    std::cout << "compared with " << against << ":\n";
    for (auto n : change.added) std::cout << "  added " << n << "\n";
    for (auto n : change.removed) std::cout << "  removed " << n << "\n";
    for (const auto& [n, fields] : change.changed) {
        std::cout << "  changed " << n << " (";
        for (std::size_t i = 0; i < fields.size(); ++i) std::cout << (i ? ", " : "") << fields[i];
        std::cout << ")\n";
    }
    if (change.empty())
        std::cout << "no change\n";
    else
        std::cout << change.added.size() << " added, " << change.removed.size() << " removed, "
                  << change.changed.size() << " changed\n";
    // Differences do not change the status: 0 says that the file is sound and was compared, not
    // that nothing would change.
    return 0;
}

// Failures travel back in the answer's error rather than as exceptions from the backup. On success
// the descriptor is handed over open, and closing it is left to whoever takes the answer.
control::Answer answerOperator(Server& server, const std::string& storePath, const std::string& command,
                               const std::function<void(const std::string&)>& log) {
    control::Answer a;
    if (command == "backup") {
        auto began = std::chrono::steady_clock::now();
        std::string copy = storePath + ".backup";
        try {
            server.backupStore(copy);
        } catch (const std::exception& e) {
            log(std::string("backup failed: ") + e.what());
            a.error = e.what();
            return a;
        }
        // Handed out from the open file: nothing of it is left beside the store, whatever
        // becomes of the command.
        a.fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
        // Saved at once, since unlink may overwrite errno before the message is made. An unlinked
        // file stays readable through its open descriptor, and its space is freed when the last
        // one closes.
        int error = errno;
        ::unlink(copy.c_str());
        if (a.fd < 0) {
            a.error = "cannot read the copy: " + std::string(std::strerror(error));
            log("backup failed: " + a.error);
            return a;
        }
        struct stat st {};
        ::fstat(a.fd, &st);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        log("backup: a copy of the store (" + std::to_string(st.st_size) + " bytes, made in " +
            std::to_string(ms.count()) + " ms) handed to the control socket");
        return a;
    }
    if (command.rfind("accounts ", 0) == 0) {
        // The prefix is nine characters, so "accounts 00ff" gives the salt "00ff"; "accounts"
        // without the space is an unknown command.
        a.text = fingerprintsText(server.accounts(), command.substr(9));
        return a;
    }
    a.error = "unknown command";
    return a;
}

}  // namespace ggserver
