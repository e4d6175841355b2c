// Inside of ggserver::Server: the shared state, the per-connection record and the helpers
// that the API (gg_server.cpp), the connection I/O (gg_io.cpp), the packet handlers
// (gg_session.cpp and the files of its table) and the status reporting (gg_presence.cpp)
// share. The sockets, timers and Asio's context are gg_io.h's, which only the loop's files
// include: the protocol's files never see a socket.
//
// Threads: one event-loop thread owns every socket and timer; the caller's threads only
// change state and queue bytes; the store's writer thread (store_writer.h) commits kept
// messages and deletes, and calls their completions, which take Impl::mutex. Impl::mutex guards
// every field of Impl and the fields of Connection marked so; Impl::storeMutex guards the
// store itself, and is never taken while waiting for Impl::mutex. Queuing bytes never blocks: a
// chunk is appended to the connection's queue and the loop is asked to write; a queue above
// Config::sendQueueLimit, or one whose peer took none of it for Config::sendDrainTimeout,
// closes that connection and nobody else's. The packet hook is called without the lock; the
// log mostly so (the store's completions log under it).
#pragma once

#include "gg_protocol.h"
#include "gg_server.h"
#include "gg_store.h"
#include "login_throttle.h"
#include "metrics.h"
#include "store_writer.h"
#include "wire.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ggserver {

using Clock = std::chrono::steady_clock;

struct Connection;

// The readers a connection notes for its next write round (see Server::Impl::writeRound).
constexpr std::size_t kMaxReadersNoted = 64;

// A message carried by a packet on a connection's queue. `inStore`: a waiting message handed
// over (deleted from the store once delivered); otherwise one routed live, which goes to the
// store should the connection end before it was written. A message routed live from a
// connection (`ackTo`) is answered to its sender only once its fate is known: "delivered" once
// written (the reader's TCP acknowledged its last byte), "kept" once it went to the store
// instead.
struct MessageRef {
    MessageRef() = default;
    MessageRef(std::nullptr_t) {}
    MessageRef(std::shared_ptr<StoredMessage> m, bool stored, std::weak_ptr<Connection> sender = {})
        : message(std::move(m)), inStore(stored), ackTo(std::move(sender)), ackDue(!ackTo.expired()) {}
    std::shared_ptr<StoredMessage> message;
    bool inStore = false;
    std::weak_ptr<Connection> ackTo;
    bool ackDue = false;  // the sender waits for this message's acknowledgement
};

// Bytes waiting to be written to one connection.
struct Chunk {
    wire::Bytes bytes;
    std::chrono::milliseconds pauseBefore{0};     // a scripted split waits before this piece
    MessageRef carried;                           // the message of this packet, if any
    bool closeAfter = false;                      // close the connection once this is written
    std::shared_ptr<std::promise<bool>> written;  // told when written (or dropped: false)
    // Bytes shared with other connections' queues (a notice encoded once for all its
    // watchers), in place of `bytes`.
    std::shared_ptr<const wire::Bytes> shared;
    const wire::Bytes& data() const { return shared ? *shared : bytes; }
};

// The protocol's side of a connection: who is logged in on it, in which version, with what
// status and notify list, and the messages it was handed. It knows no socket; the handlers of
// gg_session.cpp and gg_messages.cpp work on it, and what it sends goes through the
// connection's queue. Guarded by Impl::mutex.
struct Session {
    bool loggedIn = false;
    std::uint32_t number = 0;
    UserState state;
    std::set<std::uint32_t> watching;      // the notify list (at most Config::maxWatched)
    std::vector<std::uint32_t> listSoFar;  // a notify list coming in several packets
    // The version's encoder, chosen by the login packet (6.0 until then).
    const Dialect* dialect = &dialectOf(Version::gg60);
    // A client that confirms messages: written messages wait here for their receipt, by the
    // sequence number they carried.
    bool sendsReceipts = false;
    std::multimap<std::uint32_t, MessageRef> awaitingReceipt;
    bool puttingList = false;  // an old-form put of the stored list began on this connection
    // An 8.0 client that did not ask for links from strangers (statusflag).
    bool refusesStrangersLinks = false;
};

