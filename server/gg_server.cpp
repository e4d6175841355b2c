// The public face of ggserver::Server: start and stop, the world set up by the caller, the
// queries and waits over what connections sent, and the scripted faults. Sending lives here
// too, since the faults shape how a packet leaves.
#include "gg_server_impl.h"

#include <algorithm>
#include <sys/socket.h>
#include <thread>

namespace ggserver {

Server::Server(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {
    impl_->owner = this;
}

Server::~Server() { stop(); }

void Server::start() {
    impl_->stopping = false;
    impl_->service.start(impl_->config.address, impl_->config.port, [this](int fd) { impl_->serve(fd); });
    impl_->log("Gadu-Gadu server listening on " + impl_->config.address + ":" + std::to_string(port()));
}

void Server::stop() {
    {
        std::lock_guard lock(impl_->pauseMutex);
        impl_->stopping = true;
    }
    impl_->pauseWake.notify_all();
    impl_->service.stop();
}

std::uint16_t Server::port() const { return impl_->service.port(); }

// --- sending ---

bool Server::Impl::send(Connection& c, std::uint32_t type, const wire::Bytes& payload) {
    std::lock_guard lock(c.sendMutex);
    if (c.fd < 0) return false;
    if (c.splitPieces <= 1 || payload.empty()) return net::writeAll(c.fd, wire::packet(type, payload).data(),
                                                                   wire::kHeaderSize + payload.size());
    int pieces = std::min<int>(c.splitPieces, static_cast<int>(payload.size()));
    auto pause = c.splitPause;
    c.splitPieces = 0;
    wire::Bytes header = wire::packet(type, payload);
    header.resize(wire::kHeaderSize);
    if (!net::writeAll(c.fd, header.data(), header.size())) return false;
    std::size_t offset = 0;
    for (int i = 0; i < pieces; ++i) {
        {
            std::unique_lock pauseLock(pauseMutex);
            if (pauseWake.wait_for(pauseLock, pause, [this] { return stopping.load(); })) return false;
        }
        std::size_t n = (payload.size() - offset) / static_cast<std::size_t>(pieces - i);
        if (!net::writeAll(c.fd, payload.data() + offset, n)) return false;
        offset += n;
    }
    return true;
}

bool Server::Impl::sendRaw(Connection& c, const wire::Bytes& bytes) {
    std::lock_guard lock(c.sendMutex);
    return c.fd >= 0 && net::writeAll(c.fd, bytes.data(), bytes.size());
}

void Server::Impl::sendAll(std::vector<Outgoing>& out) {
    for (auto& o : out) send(*o.to, o.type, o.payload);
}

void Server::Impl::shutdown(Connection& c) {
    std::lock_guard lock(c.sendMutex);
    if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
}

// --- the world ---

void Server::addAccount(Account account) {
    std::lock_guard lock(impl_->mutex);
    std::uint32_t n = account.number;
    impl_->accounts[n] = std::move(account);
    impl_->bumpLocked();
}

void Server::setContactList(std::uint32_t number, std::string text) {
    std::lock_guard lock(impl_->mutex);
    if (auto it = impl_->accounts.find(number); it != impl_->accounts.end()) it->second.contactList = std::move(text);
}

void Server::setPresence(std::uint32_t number, std::uint8_t status, std::string description) {
    std::vector<Outgoing> out;
    {
        std::lock_guard lock(impl_->mutex);
        UserState s;
        s.status = status;
        if (status::hasDescription(status)) s.description = std::move(description);
        impl_->presence[number] = s;
        if (!impl_->online.count(number)) impl_->queueNoticesLocked(number, s, out);
        impl_->bumpLocked();
    }
    impl_->sendAll(out);
}

void Server::clearPresence(std::uint32_t number) {
    std::vector<Outgoing> out;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->presence.erase(number) && !impl_->online.count(number)) {
            UserState away;
            away.status = status::kNotAvailable;
            impl_->queueNoticesLocked(number, away, out);
        }
        impl_->bumpLocked();
    }
    impl_->sendAll(out);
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
    auto it = impl_->mailboxes.find(number);
    return it == impl_->mailboxes.end() ? 0 : it->second.size();
}

// --- observing ---

