// What watchers are told about a user: the state others see, the notices queued to every
// watcher in its own version, and the index of who watches whom.
//
// A watcher is told of a change only when it changes what that watcher sees: the same status
// and description again, or a change behind "only my contacts" that shows the same "not
// available" to one who is not among them, sends nothing. A user who leaves while watchers
// see them not available with a description stays so for watchers old and new until the next
// login (Impl::leftWithDescription).
#include "gg_server_impl.h"

namespace ggserver {

std::optional<UserState> Server::Impl::effectiveStateLocked(std::uint32_t number) const {
    if (auto it = online.find(number); it != online.end()) return it->second->state;
    if (auto it = presence.find(number); it != presence.end()) return it->second;
    if (auto it = leftWithDescription.find(number); it != leftWithDescription.end()) return it->second.state;
    if (auto it = accounts.find(number); it != accounts.end() && it->second.echo) {
        UserState s;
        s.status = status::kAvailable;
        return s;
    }
    return std::nullopt;
}

UserState Server::Impl::shownToLocked(std::uint32_t number, const UserState& state, std::uint32_t watcher) const {
    if (state.status & status::kFriendsOnly) {
        bool listed = false;
        if (auto owner = online.find(number); owner != online.end())
            listed = owner->second->watching.count(watcher) > 0;
        else if (auto left = leftWithDescription.find(number); left != leftWithDescription.end())
            listed = left->second.contacts.count(watcher) > 0;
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

void Server::Impl::noticeWatchersLocked(std::uint32_t number, const UserState& state,
                                        const std::optional<UserState>& before) {
    auto it = watchers.find(number);
    if (it == watchers.end()) return;
    // Encoded once per version (and, for newer watchers, per knowledge of "do not disturb"; for
    // a user whom only their own contacts may see, per being one of them), then shared by every
    // watcher of that kind; the packet's bytes themselves are shared by the watchers' queues.
    // What such a watcher saw before is encoded likewise, to leave out those it shows nothing new.
    std::optional<Outgoing> encoded[3][2][2];
    std::shared_ptr<const wire::Bytes> framed[3][2][2];
    std::optional<Outgoing> encodedBefore[3][2][2];
    for (Connection* watcher : it->second) {
        if (watcher->number == number) continue;
        auto live = online.find(watcher->number);
        if (live == online.end() || live->second.get() != watcher) continue;
        UserState shown = shownToLocked(number, state, watcher->number);
        bool hidden = shown.status == status::kNotAvailable && (state.status & status::kFriendsOnly);
        int v = static_cast<int>(watcher->dialect->version());
        int dnd = (watcher->state.features & feature::kDndFfc) ? 1 : 0;
        int h = hidden ? 1 : 0;
        auto& slot = encoded[v][dnd][h];
        if (!slot) {
            slot = watcher->dialect->statusNotice(number, shown, watcher->state.features, config.oldFormNotices);
            framed[v][dnd][h] = std::make_shared<const wire::Bytes>(wire::packet(slot->type, slot->payload));
        }
        if (before) {
            UserState seen = shownToLocked(number, *before, watcher->number);
            int hb = seen.status == status::kNotAvailable && (before->status & status::kFriendsOnly) ? 1 : 0;
            auto& was = encodedBefore[v][dnd][hb];
            if (!was) was = watcher->dialect->statusNotice(number, seen, watcher->state.features, config.oldFormNotices);
            if (was->type == slot->type && was->payload == slot->payload) continue;
        }
        queueSharedLocked(live->second, framed[v][dnd][h], slot->type, slot->payload);
    }
}

void Server::Impl::listChangedForLocked(Connection& c, std::uint32_t number) {
    // Only whether `number` may see a user who shows the status to their contacts alone has
    // changed, and only for `number` itself.
    if (!c.loggedIn || !(c.state.status & status::kFriendsOnly)) return;
    auto it = online.find(number);
    if (it == online.end() || !it->second->watching.count(c.number)) return;
    noticeOneLocked(it->second, c.number, c.state);
}

void Server::Impl::setWatchingLocked(Connection& c, std::vector<std::uint32_t> numbers) {
    dropWatchingLocked(c);
    std::set<std::uint32_t> before;
    before.swap(c.watching);
    for (std::uint32_t n : numbers)
        if (c.watching.size() < config.maxWatched) c.watching.insert(n);
    if (numbers.size() > config.maxWatched && c.watching.size() == config.maxWatched)
        log(logName(c) + ": notify list of " + std::to_string(numbers.size()) + " numbers kept at the first " +
            std::to_string(config.maxWatched));
    if (!c.loggedIn) return;
    for (std::uint32_t n : c.watching) watchers[n].insert(&c);
    // Who may see a user that shows the status to its own contacts only has changed.
    if (c.state.status & status::kFriendsOnly) {
        for (std::uint32_t n : before)
            if (!c.watching.count(n)) listChangedForLocked(c, n);
        for (std::uint32_t n : c.watching)
            if (!before.count(n)) listChangedForLocked(c, n);
    }
}

bool Server::Impl::watchOneLocked(Connection& c, std::uint32_t number) {
    if (c.watching.count(number)) return true;
    if (c.watching.size() >= config.maxWatched) {
        log(logName(c) + ": notify list full (" + std::to_string(config.maxWatched) + "), " + std::to_string(number) +
            " not added");
        return false;
    }
    c.watching.insert(number);
    if (c.loggedIn) watchers[number].insert(&c);
    listChangedForLocked(c, number);
    return true;
}

void Server::Impl::unwatchOneLocked(Connection& c, std::uint32_t number) {
    if (!c.watching.erase(number)) return;
    if (auto it = watchers.find(number); it != watchers.end()) {
        it->second.erase(&c);
        if (it->second.empty()) watchers.erase(it);
    }
    listChangedForLocked(c, number);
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
