// The event loop's side of the server: accepting (with a pause after a failure such as running
// out of descriptors), reading packets under the idle and unfinished-packet limits, writing each
// connection's queue in order (pieces of a scripted split after their pauses), the queue's
// bounds, and closing.
//
// Reading takes what the socket has in one call and frames every packet from that buffer, so
// a burst of packets costs one read, and the socket is read again only once the loop says it
// is readable. A read never waits on a write: reading goes on while the connection's queue
// drains. Writes are done in rounds: what the handlers of one round of the loop queued for a
// connection leaves in one write at the round's end, since each write costs the kernel a
// wake-up of the reader, whatever its size. A busy server (its last round wrote to many
// connections) begins rounds at most once per Config::writeRoundSpacing, so that what comes in
// meanwhile gathers into the next round's writes and the peers are woken in bursts; otherwise
// (one user's request and its answer, say) a round writes at once. A connection's chunks are
// written by one write at a time; consecutive chunks without pauses are gathered into that
// write, made at once on the non-blocking socket; only what the kernel could not take then
// waits for the reactor.
#include "gg_server_impl.h"
#include "tcp_service.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <cerrno>

namespace ggserver {

namespace {

constexpr std::size_t kMaxGathered = 64;
// A round that wrote to this many connections marks a busy server.
constexpr std::size_t kBusyRound = 8;

}  // namespace

std::string logName(const Connection& c) {
    return "connection " + std::to_string(c.id) + (c.number ? " (" + std::to_string(c.number) + ")" : "");
}

void Server::Impl::startAccepting() {
    asio::ip::tcp::endpoint where(asio::ip::make_address_v4(config.address), config.port);
    acceptor.open(where.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    std::error_code ec;
    acceptor.bind(where, ec);
    if (!ec) acceptor.listen(net::listenBacklog(), ec);
    if (ec) {
        acceptor.close();
        throw std::system_error(ec, "cannot listen on " + config.address + ":" + std::to_string(config.port));
    }
    boundPort = acceptor.local_endpoint().port();
    accept();
}

void Server::Impl::accept() {
    acceptor.async_accept([this](const std::error_code& ec, asio::ip::tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (ec == asio::error::no_descriptors && reserve.turnAway(acceptor.native_handle(), {})) {
            // Out of descriptors: the caller was taken with the reserve and closed at once, to
            // come back later, instead of waiting in the backlog for a descriptor.
            counters.turned(TurnedAway::descriptors);
            logTurnedAway(false);
            accept();
            return;
        }
        if (ec == asio::error::no_descriptors && reserve.held()) {
            // Nobody to turn away yet: the next caller, or a freed descriptor, is waited for.
            acceptor.async_wait(asio::socket_base::wait_read, [this](const std::error_code& e) {
                if (!e) accept();
            });
            return;
        }
        if (ec) {
            // Out of memory, or of descriptors with the reserve gone: the waiting peer stays in
            // the backlog. Say so once and try again after a pause instead of failing at full
            // speed.
            if (!acceptFailing)
                log("accept failed: " + ec.message() + "; retrying every " +
                    std::to_string(config.acceptRetryPause.count()) + " ms");
            acceptFailing = true;
            acceptPause.expires_after(config.acceptRetryPause);
            acceptPause.async_wait([this](const std::error_code& e) {
                if (!e) accept();
            });
            return;
        }
        if (acceptFailing) log("accepting again");
        acceptFailing = false;
        logTurnedAway(true);
        ConnectionPtr c;
        {
            std::lock_guard lock(mutex);
            c = std::make_shared<Connection>(nextId++, io);
            c->socket = std::move(socket);
            connections[c->id] = c;
            c->seed = rng();
            bumpLocked();
        }
        startSession(c);
        accept();
    });
}

void Server::Impl::logTurnedAway(bool descriptorsBack) {
    if (std::size_t n = reserve.report(descriptorsBack))
        log("out of descriptors (the limit is " + std::to_string(net::descriptorLimit()) + "): " + std::to_string(n) +
            (n == 1 ? " caller" : " callers") + " closed at once" + (descriptorsBack ? "; serving again" : ""));
}

void Server::Impl::startSession(const ConnectionPtr& c) {
    std::error_code ec;
    // Every write leaves at once as its own segment, so that a payload scripted to come in
    // pieces reaches the peer in those pieces.
    c->socket.set_option(asio::ip::tcp::no_delay(true), ec);
    // Reads take what the socket holds without waiting (see readHeader).
    c->socket.non_blocking(true, ec);
    auto peer = c->socket.remote_endpoint(ec);
    if (!ec && peer.address().is_v4()) c->peerAddress = peer.address().to_v4().to_uint();
    bool overCap;
    {
        std::lock_guard lock(mutex);
        std::size_t& pending = pendingLogins[c->peerAddress];
        overCap = pending >= config.maxPendingLogins;
        if (!overCap) {
            ++pending;
            c->countedPending = true;
        } else if (pending == 0) {
            pendingLogins.erase(c->peerAddress);
        }
    }
    if (overCap) {
        counters.turned(TurnedAway::pendingLogins);
        // A flood of silent connections: said once a second, not once per connection.
        bool say = Clock::now() - pendingCapLogged >= std::chrono::seconds(1);
        if (say) pendingCapLogged = Clock::now();
        close(c, say ? "more than " + std::to_string(config.maxPendingLogins) + " connections from " +
                           asio::ip::address_v4(c->peerAddress).to_string() + " wait for a login; closing"
                     : std::string());
        return;
    }
    log(logName(*c) + ": accepted");
    {
        std::lock_guard lock(mutex);
        queuePacketLocked(c, wire::out::kWelcome, wire::ByteWriter().u32(c->seed).take());
    }
    c->readDeadline = Clock::now() + std::min(config.loginTimeout, config.idleTimeout);
    armReadTimer(c);
    readHeader(c);
}

void Server::Impl::armReadTimer(const ConnectionPtr& c) {
    c->readTimer.expires_at(c->readDeadline);
    c->readTimer.async_wait([this, c](const std::error_code& ec) {
        if (ec) return;  // re-armed or cancelled
        if (Clock::now() < c->readDeadline) {
            armReadTimer(c);  // the limit moved on: a packet came meanwhile
            return;
        }
        close(c, c->readingPayload ? "packet not completed in time, closing"
                 : c->number == 0  ? "no login in time, closing"
                                   : "silent too long, closing");
    });
}

void Server::Impl::readHeader(const ConnectionPtr& c) {
    bool drained = false;  // the last read took less than the room: the socket is empty
    bool filled = false;   // the last read filled the room: more may wait
    for (;;) {
        if (!c->socket.is_open()) return;
        std::size_t have = c->inEnd - c->inStart;
        const std::uint8_t* at = c->inBuffer.data() + c->inStart;
        std::size_t need = wire::kHeaderSize;
        if (have >= wire::kHeaderSize) {
            std::uint32_t type = wire::le32(at);
            std::uint32_t length = wire::le32(at + 4);
            if (length > config.maxPacketLength) {
                close(c, "packet of type " + std::to_string(type) + " announces " + std::to_string(length) +
                             " bytes, above the limit; closing");
                return;
            }
            need = wire::kHeaderSize + length;
            if (have >= need) {
                c->incoming.type = type;
                c->incoming.payload.assign(at + wire::kHeaderSize, at + need);
                c->inStart += need;
                if (c->inStart == c->inEnd) c->inStart = c->inEnd = 0;
                c->readingPayload = false;
                if (!onPacket(c)) return;
                continue;
            }
            if (!c->readingPayload) {
                // A header came: its payload must follow in time.
                c->readingPayload = true;
                c->readDeadline = Clock::now() + std::min(config.packetTimeout, config.idleTimeout);
                armReadTimer(c);
            }
        }
        if (drained) {
            // Wait for the next bytes. The socket is asked only after the loop says it is
            // readable: a read that would find it empty costs a system call for nothing. No
            // bytes can slip by unseen meanwhile: the loop looks for readiness only between
            // handlers, after this wait is registered, and every arrival after the read above
            // makes the socket ready anew.
            c->socket.async_wait(asio::socket_base::wait_read, [this, c](const std::error_code& ec) {
                if (ec != asio::error::operation_aborted) readHeader(c);
            });
            return;
        }
        if (filled) {
            // The rest is read in a handler of its own, after other connections had their turn.
            asio::post(io, [this, c] { readHeader(c); });
            return;
        }
        // Room for the rest of this packet at least; what was framed already makes room first.
        if (c->inStart > 0) {
            std::copy(c->inBuffer.begin() + static_cast<std::ptrdiff_t>(c->inStart),
                      c->inBuffer.begin() + static_cast<std::ptrdiff_t>(c->inEnd), c->inBuffer.begin());
            c->inEnd -= c->inStart;
            c->inStart = 0;
        }
        constexpr std::size_t kReadSize = 4096;
        // A large packet's room is given back once it was handled.
        if (c->inEnd == 0 && c->inBuffer.size() > 4 * kReadSize && need <= kReadSize) wire::Bytes().swap(c->inBuffer);
        std::size_t size = std::max(need, c->inEnd + kReadSize);
        if (c->inBuffer.size() < size) c->inBuffer.resize(size);
        // The socket is non-blocking: this takes what it holds, without waiting.
        std::error_code ec;
        std::size_t room = c->inBuffer.size() - c->inEnd;
        std::size_t n = c->socket.read_some(asio::buffer(c->inBuffer.data() + c->inEnd, room), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            drained = true;
            continue;
        }
        if (ec) {
            close(c, c->readingPayload ? "connection ended inside a packet" : "");
            return;
        }
        c->inEnd += n;
        (n == room ? filled : drained) = true;
    }
}

bool Server::Impl::onPacket(const ConnectionPtr& c) {
    c->readDeadline = Clock::now() + config.idleTimeout;
    if (!c->socket.is_open()) return false;
    bool goOn = false;
    try {
        goOn = handle(c, c->incoming);
    } catch (const std::exception& e) {
        close(c, "ended by an error: " + logText(e.what()));
        return false;
    }
    return goOn && c->socket.is_open();
}

// --- the queue ---

bool Server::Impl::pushChunkLocked(const ConnectionPtr& c, Chunk chunk) {
    if (!c->open || c->closing) return false;
    if (c->queue.empty()) c->nonEmptySince = Clock::now();
    bool closeAfter = chunk.closeAfter;
    c->queuedBytes += chunk.data().size();
    c->queue.push_back(std::move(chunk));
    if (c->queuedBytes > config.sendQueueLimit) {
        // Not taken: the caller keeps what it carries (a message goes to the store).
        c->queuedBytes -= c->queue.back().data().size();
        c->queue.pop_back();
        closeSoonLocked(c, "more than " + std::to_string(config.sendQueueLimit) +
                               " bytes wait to be sent (the peer does not read); disconnecting");
        return false;
    }
    if (closeAfter) c->closing = true;
    writeSoonLocked(c);
    return true;
}

void Server::Impl::writeSoonLocked(const ConnectionPtr& c) {
    if (c->writing || c->kickPosted) return;
    c->kickPosted = true;
    writeDue.push_back(c);
    if (!writeRoundPosted) {
        writeRoundPosted = true;
        asio::post(io, [this] { writeRound(); });
    }
}

void Server::Impl::writeRound() {
    // Posted behind the handlers of the loop's current round, so what they queue goes along.
    // A round too soon after the last one waits for its time on a timer instead.
    auto due = lastWriteRound + config.writeRoundSpacing;
    if (lastRoundWrites >= kBusyRound && Clock::now() < due) {
        writeRoundTimer.expires_at(due);
        writeRoundTimer.async_wait([this](const std::error_code& ec) {
            if (!ec) writeRoundNow();
        });
        return;
    }
    writeRoundNow();
}

void Server::Impl::writeRoundNow() {
    lastWriteRound = Clock::now();
    std::vector<ConnectionPtr> due;
    {
        std::lock_guard lock(mutex);
        writeRoundPosted = false;
        due.swap(writeDue);
    }
    lastRoundWrites = due.size();
    for (auto& c : due) writeNext(c);
}

bool Server::Impl::queueRawLocked(const ConnectionPtr& c, wire::Bytes bytes, bool closeAfter) {
    Chunk chunk;
    chunk.bytes = std::move(bytes);
    chunk.closeAfter = closeAfter;
    return pushChunkLocked(c, std::move(chunk));
}

bool Server::Impl::queueSharedLocked(const ConnectionPtr& c, const std::shared_ptr<const wire::Bytes>& packet,
                                     std::uint32_t type, const wire::Bytes& payload) {
    if (c->splitPieces > 1 && !payload.empty()) return queuePacketLocked(c, type, payload);
    Chunk chunk;
    chunk.shared = packet;
    return pushChunkLocked(c, std::move(chunk));
}

bool Server::Impl::queuePacketLocked(const ConnectionPtr& c, std::uint32_t type, const wire::Bytes& payload,
                                     MessageRef carried, bool closeAfter,
                                     std::shared_ptr<std::promise<bool>> written) {
    if (!c->open || c->closing) {
        if (written) written->set_value(false);
        return false;
    }
    wire::Bytes whole = wire::packet(type, payload);
    bool queued;
    if (c->splitPieces <= 1 || payload.empty()) {
        queued = queueRawLocked(c, std::move(whole), closeAfter);
    } else {
        // A scripted split: the header at once, then the payload in nearly equal pieces, each
        // after the pause.
        int pieces = std::min<int>(c->splitPieces, static_cast<int>(payload.size()));
        auto pause = c->splitPause;
        c->splitPieces = 0;
        queued = queueRawLocked(c, wire::Bytes(whole.begin(), whole.begin() + wire::kHeaderSize));
        std::size_t offset = 0;
        for (int i = 0; queued && i < pieces; ++i) {
            std::size_t n = (payload.size() - offset) / static_cast<std::size_t>(pieces - i);
            bool last = i + 1 == pieces;
            queued = queueRawLocked(c, wire::Bytes(payload.begin() + offset, payload.begin() + offset + n),
                                    last && closeAfter);
            if (queued) c->queue.back().pauseBefore = pause;
            offset += n;
        }
    }
    // The packet's last chunk carries what is to happen once it is written.
    if (queued) {
        if (carried.inStore) ++c->handOversQueued;
        c->queue.back().carried = std::move(carried);
        c->queue.back().written = std::move(written);
    } else if (written) {
        written->set_value(false);
    }
    return queued;
}

void Server::Impl::closeSoonLocked(const ConnectionPtr& c, std::string why) {
    if (!c->open) return;
    c->closing = true;
    asio::post(io, [this, c, why = std::move(why)] { close(c, why, true); });
}

void Server::Impl::writeNext(const ConnectionPtr& c) {
    std::array<iovec, kMaxGathered> pieces;
    std::size_t count = 0;
    std::size_t total = 0;
    std::chrono::milliseconds pause{0};
    {
        std::lock_guard lock(mutex);
        c->kickPosted = false;
        if (c->writing || !c->open || c->queue.empty()) return;
        c->writing = true;
        Chunk& first = c->queue.front();
        if (first.pauseBefore.count() > 0) {
            pause = first.pauseBefore;
            first.pauseBefore = std::chrono::milliseconds(0);
        } else {
            // The chunks stay where they are while the write is in flight: a deque keeps its
            // elements in place as more are pushed, and they are popped only once written.
            for (auto& chunk : c->queue) {
                if (count > 0 && chunk.pauseBefore.count() > 0) break;
                const wire::Bytes& bytes = chunk.data();
                pieces[count++] = iovec{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
                total += bytes.size();
                if (chunk.closeAfter || chunk.written || count == kMaxGathered) break;
            }
            c->writingChunks = count;
        }
    }
    armDrainTimer(c);
    if (pause.count() > 0) {
        c->pauseTimer.expires_after(pause);
        c->pauseTimer.async_wait([this, c](const std::error_code& ec) {
            {
                std::lock_guard lock(mutex);
                c->writing = false;
            }
            if (!ec) writeNext(c);
        });
        return;
    }
    // The socket is non-blocking and nearly always has room: the write is made here, and only
    // what it could not take waits for the reactor.
    msghdr message{};
    message.msg_iov = pieces.data();
    message.msg_iovlen = count;
    ssize_t sent = ::sendmsg(c->socket.native_handle(), &message, MSG_NOSIGNAL);
    if (sent >= 0 && static_cast<std::size_t>(sent) == total) {
        onWritten(c, {});
        return;
    }
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        onWritten(c, std::error_code(errno, std::system_category()));
        return;
    }
    std::size_t skip = sent > 0 ? static_cast<std::size_t>(sent) : 0;
    std::vector<asio::const_buffer> rest;
    for (std::size_t i = 0; i < count; ++i) {
        if (skip >= pieces[i].iov_len) {
            skip -= pieces[i].iov_len;
            continue;
        }
        rest.emplace_back(static_cast<const std::uint8_t*>(pieces[i].iov_base) + skip, pieces[i].iov_len - skip);
        skip = 0;
    }
    asio::async_write(c->socket, rest, [this, c](const std::error_code& ec, std::size_t) { onWritten(c, ec); });
}

void Server::Impl::onWritten(const ConnectionPtr& c, const std::error_code& ec) {
    if (ec) {
        {
            std::lock_guard lock(mutex);
            c->writing = false;
        }
        close(c, ec == asio::error::operation_aborted ? "" : "write failed: " + ec.message());
        return;
    }
    bool closeNow = false;
    std::vector<std::shared_ptr<std::promise<bool>>> told;
    {
        std::lock_guard lock(mutex);
        c->writing = false;
        for (std::size_t i = 0; i < c->writingChunks && !c->queue.empty(); ++i) {
            Chunk& chunk = c->queue.front();
            c->queuedBytes -= chunk.data().size();
            if (chunk.carried.message) deliveredLocked(*c, std::move(chunk.carried));
            if (chunk.written) told.push_back(std::move(chunk.written));
            closeNow = closeNow || chunk.closeAfter;
            c->queue.pop_front();
        }
        c->writingChunks = 0;
        deleteHandedOverLocked(*c, false);
        // What was queued meanwhile joins the next round's writes.
        if (!closeNow && !c->queue.empty()) writeSoonLocked(c);
    }
    for (auto& t : told) t->set_value(true);
    if (closeNow) close(c, "");
}

void Server::Impl::armDrainTimer(const ConnectionPtr& c) {
    if (c->drainArmed) return;
    Clock::time_point since;
    {
        std::lock_guard lock(mutex);
        if (c->queue.empty()) return;
        since = c->nonEmptySince;
    }
    c->drainArmed = true;
    c->writeTimer.expires_at(since + config.sendDrainTimeout);
    c->writeTimer.async_wait([this, c](const std::error_code& ec) {
        c->drainArmed = false;
        if (ec) return;
        bool stuck;
        {
            std::lock_guard lock(mutex);
            stuck = !c->queue.empty() && Clock::now() - c->nonEmptySince >= config.sendDrainTimeout;
        }
        if (stuck)
            close(c,
                  "its queue was not drained for " + std::to_string(config.sendDrainTimeout.count()) +
                      " ms (the peer does not read); disconnecting",
                  true);
        else
            armDrainTimer(c);
    });
}

// --- closing ---

void Server::Impl::close(const ConnectionPtr& c, const std::string& why, bool reset) {
    if (!c->socket.is_open()) return;
    std::error_code ec;
    c->readTimer.cancel();
    c->writeTimer.cancel();
    c->pauseTimer.cancel();
    // Bytes left unread would make the close a reset, which can overtake what was sent last
    // (a disconnect notice, a truncated packet); take them first.
    char sink[4096];
    while (::recv(c->socket.native_handle(), sink, sizeof sink, MSG_DONTWAIT) > 0) {}
    if (reset)
        c->socket.set_option(asio::socket_base::linger(true, 0), ec);
    else
        c->socket.shutdown(asio::socket_base::shutdown_both, ec);
    c->socket.close(ec);
    std::vector<std::shared_ptr<std::promise<bool>>> dropped;
    {
        std::lock_guard lock(mutex);
        c->open = false;
        c->closing = true;
        returnUndeliveredLocked(*c);
        for (auto& chunk : c->queue)
            if (chunk.written) dropped.push_back(std::move(chunk.written));
        c->queue.clear();
        c->queuedBytes = 0;
        notPendingLocked(*c);
        endSessionLocked(*c);
        if (!config.recordPackets) connections.erase(c->id);
        bumpLocked();
    }
    for (auto& d : dropped) d->set_value(false);
    if (!why.empty()) log(logName(*c) + ": " + why);
    log(logName(*c) + ": closed");
}

void Server::Impl::notPendingLocked(Connection& c) {
    if (!c.countedPending) return;
    c.countedPending = false;
    if (auto it = pendingLogins.find(c.peerAddress); it != pendingLogins.end() && --it->second == 0)
        pendingLogins.erase(it);
}

void Server::Impl::closeAll() {
    std::vector<ConnectionPtr> all;
    {
        std::lock_guard lock(mutex);
        for (auto& [id, c] : connections)
            if (c->open) all.push_back(c);
    }
    for (auto& c : all) close(c, "");
}

}  // namespace ggserver