// A message whose bytes the kernel took, with the place in the connection's byte stream where
// they end: it counts as delivered once the peer's TCP acknowledged that far.
struct InKernel {
    std::uint64_t end = 0;
    MessageRef carried;
};

// How a close begins (see Server::Impl::close).
enum class Ending {
    graceful,  // the server ends it: what was written may still reach a peer that reads
    reset,     // the server cuts it off: what the kernel holds is dropped
    peerGone   // the peer closed it or the socket failed
};

struct Link;     // gg_io.h
struct Reactor;  // gg_io.h

// One TCP connection: its socket and timers (its link), the bytes read and the queue of bytes
// to write, with the session it carries.
struct Connection : Session {
    Connection(ConnectionId i, std::unique_ptr<Link> l);  // gg_io.cpp, as the destructor
    ~Connection();
    const ConnectionId id;

    // Loop thread only.
    const std::unique_ptr<Link> link;
    // What the socket gave and was not framed yet: bytes [inStart, inEnd) of inBuffer.
    std::vector<std::uint8_t> inBuffer;
    std::size_t inStart = 0;
    std::size_t inEnd = 0;
    Packet incoming;
    Clock::time_point readDeadline{};
    bool readingPayload = false;
    bool drainArmed = false;
    bool ackPolling = false;
    std::chrono::milliseconds ackPollPause{0};
    Clock::time_point lastHanded{};  // when the kernel last took bytes of this connection
    // The close has begun (close()): the session is over, and the socket waits for the peer to
    // acknowledge what was written, until finishClose().
    bool ending = false;
    bool endReset = false;
    std::string endWhy;
    Clock::time_point lingerUntil{};
    std::uint32_t seed = 0;
    std::uint32_t peerAddress = 0;
    bool countedPending = false;  // counted in Impl::pendingLogins until logged in or closed

    // Guarded by Impl::mutex.
    bool open = true;
    bool closing = false;  // a close was asked for; nothing more is queued
    std::vector<Packet> received;
    std::deque<Chunk> queue;
    std::size_t queuedBytes = 0;
    std::size_t frontWritten = 0;        // bytes of queue.front() the kernel took already
    std::uint64_t handedBytes = 0;       // every byte of the connection the kernel took
    std::deque<InKernel> inKernel;       // messages written, not yet acknowledged by the peer's TCP
    std::size_t acksPending = 0;         // messages of inKernel whose senders wait for "delivered"
    bool inAckWatch = false;             // in Impl::ackWatch
    std::uint64_t acknowledged = 0;      // how far the peer acknowledged, when last asked
    Clock::time_point acknowledgedAt{};  // when that last moved (or bytes began to wait)
    // Messages waiting for room in the queue, in order: a hand-over streams from here as the
    // socket drains (Impl::topUpLocked), and messages that come meanwhile wait behind it.
    std::deque<MessageRef> outbox;
    std::size_t outboxLiveBytes = 0;       // text bytes of the outbox's messages routed live
    std::size_t handOversPending = 0;      // stored messages in the outbox, queue or kernel
    std::vector<std::int64_t> handedOver;  // written stored messages whose delete waits
    Clock::time_point stalledSince{};      // bytes wait, and the peer has taken none since
    bool closeWhenWritten = false;         // the server stops: close once the queue is written
    bool writing = false;     // a write, a wait for room or a pause is in flight
    // The connections that messages from this one went to since its last write (see
    // writeRound), and the write round that took this connection last (loop thread only).
    std::vector<std::weak_ptr<Connection>> readersThisRound;  // at most kMaxReadersNoted
    std::uint64_t writtenInRound = 0;
    bool kickPosted = false;  // the loop was asked to write
    // A split of the next packet with a payload, scripted by a test (Server::splitNextPayload).
    int splitPieces = 0;
    std::chrono::milliseconds splitPause{0};
    bool splitsNext(const wire::Bytes& payload) const { return splitPieces > 1 && !payload.empty(); }
};

using ConnectionPtr = std::shared_ptr<Connection>;

struct Server::Impl {
    explicit Impl(Config c);
    // The writer's completions use the fields below it: it is flushed while they all live.
    ~Impl();

    Config config;
    Server* owner = nullptr;  // handed to the packet hook

