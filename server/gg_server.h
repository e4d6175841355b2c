// The project's own Gadu-Gadu server, as a library.
//
// ggserver::Server speaks the binary Gadu-Gadu protocol over TCP: it greets every connection
// with a random seed, checks the login hash against the account's password, keeps each
// logged-in user's status and notify list, reports status changes to the users who watch them,
// routes messages (keeping up to a limit for users who are away), answers the public directory
// (searches by every field, one's own entry) and keeps the users' contact lists.
//
// It is built for tests as much as for use: a test starts it in-process on a loopback address
// (port 0 picks a free port, port() tells which), adds accounts, makes users "present" without
// a real connection, reads every packet each connection sent (Config::recordPackets), waits
// for what it expects with a time limit, and scripts faults on a connection (a login reply of
// any type, raw packets, a payload in pieces, a connection closed in the middle of a payload,
// an oversized header).
//
// What the server answers, in short (the client-to-server type comes first):
//   login 21        -> 3 (accepted), then the messages kept while the user was away (type 10,
//                      class | 0x01); or 9 and close. A second login of a number sends 11 to
//                      the first connection and closes it. Watchers see the login's status.
//   status 2        -> a notice (15, or 2 with the old-form switch) to every logged-in user
//                      whose notify list holds the number and who then sees a change;
//                      invisible shows as not available. Status 1 or 21 is answered with 13
//                      and the connection closed; a user who leaves with a description stays
//                      not available with it until the next login.
//   notify list 16  -> always one 17 (empty when nobody listed is present, visible or away
//                      with a description)
//   empty list 18   -> nothing;  add 13 -> a notice at once when that user is present;
//   remove 14       -> nothing
//   message 11      -> 10 to the recipient when logged in, and 5 to the sender: 2 delivered,
//                      3 kept (an account or a present user who is not connected), 4 refused
//                      (mailbox full), 1 blocked (no such user). An echo account answers with a 10.
//   ping 8          -> 7;  directory 20 -> 14;  contact list 22: get -> 16 parts (4 more,
//                      6 last), put (0 first part, 1 further parts) -> 16 with 0 or 2 each
//   anything else, a too-short payload, or a payload above Config::maxPacketLength -> close.
//
// Newer clients (libgadu, finch, Pidgin) log in with 0x31 (8.0) or 0x83 (11, protobuf) and
// are answered in their own version from then on (gg_protocol.h): login ok 0x35 / 0x9d,
// failed 0x43; notify lists 15/16/18 or 0x77/0x78/0x79 and adds/removes 13/14 or 0x7b/0x7c,
// answered with 0x37 (none when nobody listed is present); status 0x38; notices 0x36; messages
// 0x2d / 0x7d in, 0x2e / 0x7e out; receipts 0x46 / 0x86; typing 0x59 between two clients that
// announced it; the newer contact list 0x40 -> 0x41, and 0x5c when its version changed. Acks
// (5), ping (7), the disconnect ack (13), the directory and the old contact list are the same
// in every version.
//
// One thread runs an event loop that serves every connection; no connection ever waits for
// another's socket (each has a bounded queue of bytes to send). Accounts and waiting messages
// live in a SQLite store (Config::storePath), statuses in memory.
//
// Every public method is thread-safe. Methods that wait take a time limit and never sleep a
// fixed time. Texts of this interface are raw bytes as they travel on the wire: Windows-1250
// for our client (and for setPresence), UTF-8 for a newer client's. The server converts a text
// only for a recipient of the other kind.
//
// Typical test:
//
//     ggserver::Server server({.port = 0, .recordPackets = true});
//     server.addAccount({.number = 1001, .password = "ala"});
//     server.addAccount({.number = 1002, .password = "ola", .nickname = "Ola"});
//     server.setPresence(1002, ggserver::status::kAvailableDescr, "w pracy");
//     server.start();
//     ... point the client at 127.0.0.1:server.port(), log in as 1001 ...
//     auto conn = server.waitForLogin(1001, 5s);
//     auto list = server.waitForPacket(*conn, 16, 5s);   // the client's notify list
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ggserver {

// Status numbers of the protocol.
namespace status {
constexpr std::uint8_t kNotAvailable = 1;
constexpr std::uint8_t kAvailable = 2;
constexpr std::uint8_t kBusy = 3;
constexpr std::uint8_t kAvailableDescr = 4;
constexpr std::uint8_t kBusyDescr = 5;
constexpr std::uint8_t kInvisible = 20;
constexpr std::uint8_t kNotAvailableDescr = 21;
constexpr std::uint8_t kInvisibleDescr = 22;

// True for the statuses that carry a description: 4, 5, 21 and 22.
constexpr bool hasDescription(std::uint8_t s) {
    return s == kAvailableDescr || s == kBusyDescr || s == kNotAvailableDescr || s == kInvisibleDescr;
}
}  // namespace status

// The login hash: proves knowledge of `password` (its 8-bit bytes, read as signed values, so
// that a byte of 0x80 or above counts with its sign) for the given welcome seed. The hash of
// an empty password is the seed itself.
std::uint32_t loginHash(std::string_view password, std::uint32_t seed);
// The same hash with the bytes read as signed (as loginHash) or unsigned (as libgadu does).
std::uint32_t gg32Hash(std::string_view password, std::uint32_t seed, bool signedBytes);

// One line of a stored contact list, in the contacts-file form: fields separated by ';',
// the display name in field 3, the number in field 6, ended by CR LF.
std::string contactListLine(std::string_view displayName, std::uint32_t number);
// The fields of such a line (or of an accounts-file line), split at every ';'; a line without
// one is one field.
std::vector<std::string> splitListFields(std::string_view line);

struct Account {
    std::uint32_t number = 0;
    std::string password{};  // 8-bit bytes as our client hashes them (Windows-1250)
    // The same password in UTF-8, as newer clients hash it (the accounts file's form); empty:
    // converted from `password`.
    std::string passwordUtf8{};
    // Public directory fields (8-bit text); what the user writes about themself takes their
    // place.
    std::string nickname{};
    std::string firstName{};
    std::string city{};
    std::string birthYear{};
    // The contact list stored on the server (contactListLine() lines joined); empty = none.
    // What the user puts takes its place (kept in the store until the account goes).
    std::string contactList{};
    // An echo account is always present (status available) and answers every message it gets
    // with the same text. It has no connection; its password is never checked.
    bool echo = false;
};

struct Config {
    // Where to listen. Port 0 takes a free port; port() tells which after start().
    std::string address = "127.0.0.1";
    std::uint16_t port = 8074;
    // A packet whose payload is longer than this closes the connection.
    std::size_t maxPacketLength = 65535;
    // Except a logged-in user's notify list (or its part, 6.0 and 8.0), which may be this long:
    // a client sends its whole list in one packet, and from 13,108 contacts that is more than
    // maxPacketLength. What is above maxWatched is not watched, as for a shorter list.
    std::size_t maxNotifyListLength = 5 * 65536;
    // A connection that sends nothing for this long is closed.
    std::chrono::milliseconds idleTimeout = std::chrono::minutes(5);
    // The most text bytes in one part of a contact list reply.
    std::size_t contactListPartSize = 2048;
    // The most messages kept for a user who is away; further ones are refused (ack status 4).
    std::size_t mailboxLimit = 20;
    // The most numbers one notify list holds; further ones are not watched (with a log line).
    std::size_t maxWatched = 10000;
    // Report status changes as old-form notices (type 2) instead of new-form (type 15).
    bool oldFormNotices = false;
    // Answer going not available (1 or 21) with the disconnect acknowledgement (type 13) and
    // close the connection. When false the connection stays open without the acknowledgement.
    bool disconnectAck = true;
    // Receives one line per event (logins, messages, faults). Never gets a password.
    std::function<void(const std::string&)> log{};

    // The SQLite file holding the accounts, the stored contact lists and the messages waiting
    // for users who are away; empty keeps them in memory (gone when the server is destroyed).
    std::string storePath{};
    // The SQLite VFS the store uses (empty: the system's); tests name the fault VFS of
    // store_faults.h.
    std::string storeVfs{};
    // Keep every packet each connection sent, and closed connections, for received(),
    // waitForPacket() and connection(). Off, a closed connection is forgotten at once and
    // waitForPacket() finds nothing.
    bool recordPackets = false;
    // A peer whose unsent bytes pass this, or that took none of its waiting bytes for
    // sendDrainTimeout, is disconnected: nobody's slow reading holds memory or others up. A
    // hand-over of waiting messages streams as the peer reads and does not count against the
    // limit; the messages wait in the store's memory meanwhile.
    std::size_t sendQueueLimit = 1024 * 1024;
    std::chrono::milliseconds sendDrainTimeout = std::chrono::seconds(30);
    // stop() writes out what the connections' queues hold for at most this long.
    std::chrono::milliseconds stopTimeout = std::chrono::seconds(3);
    // A packet whose header has arrived must be complete this soon.
    std::chrono::milliseconds packetTimeout = std::chrono::seconds(30);
    // After an accept fails (out of descriptors, say) the server waits this long before
    // accepting again.
    std::chrono::milliseconds acceptRetryPause = std::chrono::milliseconds(500);
    // Wrong logins in a row for one number from one address, or from one address for any
    // number: this many are answered at once, then each further attempt under that key waits
    // loginDelay, doubled with every failure up to loginMaxDelay. An address without failures
    // is never held back by others' failures; a right login clears only its (number, address).
    int loginFreeFailures = 3;
    std::chrono::milliseconds loginDelay = std::chrono::seconds(1);
    std::chrono::milliseconds loginMaxDelay = std::chrono::seconds(30);
    // A connection must send its login this soon after it was accepted (the idle limit applies
    // when it is shorter). A login the throttle holds back has sent it: it waits for its answer.
    std::chrono::milliseconds loginTimeout = std::chrono::seconds(10);
    // At most this many connections from one address wait for their login; a further one is
    // closed at once, so silent connections cannot use the descriptors up.
    std::size_t maxPendingLogins = 64;
};

// Connections are numbered 1, 2, 3 ... in the order they were accepted.
using ConnectionId = std::uint64_t;

// One packet as it travelled: its header type and its payload.
struct Packet {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> payload;
};

struct ConnectionInfo {
    ConnectionId id = 0;
    std::uint32_t number = 0;  // 0 until the login was accepted
    bool loggedIn = false;     // accepted and still the number's current connection
    bool open = false;         // the socket is still open
    std::uint8_t status = 0;   // the status the user last set (its low byte; 0 before login)
    std::string description;   // as the client sent it (UTF-8 from a newer client)
};

class Server;

// What the packet hook wants done with a received packet.
enum class HookVerdict {
    proceed,  // handle the packet normally
    handled   // the hook dealt with it; the server does nothing more with it
};

// Called on the server's event-loop thread for every packet received (the login packet
// included), after it was recorded and before the server handles it; it must not block. No
// lock of the server is held: the hook may call any method of the server except stop() and
// the waits.
using PacketHook = std::function<HookVerdict(Server&, ConnectionId, const Packet&)>;

class Server {
public:
    // Opens the store (Config::storePath) and takes its accounts. Throws std::runtime_error
    // when the store cannot be opened.
    explicit Server(Config config = {});
    ~Server();  // stops the server
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and starts serving. Throws std::system_error when the address cannot be bound.
    void start();
    // Stops reading and accepting, writes out what the connections' queues hold (for at most
    // Config::stopTimeout), closes every connection, commits the deletes of what was delivered
    // and the messages that were not, and joins the loop's thread; idempotent. Not from a hook.
    void stop();
    // The port being listened on (the bound one when Config::port was 0).
    std::uint16_t port() const;

    // --- Accounts and the world the clients see ---

    // Adds an account or replaces the one with the same number (in the store too).
    void addAccount(Account account);
    // Makes the accounts exactly these (the store forgets the others); their waiting messages
    // stay. Only accounts that changed are written; returns how many.
    std::size_t replaceAccounts(std::vector<Account> accounts);
    // Replaces the stored contact list of an account (no effect on unknown numbers).
    void setContactList(std::uint32_t number, std::string text);
    // Makes `number` present with the given status and description, as if a user were logged
    // in (no account needed). Watchers are told at once. A real connection of the same number
    // takes precedence while it is logged in.
    void setPresence(std::uint32_t number, std::uint8_t status, std::string description = {});
    // Ends a presence set by setPresence(); watchers see the user go not available.
    void clearPresence(std::uint32_t number);
    void setOldFormNotices(bool on);
    void setDisconnectAck(bool on);
    // How many messages wait for `number` to log in.
    std::size_t queuedMessages(std::uint32_t number) const;
    // The accounts as the server holds them now, by number.
    std::vector<Account> accounts() const;

    // --- Operating ---

    // Writes a consistent copy of the store to `path` while the server serves (SQLite's
    // online backup): created readable by its owner alone, under a temporary name beside
    // `path` and renamed into place once whole and synced. The writer's commits wait while the
    // copy is made. Throws std::runtime_error (the path is left as it was).
    void backupStore(const std::string& path);
    // The server's figures in Prometheus's text exposition format: connections by version,
    // logins, messages by outcome, waiting messages, the store's commit times and queue
    // (metrics.h; the names are listed in README.md).
    std::string metricsText() const;

    // --- Observing ---

    std::vector<ConnectionInfo> connections() const;
    std::optional<ConnectionInfo> connection(ConnectionId id) const;
    // Every packet the connection sent, in order (kept after the connection closed), when
    // Config::recordPackets is on; empty otherwise.
    std::vector<Packet> received(ConnectionId id) const;
    // Waits for a connection whose id is above `after`; returns the first such.
    std::optional<ConnectionId> waitForConnection(std::chrono::milliseconds timeout, ConnectionId after = 0);
    // Waits until `number` is logged in; returns that live connection.
    std::optional<ConnectionId> waitForLogin(std::uint32_t number, std::chrono::milliseconds timeout);
    // Waits for a packet of `type` from the connection, looking at received packets from index
    // `from` on (0 = the first packet ever received on it). Returns it, or nothing on timeout.
    std::optional<Packet> waitForPacket(ConnectionId id, std::uint32_t type, std::chrono::milliseconds timeout,
                                        std::size_t from = 0);
    // Waits until the connection's socket is closed.
    bool waitForClose(ConnectionId id, std::chrono::milliseconds timeout);
    // Waits until `condition` holds; it is evaluated again after every change the server
    // sees (a packet, a connection, a login, a close). It may call this server's queries.
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

    // --- Scripting faults ---

    // The next `times` logins (any number, right or wrong password) are answered with a
    // packet of `type` and an empty payload, and their connections closed. times < 0: every
    // login until clearLoginReplies().
    void scriptLoginReply(std::uint32_t type, int times = 1);
    void clearLoginReplies();
    // Installs (or with an empty function removes) the packet hook.
    void setPacketHook(PacketHook hook);
    // Sends one packet with this header type and payload (any type: unknown ones too). The
    // sends below queue their bytes behind what the connection already has to send; true
    // when queued on an open connection.
    bool sendPacket(ConnectionId id, std::uint32_t type, const std::vector<std::uint8_t>& payload = {});
    // Sends bytes as they are, header or not.
    bool sendRaw(ConnectionId id, const std::vector<std::uint8_t>& bytes);
    // The next packet sent to the connection with a non-empty payload goes out as its header,
    // then the payload in `pieces` nearly equal writes, each after a pause of `pause`. The
    // send of that packet (the server's own, or sendPacket()) returns after the last piece.
    void splitNextPayload(ConnectionId id, int pieces, std::chrono::milliseconds pause);
    // Sends a header announcing the whole payload, then only its first `sentBytes` bytes, then
    // closes the connection.
    bool sendTruncatedAndClose(ConnectionId id, std::uint32_t type, const std::vector<std::uint8_t>& payload,
                               std::size_t sentBytes);
    // Sends a lone header of `type` whose length field is `length` (above the client's 100 kB
    // limit by default); no payload follows.
    bool sendOversizedHeader(ConnectionId id, std::uint32_t type = 10, std::uint32_t length = 102401);
    // Sends a packet of a type the client does not know (empty payload unless given).
    bool sendUnknownType(ConnectionId id, std::uint32_t type = 0x63, const std::vector<std::uint8_t>& payload = {});
    // Closes the connection now, without any notice.
    void disconnect(ConnectionId id);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ggserver
