// The Gadu-Gadu protocol of one connection: the table of every packet a client may send, the
// login check in each version (slowed down after wrong passwords), the handlers of statuses
// and notify lists, the hand-over of waiting messages and what a closed session leaves behind.
// Messages, typing and receipts are in gg_messages.cpp, the directory in gg_directory.cpp, the
// stored contact lists in gg_contact_lists.cpp.
//
// Handlers are found in a table of type, state (before or after the login), minimum payload
// length and function, so no handler sees a short payload or a packet out of its state; a
// packet of a type that is not in the table, out of its state, or too short for its type,
// ends the connection. An exception ends only its own connection. Handlers run on the loop's
// thread and never wait: what they answer is queued on the connections concerned.
#include "gg_server_impl.h"

#include <algorithm>
#include <cstdio>

namespace ggserver {

namespace {

// The status flags of an 8.0 client (its login's and its 0x38's). Version 11 sends 0x14
// whatever its user chose, which no flag below means, and 6.0 has none: both keep the defaults
// (links from strangers taken, no phone).
void applyStatusFlags(Session& c, std::uint32_t flags) {
    c.refusesStrangersLinks = !(flags & statusflag::kLinksFromStrangers);
    c.state.flags = flags & statusflag::kShownToWatchers;
}

// A new status from any version: watchers are told; going not available is answered with
// the disconnect acknowledgement and the connection closed.
Next applyStatus(Server::Impl& s, const ConnectionPtr& c, std::uint32_t newStatus, Text description,
                 std::optional<std::uint32_t> flags = std::nullopt) {
    std::uint32_t base = statusBase(newStatus);
    bool goingAway = base == status::kNotAvailable || base == status::kNotAvailableDescr;
    if (s.logging())
        s.log(logName(*c) + ": status " + std::to_string(newStatus) +
              (description.bytes.empty() ? "" : " with a description"));
    std::lock_guard lock(s.mutex);
    UserState before = c->state;
    if (flags) applyStatusFlags(*c, *flags);
    c->state.status = newStatus;
    c->state.description = statusHasDescription(newStatus) ? std::move(description) : Text{};
    s.noticeWatchersLocked(c->number, c->state, before);
    s.bumpLocked();
    if (goingAway && s.config.disconnectAck) {
        s.queuePacketLocked(c, wire::out::kDisconnectAck, {}, 0, true);
        return Next::close;
    }
    return Next::keepOpen;
}

// --- status change (type 2, 6.0) ---
Next handleStatusChange(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    wire::ByteReader r(p.payload);
    auto newStatus = static_cast<std::uint8_t>(r.record<wire::StatusChangeHeader>().status.get());
    std::string description = r.rest();
    if (description.size() > wire::kMaxDescription) description.resize(wire::kMaxDescription);
    return applyStatus(s, c, newStatus, {std::move(description), false});
}

// --- new status (0x38, 8.0 and 11) ---
Next handleNewStatus(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    wire::ByteReader r(p.payload);
    auto h = r.record<wire::NewStatusHeader>();
    std::uint32_t newStatus = h.status.get();
    std::uint32_t flags = h.flags.get();
    // Version 11 ends the text with a zero that the length does not count.
    std::string description = r.bytes(std::min<std::size_t>(h.descriptionLength.get(), r.remaining()));
    if (auto zero = description.find('\0'); zero != std::string::npos) description.resize(zero);
    return applyStatus(s, c, newStatus, {cutUtf8(description, wire::kMaxNewerDescription), true},
                       c->dialect->version() == Version::gg80 ? std::optional(flags) : std::nullopt);
}

// --- ping (type 8) ---
Next handlePing(Server::Impl& s, const ConnectionPtr& c, const Packet&) {
    std::lock_guard lock(s.mutex);
    s.queuePacketLocked(c, wire::out::kPong, {});
    return Next::keepOpen;
}

// --- notify list ---

// Entries of 6.0 and 8.0 (0x0d..0x10).
std::vector<std::uint32_t> listEntries(const Packet& p) {
    wire::ByteReader r(p.payload);
    std::vector<std::uint32_t> numbers;
    while (r.remaining() >= sizeof(wire::NotifyEntry)) numbers.push_back(r.record<wire::NotifyEntry>().number.get());
    return numbers;
}

// Entries of 11 (0x77..0x7c): a kind byte, a varint length, the number's digits, the user
// kind. Nothing when an entry does not hold a number (the packet is then malformed).
std::optional<std::vector<std::uint32_t>> listEntries11(const Packet& p) {
    wire::ByteReader r(p.payload);
    std::vector<std::uint32_t> numbers;
    while (r.remaining() > 0) {
        std::uint8_t kind = r.u8();
        std::uint32_t length = 0;
        for (int shift = 0;; shift += 7) {
            std::uint8_t b = r.u8();
            length |= std::uint32_t(b & 0x7F) << shift;
            if (!(b & 0x80)) break;
            if (shift > 21) return std::nullopt;
        }
        if (length == 0 || length > 10) return std::nullopt;
        std::string digits = r.bytes(length);
        r.u8();  // user kind
        auto n = parseNumber11(std::string{static_cast<char>(kind), static_cast<char>(length)} + digits);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    return numbers;
}

void addToList(Server::Impl& s, const ConnectionPtr& c, std::uint32_t number) {
    std::lock_guard lock(s.mutex);
    // Once on the list, a contact has been reported already.
    if (c->watching.count(number) || !s.watchOneLocked(*c, number)) return;
    // A contact added while present is reported at once, as a change would be.
    if (auto state = s.effectiveStateLocked(number);
        state && s.shownToLocked(number, *state, c->number).status != status::kNotAvailable)
        s.noticeOneLocked(c, number, *state);
    s.bumpLocked();
}

void removeFromList(Server::Impl& s, const ConnectionPtr& c, std::uint32_t number) {
    std::lock_guard lock(s.mutex);
    s.unwatchOneLocked(*c, number);
    s.bumpLocked();
}

// The whole list has come: it replaces the old one and is answered with one reply of the
// present contacts.
void replaceList(Server::Impl& s, const ConnectionPtr& c, std::vector<std::uint32_t> more) {
    std::vector<std::pair<std::uint32_t, UserState>> present;
    std::size_t count;
    {
        std::lock_guard lock(s.mutex);
        std::vector<std::uint32_t> numbers = std::move(c->listSoFar);
        c->listSoFar.clear();
        numbers.insert(numbers.end(), more.begin(), more.end());
        count = numbers.size();
        // Everyone listed as a watcher would see them now: not available with a description
        // (invisible with one shows so) included, plain not available left out.
        for (std::uint32_t n : numbers) {
            auto state = s.effectiveStateLocked(n);
            if (!state) continue;
            UserState shown = s.shownToLocked(n, *state, c->number);
            if (statusBase(shown.status) == status::kNotAvailable) continue;
            present.emplace_back(n, shown);
        }
        s.setWatchingLocked(*c, std::move(numbers));
        if (auto reply = c->dialect->notifyReply(present, c->state.features))
            s.queuePacketLocked(c, reply->type, reply->payload);
        s.bumpLocked();
    }
    if (s.logging())
        s.log(logName(*c) + ": notify list of " + std::to_string(count) + ", " + std::to_string(present.size()) +
              " present");
}

// A part of a long list (0x0f, 0x77): kept until its last part.
void keepListPart(Server::Impl& s, const ConnectionPtr& c, const std::vector<std::uint32_t>& part) {
    std::lock_guard lock(s.mutex);
    // Parts beyond the list's cap are not kept (setWatchingLocked says so once the list ends).
    std::size_t room = s.config.maxWatched + 1 - std::min(s.config.maxWatched + 1, c->listSoFar.size());
    c->listSoFar.insert(c->listSoFar.end(), part.begin(), part.begin() + std::min(room, part.size()));
}

Next handleNotifyAdd(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    addToList(s, c, wire::ByteReader(p.payload).record<wire::NotifyEntry>().number.get());
    return Next::keepOpen;
}

Next handleNotifyRemove(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    removeFromList(s, c, wire::ByteReader(p.payload).record<wire::NotifyEntry>().number.get());
    return Next::keepOpen;
}

Next handleNotifyFirst(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    keepListPart(s, c, listEntries(p));
    return Next::keepOpen;
}

Next handleNotifyList(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    replaceList(s, c, listEntries(p));
    return Next::keepOpen;
}

Next handleNotifyListEmpty(Server::Impl& s, const ConnectionPtr& c, const Packet&) {
    std::lock_guard lock(s.mutex);
    c->listSoFar.clear();
    s.setWatchingLocked(*c, {});
    s.bumpLocked();
    return Next::keepOpen;
}

Next handleNotifyFirst11(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    auto part = listEntries11(p);
    if (!part) return closeMalformed(s, c, p);
    keepListPart(s, c, *part);
    return Next::keepOpen;
}

Next handleNotifyList11(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    auto last = listEntries11(p);
    if (!last) return closeMalformed(s, c, p);
    replaceList(s, c, std::move(*last));
    return Next::keepOpen;
}

Next handleNotifyChange11(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    auto one = listEntries11(p);
    if (!one || one->size() != 1) return closeMalformed(s, c, p);
    if (p.type == wire::in::kNotifyAdd11)
        addToList(s, c, one->front());
    else
        removeFromList(s, c, one->front());
    return Next::keepOpen;
}

Next handleLoginPacket(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    auto login = decodeLogin(p);
    if (!login) return closeMalformed(s, c, p);
    return s.admitLogin(c, *login) ? Next::keepOpen : Next::close;
}

// When a packet is valid: before the login (only the logins) or after it.
enum class When { beforeLogin, loggedIn };

struct Handler {
    std::uint32_t type;
    When when;
    std::size_t minLength;
    Next (*handle)(Server::Impl&, const ConnectionPtr&, const Packet&);
};

// The shortest payload of each type is the size of its layout's fixed part (0: none, or a
// layout that protobuf reads).
constexpr Handler kHandlers[] = {
    {wire::in::kLogin, When::beforeLogin, sizeof(wire::Login60Header), handleLoginPacket},
    {wire::in::kLogin80, When::beforeLogin, sizeof(wire::Login80Header), handleLoginPacket},
    {wire::in::kLogin11, When::beforeLogin, 0, handleLoginPacket},
    {wire::in::kStatusChange, When::loggedIn, sizeof(wire::StatusChangeHeader), handleStatusChange},
    {wire::in::kNewStatus, When::loggedIn, sizeof(wire::NewStatusHeader), handleNewStatus},
    {wire::in::kPing, When::loggedIn, 0, handlePing},
    {wire::in::kMessage, When::loggedIn, sizeof(wire::Message60Header), handleMessage60},
    {wire::in::kMessage80, When::loggedIn, sizeof(wire::Message80Header), handleMessage80},
    {wire::in::kMessage11, When::loggedIn, 0, handleMessage11},
    {wire::in::kReceipt80, When::loggedIn, sizeof(wire::Receipt80), handleReceipt80},
    {wire::in::kReceipt11, When::loggedIn, 0, handleReceipt11},
    {wire::in::kTyping, When::loggedIn, sizeof(wire::TypingNotice), handleTyping},
    {wire::in::kNotifyAdd, When::loggedIn, sizeof(wire::NotifyEntry), handleNotifyAdd},
    {wire::in::kNotifyRemove, When::loggedIn, sizeof(wire::NotifyEntry), handleNotifyRemove},
    {wire::in::kNotifyFirst, When::loggedIn, 0, handleNotifyFirst},
    {wire::in::kNotifyList, When::loggedIn, 0, handleNotifyList},
    {wire::in::kNotifyListEmpty, When::loggedIn, 0, handleNotifyListEmpty},
    {wire::in::kNotifyFirst11, When::loggedIn, 0, handleNotifyFirst11},
    {wire::in::kNotifyList11, When::loggedIn, 0, handleNotifyList11},
    {wire::in::kNotifyListEmpty11, When::loggedIn, 0, handleNotifyListEmpty},
    {wire::in::kNotifyAdd11, When::loggedIn, wire::kShortestNumber11, handleNotifyChange11},
    {wire::in::kNotifyRemove11, When::loggedIn, wire::kShortestNumber11, handleNotifyChange11},
    {wire::in::kDirectoryRequest, When::loggedIn, sizeof(wire::DirectoryHeader), handleDirectory},
    {wire::in::kContactListRequest, When::loggedIn, sizeof(wire::ContactListHeader), handleContactListRequest},
    {wire::in::kUserList100Request, When::loggedIn, sizeof(wire::ContactList100Header), handleContactList100},
};

}  // namespace

Next closeMalformed(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    s.close(c, "malformed packet of type " + std::to_string(p.type) + "; closing");
    return Next::close;
}

bool Server::Impl::handle(const ConnectionPtr& c, const Packet& p) {
    PacketHook hookNow;
    bool loggedIn;
    bool replaced;
    {
        std::lock_guard lock(mutex);
        if (config.recordPackets) c->received.push_back(p);
        hookNow = hook;
        loggedIn = c->loggedIn;
        replaced = c->number != 0 && !c->loggedIn;  // a newer login of the number took over
        bumpLocked();
    }
    if (replaced) return false;
    if (hookNow && hookNow(*owner, c->id, p) == HookVerdict::handled) return true;

    const Handler* h = nullptr;
    for (const auto& candidate : kHandlers) {
        if (candidate.type == p.type) {
            h = &candidate;
            break;
        }
    }
    if (!loggedIn && (!h || h->when != When::beforeLogin || p.payload.size() < h->minLength)) {
        close(c, "packet of type " + std::to_string(p.type) + " before a login; closing");
        return false;
    }
    if (!h) {
        close(c, "unknown packet type " + std::to_string(p.type) + "; closing");
        return false;
    }
    if (loggedIn && h->when != When::loggedIn) {
        close(c, "packet of type " + std::to_string(p.type) + " after the login; closing");
        return false;
    }
    if (p.payload.size() < h->minLength) {
        close(c, "packet of type " + std::to_string(p.type) + " too short; closing");
        return false;
    }
    return h->handle(*this, c, p) == Next::keepOpen;
}

namespace {
// The version numbers a login of each kind carries in the clients the server was built for:
// 6.0 (0x20, ours) in the 6.0 login; the newer logins are named by their packet type.
bool knownVersion(const LoginRequest& login) {
    return login.version != Version::gg60 || login.state.version == 0x20;
}
}  // namespace

void Server::Impl::logUnknownVersion(const ConnectionPtr& c, const LoginRequest& login) {
    // Any version is served (as its login's kind); one that no client we know sends is worth
    // a line, once, not one per login.
    if (knownVersion(login)) return;
    bool first;
    {
        std::lock_guard lock(mutex);
        first = unknownVersionsLogged.insert(login.state.version).second;
    }
    if (first) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned>(login.state.version));
        log(logName(*c) + ": login with the unknown protocol version " + hex +
            ", served as 6.0 (said once per version)");
    }
}