    const std::unique_ptr<Reactor> reactor;  // the loop's context, acceptor and timers (gg_io.h)
    std::thread loop;
    std::uint16_t boundPort = 0;
    bool acceptFailing = false;            // loop thread only: the failure was logged, not again
    Clock::time_point pendingCapLogged{};  // loop thread only: refusals over the cap, logged once a second

    mutable std::mutex mutex;
    std::condition_variable changed;  // notified with every bump()
    std::uint64_t generation = 0;
    std::mutex storeMutex;  // the store's own: the writer thread's commits and the account writes
    Store store;
    StoreWriter writer;  // after the store: ends (committing what it holds) before it closes
    std::map<std::uint32_t, Account> accounts;
    // Messages kept for users who are away, committed and not handed over, by recipient and id.
    std::unordered_map<std::uint32_t, std::map<std::int64_t, std::shared_ptr<StoredMessage>>> waiting;
    // Messages being committed, by recipient: counted against the mailbox already.
    std::unordered_map<std::uint32_t, std::size_t> committing;
    std::int64_t nextMessageId = 1;  // arrival order of every message routed
    // Connections not logged in yet, by peer address (capped by Config::maxPendingLogins).
    std::unordered_map<std::uint32_t, std::size_t> pendingLogins;
    std::unordered_map<std::uint32_t, ConnectionPtr> online;  // number -> its current logged-in connection
    std::map<std::uint32_t, UserState> presence;              // users made present by the test
    // What users wrote about themselves in the directory, and the contact lists they put.
    std::map<std::uint32_t, DirectoryEntry> directoryEntries;
    std::map<std::uint32_t, UserContactList> userLists;
    // Users who left while watchers saw them not available with a description: what watchers
    // go on seeing (and a late watcher is told), with the list of the user's own contacts when
    // only those may see the status. Forgotten at the user's next login.
    struct LeftState {
        UserState state;
        std::set<std::uint32_t> contacts;
    };
    std::unordered_map<std::uint32_t, LeftState> leftWithDescription;
    // number -> the logged-in connections whose notify list holds it
    std::unordered_map<std::uint32_t, std::unordered_set<Connection*>> watchers;
    std::map<ConnectionId, ConnectionPtr> connections;
    std::vector<ConnectionPtr> writeDue;  // connections with bytes for the next write round
    // Connections with messages whose senders wait for "delivered" (see sweepAcksSoon).
    std::vector<ConnectionPtr> ackWatch;
    bool ackSweepArmed = false;  // loop thread only: Reactor::ackSweep waits
    bool writeRoundPosted = false;        // the loop was asked to run it
    bool writingRound = false;            // a write round runs and takes what comes due in its next pass
    bool pollingSockets = false;          // loop thread only: a look at the ready sockets waits
    std::uint64_t roundNumber = 0;        // loop thread only: write rounds so far
    // The server stops (Server::stop): nothing is read or handed over any more; the loop writes
    // out the queues and closes every connection, then ends. Set on the loop thread.
    bool stopping = false;
    bool stopClosing = false;           // loop thread only: the closes of the stop have begun
    ConnectionId nextId = 1;
    std::uint32_t scriptedReplyType = 0;
    int scriptedReplies = 0;  // < 0: every login
    PacketHook hook;
    std::mt19937 rng;
    LoginThrottle throttle;
    ServerCounters counters;  // bumped where each thing happens, from any thread (metrics.h)
    // Protocol versions outside those the server was built for, already logged once.
    std::set<std::uint32_t> unknownVersionsLogged;

    // --- helpers; the "Locked" ones expect mutex to be held ---
    void log(const std::string& line) const {
        if (config.log) config.log(line);
    }
    // Whether anybody takes log lines: the routine ones (every message, status, list) are not
    // even built otherwise.
    bool logging() const { return static_cast<bool>(config.log); }
    void bumpLocked() {
        ++generation;
        changed.notify_all();
    }
    ConnectionPtr findLocked(ConnectionId id) const {
        auto it = connections.find(id);
        return it == connections.end() ? nullptr : it->second;
    }
    bool onLoopThread() const { return std::this_thread::get_id() == loop.get_id(); }

