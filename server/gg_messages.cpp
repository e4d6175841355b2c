// Messages in every version: read from the sender's layout into one form, routed to the
// recipient's connection in the recipient's version, kept in the store for a user who is away
// (with the text in its own form, so the hand-over converts it for whatever version logs in),
// or refused; and the typing notifications and receipts of the newer clients.
#include "gg11.pb.h"
#include "gg_server_impl.h"

#include <ctime>

namespace ggserver {

namespace {

std::uint32_t nowSeconds() {
    return static_cast<std::uint32_t>(std::time(nullptr));
}

// A zero-ended text at `offset`, or the payload's rest when the zero is missing; empty for an
// offset past the end.
std::string textAt(const Packet& p, std::size_t offset) {
    if (offset >= p.payload.size()) return {};
    wire::ByteReader r(p.payload);
    r.skip(offset);
    return r.text();
}

// Whether the text carries a link (an address a client would make clickable).
bool hasLink(std::string_view text) {
    std::string lower(text);
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    for (const char* start : {"http://", "https://", "ftp://", "www."})
        if (lower.find(start) != std::string::npos) return true;
    return false;
}

}  // namespace

bool Server::Impl::queueMessageLocked(const ConnectionPtr& to, const ChatMessage& m, MessageRef carried) {
    if (carried.message && !to->outbox.empty()) {
        // A hand-over streams to this connection: the message waits its turn behind it, under
        // the same bound as the queue.
        if (!to->open || to->closing) return false;
        if (to->queuedBytes + to->outboxLiveBytes + m.text.bytes.size() > config.sendQueueLimit) {
            closeSoonLocked(to, "more than " + std::to_string(config.sendQueueLimit) +
                                    " bytes wait to be sent (the peer does not read); disconnecting");
            return false;
        }
        to->outboxLiveBytes += m.text.bytes.size();
        to->outbox.push_back(std::move(carried));
        return true;
    }
    Outgoing o = to->dialect->message(m);
    return queuePacketLocked(to, o.type, o.payload, std::move(carried));
}

void Server::Impl::routeMessage(const ConnectionPtr& c, std::uint32_t recipient, const ChatMessage& m) {
    std::uint32_t ackStatus = wire::kAckDelivered;  // the echo's
    std::string outcome;
    counters.messagesReceived.add();
    {
        std::lock_guard lock(mutex);
        auto account = accounts.find(recipient);
        bool echo = account != accounts.end() && account->second.echo;
        auto record = std::make_shared<StoredMessage>(StoredMessage{nextMessageId++, recipient, m.sender, m.sequence,
                                                                    m.time, m.messageClass, m.text.bytes, m.text.utf8});
        auto live = online.find(recipient);
        // A recipient who takes no links from strangers: a sender outside its list with one
        // is refused, as "blocked".
        bool unwanted = live != online.end() && live->second->refusesStrangersLinks &&
                        !live->second->watching.count(m.sender) && hasLink(m.text.bytes);
        // A live connection takes it (one that is closing takes nothing more, and the message is
        // kept instead); its sender hears "delivered" once the reader's TCP acknowledged it, or
        // "kept" should the connection end first (gg_mailbox.cpp).
        bool passedOn = false;
        if (unwanted) {
            ackStatus = wire::kAckBlocked;
            outcome = "refused, a link from a stranger";
            counters.refused(Refusal::strangerLink);
        } else if (live != online.end() && queueMessageLocked(live->second, m, {record, false, c})) {
            passedOn = true;
            outcome = "passed on";
            if (c->readersThisRound.size() < kMaxReadersNoted) c->readersThisRound.push_back(live->second);
        } else if (echo) {
            outcome = "echoed";
            counters.messagesDelivered.add();
        } else if (account != accounts.end() || presence.count(recipient) || live != online.end()) {
            if (mailboxCountLocked(recipient) >= config.mailboxLimit) {
                ackStatus = wire::kAckMailboxFull;
                outcome = "refused, mailbox full";
                counters.refused(Refusal::mailboxFull);
            } else {
                // Committed (and synced) by the writer before the sender hears "queued".
                ConnectionPtr sender = c;
                std::uint32_t sequence = m.sequence;
                keepMessageLocked(record, [this, sender, recipient, sequence](bool ok, const std::string& error) {
                    std::uint32_t ack = ok ? wire::kAckQueued : wire::kAckMailboxFull;
                    if (ok)
                        counters.messagesKept.add();
                    else
                        counters.refused(Refusal::notStored);
                    queuePacketLocked(sender, wire::out::kMessageAck,
                                      wire::ByteWriter().u32(ack).u32(recipient).u32(sequence).take());
                    if (logging())
                        log(logName(*sender) + ": message to " + std::to_string(recipient) + ", " +
                            (ok ? std::string("queued") : "refused, not stored: " + error));
                });
                return;
            }
        } else {
            // Not "mailbox full" (4), which would send the user waiting: newer clients report
            // "blocked" as a message that was not delivered.
            ackStatus = wire::kAckBlocked;
            outcome = "refused, no such user";
            counters.refused(Refusal::noSuchUser);
        }
        if (!passedOn)
            queuePacketLocked(c, wire::out::kMessageAck,
                              wire::ByteWriter().u32(ackStatus).u32(recipient).u32(m.sequence).take());
        if (echo) {
            ChatMessage answer{recipient, static_cast<std::uint32_t>(rng()), m.time, m.messageClass, m.text};
            queueMessageLocked(c, answer);
        }
        bumpLocked();
    }
    if (logging()) log(logName(*c) + ": message to " + std::to_string(recipient) + ", " + outcome);
}

// --- 6.0 (type 11): the header, the Windows-1250 text and its zero ---
Next handleMessage60(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    wire::ByteReader r(p.payload);
    auto h = r.record<wire::Message60Header>();
    ChatMessage m;
    m.sender = c->number;
    m.sequence = h.sequence.get();
    m.messageClass = h.messageClass.get();
    m.text = {r.text(), false};
    m.time = nowSeconds();
    s.routeMessage(c, h.recipient.get(), m);
    return Next::keepOpen;
}

// --- 8.0 (0x2d): the header, the HTML part (UTF-8) after it, the plain part (Windows-1250)
// at its offset; the attributes are formatting the other versions cannot show. The HTML part
// is the one that holds every character; the plain part is used when it is empty. ---
Next handleMessage80(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    wire::ByteReader r(p.payload);
    auto h = r.record<wire::Message80Header>();
    ChatMessage m;
    m.sender = c->number;
    m.sequence = h.sequence.get();
    m.messageClass = h.messageClass.get();
    std::string html = r.text();
    if (!html.empty())
        m.text = {htmlToText(html), true};
    else
        m.text = {textAt(p, h.plainOffset.get()), false};
    m.time = nowSeconds();
    s.routeMessage(c, h.recipient.get(), m);
    return Next::keepOpen;
}

// --- 11 (0x7d): protobuf SendMessage; the plain part (UTF-8), or the XHTML one when the plain
// part is empty. Group chats are not served: refused with status 4. ---
Next handleMessage11(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    gg11::SendMessage in;
    if (!in.ParseFromArray(p.payload.data(), static_cast<int>(p.payload.size()))) return closeMalformed(s, c, p);
    auto recipient = parseNumber11(in.recipient());
    if (!recipient || in.has_chat()) {
        s.counters.messagesReceived.add();
        s.counters.refused(Refusal::groupChat);
        s.log(logName(*c) + ": message to a group chat or without a recipient, refused");
        std::lock_guard lock(s.mutex);
        s.queuePacketLocked(c, wire::out::kMessageAck,
                            wire::ByteWriter().u32(wire::kAckBlocked).u32(0).u32(in.sequence()).take());
        return Next::keepOpen;
    }
    ChatMessage m;
    m.sender = c->number;
    m.sequence = in.sequence();
    m.messageClass = 0x08;
    m.text = {in.plain().empty() ? htmlToText(in.xhtml()) : in.plain(), true};
    m.time = nowSeconds();
    s.routeMessage(c, *recipient, m);
    return Next::keepOpen;
}

// --- typing notification (0x59). Passed on only between two clients that both announced them
// (never to 6.0, which announces nothing), with the sender's number. ---
Next handleTyping(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    auto notice = wire::ByteReader(p.payload).record<wire::TypingNotice>();
    std::lock_guard lock(s.mutex);
    if (!(c->state.features & feature::kTyping)) return Next::keepOpen;
    auto it = s.online.find(notice.number.get());
    if (it == s.online.end() || !(it->second->state.features & feature::kTyping)) return Next::keepOpen;
    notice.number = wire::Le32::of(c->number);
    s.queuePacketLocked(it->second, wire::out::kTyping, wire::ByteWriter().record(notice).take());
    return Next::keepOpen;
}

// --- receipts: 0x46 (8.0, the sequence of a received message) and 0x86 (11, protobuf Ack) ---
// A receipt confirms the delivery of the message with that sequence number: a kept one is
// deleted only now (gg_mailbox.cpp).
Next handleReceipt80(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    std::uint32_t sequence = wire::ByteReader(p.payload).record<wire::Receipt80>().sequence.get();
    s.log(logName(*c) + ": receipt of message " + std::to_string(sequence));
    std::lock_guard lock(s.mutex);
    s.receiptLocked(*c, sequence);
    return Next::keepOpen;
}

Next handleReceipt11(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    gg11::Ack in;
    if (!in.ParseFromArray(p.payload.data(), static_cast<int>(p.payload.size()))) return closeMalformed(s, c, p);
    s.log(logName(*c) + ": receipt of " + (in.kind() == 1 ? "message " : "kind " + std::to_string(in.kind()) + ", ") +
          std::to_string(in.sequence()));
    if (in.kind() == 1) {
        std::lock_guard lock(s.mutex);
        s.receiptLocked(*c, in.sequence());
    }
    return Next::keepOpen;
}

}  // namespace ggserver
