// The writer thread of store_writer.h: takes everything waiting, commits it in one
// transaction, then tells each piece in order.
#include "store_writer.h"

#include <chrono>

namespace ggserver {

namespace {
// How long failed deletes wait for a retry when no other work comes.
constexpr auto kRetryPause = std::chrono::seconds(1);
}  // namespace

// thread_ is declared last in the class, so the mutex, the queues and the flags are all
// constructed before run() starts to use them.
StoreWriter::StoreWriter(Store& store, std::mutex& storeMutex, Log log)
    : store_(store), storeMutex_(storeMutex), log_(std::move(log)), thread_([this] { run(); }) {}

StoreWriter::~StoreWriter() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so run() cannot miss it between testing its wait condition and
        // going to sleep. The join then lasts until run() has emptied pieces_.
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void StoreWriter::submit(std::vector<StoredMessage> added, std::vector<std::int64_t> deleted, Done done) {
    {
        std::lock_guard lock(mutex_);
        // The empty fourth member marks a piece without a write of its own; run() reports the
        // outcome of the shared commit for it.
        pieces_.push_back({std::move(added), std::move(deleted), std::move(done), {}});
    }
    wake_.notify_one();
}

void StoreWriter::submitWrite(std::function<void(Store&)> write, Done done) {
    {
        std::lock_guard lock(mutex_);
        pieces_.push_back({{}, {}, std::move(done), std::move(write)});
    }
    wake_.notify_one();
}

void StoreWriter::flush() {
    std::unique_lock lock(mutex_);
    // An empty pieces_ is not enough: run() swaps the queue out before it commits, and busy_
    // covers that round until its last callback has returned. A callback must therefore not call
    // flush(), as it would wait for itself.
    idle_.wait(lock, [&] { return pieces_.empty() && !busy_; });
}

std::size_t StoreWriter::depth() const {
    std::lock_guard lock(mutex_);
    // With 5 pieces in the running round and 3 handed over since, this gives 8.
    return pieces_.size() + committing_;
}

std::size_t StoreWriter::deletesToRetry() const {
    std::lock_guard lock(mutex_);
    return retry_.size();
}

std::uint64_t StoreWriter::commits() const {
    std::lock_guard lock(mutex_);
    return commits_;
}

// Called by run() with storeMutex_ held; error is filled only when the result is false.
bool StoreWriter::storeIsThere(std::string& error) {
    if (store_.stillAtItsPath()) return true;
    if (log_)
        log_("STORE LOST: " + store_.path() +
             " no longer names the open store (deleted or replaced); writing it anew there");
    try {
        store_.recreateAtItsPath();
        if (log_) log_("store written anew at " + store_.path() + " with every waiting message");
        return true;
    } catch (const StoreError& e) {
        error = std::string(e.what()) + " (the store's file is gone; nothing can be kept)";
        if (log_) log_("STORE LOST: " + error);
        return false;
    }
}

void StoreWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (pieces_.empty()) {
            if (stopping_ && retry_.empty()) break;
            // With deletes to retry the wait is timed, and when it runs out the round goes on with
            // those deletes alone.
            if (retry_.empty())
                wake_.wait(lock, [&] { return stopping_ || !pieces_.empty(); });
            else
                wake_.wait_for(lock, kRetryPause, [&] { return stopping_ || !pieces_.empty(); });
            if (pieces_.empty() && retry_.empty()) {
                if (stopping_) break;
                continue;
            }
        }
        std::deque<Piece> batch;
        batch.swap(pieces_);
        std::vector<std::int64_t> retried;
        retried.swap(retry_);
        busy_ = true;
        committing_ = batch.size();
        // Released for the whole round, so submit() never waits for the disk.
        lock.unlock();

        std::vector<StoredMessage> added;
        // Earlier failures go first: with 7 to retry and pieces deleting 8 and 9, the commit gets
        // 7, 8, 9.
        std::vector<std::int64_t> deleted = retried;
        for (auto& p : batch) {
            added.insert(added.end(), std::make_move_iterator(p.added.begin()), std::make_move_iterator(p.added.end()));
            deleted.insert(deleted.end(), p.deleted.begin(), p.deleted.end());
        }
        std::string error;
        bool ok = false;
        // The outcome of each piece's own write, when it has one.
        std::vector<std::pair<bool, std::string>> written(batch.size(), {true, {}});
        {
            std::lock_guard storeLock(storeMutex_);
            if (storeIsThere(error)) {
                try {
                    auto began = std::chrono::steady_clock::now();
                    store_.commit(added, deleted);
                    // A round that holds only writes would otherwise add an empty commit to the
                    // times.
                    if (!added.empty() || !deleted.empty())
                        commitTimes_.observe(std::chrono::steady_clock::now() - began);
                    ok = true;
                } catch (const StoreError& e) {
                    error = e.what();
                }
                // These run even when the commit above failed, and a StoreError from one marks
                // only its own piece.
                for (std::size_t i = 0; i < batch.size(); ++i) {
                    if (!batch[i].write) continue;
                    try {
                        batch[i].write(store_);
                    } catch (const StoreError& e) {
                        written[i] = {false, e.what()};
                    }
                }
            } else {
                for (auto& w : written) w = {false, error};
            }
        }
        if (!ok && !deleted.empty() && log_)
            log_(error + "; " + std::to_string(deleted.size()) + " deletes of delivered messages will be retried");
        // Neither mutex is held here, so a callback may hand over more work.
        for (std::size_t i = 0; i < batch.size(); ++i) {
            auto& p = batch[i];
            if (!p.done) continue;
            if (p.write)
                p.done(written[i].first, written[i].second);
            else
                p.done(ok, error);
        }

        lock.lock();
        ++commits_;
        committing_ = 0;
        // The retried deletes are part of this list: 2 old and 3 new ones put 5 back.
        if (!ok) retry_.insert(retry_.end(), deleted.begin(), deleted.end());
        busy_ = false;
        if (pieces_.empty()) idle_.notify_all();
        // Stopping with deletes that keep failing: they are given up (the messages come once
        // more after the restart, which README promises), not retried for ever.
        if (stopping_ && !ok && pieces_.empty()) break;
    }
    busy_ = false;
    idle_.notify_all();
}

}  // namespace ggserver