    // The state watchers see for `number` right now, or nothing when the user is away.
    std::optional<UserState> effectiveStateLocked(std::uint32_t number) const;
    // Queues a notice about `state` to every watcher of `number`, each in its own version;
    // with `before`, the state they were last told of, only to those who then see a change.
    void noticeWatchersLocked(std::uint32_t number, const UserState& state,
                              const std::optional<UserState>& before = std::nullopt);
    // The connection's list gained or lost `number`: when its user shows the status to its own
    // contacts only, `number` (if it watches the user) is told what it may see now.
    void listChangedForLocked(Connection& c, std::uint32_t number);
    // What the watcher may see of `number`'s state: the visible state, or not available for a
    // user who shows the status only to the contacts of its own list when `watcher` is not one.
    UserState shownToLocked(std::uint32_t number, const UserState& state, std::uint32_t watcher) const;
    // A single notice about `number` for the watcher `to`, in its version.
    bool noticeOneLocked(const ConnectionPtr& to, std::uint32_t number, const UserState& state);
    // Queues the message to a logged-in recipient in its version, carrying its record (see
    // MessageRef). True when it was queued on a live connection (false: the
    // connection is closing or its queue overflowed; the message did not go).
    bool queueMessageLocked(const ConnectionPtr& to, const ChatMessage& m, MessageRef carried = {});
    // Replaces the connection's notify list (and the index of watchers); numbers beyond
    // Config::maxWatched are refused, with a log line.
    void setWatchingLocked(Connection& c, std::vector<std::uint32_t> numbers);
    // Adds or removes one number, in O(log n); false when the add is refused (the list is full).
    bool watchOneLocked(Connection& c, std::uint32_t number);
    void unwatchOneLocked(Connection& c, std::uint32_t number);
    void dropWatchingLocked(Connection& c);
    // The connection no longer waits for its login (logged in, or closed).
    void notPendingLocked(Connection& c);

    // --- sending (gg_io.cpp) ---
    // Queues one packet (in the pieces of a scripted split, should one be armed). False when
    // the connection is closed or its queue overflowed (it is then being closed).
    bool queuePacketLocked(const ConnectionPtr& c, std::uint32_t type, const wire::Bytes& payload,
                           MessageRef carried = {}, bool closeAfter = false,
                           std::shared_ptr<std::promise<bool>> written = nullptr);
    bool queueRawLocked(const ConnectionPtr& c, wire::Bytes bytes, bool closeAfter = false);
    // Queues a whole packet whose bytes other queues share (`type` and `payload` are its parts,
    // for a scripted split); false as for queuePacketLocked.
    bool queueSharedLocked(const ConnectionPtr& c, const std::shared_ptr<const wire::Bytes>& packet, std::uint32_t type,
                           const wire::Bytes& payload);
    bool pushChunkLocked(const ConnectionPtr& c, Chunk chunk);
    // Asks the loop to close the connection (from any thread) with a reset.
    void closeSoonLocked(const ConnectionPtr& c, std::string why);

    // --- scripted faults (scripted_faults.cpp) ---
    // Queues the packet as the split armed on the connection asks: its header, then its
    // payload in pieces, each after the split's pause (see Chunk::pauseBefore); the split is
    // used up.
    bool queueSplitLocked(const ConnectionPtr& c, std::uint32_t type, const wire::Bytes& payload, bool closeAfter);

