// The public face of ggserver::Server: start and stop, the world set up by the caller, the
// queries and waits over what connections sent (the scripted faults are scripted_faults.cpp's).
#include "gg_io.h"

#include <algorithm>
#include <system_error>

namespace ggserver {

// The parameter c is moved into config first, so the other initializers read config and not c. The
// accounts, directory entries, contact lists and waiting messages are then loaded before start()
// can run a thread, so no lock is taken here.
Server::Impl::Impl(Config c)
    : config(std::move(c)),
      reactor(std::make_unique<Reactor>()),
      store(config.storePath, config.storeVfs),
      writer(store, storeMutex, [this](const std::string& line) { log(line); }),
      rng(std::random_device{}()),
      throttle(config.loginFreeFailures, config.loginDelay, config.loginMaxDelay) {
    accounts = store.loadAccounts();
    directoryEntries = store.loadDirectoryEntries();
    userLists = store.loadUserContactLists();
    for (auto& m : store.loadMessages()) {
        // Keeps the next id above every stored one: after loading ids 3 and 7 it is at least 8, so
        // a new message cannot take the id of a waiting one.
        nextMessageId = std::max(nextMessageId, m.id + 1);
        // Recipient and id are copied out first because the right side of the assignment below is
        // evaluated before its left, which would then read a moved-from m.
        std::uint32_t r = m.recipient;
        std::int64_t id = m.id;
        waiting[r][id] = std::make_shared<StoredMessage>(std::move(m));
    }
}

Server::Impl::~Impl() {
    // Needed for a server that was never started: stop() returns early for it, without reaching
    // its own flushes.
    writer.flush();
}

Server::Server(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {
    // The back pointer stays valid because Server can be neither copied nor moved.
    impl_->owner = this;
}

Server::~Server() {
    stop();
}

void Server::start() {
    if (impl_->loop.joinable()) return;
    // Once run() has ended, the io_context stays stopped and a further run() would return at once;
    // restart() clears that.
    impl_->reactor->io.restart();
    // Runs in the caller's thread before the loop's thread exists, so an exception reaches the
    // caller and leaves loop unjoinable.
    impl_->startAccepting();
    impl_->loop = std::thread([this] {
        // The guard keeps run() from returning when no handler is pending; the loop goes on until
        // the context is stopped.
        auto work = asio::make_work_guard(impl_->reactor->io);
        impl_->reactor->io.run();
    });
    impl_->log("Gadu-Gadu server listening on " + impl_->config.address + ":" + std::to_string(port()));
}

void Server::stop() {
    // Covers a server never started as well as one already stopped.
    if (!impl_->loop.joinable()) return;
    // First nothing more comes in: no connection, no packet, no login answered.
    std::promise<void> quiet;
    // Posted so that the acceptor and the pause timer are touched on the loop's own thread.
    // Capturing quiet by reference holds because this function waits for it below.
    asio::post(impl_->reactor->io, [this, &quiet] {
        std::error_code ec;
        impl_->reactor->acceptor.close(ec);
        impl_->reactor->acceptPause.cancel();
        {
            std::lock_guard lock(impl_->mutex);
            impl_->stopping = true;
        }
        quiet.set_value();
    });
    // On the loop's thread this would wait forever, since the posted handler could not run; hence
    // stop() must not be called from a hook.
    quiet.get_future().wait();
    // The commits under way end with their acknowledgements queued to their senders; then the
    // loop writes the queues out, closes every connection and ends.
    impl_->writer.flush();
    asio::post(impl_->reactor->io, [this] { impl_->stopServing(); });
    impl_->loop.join();
    impl_->loop = std::thread();
    // The deletes of what was delivered, and what the closes handed back, are committed
    // before stop() returns.
    impl_->writer.flush();
}

std::uint16_t Server::port() const {
    return impl_->boundPort;
}

// --- the world ---

void Server::addAccount(Account account) {
    {
        // The store is written first, so a throw leaves the accounts in memory as they were.
        // storeMutex is released before mutex is taken; keep the two from nesting.
        std::lock_guard storeLock(impl_->storeMutex);
        impl_->store.putAccount(account);
    }
    std::lock_guard lock(impl_->mutex);
    // The number is read before the account is moved from on the next line.
    std::uint32_t n = account.number;
    impl_->accounts[n] = std::move(account);
    impl_->bumpLocked();
}

std::size_t Server::replaceAccounts(std::vector<Account> accounts) {
    std::map<std::uint32_t, Account> before;
    {
        std::lock_guard lock(impl_->mutex);
        // A copy, so that the store can compare old with new while mutex is free for the loop.
        before = impl_->accounts;
    }
    std::size_t changed;
    {
        std::lock_guard storeLock(impl_->storeMutex);
        changed = impl_->store.replaceAccounts(accounts, before);
    }
    // Collected under the lock and logged after it is released, so log() runs without mutex.
    std::vector<std::string> lines;
    {
        std::lock_guard lock(impl_->mutex);
        std::map<std::uint32_t, Account> now;
        for (auto& a : accounts) {
            // When a number occurs twice in the list, the later entry wins in this map.
            std::uint32_t n = a.number;
            now[n] = std::move(a);
        }
        // Messages waiting for an account that is gone stay in the store, out of anybody's
        // reach until the account comes back: said, with how many.
        for (const auto& [number, a] : impl_->accounts) {
            std::size_t kept = impl_->mailboxCountLocked(number);
            if (!now.count(number) && kept > 0)
                lines.push_back("account " + std::to_string(number) + " is gone: its " + std::to_string(kept) +
                                " waiting messages stay in the store until it comes back");
        }
        // Must come before the erases below, which drop whatever has no account in the new map.
        impl_->accounts = std::move(now);
        // What the users of accounts taken out set themselves went from the store with them.
        std::erase_if(impl_->directoryEntries, [&](const auto& e) { return !impl_->accounts.count(e.first); });
        std::erase_if(impl_->userLists, [&](const auto& e) { return !impl_->accounts.count(e.first); });
        std::erase_if(impl_->leftWithDescription, [&](const auto& e) { return !impl_->accounts.count(e.first); });
        impl_->bumpLocked();
    }
    for (const auto& l : lines) impl_->log(l);
    return changed;
}

void Server::setContactList(std::uint32_t number, std::string text) {
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->accounts.count(number)) return;
    }
    {
        std::lock_guard storeLock(impl_->storeMutex);
        impl_->store.putContactList(number, text);
    }
    std::lock_guard lock(impl_->mutex);
    // Looked up again because mutex was free during the store write and the account may have gone;
    // operator[] would bring it back as an empty one.
    if (auto it = impl_->accounts.find(number); it != impl_->accounts.end()) it->second.contactList = std::move(text);
}

