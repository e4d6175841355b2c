// What watchers are told about a user: the state others see, the notices queued to every
// watcher in its own version, and the index of who watches whom.
#include "gg_server_impl.h"

#include <algorithm>

namespace ggserver {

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

UserState Server::Impl::shownToLocked(std::uint32_t number, const UserState& state, std::uint32_t watcher) const {
    if (state.status & status::kFriendsOnly) {
        auto owner = online.find(number);
        bool listed = owner != online.end() && std::find(owner->second->watching.begin(), owner->second->watching.end(),
                                                         watcher) != owner->second->watching.end();
        if (!listed) {
            UserState away;
            away.status = status::kNotAvailable;
            return away;
        }
    }
    return visibleState(state);
}

bool Server::Impl::noticeOneLocked(const ConnectionPtr& to, std::uint32_t number, const UserState& state) {
    Outgoing o = to->dialect->statusNotice(number, shownToLocked(number, state, to->number), to->state.features,
                                           config.oldFormNotices);
    return queuePacketLocked(to, o.type, o.payload);
}

void Server::Impl::noticeWatchersLocked(std::uint32_t number, const UserState& state) {
    auto it = watchers.find(number);
    if (it == watchers.end()) return;
    // Encoded once per version (and, for newer watchers, per knowledge of "do not disturb"; for
    // a user whom only their own contacts may see, per being one of them), then shared by every
    // watcher of that kind.
    std::optional<Outgoing> encoded[3][2][2];
    for (Connection* watcher : it->second) {
        if (watcher->number == number) continue;
        auto live = online.find(watcher->number);
        if (live == online.end() || live->second.get() != watcher) continue;
        UserState shown = shownToLocked(number, state, watcher->number);
        bool hidden = shown.status == status::kNotAvailable && (state.status & status::kFriendsOnly);
        auto& slot = encoded[static_cast<int>(watcher->dialect->version())]
                            [(watcher->state.features & feature::kDndFfc) ? 1 : 0][hidden ? 1 : 0];
        if (!slot) slot = watcher->dialect->statusNotice(number, shown, watcher->state.features, config.oldFormNotices);
        queuePacketLocked(live->second, slot->type, slot->payload);
    }
}

void Server::Impl::setWatchingLocked(Connection& c, std::vector<std::uint32_t> numbers) {
    dropWatchingLocked(c);
    c.watching = std::move(numbers);
    if (!c.loggedIn) return;
    for (std::uint32_t n : c.watching) watchers[n].insert(&c);
    // Who may see a user that shows the status to its own contacts only has changed.
    if (c.state.status & status::kFriendsOnly) noticeWatchersLocked(c.number, c.state);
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
