// The store's writer thread: the event loop hands it messages to keep and delivered messages
// to delete, and never waits for the disk. Work handed over while a commit runs joins the
// next commit (group commit: one transaction and one sync for all of it); each piece's
// completion is called afterwards, in the order the pieces were handed over, on the writer's
// thread.
//
// Deletes that fail (a full disk) are kept and tried again with the next commit, or after a
// pause when nothing else comes; their messages are not handed over again meanwhile. Before
// each commit the writer checks that the store's path still names its file: when the file was
// deleted it says so loudly and writes the store anew at its path, waiting messages included;
// when even that fails, the commit fails (its messages are refused, not kept in a file that
// is gone).
#pragma once

#include "gg_store.h"
#include "metrics.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ggserver {

class StoreWriter {
public:
    // Called once the piece is committed (true) or failed (false, with the error).
    using Done = std::function<void(bool ok, const std::string& error)>;
    using Log = std::function<void(const std::string&)>;

    StoreWriter(Store& store, std::mutex& storeMutex, Log log);
    ~StoreWriter();  // commits what was handed over, then ends the thread
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // Hands work over; `done` may be empty.
    void submit(std::vector<StoredMessage> added, std::vector<std::int64_t> deleted, Done done = {});
    // Hands over a write of what a user set themself (a directory entry, a stored contact
    // list), made in a transaction of its own after the round's messages; `done` as above.
    void submitWrite(std::function<void(Store&)> write, Done done = {});
    // Waits until everything handed over so far is committed (or failed) and told.
    void flush();
    // Deletes that failed and wait for their retry.
    std::size_t deletesToRetry() const;
    // Commits done so far (each with its one sync).
    std::uint64_t commits() const;
    // Pieces handed over and not yet committed (those of the commit that runs included).
    std::size_t depth() const;
    // How long the commits took, their syncs included.
    Histogram::Snapshot commitTimes() const { return commitTimes_.snapshot(); }

private:
    struct Piece {
        std::vector<StoredMessage> added;
        std::vector<std::int64_t> deleted;
        Done done;
        std::function<void(Store&)> write;
    };
    void run();
    bool storeIsThere(std::string& error);

    Store& store_;
    std::mutex& storeMutex_;
    Log log_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Piece> pieces_;
    std::vector<std::int64_t> retry_;
    bool busy_ = false;
    bool stopping_ = false;
    std::uint64_t commits_ = 0;
    std::size_t committing_ = 0;  // pieces of the commit that runs
    Histogram commitTimes_;
    std::thread thread_;
};

}  // namespace ggserver