void Server::setPresence(std::uint32_t number, std::uint8_t status, std::string description) {
    std::lock_guard lock(impl_->mutex);
    UserState s;
    s.status = status;
    // A description given with a status that carries none is dropped: 4 with "w pracy" keeps it, 2
    // does not. The false marks the bytes as Windows-1250.
    if (status::hasDescription(status)) s.description = {std::move(description), false};
    // Taken before presence is overwritten, as watchers are told of the change from the old state
    // to the new.
    std::optional<UserState> before = impl_->effectiveStateLocked(number);
    impl_->presence[number] = s;
    // While a real connection holds the number its own state counts, so the presence is stored
    // without a notice.
    if (!impl_->online.count(number))
        impl_->noticeWatchersLocked(number, s, before.value_or(notAvailableState()));
    impl_->bumpLocked();
}

void Server::clearPresence(std::uint32_t number) {
    std::lock_guard lock(impl_->mutex);
    if (auto it = impl_->presence.find(number); it != impl_->presence.end()) {
        // Copied because erase() destroys the entry, and the notice still needs the old state.
        UserState before = it->second;
        impl_->presence.erase(it);
        if (!impl_->online.count(number))
            impl_->noticeWatchersLocked(number, notAvailableState(), before);
    }
    impl_->bumpLocked();
}

void Server::setOldFormNotices(bool on) {
    std::lock_guard lock(impl_->mutex);
    impl_->config.oldFormNotices = on;
}

void Server::setDisconnectAck(bool on) {
    std::lock_guard lock(impl_->mutex);
    impl_->config.disconnectAck = on;
}

std::size_t Server::queuedMessages(std::uint32_t number) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->waiting.find(number);
    return it == impl_->waiting.end() ? 0 : it->second.size();
}