bool Server::Impl::admitLogin(const ConnectionPtr& c, const LoginRequest& login) {
    Clock::time_point at;
    {
        std::lock_guard lock(mutex);
        at = throttle.admit(login.number, c->peerAddress, Clock::now());
    }
    if (at <= Clock::now()) return handleLogin(c, login);
    // Wrong passwords came before: the answer waits, the loop does not. Whoever waited may
    // have gone meanwhile, or spoken before the answer: such a login is dropped, never
    // answered, so that it neither takes waiting messages nor replaces the number's session.
    log(logName(*c) + ": login of " + std::to_string(login.number) + " held back after wrong passwords");
    resumeReadingAt(
        c, at, [this, c, login] { return handleLogin(c, login); },
        "held login of " + std::to_string(login.number) + " dropped: the client left or sent something before its answer");
    return false;
}

namespace {
const char* versionName(Version v) {
    switch (v) {
        case Version::gg80: return "8.0";
        case Version::gg11: return "11";
        default: return "6.0";
    }
}
}  // namespace

bool Server::Impl::handleLogin(const ConnectionPtr& c, const LoginRequest& login) {
    std::uint32_t number = login.number;
    const Dialect& dialect = dialectOf(login.version);
    std::optional<std::uint32_t> scripted;
    bool accepted = false;
    ConnectionPtr previous;
    std::size_t handed = 0;
    {
        std::lock_guard lock(mutex);
        if (scriptedReplies != 0) {
            scripted = scriptedReplyType;
            if (scriptedReplies > 0) --scriptedReplies;
            queuePacketLocked(c, *scripted, {}, 0, true);
        } else {
            auto it = accounts.find(number);
            accepted = it != accounts.end() && !it->second.echo && loginMatches(login, it->second, c->seed);
            if (accepted) {
                throttle.succeeded(number, c->peerAddress);
                counters.logins.add();
            } else {
                throttle.failed(number, c->peerAddress, Clock::now());
                counters.loginFailures.add();
            }
        }
        if (accepted) {
            if (auto it = online.find(number); it != online.end()) {
                previous = it->second;
                previous->loggedIn = false;
                dropWatchingLocked(*previous);
                queuePacketLocked(previous, wire::out::kDisconnectNotice, {}, 0, true);
            }
            // What watchers saw until now: the replaced session, or what was left behind.
            std::optional<UserState> before = effectiveStateLocked(number);
            if (!before) before = notAvailableState();
            leftWithDescription.erase(number);
            c->number = number;
            c->loggedIn = true;
            notPendingLocked(*c);
            c->state = login.state;
            if (login.version == Version::gg80) applyStatusFlags(*c, login.statusFlags);
            c->dialect = &dialect;
            // A client that confirms what it gets: a message leaves the store on its receipt.
            c->sendsReceipts = (c->state.features & feature::kReceipts) != 0;
            online[number] = c;
            Outgoing ok = dialect.loginOk(number);
            queuePacketLocked(c, ok.type, ok.payload);
            handed = deliverWaitingLocked(c);
            noticeWatchersLocked(number, c->state, before);
        } else if (!scripted) {
            Outgoing failed = dialect.loginFailed();
            queuePacketLocked(c, failed.type, failed.payload, 0, true);
        }
        bumpLocked();
    }
    if (scripted) {
        log(logName(*c) + ": login of " + std::to_string(number) + " answered with scripted type " +
            std::to_string(*scripted));
        return false;
    }
    if (!accepted) {
        log(logName(*c) + ": login of " + std::to_string(number) + " refused");
        return false;
    }
    if (previous) log(logName(*previous) + ": replaced by a new login of the same number");
    logUnknownVersion(c, login);
    log(logName(*c) + ": logged in with status " + std::to_string(c->state.status) +
        (login.version == Version::gg60 ? "" : std::string(" (version ") + versionName(login.version) + ")"));
    if (handed) log(logName(*c) + ": " + std::to_string(handed) + " waiting messages handed over");
    return true;
}