    // --- the loop (gg_io.cpp) ---
    void startAccepting();
    // Accepts a caller, and then every other that waits (up to a burst), before other work.
    void accept();
    // Serves an accepted socket (in its link): a connection of its own, welcomed.
    void adopt(std::unique_ptr<Link> link);
    // Logs the callers turned away for want of descriptors, once a second at most (at once
    // when `descriptorsBack`).
    void logTurnedAway(bool descriptorsBack);
    void startSession(const ConnectionPtr& c);
    // Frames every whole packet already read and hands it to onPacket, then reads what the
    // socket has in one call (and so on), until a handler stops the reading or nothing more
    // waits (the next input is read when the kernel tells of it: onSocketReady).
    void dispatchPackets(const ConnectionPtr& c);
    void armReadTimer(const ConnectionPtr& c);
    // Handles c->incoming; true when reading goes on.
    bool onPacket(const ConnectionPtr& c);
    // A handler that stopped the reading has its answer wait until `at`, and the connection's
    // idle limit counts from then. At `at`, when the peer is still connected and sent nothing
    // meanwhile, `resume` runs as a handler does, and reading goes on when it returns true;
    // otherwise the connection is closed with `dropped` logged.
    void resumeReadingAt(const ConnectionPtr& c, Clock::time_point at, std::function<bool()> resume,
                         std::string dropped);
    // Looks at the connections' sockets that are ready (Reactor::sockets) whenever some are,
    // handles each, and writes the round.
    void pollSockets();
    // A connection's socket has input, room for a write, or an end (`events`, epoll's).
    void onSocketReady(const ConnectionPtr& c, std::uint32_t events);
    // Bytes were read into the connection's buffer.
    void onInput(const ConnectionPtr& c);
    // Has the connection's queue written in this round's writes (see writeRound).
    void writeSoonLocked(const ConnectionPtr& c);
    // Writes every connection due, once each, after the look at the ready sockets that queued
    // for them.
    void writeRound();
    void writeNext(const ConnectionPtr& c);
    // The kernel took `n` bytes of the queue; `all` when it took everything offered.
    void onWritten(const ConnectionPtr& c, std::size_t n, bool all);
    void armDrainTimer(const ConnectionPtr& c);
    // Moves messages from the outbox into the queue while the queue is under its window.
    void topUpLocked(const ConnectionPtr& c);
    // Asks the kernel how far the peer acknowledged the stream, and settles the messages
    // written up to there (delivered). False when the kernel cannot tell.
    bool settleAckedLocked(Connection& c);
    // Looks again for the peer's acknowledgements while messages wait for them: the end of a
    // hand-over is deleted from the store then, and a lingering close ends.
    void pollAcks(const ConnectionPtr& c);
    // Looks a moment later, for every connection of ackWatch at once, whether the messages
    // whose senders wait for "delivered" were acknowledged, and again while some are not.
    void sweepAcksSoon();
    // Ends the session at once and closes the socket (loop thread, lock not held); `why` is
    // logged when not empty. Messages the peer's TCP has not acknowledged yet are waited for
    // a little (a graceful or reset close), then whatever it did not acknowledge goes back to
    // the store and the socket is reset, so that none of it reaches the peer later.
    void close(const ConnectionPtr& c, const std::string& why, Ending how = Ending::graceful);
    void finishClose(const ConnectionPtr& c);
    // The stop: writes out every queue, then closes every connection and ends the loop.
    void stopServing();
    void checkStopped();

