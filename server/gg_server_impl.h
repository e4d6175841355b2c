// Inside of ggserver::Server: the shared state, the per-connection record and the helpers
// that the API (gg_server.cpp), the session loop (gg_session.cpp) and the status reporting
// (gg_presence.cpp) share.
//
// Locking: Impl::mutex guards every field of Impl and the fields of Connection marked so.
// Nothing is ever sent while Impl::mutex is held: handlers collect (connection, packet) pairs
// under the lock and send them afterwards, because a send may pause (a scripted split) or
// block on a slow peer. A connection's socket and its send-side fault are guarded by its own
// sendMutex, which is taken only for the duration of one send.
#pragma once

#include "gg_server.h"
#include "tcp_service.h"
#include "wire.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace ggserver {

// What watchers of a user are told about: status, description and the address fields of the
// status records.
struct UserState {
    std::uint8_t status = 0;
    std::string description;
    std::uint32_t address = 0;  // wire bytes as the client gave them (network order)
    std::uint16_t port = 0;
    std::uint8_t version = 0x20;
    std::uint8_t imageSize = 0;
};

struct Connection {
    explicit Connection(ConnectionId i, int f) : id(i), fd(f) {}
    const ConnectionId id;

    // Guarded by sendMutex.
    std::mutex sendMutex;
    int fd;  // -1 once the session ended (the service closes the socket right after)
    int splitPieces = 0;
    std::chrono::milliseconds splitPause{0};

    // Guarded by Impl::mutex.
    bool open = true;
    bool loggedIn = false;
    std::uint32_t number = 0;
    UserState state;
    std::vector<std::uint32_t> watching;  // the notify list, in the client's order
    std::vector<Packet> received;
};

using ConnectionPtr = std::shared_ptr<Connection>;

// One packet to be sent once the lock is released.
struct Outgoing {
    ConnectionPtr to;
    std::uint32_t type;
    wire::Bytes payload;
};

struct StoredMessage {
    std::uint32_t sender;
    std::uint32_t sequence;
    std::uint32_t time;
    std::uint32_t messageClass;
    std::string text;
};

struct Server::Impl {
    explicit Impl(Config c) : config(std::move(c)), rng(std::random_device{}()) {}

    Config config;
    Server* owner = nullptr;  // handed to the packet hook
    net::TcpService service;

    mutable std::mutex mutex;
    std::condition_variable changed;  // notified with every bump()
    std::uint64_t generation = 0;
    std::map<std::uint32_t, Account> accounts;
    std::map<std::uint32_t, ConnectionPtr> online;  // number -> its current logged-in connection
    std::map<std::uint32_t, UserState> presence;    // users made present by the test
    std::map<std::uint32_t, std::deque<StoredMessage>> mailboxes;
    std::map<ConnectionId, ConnectionPtr> connections;
    ConnectionId nextId = 1;
    std::uint32_t scriptedReplyType = 0;
    int scriptedReplies = 0;  // < 0: every login
    PacketHook hook;
    std::mt19937 rng;

    // Pauses of a split payload wait here so that stop() cuts them short.
    std::mutex pauseMutex;
    std::condition_variable pauseWake;
    std::atomic<bool> stopping{false};

    // --- helpers; the "Locked" ones expect mutex to be held ---
    void log(const std::string& line) const {
        if (config.log) config.log(line);
    }
    void bumpLocked() {
        ++generation;
        changed.notify_all();
    }
    ConnectionPtr findLocked(ConnectionId id) const {
        auto it = connections.find(id);
        return it == connections.end() ? nullptr : it->second;
    }
    // The state watchers see for `number` right now, or nothing when the user is away.
    std::optional<UserState> effectiveStateLocked(std::uint32_t number) const;
    // Notices telling every watcher of `number` about `state`.
    void queueNoticesLocked(std::uint32_t number, const UserState& state, std::vector<Outgoing>& out) const;
    // A single notice for one watcher (type 15, or type 2 with the old-form switch).
    wire::Bytes noticePayload(std::uint32_t number, const UserState& state, std::uint32_t& type) const;

    // Sends one packet; honours an armed split. False when the connection is gone.
    bool send(Connection& c, std::uint32_t type, const wire::Bytes& payload);
    bool sendRaw(Connection& c, const wire::Bytes& bytes);
    void sendAll(std::vector<Outgoing>& out);
    // Wakes the connection's reader so that the session ends.
    void shutdown(Connection& c);

    // The session of one accepted socket (runs on its own thread).
    void serve(int fd);
    void runSession(const ConnectionPtr& c);
    // Checks a login packet and answers it; false when the connection is to be closed.
    bool handleLogin(const ConnectionPtr& c, const Packet& p, std::uint32_t seed);
    void endSession(const ConnectionPtr& c);
};

// Shown to watchers: invisible counts as not available (keeping a description).
UserState visibleState(const UserState& s);
// A status record of packet type 17 for `number`.
void appendStatusRecord(wire::ByteWriter& w, std::uint32_t number, const UserState& s);

}  // namespace ggserver
