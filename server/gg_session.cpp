// One Gadu-Gadu connection from greeting to close: the welcome seed, the login check, the
// read loop with its limits, and the handlers of every packet a logged-in client may send.
//
// The read loop reads a header, refuses a payload above the configured limit, reads the
// payload, records the packet and offers it to the test's hook before handling it. Handlers are
// found in a table of type, minimum payload length and function, so no handler sees a short
// payload; a packet of a type that is not in the table, or too short for its type, ends the
// connection. Every exception stays inside the session: a broken client only loses its own
// connection.
#include "gg_server_impl.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <sys/socket.h>

namespace ggserver {

namespace {

using Clock = std::chrono::steady_clock;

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

std::string logName(const Connection& c) {
    return "connection " + std::to_string(c.id) + (c.number ? " (" + std::to_string(c.number) + ")" : "");
}

// --- status change (type 2) ---
Next handleStatusChange(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    wire::ByteReader r(p.payload);
    std::uint8_t newStatus = static_cast<std::uint8_t>(r.u32());
    std::string description = r.rest();
    if (description.size() > wire::kMaxDescription) description.resize(wire::kMaxDescription);

    std::vector<Outgoing> out;
    bool goingAway = newStatus == status::kNotAvailable || newStatus == status::kNotAvailableDescr;
    bool ack = false;
    {
        std::lock_guard lock(s.mutex);
        c->state.status = newStatus;
        c->state.description = status::hasDescription(newStatus) ? description : std::string();
        s.queueNoticesLocked(c->number, c->state, out);
        ack = goingAway && s.config.disconnectAck;
        s.bumpLocked();
    }
    s.log(logName(*c) + ": status " + std::to_string(newStatus) +
          (description.empty() ? "" : " with a description"));
    s.sendAll(out);
    if (ack) {
        s.send(*c, wire::out::kDisconnectAck, {});
        return Next::close;
    }
    return Next::keepOpen;
}

// --- ping (type 8) ---
Next handlePing(Server::Impl& s, const ConnectionPtr& c, const Packet&) {
    s.send(*c, wire::out::kPong, {});
    return Next::keepOpen;
}

// --- message (type 11) ---
Next handleMessage(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    wire::ByteReader r(p.payload);
    std::uint32_t recipient = r.u32();
    std::uint32_t sequence = r.u32();
    std::uint32_t messageClass = r.u32();
    std::string text = r.text();

    StoredMessage m{c->number, sequence, nowSeconds(), messageClass, text};
    std::vector<Outgoing> out;
    std::uint32_t ackStatus = wire::kAckDelivered;
    bool echo = false;
    std::string outcome;
    {
        std::lock_guard lock(s.mutex);
        auto account = s.accounts.find(recipient);
        echo = account != s.accounts.end() && account->second.echo;
        if (auto it = s.online.find(recipient); it != s.online.end()) {
            wire::ByteWriter w;
            w.u32(m.sender).u32(m.sequence).u32(m.time).u32(m.messageClass).text(m.text);
            out.push_back({it->second, wire::out::kMessage, w.take()});
            outcome = "delivered";
        } else if (echo) {
            outcome = "echoed";
        } else if (account != s.accounts.end() || s.presence.count(recipient)) {
            auto& box = s.mailboxes[recipient];
            if (box.size() >= s.config.mailboxLimit) {
                ackStatus = wire::kAckMailboxFull;
                outcome = "refused, mailbox full";
            } else {
                box.push_back(m);
                ackStatus = wire::kAckQueued;
                outcome = "queued";
            }
        } else {
            ackStatus = wire::kAckMailboxFull;
            outcome = "refused, no such user";
        }
        s.bumpLocked();
    }
    s.log(logName(*c) + ": message to " + std::to_string(recipient) + ", " + outcome);
    s.sendAll(out);
    s.send(*c, wire::out::kMessageAck, wire::ByteWriter().u32(ackStatus).u32(recipient).u32(sequence).take());
    if (echo) {
        std::uint32_t echoSequence;
        {
            std::lock_guard lock(s.mutex);
            echoSequence = s.rng();
        }
        s.send(*c, wire::out::kMessage,
               wire::ByteWriter().u32(recipient).u32(echoSequence).u32(nowSeconds()).u32(messageClass).text(text).take());
    }
    return Next::keepOpen;
}

// --- notify list: add (13), remove (14), whole list (16), empty list (18) ---
Next handleNotifyAdd(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    std::uint32_t number = wire::ByteReader(p.payload).u32();
    std::optional<Outgoing> notice;
    {
        std::lock_guard lock(s.mutex);
        if (std::find(c->watching.begin(), c->watching.end(), number) == c->watching.end())
            c->watching.push_back(number);
        // A contact added while present is reported at once, as a change would be.
        if (auto state = s.effectiveStateLocked(number); state && visibleState(*state).status != status::kNotAvailable) {
            std::uint32_t type = 0;
            wire::Bytes payload = s.noticePayload(number, *state, type);
            notice = Outgoing{c, type, std::move(payload)};
        }
        s.bumpLocked();
    }
    if (notice) s.send(*c, notice->type, notice->payload);
    return Next::keepOpen;
}

Next handleNotifyRemove(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    std::uint32_t number = wire::ByteReader(p.payload).u32();
    std::lock_guard lock(s.mutex);
    std::erase(c->watching, number);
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
    {
        std::lock_guard lock(s.mutex);
        c->watching = numbers;
        for (std::uint32_t n : numbers) {
            auto state = s.effectiveStateLocked(n);
            if (!state || state->status == status::kInvisible || state->status == status::kInvisibleDescr)
                continue;
            appendStatusRecord(records, n, *state);
            ++listed;
        }
        s.bumpLocked();
    }
    s.log(logName(*c) + ": notify list of " + std::to_string(numbers.size()) + ", " +
          std::to_string(listed) + " present");
    s.send(*c, wire::out::kStatusRecords, records.take());
    return Next::keepOpen;
}

Next handleNotifyListEmpty(Server::Impl& s, const ConnectionPtr& c, const Packet&) {
    std::lock_guard lock(s.mutex);
    c->watching.clear();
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
    s.send(*c, wire::out::kDirectoryReply, w.take());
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
    std::size_t offset = 0;
    do {
        std::size_t n = std::min(partSize, text.size() - offset);
        bool last = offset + n >= text.size();
        wire::ByteWriter w;
        w.u8(last ? wire::kListPartLast : wire::kListPartMore).raw(std::string_view(text).substr(offset, n));
        if (!s.send(*c, wire::out::kContactListReply, w.take())) break;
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

void Server::Impl::serve(int fd) {
    ConnectionPtr c;
    {
        std::lock_guard lock(mutex);
        c = std::make_shared<Connection>(nextId++, fd);
        connections[c->id] = c;
        bumpLocked();
    }
    log(logName(*c) + ": accepted");
    try {
        runSession(c);
    } catch (const std::exception& e) {
        log(logName(*c) + ": ended by an error: " + e.what());
    } catch (...) {
        log(logName(*c) + ": ended by an unknown error");
    }
    endSession(c);
}

void Server::Impl::runSession(const ConnectionPtr& c) {
    std::uint32_t seed;
    {
        std::lock_guard lock(mutex);
        seed = rng();
    }
    if (!send(*c, wire::out::kWelcome, wire::ByteWriter().u32(seed).take())) return;

    bool wasLoggedIn = false;
    for (;;) {
        std::uint8_t header[wire::kHeaderSize];
        auto result = net::readExact(c->fd, header, sizeof header, config.idleTimeout);
        if (result == net::ReadResult::timeout) {
            log(logName(*c) + ": silent too long, closing");
            return;
        }
        if (result != net::ReadResult::ok) return;
        wire::Bytes headerBytes(header, header + sizeof header);
        wire::ByteReader hr(headerBytes);
        Packet p;
        p.type = hr.u32();
        std::uint32_t length = hr.u32();
        if (length > config.maxPacketLength) {
            log(logName(*c) + ": packet of type " + std::to_string(p.type) + " announces " +
                std::to_string(length) + " bytes, above the limit; closing");
            return;
        }
        p.payload.resize(length);
        if (length > 0 && net::readExact(c->fd, p.payload.data(), length, config.idleTimeout) != net::ReadResult::ok) {
            log(logName(*c) + ": connection ended inside a packet");
            return;
        }

        PacketHook hook;
        bool loggedIn;
        {
            std::lock_guard lock(mutex);
            c->received.push_back(p);
            hook = this->hook;
            loggedIn = c->loggedIn;
            bumpLocked();
        }
        if (wasLoggedIn && !loggedIn) return;  // a newer login of the number took over
        if (hook && hook(*owner, c->id, p) == HookVerdict::handled) continue;

        if (!loggedIn) {
            if (p.type != wire::in::kLogin || p.payload.size() < wire::kLoginSize) {
                log(logName(*c) + ": packet of type " + std::to_string(p.type) + " before a login; closing");
                return;
            }
            if (!handleLogin(c, p, seed)) return;
            wasLoggedIn = true;
            continue;
        }
        const Handler* h = nullptr;
        for (const auto& candidate : kHandlers) {
            if (candidate.type == p.type) {
                h = &candidate;
                break;
            }
        }
        if (!h) {
            log(logName(*c) + ": unknown packet type " + std::to_string(p.type) + "; closing");
            return;
        }
        if (p.payload.size() < h->minLength) {
            log(logName(*c) + ": packet of type " + std::to_string(p.type) + " too short; closing");
            return;
        }
        if (h->handle(*this, c, p) == Next::close) return;
    }
}

bool Server::Impl::handleLogin(const ConnectionPtr& c, const Packet& p, std::uint32_t seed) {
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
    std::vector<StoredMessage> waiting;
    std::vector<Outgoing> notices;
    {
        std::lock_guard lock(mutex);
        if (scriptedReplies != 0) {
            scripted = scriptedReplyType;
            if (scriptedReplies > 0) --scriptedReplies;
        } else {
            auto it = accounts.find(number);
            accepted = it != accounts.end() && !it->second.echo && loginHash(it->second.password, seed) == hash;
        }
        if (accepted) {
            if (auto it = online.find(number); it != online.end()) {
                previous = it->second;
                previous->loggedIn = false;
            }
            c->number = number;
            c->loggedIn = true;
            c->state = state;
            online[number] = c;
            if (auto box = mailboxes.find(number); box != mailboxes.end()) {
                waiting.assign(box->second.begin(), box->second.end());
                mailboxes.erase(box);
            }
            queueNoticesLocked(number, state, notices);
        }
        bumpLocked();
    }
    if (scripted) {
        log(logName(*c) + ": login of " + std::to_string(number) + " answered with scripted type " +
            std::to_string(*scripted));
        send(*c, *scripted, {});
        return false;
    }
    if (!accepted) {
        log(logName(*c) + ": login of " + std::to_string(number) + " refused");
        send(*c, wire::out::kLoginFailed, {});
        return false;
    }
    if (previous) {
        log(logName(*previous) + ": replaced by a new login of the same number");
        send(*previous, wire::out::kDisconnectNotice, {});
        shutdown(*previous);
    }
    log(logName(*c) + ": logged in with status " + std::to_string(state.status));
    send(*c, wire::out::kLoginOk, {});
    for (const auto& m : waiting) {
        // Delivered late: class bit 0x01 says the message waited on the server.
        send(*c, wire::out::kMessage,
             wire::ByteWriter().u32(m.sender).u32(m.sequence).u32(m.time).u32(m.messageClass | 0x01).text(m.text).take());
    }
    if (!waiting.empty()) log(logName(*c) + ": " + std::to_string(waiting.size()) + " waiting messages delivered");
    sendAll(notices);
    return true;
}

void Server::Impl::endSession(const ConnectionPtr& c) {
    {
        std::lock_guard lock(c->sendMutex);
        // Bytes left unread would make the close a reset, which can overtake what was sent
        // last (a disconnect notice, a truncated packet); take them first.
        char sink[4096];
        while (::recv(c->fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
        c->fd = -1;
    }
    std::vector<Outgoing> notices;
    {
        std::lock_guard lock(mutex);
        c->open = false;
        if (c->loggedIn) {
            c->loggedIn = false;
            online.erase(c->number);
            std::uint8_t shown = visibleState(c->state).status;
            if (shown != status::kNotAvailable && shown != status::kNotAvailableDescr) {
                UserState away;
                away.status = status::kNotAvailable;
                queueNoticesLocked(c->number, away, notices);
            }
        }
        bumpLocked();
    }
    log(logName(*c) + ": closed");
    sendAll(notices);
}

}  // namespace ggserver