    // --- the protocol (gg_session.cpp) ---
    // Handles one packet of a logged-in or logging-in connection; false when reading stops
    // (the connection is closed, or closes once its queue is written).
    bool handle(const ConnectionPtr& c, const Packet& p);
    // Checks a login (after the throttle's pause) and answers it in the login's version.
    bool handleLogin(const ConnectionPtr& c, const LoginRequest& login);
    // Logs a protocol version no known client sends, the first time it is seen.
    void logUnknownVersion(const ConnectionPtr& c, const LoginRequest& login);
    // Holds the login back when wrong passwords came before, then checks it.
    bool admitLogin(const ConnectionPtr& c, const LoginRequest& login);
    // Routes a message from `c`: to the recipient's connection, to the store, or refused; the
    // sender gets its acknowledgement (type 5) either way.
    void routeMessage(const ConnectionPtr& c, std::uint32_t recipient, const ChatMessage& m);
    // Hands waiting messages to a logged-in connection: they stream out from its outbox.
    // Returns how many.
    std::size_t deliverWaitingLocked(const ConnectionPtr& c);
    // Makes `value` the entry of `number` in `table` (what users set themselves) at once, and
    // has the writer keep it with `write`; `done` is told, under the lock, whether it was kept.
    // Should the store fail, the entry is what it was, unless it was changed again meanwhile:
    // nothing the user was not told was kept stays.
    template <class T>
    void keepUserDataLocked(std::map<std::uint32_t, T>& table, std::uint32_t number, T value,
                            std::function<void(Store&)> write, std::function<void(bool, const std::string&)> done) {
        std::optional<T> before;
        if (auto it = table.find(number); it != table.end()) before = it->second;
        table[number] = value;
        writer.submitWrite(std::move(write), [this, &table, number, value = std::move(value), before,
                                              done = std::move(done)](bool ok, const std::string& error) {
            std::lock_guard lock(mutex);
            if (auto it = table.find(number); !ok && it != table.end() && it->second == value) {
                if (before)
                    it->second = *before;
                else
                    table.erase(it);
            }
            done(ok, error);
            bumpLocked();
        });
    }
    // --- the directory (gg_directory.cpp) ---
    // The account's entry: what its owner wrote, or the accounts file's fields.
    DirectoryEntry directoryEntryLocked(const Account& a) const;
    // Makes `entry` the connection's user's own; `reply` is queued once it is stored.
    void writeDirectoryEntryLocked(const ConnectionPtr& c, DirectoryEntry entry, wire::Bytes reply);
    // --- stored contact lists (gg_contact_lists.cpp) ---
    // The user's list: what they put, or the accounts file's lines (version 0).
    UserContactList contactListLocked(std::uint32_t number) const;
    // Makes `list` the connection's user's; `done` is told (under the lock) once it was stored
    // or not, and the user's sessions then learn the new version.
    void putContactListLocked(const ConnectionPtr& c, UserContactList list, std::function<void(bool)> done);
    void noticeListVersionLocked(std::uint32_t number, std::uint32_t version);
    // --- keeping messages (gg_mailbox.cpp) ---
    // Keeps `m` (its id already given) for its recipient; `done` is told once it is committed,
    // after the message joined the waiting ones (and went to its recipient, logged in meanwhile).
    void keepMessageLocked(std::shared_ptr<StoredMessage> m, std::function<void(bool, const std::string&)> done);
    // Messages of a connection that ended before they were delivered (in its outbox, its
    // queue, the kernel unacknowledged, or awaiting a receipt): stored ones wait again, live
    // ones are kept, all in their order; written hand-overs are deleted.
    void returnUndeliveredLocked(Connection& c);
    // A message the peer's TCP has whole: its sender hears "delivered", and it is delivered (a
    // hand-over's delete is queued) or, on a connection that sends receipts, awaits its receipt.
    void deliveredLocked(Connection& c, MessageRef carried);
    // Answers the sender of a message routed live, when it waits for that (see MessageRef),
    // with the message's acknowledgement of `status`.
    void answerSenderLocked(MessageRef& carried, std::uint32_t status);
    // Submits the deletes of written hand-overs once none is left on the queue.
    void deleteHandedOverLocked(Connection& c, bool now);
    // A receipt for the message of `sequence`: delivered for sure.
    void receiptLocked(Connection& c, std::uint32_t sequence);
    std::size_t mailboxCountLocked(std::uint32_t number) const;
    // After a connection was closed: the user is away, watchers are told.
    void endSessionLocked(Connection& c);
};

// "connection 7 (1001)".
std::string logName(const Connection& c);

// What a packet handler tells the read loop.
enum class Next { keepOpen, close };

// Closes a connection whose packet does not hold its layout (gg_session.cpp).
Next closeMalformed(Server::Impl& s, const ConnectionPtr& c, const Packet& p);

// --- messages, typing and receipts (gg_messages.cpp); the table is in gg_session.cpp ---
Next handleMessage60(Server::Impl& s, const ConnectionPtr& c, const Packet& p);
Next handleMessage80(Server::Impl& s, const ConnectionPtr& c, const Packet& p);
Next handleMessage11(Server::Impl& s, const ConnectionPtr& c, const Packet& p);
Next handleTyping(Server::Impl& s, const ConnectionPtr& c, const Packet& p);
Next handleReceipt80(Server::Impl& s, const ConnectionPtr& c, const Packet& p);
Next handleReceipt11(Server::Impl& s, const ConnectionPtr& c, const Packet& p);
// --- the directory (gg_directory.cpp) and the stored lists (gg_contact_lists.cpp) ---
Next handleDirectory(Server::Impl& s, const ConnectionPtr& c, const Packet& p);
Next handleContactListRequest(Server::Impl& s, const ConnectionPtr& c, const Packet& p);
Next handleContactList100(Server::Impl& s, const ConnectionPtr& c, const Packet& p);

}  // namespace ggserver
