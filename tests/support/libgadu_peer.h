// A Gadu-Gadu user on libgadu (Debian's libgadu3, the library of finch and Pidgin), driven
// asynchronously: its socket is polled with a time limit and every event is kept, so a test
// waits for what it expects without ever sleeping or using libgadu's blocking mode.
//
// libgadu is an independent implementation of the protocol, used only through its public API:
// it is the referee of the server's newer versions. Its debug output is watched: a line saying
// a packet was unhandled, too short, malformed, invalid or ended prematurely fails the test,
// since that means the server sent something libgadu could not read.
//
// Header-only, so that the server's test program (which links nothing of the client) and the
// client's end-to-end tests can both use it.
#pragma once

#include <libgadu.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace support::libgadu {

// What a test reads of one libgadu event.
struct Event {
    int type = GG_EVENT_NONE;
    std::uint32_t uin = 0;  // sender of a message, the contact of a status, recipient of an ack
    int status = 0;         // a contact's status, or an ack's delivery status
    int seq = 0;
    int length = 0;    // typing notification
    std::string text;  // message text or description
    std::string xhtml;
    int msgclass = 0;
    int failure = 0;  // GG_EVENT_CONN_FAILED
    // A directory reply: its records (the fields libgadu names), and where the next portion
    // starts; a stored list's reply kind is `status`, its text `text`.
    std::vector<std::map<std::string, std::string>> records;
    std::uint32_t next = 0;
    std::uint32_t version = 0;  // of the stored list (GG_EVENT_USERLIST100_*)
    int format = 0;
};

// The lines libgadu's debug output may never contain while talking to the server.
inline bool IsProtocolComplaint(const std::string& line) {
    for (const char* bad : {"unhandled packet", "too short", "malformed", "invalid", "premature end"}) {
        if (line.find(bad) != std::string::npos) return true;
    }
    return false;
}

inline std::vector<std::string>& DebugLines() {
    static std::vector<std::string> lines;
    return lines;
}

// libgadu's debug handler: every line is kept (the failure message shows the context) and a
// complaint about a packet fails the test.
inline void DebugHandler(gg_session*, int, const char* format, va_list ap) {
    char line[2048];
    std::vsnprintf(line, sizeof line, format, ap);
    std::string s(line);
    DebugLines().push_back(s);
    if (IsProtocolComplaint(s)) ADD_FAILURE() << "libgadu: " << s;
}

inline void InstallDebugHandler() {
    gg_debug_level = GG_DEBUG_MISC | GG_DEBUG_WARNING | GG_DEBUG_ERROR | GG_DEBUG_NET;
    gg_debug_handler_session = DebugHandler;
}

struct Options {
    std::uint32_t uin = 0;
    std::string password{};  // bytes as libgadu gets them (UTF-8 in UTF-8 mode)
    int protocol = 0;      // 0: libgadu's default (11, login 0x83); 0x2e: 8.0 (login 0x31)
    int hash = GG_LOGIN_HASH_SHA1;
    int features = 0;  // 0: libgadu's default
    int status = GG_STATUS_AVAIL;
    std::string description{};
    gg_encoding_t encoding = GG_ENCODING_UTF8;
    int statusFlags = 0;  // 0: libgadu's default (GG_STATUS_FLAG_UNKNOWN | GG_STATUS_FLAG_SPAM)
};

// finch's feature set: statuses 8.0, "do not disturb" and "free for chat", typing.
constexpr int kFinchFeatures = GG_FEATURE_STATUS80 | GG_FEATURE_DND_FFC | GG_FEATURE_TYPING_NOTIFICATION;

class Peer {
public:
    using Clock = std::chrono::steady_clock;

