// The event loop's side of the server: accepting (with a pause after a failure such as running
// out of descriptors), reading packets under the idle and unfinished-packet limits, writing each
// connection's queue in order (pieces of a scripted split after their pauses), the queue's
// bounds, what counts as written, closing, and the stop.
//
// The loop looks at the connections' sockets in an epoll set of its own (see Reactor::sockets):
// one look takes up to kReadyBatch ready sockets. Reading takes what the socket has in one call
// and frames every packet from that buffer, so a burst of packets costs one read, and a socket
// is read only when the kernel said that input came. A read never waits on a write: reading
// goes on while the connection's queue drains. Writes are done in rounds: what the handlers of
// one look queued for a connection leaves in one write at the look's end, since each write
// costs the kernel a wake-up of the reader, whatever its size; the next look begins at once.
// Consecutive chunks without pauses are gathered into one write, made at once on the
// non-blocking socket; only what the kernel could not take then waits for room.
//
// A message counts as written once the peer's TCP has acknowledged its last byte (the kernel
// tells how much of the stream is unacknowledged): bytes the kernel merely holds may never
// arrive. A hand-over of waiting messages streams from the connection's outbox, a window at a
// time, as the socket drains, so a long hand-over never fills the queue up to its limit. When
// a connection ends, what its peer had not acknowledged goes back to the store, and the socket
// is reset so that the kernel drops those bytes rather than deliver them after all.
#include "gg_io.h"
#include "tcp_service.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <memory>
#include <system_error>

