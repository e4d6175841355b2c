// What tests script on the server's connections (Server's "Scripting faults"): login replies of
// any type, the packet hook, packets and bytes of any form, a payload in pieces with pauses, a
// connection closed inside a packet or at once. The program itself never calls them; tests and
// benchmarks do.
#include "gg_io.h"

#include <algorithm>

namespace ggserver {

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
    std::future<bool> written;
    {
        std::lock_guard lock(impl_->mutex);
        auto c = impl_->findLocked(id);
        if (!c) return false;
        // A split send returns after its last piece, unless the loop itself asked (a hook).
        if (!c->splitsNext(payload) || impl_->onLoopThread())
            return impl_->queuePacketLocked(c, type, payload);
        auto promise = std::make_shared<std::promise<bool>>();
        written = promise->get_future();
        impl_->queuePacketLocked(c, type, payload, 0, false, promise);
    }
    return written.get();
}

bool Server::sendRaw(ConnectionId id, const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(impl_->mutex);
    auto c = impl_->findLocked(id);
    return c && impl_->queueRawLocked(c, bytes);
}

void Server::splitNextPayload(ConnectionId id, int pieces, std::chrono::milliseconds pause) {
    std::lock_guard lock(impl_->mutex);
    if (auto c = impl_->findLocked(id)) {
        c->splitPieces = pieces;
        c->splitPause = pause;
    }
}

bool Server::Impl::queueSplitLocked(const ConnectionPtr& c, std::uint32_t type, const wire::Bytes& payload,
                                    bool closeAfter) {
    // The header at once, then the payload in nearly equal pieces, each after the pause.
    int pieces = std::min<int>(c->splitPieces, static_cast<int>(payload.size()));
    auto pause = c->splitPause;
    c->splitPieces = 0;
    wire::Bytes whole = wire::packet(type, payload);
    bool queued = queueRawLocked(c, wire::Bytes(whole.begin(), whole.begin() + wire::kHeaderSize));
    std::size_t offset = 0;
    for (int i = 0; queued && i < pieces; ++i) {
        std::size_t n = (payload.size() - offset) / static_cast<std::size_t>(pieces - i);
        bool last = i + 1 == pieces;
        queued = queueRawLocked(c, wire::Bytes(payload.begin() + offset, payload.begin() + offset + n),
                                last && closeAfter);
        if (queued) c->queue.back().pauseBefore = pause;
        offset += n;
    }
    return queued;
}

bool Server::sendTruncatedAndClose(ConnectionId id, std::uint32_t type, const std::vector<std::uint8_t>& payload,
                                   std::size_t sentBytes) {
    wire::Bytes bytes = wire::packet(type, payload);
    bytes.resize(wire::kHeaderSize + std::min(sentBytes, payload.size()));
    impl_->log("connection " + std::to_string(id) + ": scripted close inside a packet");
    std::lock_guard lock(impl_->mutex);
    auto c = impl_->findLocked(id);
    return c && impl_->queueRawLocked(c, std::move(bytes), true);
}

bool Server::sendOversizedHeader(ConnectionId id, std::uint32_t type, std::uint32_t length) {
    return sendRaw(id, wire::ByteWriter().u32(type).u32(length).take());
}

bool Server::sendUnknownType(ConnectionId id, std::uint32_t type, const std::vector<std::uint8_t>& payload) {
    return sendPacket(id, type, payload);
}

void Server::disconnect(ConnectionId id) {
    auto c = lookUp(*impl_, id);
    if (!c) return;
    asio::post(impl_->reactor->io, [impl = impl_.get(), c] { impl->close(c, ""); });
}

}  // namespace ggserver
