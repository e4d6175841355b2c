// Statuses across the versions: which carry a description, what a 6.0 client or a newer one
// without "do not disturb" is shown instead of a status it does not know, and what watchers
// see of an invisible user.
#include "gg_protocol.h"
#include "gg_server.h"

namespace ggserver {

std::uint32_t statusBase(std::uint32_t s) {
    return s & 0xFF;
}

namespace {

// "do not disturb" is closest to busy, "free for chat" to available.
constexpr std::uint32_t withoutDndFfc(std::uint32_t b) {
    switch (b) {
        case status::kDoNotDisturb: return status::kBusy;
        case status::kDoNotDisturbDescr: return status::kBusyDescr;
        case status::kFreeForChat: return status::kAvailable;
        case status::kFreeForChatDescr: return status::kAvailableDescr;
        default: return b;
    }
}

}  // namespace

bool statusHasDescription(std::uint32_t s) {
    std::uint32_t b = statusBase(s);
    return status::hasDescription(static_cast<std::uint8_t>(b)) || b == status::kFreeForChatDescr ||
           b == status::kDoNotDisturbDescr;
}

std::uint8_t statusFor60(std::uint32_t s) {
    return static_cast<std::uint8_t>(withoutDndFfc(statusBase(s)));
}

std::uint32_t statusForNewer(std::uint32_t s, std::uint32_t watcherFeatures) {
    return (watcherFeatures & feature::kDndFfc) ? statusBase(s) : withoutDndFfc(statusBase(s));
}

UserState visibleState(const UserState& s) {
    UserState v = s;
    std::uint32_t b = statusBase(s.status);
    if (b == status::kInvisible) v.status = status::kNotAvailable;
    if (b == status::kInvisibleDescr) v.status = status::kNotAvailableDescr;
    if (!statusHasDescription(v.status)) v.description = {};
    return v;
}

UserState notAvailableState() {
    UserState s;
    s.status = status::kNotAvailable;
    return s;
}

}  // namespace ggserver
