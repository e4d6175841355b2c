// What the server promises about messages: a message is either written to its recipient's
// connection or kept in the store, never both lost and acknowledged, and its sender hears
// which only once it is so (written: the reader's TCP acknowledged it). Kept messages are
// committed by the writer thread (the loop never waits for the disk); a hand-over is deleted
// in one commit once written (or, for a client that confirms messages, once confirmed); what a
// connection still held when it ended waits again, in its order.
#include "gg_server_impl.h"

#include <algorithm>

namespace ggserver {

std::size_t Server::Impl::mailboxCountLocked(std::uint32_t number) const {
    std::size_t n = 0;
    if (auto it = waiting.find(number); it != waiting.end()) n += it->second.size();
    if (auto it = committing.find(number); it != committing.end()) n += it->second;
    return n;
}

void Server::Impl::keepMessageLocked(std::shared_ptr<StoredMessage> m,
                                     std::function<void(bool, const std::string&)> done) {
    ++committing[m->recipient];
    writer.submit({*m}, {}, [this, m, done = std::move(done)](bool ok, const std::string& error) {
        std::lock_guard lock(mutex);
        if (auto it = committing.find(m->recipient); it != committing.end() && --it->second == 0) committing.erase(it);
        if (ok) {
            waiting[m->recipient][m->id] = m;
            // The recipient may have logged in while the commit ran.
            if (auto it = online.find(m->recipient); it != online.end() && !it->second->closing)
                deliverWaitingLocked(it->second);
        }
        if (done) done(ok, error);
        bumpLocked();
    });
}

void Server::Impl::answerSenderLocked(MessageRef& carried, std::uint32_t status) {
    if (!carried.ackDue) return;
    carried.ackDue = false;
    // The message's outcome, counted whether or not its sender is still there to hear it.
    if (status == wire::kAckDelivered)
        counters.messagesDelivered.add();
    else if (status == wire::kAckQueued)
        counters.messagesKept.add();
    else
        counters.refused(Refusal::notStored);
    if (auto sender = carried.ackTo.lock())
        queuePacketLocked(sender, wire::out::kMessageAck,
                          wire::ByteWriter()
                              .u32(status)
                              .u32(carried.message->recipient)
                              .u32(carried.message->sequence)
                              .take());
}

void Server::Impl::deliveredLocked(Connection& c, MessageRef carried) {
    if (carried.ackDue) --c.acksPending;
    answerSenderLocked(carried, wire::kAckDelivered);
    if (c.sendsReceipts) {
        // It leaves the store, or counts as delivered for good, only once its receipt comes.
        std::uint32_t sequence = carried.message->sequence;
        c.awaitingReceipt.emplace(sequence, std::move(carried));
        return;
    }
    if (!carried.inStore) return;
    --c.handOversPending;
    c.handedOver.push_back(carried.message->id);
}

void Server::Impl::deleteHandedOverLocked(Connection& c, bool now) {
    // One commit for the whole hand-over: a crash before it hands the same messages over once
    // more, never loses one.
    if (c.handedOver.empty() || (!now && c.handOversPending > 0)) return;
    writer.submit({}, std::move(c.handedOver));
    c.handedOver.clear();
}

void Server::Impl::receiptLocked(Connection& c, std::uint32_t sequence) {
    auto it = c.awaitingReceipt.find(sequence);
    if (it == c.awaitingReceipt.end()) return;
    if (it->second.inStore) {
        --c.handOversPending;
        writer.submit({}, {it->second.message->id});
    }
    c.awaitingReceipt.erase(it);
}

void Server::Impl::returnUndeliveredLocked(Connection& c) {
    deleteHandedOverLocked(c, true);
    std::vector<MessageRef> back;
    for (auto& [sequence, carried] : c.awaitingReceipt) back.push_back(std::move(carried));
    c.awaitingReceipt.clear();
    for (auto& written : c.inKernel) back.push_back(std::move(written.carried));
    c.inKernel.clear();
    for (auto& chunk : c.queue)
        if (chunk.carried.message) back.push_back(std::move(chunk.carried));
    for (auto& waiting : c.outbox) back.push_back(std::move(waiting));
    c.outbox.clear();
    c.outboxLiveBytes = 0;
    c.handOversPending = 0;
    c.acksPending = 0;
    if (back.empty()) return;
    std::sort(back.begin(), back.end(),
              [](const MessageRef& a, const MessageRef& b) { return a.message->id < b.message->id; });
    std::size_t again = 0;
    for (auto& carried : back) {
        if (carried.inStore) {
            waiting[carried.message->recipient][carried.message->id] = carried.message;
            ++again;
        } else {
            // Routed live, never written: kept now, past the mailbox limit if need be, and its
            // sender hears "kept" (or, should the store fail, "not delivered").
            auto m = carried.message;
            keepMessageLocked(m, [this, m, carried](bool ok, const std::string& error) mutable {
                answerSenderLocked(carried, ok ? wire::kAckQueued : wire::kAckMailboxFull);
                if (!ok)
                    log("message " + std::to_string(m->id) + " to " + std::to_string(m->recipient) +
                        " not delivered: its connection ended before it was written, and it could not be kept: " +
                        error);
            });
        }
    }
    log("connection " + std::to_string(c.id) + ": " + std::to_string(back.size()) +
        " messages not delivered wait again for " + std::to_string(c.number));
    if (again == 0) return;
    if (auto it = online.find(c.number); it != online.end() && it->second.get() != &c && !it->second->closing)
        deliverWaitingLocked(it->second);
}

}  // namespace ggserver
