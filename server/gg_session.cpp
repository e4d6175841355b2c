// The Gadu-Gadu protocol of one connection: the login check (slowed down after wrong
// passwords), the handlers of every packet a logged-in client may send, the hand-over of
// waiting messages and what a closed session leaves behind.
//
// Handlers are found in a table of type, minimum payload length and function, so no handler
// sees a short payload; a packet of a type that is not in the table, or too short for its
// type, ends the connection. An exception ends only its own connection. Handlers run on the
// loop's thread and never wait: what they answer is queued on the connections concerned.
#include "gg_server_impl.h"

#include <algorithm>
#include <charconv>
#include <ctime>

namespace ggserver {

namespace {

// What a handler tells the read loop.
enum class Next { keepOpen, close };

struct Handler {
    std::uint32_t type;
    std::size_t minLength;
    Next (*handle)(Server::Impl&, const ConnectionPtr&, const Packet&);
};

std::uint32_t nowSeconds() {
    return static_cast<std::uint32_t>(std::time(nullptr));
}

wire::Bytes messagePayload(std::uint32_t sender, std::uint32_t sequence, std::uint32_t time, std::uint32_t messageClass,
                           const std::string& text) {
    return wire::ByteWriter().u32(sender).u32(sequence).u32(time).u32(messageClass).text(text).take();
}

// --- status change (type 2) ---
Next handleStatusChange(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    wire::ByteReader r(p.payload);
    std::uint8_t newStatus = static_cast<std::uint8_t>(r.u32());
    std::string description = r.rest();
    if (description.size() > wire::kMaxDescription) description.resize(wire::kMaxDescription);

    bool goingAway = newStatus == status::kNotAvailable || newStatus == status::kNotAvailableDescr;
    s.log(logName(*c) + ": status " + std::to_string(newStatus) + (description.empty() ? "" : " with a description"));
    std::lock_guard lock(s.mutex);
    c->state.status = newStatus;
    c->state.description = status::hasDescription(newStatus) ? description : std::string();
    s.noticeWatchersLocked(c->number, c->state);
    s.bumpLocked();
    if (goingAway && s.config.disconnectAck) {
        s.queuePacketLocked(c, wire::out::kDisconnectAck, {}, 0, true);
        return Next::close;
    }
    return Next::keepOpen;
}

// --- ping (type 8) ---
Next handlePing(Server::Impl& s, const ConnectionPtr& c, const Packet&) {
    std::lock_guard lock(s.mutex);
    s.queuePacketLocked(c, wire::out::kPong, {});
    return Next::keepOpen;
}

// --- message (type 11) ---
Next handleMessage(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    wire::ByteReader r(p.payload);
    std::uint32_t recipient = r.u32();
    std::uint32_t sequence = r.u32();
    std::uint32_t messageClass = r.u32();
    std::string text = r.text();

    std::uint32_t time = nowSeconds();
    std::uint32_t ackStatus = wire::kAckDelivered;
    std::string outcome;
    {
        std::lock_guard lock(s.mutex);
        auto account = s.accounts.find(recipient);
        bool echo = account != s.accounts.end() && account->second.echo;
        auto m = std::make_shared<StoredMessage>(
            StoredMessage{s.nextMessageId++, recipient, c->number, sequence, time, messageClass, text});
        auto live = s.online.find(recipient);
        // "Delivered" only once it is on a live connection's queue; a connection that is
        // closing takes nothing more, and the message is kept instead.
        if (live != s.online.end() &&
            s.queuePacketLocked(live->second, wire::out::kMessage,
                                messagePayload(c->number, sequence, time, messageClass, text), {m, false})) {
            outcome = "delivered";
        } else if (echo) {
            outcome = "echoed";
        } else if (account != s.accounts.end() || s.presence.count(recipient) || live != s.online.end()) {
            if (s.mailboxCountLocked(recipient) >= s.config.mailboxLimit) {
                ackStatus = wire::kAckMailboxFull;
                outcome = "refused, mailbox full";
            } else {
                // Committed (and synced) by the writer before the sender hears "queued".
                ConnectionPtr sender = c;
                s.keepMessageLocked(m, [&s, sender, recipient, sequence](bool ok, const std::string& error) {
                    std::uint32_t ack = ok ? wire::kAckQueued : wire::kAckMailboxFull;
                    s.queuePacketLocked(sender, wire::out::kMessageAck,
                                        wire::ByteWriter().u32(ack).u32(recipient).u32(sequence).take());
                    s.log(logName(*sender) + ": message to " + std::to_string(recipient) + ", " +
                          (ok ? std::string("queued") : "refused, not stored: " + error));
                });
                return Next::keepOpen;
            }
        } else {
            ackStatus = wire::kAckMailboxFull;
            outcome = "refused, no such user";
        }
        s.queuePacketLocked(c, wire::out::kMessageAck,
                            wire::ByteWriter().u32(ackStatus).u32(recipient).u32(sequence).take());
        if (echo)
            s.queuePacketLocked(c, wire::out::kMessage, messagePayload(recipient, s.rng(), time, messageClass, text));
        s.bumpLocked();
    }
    s.log(logName(*c) + ": message to " + std::to_string(recipient) + ", " + outcome);
    return Next::keepOpen;
}

// --- notify list: add (13), remove (14), whole list (16), empty list (18) ---
Next handleNotifyAdd(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    std::uint32_t number = wire::ByteReader(p.payload).u32();
    std::lock_guard lock(s.mutex);
    if (std::find(c->watching.begin(), c->watching.end(), number) == c->watching.end()) {
        auto list = c->watching;
        list.push_back(number);
        s.setWatchingLocked(*c, std::move(list));
    }
    // A contact added while present is reported at once, as a change would be.
    if (auto state = s.effectiveStateLocked(number); state && visibleState(*state).status != status::kNotAvailable) {
        std::uint32_t type = 0;
        wire::Bytes payload = s.noticePayload(number, *state, type);
        s.queuePacketLocked(c, type, payload);
    }
    s.bumpLocked();
    return Next::keepOpen;
}

Next handleNotifyRemove(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    std::uint32_t number = wire::ByteReader(p.payload).u32();
    std::lock_guard lock(s.mutex);
    auto list = c->watching;
    std::erase(list, number);
    s.setWatchingLocked(*c, std::move(list));
    s.bumpLocked();
    return Next::keepOpen;
}

Next handleNotifyList(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    wire::ByteReader r(p.payload);
    std::vector<std::uint32_t> numbers;
    while (r.remaining() >= wire::kNotifyEntrySize) {
        numbers.push_back(r.u32());
        r.u8();  // user kind
    }
    wire::ByteWriter records;
    std::size_t listed = 0;
    std::size_t count = numbers.size();
    {
        std::lock_guard lock(s.mutex);
        for (std::uint32_t n : numbers) {
            auto state = s.effectiveStateLocked(n);
            if (!state || state->status == status::kInvisible || state->status == status::kInvisibleDescr) continue;
            appendStatusRecord(records, n, *state);
            ++listed;
        }
        s.setWatchingLocked(*c, std::move(numbers));
        s.queuePacketLocked(c, wire::out::kStatusRecords, records.take());
        s.bumpLocked();
    }
    s.log(logName(*c) + ": notify list of " + std::to_string(count) + ", " + std::to_string(listed) + " present");
    return Next::keepOpen;
}

Next handleNotifyListEmpty(Server::Impl& s, const ConnectionPtr& c, const Packet&) {
    std::lock_guard lock(s.mutex);
    s.setWatchingLocked(*c, {});
    s.bumpLocked();
    return Next::keepOpen;
}

// --- public directory (type 20) ---
Next handleDirectory(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    wire::ByteReader r(p.payload);
    r.u8();  // request kind: only searches are sent
    std::uint32_t sequence = r.u32();
    std::optional<std::uint32_t> wanted;
    while (r.remaining() > 0) {
        std::string key = r.text();
        if (key.empty()) break;
        std::string value = r.text();
        std::uint32_t n = 0;
        if (key == "FmNumber") {
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec == std::errc() && end == value.data() + value.size()) wanted = n;
        }
    }
    wire::ByteWriter w;
    w.u8(wire::kDirectoryResult).u32(sequence);
    bool found = false;
    {
        std::lock_guard lock(s.mutex);
        if (auto it = wanted ? s.accounts.find(*wanted) : s.accounts.end(); it != s.accounts.end()) {
            const Account& a = it->second;
            auto state = s.effectiveStateLocked(a.number);
            std::uint8_t shown = state ? visibleState(*state).status : status::kNotAvailable;
            w.text("FmNumber").text(std::to_string(a.number));
            w.text("FmStatus").text(std::to_string(shown));
            // A field the account leaves empty is left out: its empty value would end the
            // answer there for the client, which reads pairs up to the first double zero.
            for (const auto& [key, value] : {std::pair<const char*, const std::string&>{"firstname", a.firstName},
                                             {"nickname", a.nickname},
                                             {"birthyear", a.birthYear},
                                             {"city", a.city}}) {
                if (!value.empty()) w.text(key).text(value);
            }
            w.text("nextstart").text("0");
            found = true;
        }
    }
    s.log(logName(*c) + ": directory search, " + (found ? "found" : "nobody found"));
    std::lock_guard lock(s.mutex);
    s.queuePacketLocked(c, wire::out::kDirectoryReply, w.take());
    return Next::keepOpen;
}

// --- stored contact list (type 22) ---
Next handleContactListRequest(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    if (p.payload[0] != wire::kListRequestGet) {
        s.log(logName(*c) + ": contact list request of kind " + std::to_string(p.payload[0]) + " ignored");
        return Next::keepOpen;
    }
    std::string text;
    std::size_t partSize;
    {
        std::lock_guard lock(s.mutex);
        if (auto it = s.accounts.find(c->number); it != s.accounts.end()) text = it->second.contactList;
        partSize = std::max<std::size_t>(1, s.config.contactListPartSize);
    }
    s.log(logName(*c) + ": stored contact list of " + std::to_string(text.size()) + " bytes sent");
    std::lock_guard lock(s.mutex);
    std::size_t offset = 0;
    do {
        std::size_t n = std::min(partSize, text.size() - offset);
        bool last = offset + n >= text.size();
        wire::ByteWriter w;
        w.u8(last ? wire::kListPartLast : wire::kListPartMore).raw(std::string_view(text).substr(offset, n));
        if (!s.queuePacketLocked(c, wire::out::kContactListReply, w.take())) break;
        offset += n;
    } while (offset < text.size());
    return Next::keepOpen;
}

constexpr Handler kHandlers[] = {
    {wire::in::kStatusChange, 4, handleStatusChange},
    {wire::in::kPing, 0, handlePing},
    {wire::in::kMessage, 12, handleMessage},
    {wire::in::kNotifyAdd, wire::kNotifyEntrySize, handleNotifyAdd},
    {wire::in::kNotifyRemove, wire::kNotifyEntrySize, handleNotifyRemove},
    {wire::in::kNotifyList, 0, handleNotifyList},
    {wire::in::kNotifyListEmpty, 0, handleNotifyListEmpty},
    {wire::in::kDirectoryRequest, 5, handleDirectory},
    {wire::in::kContactListRequest, 1, handleContactListRequest},
};

}  // namespace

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

    if (!loggedIn) {
        if (p.type != wire::in::kLogin || p.payload.size() < wire::kLoginSize) {
            close(c, "packet of type " + std::to_string(p.type) + " before a login; closing");
            return false;
        }
        std::uint32_t number = wire::ByteReader(p.payload).u32();
        Clock::time_point at;
        {
            std::lock_guard lock(mutex);
            at = throttle.admit(number, c->peerAddress, Clock::now());
        }
        if (at <= Clock::now()) return handleLogin(c, p);
        // Wrong passwords came before: the answer waits, the loop does not.
        log(logName(*c) + ": login of " + std::to_string(number) + " held back after wrong passwords");
        auto timer = std::make_shared<asio::steady_timer>(io, at);
        timer->async_wait([this, c, p, timer](const std::error_code& ec) {
            if (ec || !c->socket.is_open()) return;
            try {
                if (handleLogin(c, p) && c->socket.is_open()) readHeader(c);
            } catch (const std::exception& e) {
                close(c, std::string("ended by an error: ") + e.what());
            }
        });
        return false;
    }
    const Handler* h = nullptr;
    for (const auto& candidate : kHandlers) {
        if (candidate.type == p.type) {
            h = &candidate;
            break;
        }
    }
    if (!h) {
        close(c, "unknown packet type " + std::to_string(p.type) + "; closing");
        return false;
    }
    if (p.payload.size() < h->minLength) {
        close(c, "packet of type " + std::to_string(p.type) + " too short; closing");
        return false;
    }
    return h->handle(*this, c, p) == Next::keepOpen;
}