namespace ggserver {

namespace {

constexpr std::size_t kMaxGathered = 64;
// Callers taken in one go after the loop learnt that some wait (see accept).
constexpr int kAcceptBurst = 1024;
// Ready sockets taken in one look (see pollSockets).
constexpr int kReadyBatch = 1024;
// Passes of one write round: what a look queued, then the senders' answers it brought about.
constexpr int kRoundPasses = 2;
// Looks at the ready sockets that one write round takes in.
constexpr int kRoundLooks = 4;
// A hand-over keeps at most about this much of it in the queue; the rest waits in the outbox.
constexpr std::size_t kStreamWindow = 128 * 1024;
// Written live messages that wait before the kernel is asked which of them the peer has.
constexpr std::size_t kSettleBatch = 16;
// The first and the longest pause between looks at the acknowledgements that a hand-over waits
// for, and the pause between looks of a lingering close.
constexpr auto kAckPollFirst = std::chrono::milliseconds(1);
// The pause between looks at the acknowledgements that senders wait for, taken for every such
// connection at once. A reader's TCP mostly acknowledges at once (the look right after the
// write sees it), or with what the reader sends next (the look at each read), or at most some
// tens of milliseconds later.
constexpr auto kAckSweep = std::chrono::milliseconds(2);
constexpr auto kAckPollMax = std::chrono::milliseconds(100);
constexpr auto kLingerPoll = std::chrono::milliseconds(5);
// A peer's TCP acknowledges what it received within this (delayed acknowledgements wait at
// most 200 ms).
constexpr auto kLateAck = std::chrono::milliseconds(300);

// Why a connection whose handling threw is closed: the exception ends that connection alone.
std::string endedByError(const std::exception& e) {
    return "ended by an error: " + logText(e.what());
}

// True when the peer is still connected and has sent nothing more (a peek, without waiting).
bool peerWaitsSilently(int fd) {
    char byte;
    ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

void setOption(int fd, int level, int name, const void* value, socklen_t size) {
    ::setsockopt(fd, level, name, value, size);  // best effort, as a socket option always was here
}

}  // namespace

Reactor::Reactor() : sockets(::epoll_create1(EPOLL_CLOEXEC)), ready(kReadyBatch) {
    if (sockets < 0) throw std::system_error(errno, std::system_category(), "epoll_create1");
    socketsReady.assign(sockets);
}

Reactor::~Reactor() {
    socketsReady.release();  // closed here, after Asio let go of it
    ::close(sockets);
}

Connection::Connection(ConnectionId i, std::unique_ptr<Link> l) : id(i), link(std::move(l)) {}
Connection::~Connection() = default;

std::string logName(const Connection& c) {
    return "connection " + std::to_string(c.id) + (c.number ? " (" + std::to_string(c.number) + ")" : "");
}

void Server::Impl::startAccepting() {
    net::growDescriptorTable();
    asio::ip::tcp::endpoint where(asio::ip::make_address_v4(config.address), config.port);
    reactor->acceptor.open(where.protocol());
    reactor->acceptor.set_option(asio::socket_base::reuse_address(true));
    std::error_code ec;
    reactor->acceptor.bind(where, ec);
    if (!ec) reactor->acceptor.listen(net::listenBacklog(), ec);
    if (ec) {
        reactor->acceptor.close();
        throw std::system_error(ec, "cannot listen on " + config.address + ":" + std::to_string(config.port));
    }
    boundPort = reactor->acceptor.local_endpoint().port();
    reactor->acceptor.non_blocking(true, ec);  // the callers that wait are taken without waiting (see accept)
    accept();
    if (!pollingSockets) {
        pollingSockets = true;
        pollSockets();
    }
}

void Server::Impl::pollSockets() {
    reactor->socketsReady.async_wait(asio::posix::descriptor_base::wait_read, [this](const std::error_code& ec) {
        if (ec) {
            pollingSockets = false;
            return;
        }
        // Sockets that became ready while the ones of a look were handled join its round, for
        // a few looks at most: what each brings is written once, at the round's end.
        int taken = 0;
        for (int look = 0; look < kRoundLooks && taken < kReadyBatch; ++look) {
            int n = ::epoll_wait(reactor->sockets, reactor->ready.data(), kReadyBatch - taken, 0);
            if (n <= 0) break;
            taken += n;
            for (int i = 0; i < n; ++i) {
                const epoll_event& e = reactor->ready[static_cast<std::size_t>(i)];
                auto fd = static_cast<std::size_t>(e.data.fd);
                // A socket closed earlier in this look is no longer in the table.
                ConnectionPtr c = fd < reactor->byDescriptor.size() ? reactor->byDescriptor[fd] : nullptr;
                if (!c) continue;
                try {
                    onSocketReady(c, e.events);
                } catch (const std::exception& ex) {
                    close(c, endedByError(ex));
                }
            }
        }
        // What the handlers of this look queued leaves now, before the next look.
        if (taken > 0) writeRound();
        pollSockets();
    });
}

void Server::Impl::onSocketReady(const ConnectionPtr& c, std::uint32_t events) {
    Link& link = *c->link;
    if (!link.open()) return;
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
        link.inputWaiting = true;
        if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) link.peerEnded = true;
        if (link.reading && !c->ending && !stopping) {
            link.reading = false;
            dispatchPackets(c);
        }
    }
    if (link.wantsRoom && link.open() && (events & (EPOLLOUT | EPOLLHUP | EPOLLERR))) {
        link.wantsRoom = false;
        {
            std::lock_guard lock(mutex);
            c->writing = false;
        }
        writeNext(c);
    }
}