std::size_t Server::Impl::deliverWaitingLocked(const ConnectionPtr& c) {
    auto it = waiting.find(c->number);
    if (it == waiting.end() || stopping || !c->open || c->closing) return 0;
    // They leave the store once the peer has them; should the connection end first, they wait
    // again (gg_mailbox.cpp).
    std::size_t n = it->second.size();
    for (auto& [id, m] : it->second) c->outbox.push_back({m, true});
    c->handOversPending += n;
    waiting.erase(it);
    topUpLocked(c);
    return n;
}

void Server::Impl::endSessionLocked(Connection& c) {
    if (!c.loggedIn) return;
    c.loggedIn = false;
    dropWatchingLocked(c);
    if (auto it = online.find(c.number); it != online.end() && it->second.get() == &c) online.erase(it);
    // Seen as not available with a description, the user stays so; otherwise watchers see
    // them not available.
    if (statusBase(visibleState(c.state).status) == status::kNotAvailableDescr) {
        LeftState& left = leftWithDescription[c.number];
        left.state = c.state;
        left.contacts = (c.state.status & status::kFriendsOnly) ? c.watching : std::set<std::uint32_t>{};
        return;
    }
    noticeWatchersLocked(c.number, notAvailableState(), c.state);
}

}  // namespace ggserver