bool Server::Impl::handleLogin(const ConnectionPtr& c, const Packet& p) {
    wire::ByteReader r(p.payload);
    std::uint32_t number = r.u32();
    std::uint32_t hash = r.u32();
    UserState state;
    state.status = static_cast<std::uint8_t>(r.u32());
    state.version = static_cast<std::uint8_t>(r.u32());
    r.u8();
    state.address = r.u32();
    state.port = r.u16();
    r.u32();  // external address
    r.u16();  // external port
    state.imageSize = r.u8();
    r.u8();  // 0xBE
    std::string description = r.rest();
    if (description.size() > wire::kMaxDescription) description.resize(wire::kMaxDescription);
    if (status::hasDescription(state.status)) state.description = description;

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
            accepted = it != accounts.end() && !it->second.echo && loginHash(it->second.password, c->seed) == hash;
            if (accepted)
                throttle.succeeded(number, c->peerAddress);
            else
                throttle.failed(number, c->peerAddress, Clock::now());
        }
        if (accepted) {
            if (auto it = online.find(number); it != online.end()) {
                previous = it->second;
                previous->loggedIn = false;
                dropWatchingLocked(*previous);
                queuePacketLocked(previous, wire::out::kDisconnectNotice, {}, 0, true);
            }
            c->number = number;
            c->loggedIn = true;
            c->state = state;
            online[number] = c;
            queuePacketLocked(c, wire::out::kLoginOk, {});
            handed = c->handOversQueued;
            deliverWaitingLocked(c);
            handed = c->handOversQueued - handed;
            noticeWatchersLocked(number, state);
        } else if (!scripted) {
            queuePacketLocked(c, wire::out::kLoginFailed, {}, 0, true);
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
    log(logName(*c) + ": logged in with status " + std::to_string(state.status));
    if (handed) log(logName(*c) + ": " + std::to_string(handed) + " waiting messages handed over");
    return true;
}

void Server::Impl::deliverWaitingLocked(const ConnectionPtr& c) {
    auto it = waiting.find(c->number);
    if (it == waiting.end()) return;
    auto& mine = it->second;
    while (!mine.empty()) {
        const auto& m = mine.begin()->second;
        // Delivered late: class bit 0x01 says the message waited on the server. It leaves the
        // store once delivered; should the connection end first, it waits again.
        if (!queuePacketLocked(c, wire::out::kMessage,
                               messagePayload(m->sender, m->sequence, m->time, m->messageClass | 0x01, m->text),
                               {m, true}))
            break;
        mine.erase(mine.begin());
    }
    if (mine.empty()) waiting.erase(it);
}

void Server::Impl::endSessionLocked(Connection& c) {
    if (!c.loggedIn) return;
    c.loggedIn = false;
    dropWatchingLocked(c);
    if (auto it = online.find(c.number); it != online.end() && it->second.get() == &c) online.erase(it);
    std::uint8_t shown = visibleState(c.state).status;
    if (shown != status::kNotAvailable && shown != status::kNotAvailableDescr) {
        UserState away;
        away.status = status::kNotAvailable;
        noticeWatchersLocked(c.number, away);
    }
}

}  // namespace ggserver