void Server::Impl::accept() {
    reactor->acceptor.async_accept([this](const std::error_code& ec, asio::ip::tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !reactor->acceptor.is_open()) return;
        if (ec == asio::error::no_descriptors && reactor->reserve.turnAway(reactor->acceptor.native_handle(), {})) {
            // Out of descriptors: the caller was taken with the reserve and closed at once, to
            // come back later, instead of waiting in the backlog for a descriptor.
            counters.turned(TurnedAway::descriptors);
            logTurnedAway(false);
            accept();
            return;
        }
        if (ec == asio::error::no_descriptors && reactor->reserve.held()) {
            // Nobody to turn away yet: the next caller, or a freed descriptor, is waited for.
            reactor->acceptor.async_wait(asio::socket_base::wait_read, [this](const std::error_code& e) {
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
            reactor->acceptPause.expires_after(config.acceptRetryPause);
            reactor->acceptPause.async_wait([this](const std::error_code& e) {
                if (!e) accept();
            });
            return;
        }
        if (acceptFailing) log("accepting again");
        acceptFailing = false;
        logTurnedAway(true);
        auto first = std::make_unique<Link>(reactor->io);
        std::error_code released;
        first->fd = socket.release(released);  // polled by the loop itself (see pollSockets)
        if (!released) adopt(std::move(first));
        // The rest of a burst of callers is taken now, before the loop turns to what they and
        // the others send: the backlog must not fill up while logins are answered (a caller
        // whose attempt the kernel drops tries again only a second later).
        for (int i = 0; i < kAcceptBurst; ++i) {
            int fd = ::accept4(reactor->acceptor.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) break;  // nobody waits, or a failure that the next async_accept meets and handles
            auto next = std::make_unique<Link>(reactor->io);
            next->fd = fd;
            adopt(std::move(next));
        }
        accept();
    });
}

void Server::Impl::adopt(std::unique_ptr<Link> link) {
    ConnectionPtr c;
    {
        std::lock_guard lock(mutex);
        c = std::make_shared<Connection>(nextId++, std::move(link));
        connections[c->id] = c;
        c->seed = rng();
        bumpLocked();
    }
    startSession(c);
}

void Server::Impl::logTurnedAway(bool descriptorsBack) {
    if (std::size_t n = reactor->reserve.report(descriptorsBack))
        log("out of descriptors (the limit is " + std::to_string(net::descriptorLimit()) + "): " + std::to_string(n) +
            (n == 1 ? " caller" : " callers") + " closed at once" + (descriptorsBack ? "; serving again" : ""));
}

void Server::Impl::startSession(const ConnectionPtr& c) {
    int fd = c->link->fd;
    // Every write leaves at once as its own segment, so that a payload scripted to come in
    // pieces reaches the peer in those pieces.
    int one = 1;
    setOption(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Reads and writes take what the socket allows without waiting (see dispatchPackets).
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    sockaddr_in peer{};
    socklen_t peerSize = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 && peer.sin_family == AF_INET)
        c->peerAddress = ntohl(peer.sin_addr.s_addr);
    // Registered once, for input and for room to write; the kernel tells of each change.
    epoll_event e{};
    e.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    e.data.fd = fd;
    if (::epoll_ctl(reactor->sockets, EPOLL_CTL_ADD, fd, &e) != 0) {
        std::error_code ec(errno, std::system_category());
        close(c, "cannot be polled: " + ec.message(), Ending::peerGone);
        return;
    }
    if (reactor->byDescriptor.size() <= static_cast<std::size_t>(fd))
        reactor->byDescriptor.resize(static_cast<std::size_t>(fd) + 1024);
    reactor->byDescriptor[static_cast<std::size_t>(fd)] = c;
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
    dispatchPackets(c);
}

void Server::Impl::armReadTimer(const ConnectionPtr& c) {
    c->link->readTimer.expires_at(c->readDeadline);
    c->link->readTimer.async_wait([this, c](const std::error_code& ec) {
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

void Server::Impl::dispatchPackets(const ConnectionPtr& c) {
    Link& link = *c->link;
    bool readOnce = false;
    for (;;) {
        if (!link.open() || c->ending) return;
        std::size_t have = c->inEnd - c->inStart;
        const std::uint8_t* at = c->inBuffer.data() + c->inStart;
        std::size_t need = wire::kHeaderSize;
        if (have >= wire::kHeaderSize) {
            std::uint32_t type = wire::le32(at);
            std::uint32_t length = wire::le32(at + 4);
            bool notifyList = c->loggedIn && (type == wire::in::kNotifyList || type == wire::in::kNotifyFirst);
            if (length > (notifyList ? std::max(config.maxPacketLength, config.maxNotifyListLength)
                                     : config.maxPacketLength)) {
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
        if (stopping) return;  // the stop reads nothing more
        // The socket is read when the kernel said that input came (see onSocketReady), once:
        // a read that leaves room in the buffer took everything there was, unless the peer's
        // end follows it (which only a read of its own sees). One that filled the buffer goes
        // on behind the other ready sockets.
        if (!link.inputWaiting) {
            link.reading = true;
            return;
        }
        if (readOnce) {
            asio::post(reactor->io, [this, c] {
                if (c->link->open() && !c->ending && !stopping) dispatchPackets(c);
            });
            return;
        }
        readOnce = true;
        std::size_t room = c->inBuffer.size() - c->inEnd;
        ssize_t n = ::recv(link.fd, c->inBuffer.data() + c->inEnd, room, 0);
        if (n < 0 && errno == EINTR) {
            readOnce = false;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            link.inputWaiting = false;
            link.reading = true;
            return;
        }
        if (n <= 0) {
            close(c, c->readingPayload ? "connection ended inside a packet" : "", Ending::peerGone);
            return;
        }
        if (static_cast<std::size_t>(n) < room && !link.peerEnded) link.inputWaiting = false;
        c->inEnd += static_cast<std::size_t>(n);
        onInput(c);
    }
}

void Server::Impl::onInput(const ConnectionPtr& c) {
    {
        // What the peer sends carries its TCP's acknowledgement of what it received: a receipt
        // finds its message settled.
        std::lock_guard lock(mutex);
        if (!c->inKernel.empty() && (c->acksPending > 0 || c->sendsReceipts)) settleAckedLocked(*c);
    }
}

bool Server::Impl::onPacket(const ConnectionPtr& c) {
    c->readDeadline = Clock::now() + config.idleTimeout;
    if (!c->link->open()) return false;
    bool goOn = false;
    try {
        goOn = handle(c, c->incoming);
    } catch (const std::exception& e) {
        close(c, endedByError(e));
        return false;
    }
    return goOn && c->link->open() && !c->ending;
}

void Server::Impl::resumeReadingAt(const ConnectionPtr& c, Clock::time_point at, std::function<bool()> resume,
                                   std::string dropped) {
    c->readDeadline = at + config.idleTimeout;
    auto timer = std::make_shared<asio::steady_timer>(reactor->io, at);
    timer->async_wait([this, c, timer, resume = std::move(resume),
                       dropped = std::move(dropped)](const std::error_code& ec) {
        if (ec || !c->link->open() || c->ending || stopping) return;
        if (c->inStart != c->inEnd || !peerWaitsSilently(c->link->fd)) {
            close(c, dropped);
            return;
        }
        try {
            if (resume() && c->link->open()) dispatchPackets(c);
        } catch (const std::exception& e) {
            close(c, endedByError(e));
        }
    });
}

// --- the queue ---

bool Server::Impl::pushChunkLocked(const ConnectionPtr& c, Chunk chunk) {
    if (!c->open || c->closing) return false;
    if (c->queue.empty()) c->stalledSince = Clock::now();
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
    // A round under way takes it in its next pass.
    if (!writeRoundPosted && !writingRound) {
        writeRoundPosted = true;
        asio::post(reactor->io, [this] { writeRound(); });
    }
}

void Server::Impl::writeRound() {
    // Made at the end of each look at the ready sockets (pollSockets), and posted behind the
    // handlers that queue outside a look (timers, the store's completions), so what they queue
    // goes along; the next look begins as soon as this round is written. Nothing is held back
    // for time.
    //
    // A sender hears "delivered" once its message's reader has it, which a reader's TCP mostly
    // says at once: so the readers of what a connection sent in this round are written before
    // it, and the answers leave with what else it gets in this round instead of in a write of
    // their own. (Depth first, by a stack of our own: chains of senders can be long.) The
    // answers to senders who get nothing else are written in a second pass of the same round,
    // before the loop looks at the sockets again.
    std::vector<ConnectionPtr> due;
    std::vector<std::pair<ConnectionPtr, bool>> stack;  // a connection, its readers pushed already
    for (int pass = 0; pass < kRoundPasses; ++pass) {
        {
            std::lock_guard lock(mutex);
            writeRoundPosted = false;
            writingRound = pass + 1 < kRoundPasses;
            due.clear();
            due.swap(writeDue);
        }
        if (due.empty()) break;
        ++roundNumber;
        for (auto& first : due) {
            stack.emplace_back(first, false);
            while (!stack.empty()) {
                auto [c, expanded] = stack.back();
                if (expanded) {
                    stack.pop_back();
                    writeNext(c);
                    continue;
                }
                if (c->writtenInRound == roundNumber) {
                    stack.pop_back();
                    continue;
                }
                c->writtenInRound = roundNumber;
                stack.back().second = true;
                std::vector<std::weak_ptr<Connection>> readers;
                {
                    std::lock_guard lock(mutex);
                    readers.swap(c->readersThisRound);
                }
                for (auto& weak : readers)
                    if (auto r = weak.lock(); r && r->writtenInRound != roundNumber)
                        stack.emplace_back(std::move(r), false);
            }
        }
    }
    std::lock_guard lock(mutex);
    writingRound = false;
    // What the last pass queued waits for a round of its own.
    if (!writeDue.empty() && !writeRoundPosted) {
        writeRoundPosted = true;
        asio::post(reactor->io, [this] { writeRound(); });
    }
}

void Server::Impl::topUpLocked(const ConnectionPtr& c) {
    while (!c->outbox.empty() && c->queuedBytes < kStreamWindow && c->open && !c->closing && !stopping) {
        MessageRef next = c->outbox.front();
        const StoredMessage& m = *next.message;
        // A waiting message is delivered late: class bit 0x01 says it waited on the server.
        ChatMessage chat{m.sender, m.sequence, m.time, m.messageClass | (next.inStore ? 0x01u : 0u), {m.text, m.utf8}};
        Outgoing o = c->dialect->message(chat);
        if (!queuePacketLocked(c, o.type, o.payload, next)) return;  // closing: it stays for the return
        if (!next.inStore) c->outboxLiveBytes -= std::min(c->outboxLiveBytes, m.text.size());
        c->outbox.pop_front();
    }
}

bool Server::Impl::queueRawLocked(const ConnectionPtr& c, wire::Bytes bytes, bool closeAfter) {
    Chunk chunk;
    chunk.bytes = std::move(bytes);
    chunk.closeAfter = closeAfter;
    return pushChunkLocked(c, std::move(chunk));
}

bool Server::Impl::queueSharedLocked(const ConnectionPtr& c, const std::shared_ptr<const wire::Bytes>& packet,
                                     std::uint32_t type, const wire::Bytes& payload) {
    if (c->splitsNext(payload)) return queuePacketLocked(c, type, payload);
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
    bool queued = c->splitsNext(payload) ? queueSplitLocked(c, type, payload, closeAfter)
                                         : queueRawLocked(c, wire::packet(type, payload), closeAfter);
    // The packet's last chunk carries what is to happen once it is written.
    if (queued) {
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
    asio::post(reactor->io, [this, c, why = std::move(why)] { close(c, why, Ending::reset); });
}

void Server::Impl::writeNext(const ConnectionPtr& c) {
    std::array<iovec, kMaxGathered> pieces;
    std::size_t count = 0;
    std::size_t total = 0;
    std::chrono::milliseconds pause{0};
    {
        std::lock_guard lock(mutex);
        c->kickPosted = false;
        if (c->writing || !c->open || c->ending || c->queue.empty()) return;
        c->writing = true;
        Chunk& first = c->queue.front();
        if (first.pauseBefore.count() > 0 && c->frontWritten == 0) {
            pause = first.pauseBefore;
            first.pauseBefore = std::chrono::milliseconds(0);
        } else {
            // The chunks stay where they are while the write is made: a deque keeps its
            // elements in place as more are pushed, and only onWritten pops them.
            for (auto& chunk : c->queue) {
                if (count > 0 && chunk.pauseBefore.count() > 0) break;
                const wire::Bytes& bytes = chunk.data();
                std::size_t skip = count == 0 ? c->frontWritten : 0;
                pieces[count++] = iovec{const_cast<std::uint8_t*>(bytes.data()) + skip, bytes.size() - skip};
                total += bytes.size() - skip;
                if (chunk.closeAfter || chunk.written || count == kMaxGathered) break;
            }
        }
    }
    armDrainTimer(c);
    if (pause.count() > 0) {
        c->link->pauseTimer.expires_after(pause);
        c->link->pauseTimer.async_wait([this, c](const std::error_code& ec) {
            {
                std::lock_guard lock(mutex);
                c->writing = false;
            }
            if (!ec) writeNext(c);
        });
        return;
    }
    // The socket is non-blocking: the write is made here, and the count of what the kernel
    // took is always known exactly (a close in between cannot lose it).
    msghdr message{};
    message.msg_iov = pieces.data();
    message.msg_iovlen = count;
    ssize_t sent = ::sendmsg(c->link->fd, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        std::error_code ec(errno, std::system_category());
        {
            std::lock_guard lock(mutex);
            c->writing = false;
        }
        close(c, "write failed: " + ec.message(), Ending::peerGone);
        return;
    }
    onWritten(c, sent > 0 ? static_cast<std::size_t>(sent) : 0, sent >= 0 && static_cast<std::size_t>(sent) == total);
}

void Server::Impl::onWritten(const ConnectionPtr& c, std::size_t n, bool all) {
    bool closeNow = false;
    bool pollForAcks = false;
    bool watchAcks = false;
    std::vector<std::shared_ptr<std::promise<bool>>> told;
    {
        std::lock_guard lock(mutex);
        // Nothing was outstanding: a peer that stops reading is timed from here.
        if (n > 0 && c->acknowledged == c->handedBytes) c->acknowledgedAt = Clock::now();
        c->handedBytes += n;
        if (n > 0) {
            c->stalledSince = Clock::now();
            c->lastHanded = c->stalledSince;
        }
        std::size_t left = n;
        while (!c->queue.empty()) {
            Chunk& chunk = c->queue.front();
            std::size_t rest = chunk.data().size() - c->frontWritten;
            if (left < rest) {
                c->frontWritten += left;
                break;
            }
            left -= rest;
            c->frontWritten = 0;
            c->queuedBytes -= chunk.data().size();
            if (chunk.carried.message) {
                if (chunk.carried.ackDue) ++c->acksPending;
                c->inKernel.push_back({c->handedBytes - left, std::move(chunk.carried)});
            }
            if (chunk.written) told.push_back(std::move(chunk.written));
            closeNow = closeNow || chunk.closeAfter;
            c->queue.pop_front();
        }
        if (all) c->writing = false;
        if (c->queue.empty() && c->closeWhenWritten) closeNow = true;
        if (!closeNow) {
            topUpLocked(c);
            // What was queued meanwhile joins the next round's writes.
            if (all && !c->queue.empty()) writeSoonLocked(c);
        }
        // The kernel is asked whenever a sender waits for "delivered" or a hand-over for the
        // end of its delete, and otherwise now and then.
        if (c->handOversPending > 0 || c->acksPending > 0 || c->inKernel.size() >= kSettleBatch)
            settleAckedLocked(*c);
        deleteHandedOverLocked(*c, false);
        pollForAcks = c->handOversPending > 0 && !c->inKernel.empty();
        if (c->acksPending > 0 && !c->inAckWatch) {
            c->inAckWatch = true;
            ackWatch.push_back(c);
            watchAcks = true;
        }
    }
    for (auto& t : told) t->set_value(true);
    if (closeNow) {
        close(c, "");
        return;
    }
    if (pollForAcks && !c->ackPolling) {
        c->ackPollPause = kAckPollFirst;
        pollAcks(c);
    }
    if (watchAcks) sweepAcksSoon();
    if (!all) {
        // The kernel's buffer is full: the rest waits until the peer has read (onSocketReady).
        c->link->wantsRoom = true;
    }
}

bool Server::Impl::settleAckedLocked(Connection& c) {
    if (c.inKernel.empty()) return true;
    int unacknowledged = 0;
    if (::ioctl(c.link->fd, SIOCOUTQ, &unacknowledged) != 0) return false;
    std::uint64_t acknowledged = c.handedBytes - std::min<std::uint64_t>(c.handedBytes, unacknowledged);
    if (acknowledged > c.acknowledged) {
        c.acknowledged = acknowledged;
        c.acknowledgedAt = Clock::now();
    }
    while (!c.inKernel.empty() && c.inKernel.front().end <= acknowledged) {
        deliveredLocked(c, std::move(c.inKernel.front().carried));
        c.inKernel.pop_front();
    }
    return true;
}

void Server::Impl::pollAcks(const ConnectionPtr& c) {
    if (c->ackPolling) return;
    c->ackPolling = true;
    c->link->ackTimer.expires_after(c->ackPollPause);
    c->link->ackTimer.async_wait([this, c](const std::error_code& ec) {
        c->ackPolling = false;
        if (ec || !c->link->open()) return;
        bool waitMore, stalled;
        {
            std::lock_guard lock(mutex);
            settleAckedLocked(*c);
            deleteHandedOverLocked(*c, false);
            waitMore = !c->inKernel.empty() && (c->ending || c->handOversPending > 0);
            // The kernel holds a hand-over that the peer stopped taking.
            stalled = waitMore && !c->ending && Clock::now() - c->acknowledgedAt >= config.sendDrainTimeout;
        }
        if (stalled) {
            close(c,
                  "the peer took nothing of its queue for " + std::to_string(config.sendDrainTimeout.count()) +
                      " ms (it does not read); disconnecting",
                  Ending::reset);
            return;
        }
        if (c->ending) {
            // A lingering close: what the peer sends is dropped; its end, or everything
            // acknowledged, or the time, ends the close.
            char sink[4096];
            ssize_t got;
            while ((got = ::recv(c->link->fd, sink, sizeof sink, MSG_DONTWAIT)) > 0) {}
            bool peerGone = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
            if (!waitMore || peerGone || Clock::now() >= c->lingerUntil) {
                finishClose(c);
                return;
            }
        } else {
            c->ackPollPause = std::min<std::chrono::milliseconds>(c->ackPollPause * 2, kAckPollMax);
        }
        if (waitMore) pollAcks(c);
    });
}

void Server::Impl::sweepAcksSoon() {
    if (ackSweepArmed) return;
    ackSweepArmed = true;
    reactor->ackSweep.expires_after(kAckSweep);
    reactor->ackSweep.async_wait([this](const std::error_code& ec) {
        ackSweepArmed = false;
        if (ec) return;
        bool more;
        {
            std::lock_guard lock(mutex);
            std::erase_if(ackWatch, [this](const ConnectionPtr& c) {
                if (c->open && c->acksPending > 0) settleAckedLocked(*c);
                bool done = !c->open || c->acksPending == 0;
                if (done) c->inAckWatch = false;
                return done;
            });
            more = !ackWatch.empty();
        }
        if (more) sweepAcksSoon();
    });
}

void Server::Impl::armDrainTimer(const ConnectionPtr& c) {
    if (c->drainArmed) return;
    Clock::time_point since;
    {
        std::lock_guard lock(mutex);
        if (c->queue.empty()) return;
        since = c->stalledSince;
    }
    c->drainArmed = true;
    c->link->writeTimer.expires_at(since + config.sendDrainTimeout);
    c->link->writeTimer.async_wait([this, c](const std::error_code& ec) {
        c->drainArmed = false;
        if (ec) return;
        bool stuck;
        {
            std::lock_guard lock(mutex);
            stuck = !c->queue.empty() && Clock::now() - c->stalledSince >= config.sendDrainTimeout;
        }
        if (stuck)
            close(c,
                  "the peer took nothing of its queue for " + std::to_string(config.sendDrainTimeout.count()) +
                      " ms (it does not read); disconnecting",
                  Ending::reset);
        else
            armDrainTimer(c);
    });
}

// --- closing ---

void Server::Impl::close(const ConnectionPtr& c, const std::string& why, Ending how) {
    if (!c->link->open()) return;
    if (c->ending) {
        // Lingering already: a cut or the peer's end finishes it now.
        if (how != Ending::graceful) finishClose(c);
        return;
    }
    c->ending = true;
    c->endReset = how == Ending::reset;
    c->endWhy = why;
    c->link->readTimer.cancel();
    c->link->writeTimer.cancel();
    c->link->pauseTimer.cancel();
    // The read and any wait for room end here.
    c->link->reading = false;
    c->link->wantsRoom = false;
    bool linger;
    {
        std::lock_guard lock(mutex);
        c->closing = true;
        c->writing = false;
        // The user is away from now on: watchers are told, messages to the number are kept.
        notPendingLocked(*c);
        endSessionLocked(*c);
        bumpLocked();
        linger = how != Ending::peerGone && settleAckedLocked(*c) && !c->inKernel.empty();
    }
    if (!linger) {
        finishClose(c);
        return;
    }
    // Messages the peer's TCP has not acknowledged yet: an acknowledgement may be on its way
    // (a peer acknowledges at most some tens of milliseconds late), so they are waited for
    // briefly; a peer that does not read sends none, and the wait ends as soon as the last
    // write was that long ago.
    c->lingerUntil = std::max(Clock::now() + kAckPollMax, c->lastHanded + kLateAck);
    c->ackPollPause = kLingerPoll;
    pollAcks(c);
}

void Server::Impl::finishClose(const ConnectionPtr& c) {
    if (!c->link->open()) return;
    c->link->ackTimer.cancel();
    c->link->readTimer.cancel();
    c->link->writeTimer.cancel();
    c->link->pauseTimer.cancel();
    // Bytes left unread would make the close a reset, which can overtake what was sent last
    // (a disconnect notice, a truncated packet); take them first.
    char sink[4096];
    int fd = c->link->fd;
    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {}
    bool unacknowledged;
    {
        std::lock_guard lock(mutex);
        if (!settleAckedLocked(*c)) c->inKernel.clear();  // cannot tell: returned below as not written
        // A message the peer's TCP did not acknowledge goes back to the store: the reset makes
        // sure that the kernel drops its bytes instead of delivering them later.
        unacknowledged = !c->inKernel.empty();
    }
    if (c->endReset || unacknowledged) {
        linger reset{1, 0};
        setOption(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    } else {
        ::shutdown(fd, SHUT_RDWR);
    }
    ::epoll_ctl(reactor->sockets, EPOLL_CTL_DEL, fd, nullptr);
    if (static_cast<std::size_t>(fd) < reactor->byDescriptor.size()) reactor->byDescriptor[static_cast<std::size_t>(fd)] = nullptr;
    ::close(fd);
    c->link->fd = -1;
    c->link->reading = false;
    c->link->wantsRoom = false;
    std::vector<std::shared_ptr<std::promise<bool>>> dropped;
    {
        std::lock_guard lock(mutex);
        c->open = false;
        c->closing = true;
        c->writing = false;
        notPendingLocked(*c);
        endSessionLocked(*c);
        returnUndeliveredLocked(*c);
        for (auto& chunk : c->queue)
            if (chunk.written) dropped.push_back(std::move(chunk.written));
        c->queue.clear();
        c->queuedBytes = 0;
        c->frontWritten = 0;
        if (!config.recordPackets) connections.erase(c->id);
        bumpLocked();
    }
    for (auto& d : dropped) d->set_value(false);
    if (!c->endWhy.empty()) log(logName(*c) + ": " + c->endWhy);
    log(logName(*c) + ": closed");
    if (stopClosing) checkStopped();
}

void Server::Impl::notPendingLocked(Connection& c) {
    if (!c.countedPending) return;
    c.countedPending = false;
    if (auto it = pendingLogins.find(c.peerAddress); it != pendingLogins.end() && --it->second == 0)
        pendingLogins.erase(it);
}

// --- stopping ---

void Server::Impl::stopServing() {
    // Reading stopped already (Server::stop); what the queues hold is written out, each
    // connection closed once its queue is empty, and what is left at the time limit cut.
    std::vector<ConnectionPtr> all;
    {
        std::lock_guard lock(mutex);
        for (auto& [id, c] : connections)
            if (c->link->open()) all.push_back(c);
    }
    stopClosing = true;
    for (auto& c : all) {
        bool empty;
        {
            std::lock_guard lock(mutex);
            c->closeWhenWritten = true;
            empty = c->queue.empty() && !c->writing;
        }
        if (empty) close(c, "");
    }
    reactor->stopTimer.expires_after(config.stopTimeout);
    reactor->stopTimer.async_wait([this](const std::error_code& ec) {
        if (ec) return;
        std::vector<ConnectionPtr> left;
        {
            std::lock_guard lock(mutex);
            for (auto& [id, c] : connections)
                if (c->link->open()) left.push_back(c);
        }
        for (auto& c : left) close(c, "not written out in time for the stop", Ending::reset);
        for (auto& c : left) finishClose(c);
    });
    checkStopped();
}

void Server::Impl::checkStopped() {
    std::lock_guard lock(mutex);
    for (auto& [id, c] : connections)
        if (c->link->open()) return;
    reactor->stopTimer.cancel();
    reactor->io.stop();
}

}  // namespace ggserver