    Peer(std::uint16_t port, const Options& o) {
        InstallDebugHandler();
        gg_login_params p{};
        p.struct_size = sizeof p;
        p.uin = o.uin;
        password_ = o.password;
        p.password = password_.data();
        p.async = 1;
        p.status = o.status;
        description_ = o.description;
        if (!description_.empty()) p.status_descr = description_.data();
        p.server_addr = inet_addr("127.0.0.1");
        p.server_port = port;
        p.protocol_version = o.protocol;
        p.hash_type = o.hash;
        p.encoding = o.encoding;
        p.protocol_features = o.features;
        p.status_flags = o.statusFlags;
        p.tls = GG_SSL_DISABLED;
        session_ = gg_login(&p);
        EXPECT_NE(session_, nullptr) << "gg_login failed at once";
    }
    ~Peer() {
        if (session_) {
            gg_logoff(session_);
            gg_free_session(session_);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    gg_session* session() const { return session_; }
    bool connected() const { return session_ && session_->state == GG_STATE_CONNECTED; }
    const std::vector<Event>& events() const { return events_; }

    // Serves the session until `done` holds for a kept event (looking from index `from` on),
    // or the time runs out. Returns that event.
    std::optional<Event> WaitFor(const std::function<bool(const Event&)>& done,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(5), std::size_t from = 0) {
        auto deadline = Clock::now() + timeout;
        std::size_t checked = from;
        for (;;) {
            for (; checked < events_.size(); ++checked)
                if (done(events_[checked])) return events_[checked];
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || !session_ || session_->fd < 0) return std::nullopt;
            Serve(left);
        }
    }
    std::optional<Event> WaitForType(int type, std::chrono::milliseconds timeout = std::chrono::seconds(5),
                                     std::size_t from = 0) {
        return WaitFor([type](const Event& e) { return e.type == type; }, timeout, from);
    }
    // Logged in (true) or refused / failed (false) within the limit.
    bool WaitLogin(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        auto e = WaitFor(
            [](const Event& e) { return e.type == GG_EVENT_CONN_SUCCESS || e.type == GG_EVENT_CONN_FAILED; }, timeout);
        return e && e->type == GG_EVENT_CONN_SUCCESS;
    }
    std::size_t Mark() const { return events_.size(); }

private:
    // One poll of at most `limit`, then one gg_watch_fd when the socket is ready (or libgadu's
    // own time limit ran out), keeping the event it gives.
    void Serve(std::chrono::milliseconds limit) {
        pollfd pfd{session_->fd, 0, 0};
        if (session_->check & GG_CHECK_READ) pfd.events |= POLLIN;
        if (session_->check & GG_CHECK_WRITE) pfd.events |= POLLOUT;
        int wait = static_cast<int>(std::min<long long>(limit.count(), 100));
        if (::poll(&pfd, 1, wait) <= 0) return;
        gg_event* e = gg_watch_fd(session_);
        if (!e) {
            Event failed;
            failed.type = GG_EVENT_CONN_FAILED;
            events_.push_back(failed);
            session_->fd = -1;
            return;
        }
        Keep(*e);
        gg_event_free(e);
    }

    void Keep(const gg_event& e) {
        auto str = [](const void* p) { return p ? std::string(static_cast<const char*>(p)) : std::string(); };
        switch (e.type) {
            case GG_EVENT_NONE: return;
            case GG_EVENT_NOTIFY60:
                // One event per contact of the reply, each typed as the reply.
                for (const gg_event_notify60* n = e.event.notify60; n && n->uin; ++n) {
                    Event one;
                    one.type = GG_EVENT_NOTIFY60;
                    one.uin = n->uin;
                    one.status = n->status;
                    one.text = str(n->descr);
                    events_.push_back(one);
                }
                return;
            default: break;
        }
        Event k;
        k.type = e.type;
        switch (e.type) {
            case GG_EVENT_MSG:
                k.uin = e.event.msg.sender;
                k.text = str(e.event.msg.message);
                k.xhtml = str(e.event.msg.xhtml_message);
                k.seq = static_cast<int>(e.event.msg.seq);
                k.msgclass = e.event.msg.msgclass;
                break;
            case GG_EVENT_STATUS60:
                k.uin = e.event.status60.uin;
                k.status = e.event.status60.status;
                k.text = str(e.event.status60.descr);
                break;
            case GG_EVENT_ACK:
                k.uin = e.event.ack.recipient;
                k.status = e.event.ack.status;
                k.seq = e.event.ack.seq;
                break;
            case GG_EVENT_TYPING_NOTIFICATION:
                k.uin = e.event.typing_notification.uin;
                k.length = e.event.typing_notification.length;
                break;
            case GG_EVENT_CONN_FAILED: k.failure = e.event.failure; break;
            case GG_EVENT_PUBDIR50_SEARCH_REPLY:
            case GG_EVENT_PUBDIR50_READ:
            case GG_EVENT_PUBDIR50_WRITE: {
                gg_pubdir50_t r = e.event.pubdir50;
                k.seq = static_cast<int>(gg_pubdir50_seq(r));
                k.next = gg_pubdir50_next(r);
                for (int i = 0; i < gg_pubdir50_count(r); ++i) {
                    std::map<std::string, std::string> record;
                    for (const char* name :
                         {GG_PUBDIR50_UIN, GG_PUBDIR50_STATUS, GG_PUBDIR50_FIRSTNAME, GG_PUBDIR50_LASTNAME,
                          GG_PUBDIR50_NICKNAME, GG_PUBDIR50_BIRTHYEAR, GG_PUBDIR50_CITY, GG_PUBDIR50_GENDER,
                          GG_PUBDIR50_FAMILYNAME, GG_PUBDIR50_FAMILYCITY})
                        if (const char* v = gg_pubdir50_get(r, i, name)) record[name] = v;
                    k.records.push_back(std::move(record));
                }
                break;
            }
            case GG_EVENT_USERLIST:
                k.status = e.event.userlist.type;
                k.text = str(e.event.userlist.reply);
                break;
            case GG_EVENT_USERLIST100_REPLY:
                k.status = e.event.userlist100_reply.type;
                k.version = e.event.userlist100_reply.version;
                k.format = e.event.userlist100_reply.format_type;
                k.text = str(e.event.userlist100_reply.reply);
                break;
            case GG_EVENT_USERLIST100_VERSION: k.version = e.event.userlist100_version.version; break;
            default: break;
        }
        events_.push_back(k);
    }

    gg_session* session_ = nullptr;
    std::string password_;
    std::string description_;
    std::vector<Event> events_;
};

}  // namespace support::libgadu