namespace {
ConnectionInfo infoOf(const Connection& c) {
    return {c.id, c.number, c.loggedIn, c.open, c.state.status, c.state.description};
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

bool Server::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(impl_->mutex);
    for (;;) {
        std::uint64_t seen = impl_->generation;
        lock.unlock();
        if (condition()) return true;
        lock.lock();
        if (!impl_->changed.wait_until(lock, deadline, [&] { return impl_->generation != seen; })) {
            lock.unlock();
            return condition();
        }
    }
}

std::optional<ConnectionId> Server::waitForConnection(std::chrono::milliseconds timeout, ConnectionId after) {
    std::optional<ConnectionId> found;
    waitUntil([&] {
        std::lock_guard lock(impl_->mutex);
        auto it = impl_->connections.upper_bound(after);
        if (it != impl_->connections.end()) found = it->first;
        return found.has_value();
    }, timeout);
    return found;
}

std::optional<ConnectionId> Server::waitForLogin(std::uint32_t number, std::chrono::milliseconds timeout) {
    std::optional<ConnectionId> found;
    waitUntil([&] {
        std::lock_guard lock(impl_->mutex);
        auto it = impl_->online.find(number);
        if (it != impl_->online.end()) found = it->second->id;
        return found.has_value();
    }, timeout);
    return found;
}

std::optional<Packet> Server::waitForPacket(ConnectionId id, std::uint32_t type,
                                            std::chrono::milliseconds timeout, std::size_t from) {
    std::optional<Packet> found;
    waitUntil([&] {
        std::lock_guard lock(impl_->mutex);
        auto c = impl_->findLocked(id);
        if (!c) return false;
        for (std::size_t i = from; i < c->received.size(); ++i) {
            if (c->received[i].type == type) {
                found = c->received[i];
                return true;
            }
        }
        return false;
    }, timeout);
    return found;
}

bool Server::waitForClose(ConnectionId id, std::chrono::milliseconds timeout) {
    return waitUntil([&] {
        std::lock_guard lock(impl_->mutex);
        auto c = impl_->findLocked(id);
        return c && !c->open;
    }, timeout);
}

// --- faults ---

void Server::scriptLoginReply(std::uint32_t type, int times) {
    std::lock_guard lock(impl_->mutex);
    impl_->scriptedReplyType = type;
    impl_->scriptedReplies = times;
}

void Server::clearLoginReplies() {
    std::lock_guard lock(impl_->mutex);
    impl_->scriptedReplies = 0;
}

void Server::setPacketHook(PacketHook hook) {
    std::lock_guard lock(impl_->mutex);
    impl_->hook = std::move(hook);
}

namespace {
// The connection with this id, or nullptr; taken under the lock, used after it.
ConnectionPtr lookUp(Server::Impl& impl, ConnectionId id) {
    std::lock_guard lock(impl.mutex);
    return impl.findLocked(id);
}
}  // namespace

bool Server::sendPacket(ConnectionId id, std::uint32_t type, const std::vector<std::uint8_t>& payload) {
    auto c = lookUp(*impl_, id);
    return c && impl_->send(*c, type, payload);
}

bool Server::sendRaw(ConnectionId id, const std::vector<std::uint8_t>& bytes) {
    auto c = lookUp(*impl_, id);
    return c && impl_->sendRaw(*c, bytes);
}

void Server::splitNextPayload(ConnectionId id, int pieces, std::chrono::milliseconds pause) {
    if (auto c = lookUp(*impl_, id)) {
        std::lock_guard lock(c->sendMutex);
        c->splitPieces = pieces;
        c->splitPause = pause;
    }
}

bool Server::sendTruncatedAndClose(ConnectionId id, std::uint32_t type, const std::vector<std::uint8_t>& payload,
                                   std::size_t sentBytes) {
    auto c = lookUp(*impl_, id);
    if (!c) return false;
    wire::Bytes bytes = wire::packet(type, payload);
    bytes.resize(wire::kHeaderSize + std::min(sentBytes, payload.size()));
    impl_->log("connection " + std::to_string(id) + ": scripted close inside a packet");
    bool sent = impl_->sendRaw(*c, bytes);
    impl_->shutdown(*c);
    return sent;
}

bool Server::sendOversizedHeader(ConnectionId id, std::uint32_t type, std::uint32_t length) {
    return sendRaw(id, wire::ByteWriter().u32(type).u32(length).take());
}

bool Server::sendUnknownType(ConnectionId id, std::uint32_t type, const std::vector<std::uint8_t>& payload) {
    return sendPacket(id, type, payload);
}

void Server::disconnect(ConnectionId id) {
    if (auto c = lookUp(*impl_, id)) impl_->shutdown(*c);
}

}  // namespace ggserver
