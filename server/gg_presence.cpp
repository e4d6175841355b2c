// What watchers are told about a user: the visible form of a status, the records of the
// status list reply (type 17), the single notices (type 15, or type 2 in the old form) and
// the index of who watches whom.
#include "gg_server_impl.h"

#include <algorithm>

namespace ggserver {

namespace {

std::string cutDescription(const std::string& d) {
    return d.substr(0, std::min(d.size(), wire::kMaxDescription));
}

// The 14-byte status part: number (low 24 bits), status, address, port, version, image
// size and a zero byte.
void appendStatusPart(wire::ByteWriter& w, std::uint32_t number, const UserState& s) {
    w.u32(number & 0x00FFFFFFu).u8(s.status).u32(s.address).u16(s.port).u8(s.version).u8(s.imageSize).u8(0);
}

}  // namespace

UserState visibleState(const UserState& s) {
    UserState v = s;
    if (s.status == status::kInvisible) v.status = status::kNotAvailable;
    if (s.status == status::kInvisibleDescr) v.status = status::kNotAvailableDescr;
    if (!status::hasDescription(v.status)) v.description.clear();
    v.description = cutDescription(v.description);
    return v;
}

void appendStatusRecord(wire::ByteWriter& w, std::uint32_t number, const UserState& s) {
    appendStatusPart(w, number, s);
    if (status::hasDescription(s.status)) {
        std::string d = cutDescription(s.description);
        w.u8(static_cast<std::uint8_t>(d.size())).raw(d);
    }
}

std::optional<UserState> Server::Impl::effectiveStateLocked(std::uint32_t number) const {
    if (auto it = online.find(number); it != online.end()) return it->second->state;
    if (auto it = presence.find(number); it != presence.end()) return it->second;
    if (auto it = accounts.find(number); it != accounts.end() && it->second.echo) {
        UserState s;
        s.status = status::kAvailable;
        return s;
    }
    return std::nullopt;
}

wire::Bytes Server::Impl::noticePayload(std::uint32_t number, const UserState& state, std::uint32_t& type) const {
    UserState v = visibleState(state);
    wire::ByteWriter w;
    if (config.oldFormNotices) {
        type = wire::out::kStatusOld;
        w.u32(number).u32(v.status).raw(v.description);
    } else {
        // Every status, not available with a description included, has the 14-byte part
        // and the description after it.
        type = wire::out::kStatusNew;
        appendStatusPart(w, number, v);
        w.raw(v.description);
    }
    return w.take();
}

void Server::Impl::noticeWatchersLocked(std::uint32_t number, const UserState& state) {
    auto it = watchers.find(number);
    if (it == watchers.end()) return;
    std::uint32_t type = 0;
    wire::Bytes payload = noticePayload(number, state, type);
    for (Connection* watcher : it->second) {
        if (watcher->number == number) continue;
        if (auto live = online.find(watcher->number); live != online.end() && live->second.get() == watcher)
            queuePacketLocked(live->second, type, payload);
    }
}

void Server::Impl::setWatchingLocked(Connection& c, std::vector<std::uint32_t> numbers) {
    dropWatchingLocked(c);
    c.watching = std::move(numbers);
    if (!c.loggedIn) return;
    for (std::uint32_t n : c.watching) watchers[n].insert(&c);
}

void Server::Impl::dropWatchingLocked(Connection& c) {
    for (std::uint32_t n : c.watching) {
        if (auto it = watchers.find(n); it != watchers.end()) {
            it->second.erase(&c);
            if (it->second.empty()) watchers.erase(it);
        }
    }
}

}  // namespace ggserver