std::vector<Account> Server::accounts() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<Account> all;
    for (const auto& [number, a] : impl_->accounts) all.push_back(a);
    return all;
}

void Server::backupStore(const std::string& path) {
    // Only storeMutex is held, so queries that need just mutex go on during the copy.
    std::lock_guard storeLock(impl_->storeMutex);
    impl_->store.backupTo(path);
}

// --- observing ---

namespace {
// The caller holds mutex. The cast keeps the low byte of the status, so a newer client's 0x8002
// (friends only, available) is reported as 2.
ConnectionInfo infoOf(const Connection& c) {
    return {c.id, c.number, c.loggedIn, c.open, static_cast<std::uint8_t>(c.state.status), c.state.description.bytes};
}
}  // namespace

std::vector<ConnectionInfo> Server::connections() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<ConnectionInfo> all;
    for (const auto& [id, c] : impl_->connections) all.push_back(infoOf(*c));
    return all;
}

std::optional<ConnectionInfo> Server::connection(ConnectionId id) const {
    std::lock_guard lock(impl_->mutex);
    auto c = impl_->findLocked(id);
    if (!c) return std::nullopt;
    return infoOf(*c);
}

std::vector<Packet> Server::received(ConnectionId id) const {
    std::lock_guard lock(impl_->mutex);
    auto c = impl_->findLocked(id);
    return c ? c->received : std::vector<Packet>{};
}

// Evaluates the condition with mutex released, then sleeps until generation moves or the deadline
// passes. The condition may run many times, so it must bear repetition.
bool Server::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(impl_->mutex);
    for (;;) {
        // Read before the condition is evaluated so that no change is missed: if generation goes
        // from 7 to 8 meanwhile, the wait below ends at once and the condition is tried again.
        std::uint64_t seen = impl_->generation;
        // The condition usually calls queries that lock mutex themselves, so it cannot be held
        // here.
        lock.unlock();
        if (condition()) return true;
        lock.lock();
        // False means the deadline passed with no change; the condition then gets one last look.
        if (!impl_->changed.wait_until(lock, deadline, [&] { return impl_->generation != seen; })) {
            lock.unlock();
            return condition();
        }
    }
}

// upper_bound finds the lowest id strictly above `after`: with connections 2 and 5, after = 2
// gives 5, and after = 5 waits for a new one.
std::optional<ConnectionId> Server::waitForConnection(std::chrono::milliseconds timeout, ConnectionId after) {
    std::optional<ConnectionId> found;
    waitUntil(
        [&] {
            std::lock_guard lock(impl_->mutex);
            auto it = impl_->connections.upper_bound(after);
            if (it != impl_->connections.end()) found = it->first;
            return found.has_value();
        },
        timeout);
    return found;
}

std::optional<ConnectionId> Server::waitForLogin(std::uint32_t number, std::chrono::milliseconds timeout) {
    std::optional<ConnectionId> found;
    waitUntil(
        [&] {
            std::lock_guard lock(impl_->mutex);
            auto it = impl_->online.find(number);
            if (it != impl_->online.end()) found = it->second->id;
            return found.has_value();
        },
        timeout);
    return found;
}

// Each try scans again from `from`, and the first match is copied out under the lock. To get the
// next packet of the same type, pass an index past the one already seen.
std::optional<Packet> Server::waitForPacket(ConnectionId id, std::uint32_t type, std::chrono::milliseconds timeout,
                                            std::size_t from) {
    std::optional<Packet> found;
    waitUntil(
        [&] {
            std::lock_guard lock(impl_->mutex);
            auto c = impl_->findLocked(id);
            // An unknown id does not end the wait early; it runs to the timeout.
            if (!c) return false;
            for (std::size_t i = from; i < c->received.size(); ++i) {
                if (c->received[i].type == type) {
                    found = c->received[i];
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

// With nextId at 4 and no records, id 3 counts as closed at once, while 0 and 4 were never handed
// out and keep waiting.
bool Server::waitForClose(ConnectionId id, std::chrono::milliseconds timeout) {
    return waitUntil(
        [&] {
            std::lock_guard lock(impl_->mutex);
            auto c = impl_->findLocked(id);
            // Without the record a closed connection is forgotten: an id handed out and gone is closed.
            return c ? !c->open : id > 0 && id < impl_->nextId;
        },
        timeout);
}

}  // namespace ggserver
