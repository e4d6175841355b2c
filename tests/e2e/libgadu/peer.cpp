// The libgadu side of the mixed tests' peer (see peer.h).
#include "peer.h"

#include "support/libgadu_peer.h"

namespace mixed {

using support::libgadu::Event;

struct PeerSide {
    explicit PeerSide(std::uint16_t port, const support::libgadu::Options& o) : peer(port, o) {}
    support::libgadu::Peer peer;
};

// The constructor returns normally even when the login fails; the result is only kept in
// loggedIn_, so check loggedIn() before calling the methods that use the session.
FinchPeer::FinchPeer(std::uint16_t port, std::uint32_t uin, const std::string& password, int protocol,
                     const std::string& description)
    : side_(std::make_unique<PeerSide>(port, support::libgadu::Options{.uin = uin,
                                                                       .password = password,
                                                                       .protocol = protocol,
                                                                       .features = support::libgadu::kFinchFeatures,
                                                                       .status = GG_STATUS_AVAIL_DESCR,
                                                                       .description = description})) {
    loggedIn_ = side_->peer.WaitLogin();
}

// Defined here because deleting side_ needs the complete PeerSide, which the header only declares.
FinchPeer::~FinchPeer() = default;

bool FinchPeer::loggedIn() const {
    return loggedIn_;
}

// The two arrays run in parallel, one kind per number, and the count of 1 must match their length.
// A failed call marks the test as failed but does not stop it.
void FinchPeer::watch(std::uint32_t uin) {
    uin_t contacts[] = {uin};
    char kinds[] = {GG_USER_NORMAL};
    EXPECT_EQ(gg_notify_ex(side_->peer.session(), contacts, kinds, 1), 0);
}

std::optional<std::string> FinchPeer::waitAvailableWithDescription(std::uint32_t uin) {
    auto e = side_->peer.WaitFor(
        [uin](const Event& e) {
            // A contact's status can come in the reply to the contact list or as a later change,
            // so both events count, whichever side logged in first. Other statuses of the same
            // number are passed over.
            return (e.type == GG_EVENT_NOTIFY60 || e.type == GG_EVENT_STATUS60) && e.uin == uin &&
                   e.status == GG_STATUS_AVAIL_DESCR;
        },
        std::chrono::seconds(10));
    if (!e) return std::nullopt;
    return e->text;
}

std::optional<std::string> FinchPeer::waitMessageFrom(std::uint32_t uin) {
    auto e = side_->peer.WaitFor([uin](const Event& e) { return e.type == GG_EVENT_MSG && e.uin == uin; },
                                 std::chrono::seconds(10));
    // An empty result means ten seconds went by; a message with empty text still gives a value.
    if (!e) return std::nullopt;
    return e->text;
}

void FinchPeer::send(std::uint32_t to, const std::string& utf8) {
    // libgadu returns the message's sequence number, or -1 on failure, so 0 is a success too.
    EXPECT_GE(
        gg_send_message(side_->peer.session(), GG_CLASS_CHAT, to, reinterpret_cast<const unsigned char*>(utf8.c_str())),
        0);
}

std::optional<int> FinchPeer::waitAck() {
    // Matches an acknowledgement of any message, as send() drops the sequence number: wait for one
    // before sending the next.
    auto e = side_->peer.WaitForType(GG_EVENT_ACK, std::chrono::seconds(10));
    if (!e) return std::nullopt;
    return e->status;
}

bool FinchPeer::putList(int format, const std::string& utf8) {
    gg_session* s = side_->peer.session();
    // Taken before the request, so the wait covers a reply that comes at once.
    std::size_t mark = side_->peer.Mark();
    if (format == 0) {
        EXPECT_EQ(gg_userlist_request(s, GG_USERLIST_PUT, utf8.c_str()), 0);
        return side_->peer
            .WaitFor([](const Event& e) { return e.type == GG_EVENT_USERLIST && e.status == GG_USERLIST_PUT_REPLY; },
                     std::chrono::seconds(10), mark)
            .has_value();
    }
    EXPECT_EQ(gg_userlist100_request(s, GG_USERLIST100_PUT, 0, static_cast<char>(format), utf8.c_str()), 0);
    return side_->peer
        .WaitFor(
            [](const Event& e) {
                // A refusal does not match, so it ends as false only after the ten seconds.
                return e.type == GG_EVENT_USERLIST100_REPLY && e.status == GG_USERLIST100_REPLY_ACK;
            },
            std::chrono::seconds(10), mark)
        .has_value();
}

}  // namespace mixed
