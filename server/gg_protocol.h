// The protocol versions the server speaks and what differs between them: the texts (Windows-1250
// in 6.0, UTF-8 in the newer ones), the login packets of each version and their hashes, and one
// Dialect per version that encodes everything the server sends to a client of that version.
//
// A connection's version is learnt from its login packet and its Dialect chosen then; every
// packet for that connection is encoded by it, so a status notice reaches each watcher in the
// watcher's own version. Decoding the packets a client sends lives with their handlers
// (gg_session.cpp); only the login, which decides the version, is decoded here.
#pragma once

#include "wire.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ggserver {

struct Account;
struct Packet;

enum class Version : std::uint8_t {
    gg60,  // login 0x15: our client
    gg80,  // login 0x31, protocol byte 0x2e
    gg11,  // login 0x83 (protobuf), protocol byte 0x40
};

// Feature bits a newer client announces at login (0x31's features, or derived from 0x83's).
namespace feature {
constexpr std::uint32_t kDndFfc = 0x0010;    // knows "do not disturb" and "free for chat"
constexpr std::uint32_t kReceipts = 0x0400;  // sends a receipt for every message it gets
constexpr std::uint32_t kTyping = 0x2000;    // sends and takes typing notifications
}  // namespace feature

// Status flags of an 8.0 client (its login's flags and 0x38's). Of the bits libgadu knows
// (0x01 always set, 0x02 video, 0x20 status shared with the user's other sessions, 0x00100000
// a phone, 0x00800000 links from strangers wanted) the server acts on two: a phone is shown to
// newer watchers in their records, and a client without the last one gets no message with a
// link from a sender outside its list. Video has no carrier here, and a number has one
// session at a time, so there is nothing to share.
namespace statusflag {
constexpr std::uint32_t kMobile = 0x00100000;
constexpr std::uint32_t kLinksFromStrangers = 0x00800000;
constexpr std::uint32_t kShownToWatchers = kMobile;
}  // namespace statusflag

// Statuses of the newer versions beyond 6.0's (the low byte of a status; the bits above it are
// flags, never statuses).
namespace status {
constexpr std::uint32_t kFreeForChat = 0x17;
constexpr std::uint32_t kFreeForChatDescr = 0x18;
constexpr std::uint32_t kDoNotDisturb = 0x21;
constexpr std::uint32_t kDoNotDisturbDescr = 0x22;
constexpr std::uint32_t kFriendsOnly = 0x8000;  // flag: only the user's own contacts see the status
}  // namespace status

// A text as it came from its sender: Windows-1250 bytes (6.0) or UTF-8 (newer versions).
// Kept in its own form, so that text between two 6.0 clients, or between two newer ones,
// passes unchanged; converted only for a recipient of the other kind.
struct Text {
    std::string bytes;
    bool utf8 = false;
};

// What watchers of a user are told about: status, description and the address fields of the
// status records.
struct UserState {
    std::uint32_t status = 0;  // as the user set it (a newer client's flag bits included)
    Text description;
    std::uint32_t address = 0;  // wire bytes as the client gave them (network order)
    std::uint16_t port = 0;
    std::uint8_t version = 0x20;  // the protocol byte of the 6.0 records
    std::uint8_t imageSize = 0;
    std::uint32_t features = 0;  // feature bits of a newer client; 0 for 6.0
    std::uint32_t flags = 0;     // the status flags watchers' records carry (statusflag)
};

// A message on its way from one user to another.
struct ChatMessage {
    std::uint32_t sender = 0;
    std::uint32_t sequence = 0;
    std::uint32_t time = 0;
    std::uint32_t messageClass = 0;
    Text text;  // plain text, no markup
};

// One packet the server sends.
struct Outgoing {
    std::uint32_t type = 0;
    wire::Bytes payload;
};

// ---- server/gg_text.cpp ----

// Windows-1250 bytes of the text; a character Windows-1250 lacks becomes "?" (never an error).
std::string cp1250Of(const Text& t);
// UTF-8 of the text; malformed UTF-8 and bytes Windows-1250 leaves unassigned become "?".
std::string utf8Of(const Text& t);
// The longest start of `utf8` of at most `limit` bytes that does not end inside a character.
std::string cutUtf8(std::string_view utf8, std::size_t limit);
// The text with & < > " ' as entities and line breaks as <br>, for the HTML parts of messages.
std::string escapeHtml(std::string_view text);
// The text with & < > " ' as entities, for XML.
std::string escapeXml(std::string_view text);
// The plain text of an HTML message part: tags dropped (<br> and </p> become line breaks),
// the common entities and numeric references decoded.
std::string htmlToText(std::string_view html);

// ---- server/gg_status.cpp ----

// The status itself, its flags (the bits above the low byte) dropped.
std::uint32_t statusBase(std::uint32_t s);
// True for the statuses that carry a description, in any version.
bool statusHasDescription(std::uint32_t s);
// The status a 6.0 client understands: flags dropped, "do not disturb" shown as busy and
// "free for chat" as available.
std::uint8_t statusFor60(std::uint32_t s);
// The status for a newer client: flags dropped; "do not disturb" and "free for chat" mapped as
// for 6.0 unless the client announced it knows them.
std::uint32_t statusForNewer(std::uint32_t s, std::uint32_t watcherFeatures);
// Shown to watchers: invisible counts as not available (keeping a description).
UserState visibleState(const UserState& s);
// A user who is away: not available, nothing more.
UserState notAvailableState();

// ---- server/gg_login.cpp ----

// What a login packet asks for, whatever its version.
struct LoginRequest {
    Version version = Version::gg60;
    std::uint32_t number = 0;
    enum class Hash { gg32, sha1 } hash = Hash::gg32;
    std::uint32_t gg32 = 0;
    std::array<std::uint8_t, 20> sha1{};
    UserState state;
    std::uint32_t statusFlags = statusflag::kLinksFromStrangers;  // as an 8.0 login gives them
};

// The login of type 0x15, 0x31 or 0x83, or nothing when the payload does not hold one.
std::optional<LoginRequest> decodeLogin(const Packet& p);
// The password's UTF-8 form (the accounts file's), derived from the Windows-1250 one when the
// account does not carry it.
std::string passwordUtf8(const Account& a);
// SHA-1 of the password's bytes followed by the seed as four little-endian bytes.
std::array<std::uint8_t, 20> sha1LoginHash(std::string_view password, std::uint32_t seed);
// True when the login proves the account's password for this seed. 6.0 logins are checked as
// our client hashes (GG32, signed bytes, Windows-1250); newer ones against both forms of the
// password, and GG32 in both its signed and unsigned variants.
bool loginMatches(const LoginRequest& login, const Account& account, std::uint32_t seed);

// A number in the form of the version-11 messages: a kind byte, a length byte, decimal digits.
std::string number11(std::uint32_t number, std::uint8_t kind = 0x00);
// The number such a field holds, or nothing when it is not one.
std::optional<std::uint32_t> parseNumber11(std::string_view field);

// ---- server/gg_dialect.cpp ----

// How the server speaks to a client of one version.
class Dialect {
public:
    virtual ~Dialect() = default;
    virtual Version version() const = 0;
    virtual Outgoing loginOk(std::uint32_t number) const = 0;
    virtual Outgoing loginFailed() const = 0;
    // One notice about `number`'s state (already made visible); `oldForm` asks 6.0 for type 2.
    virtual Outgoing statusNotice(std::uint32_t number, const UserState& visible, std::uint32_t watcherFeatures,
                                  bool oldForm) const = 0;
    // The answer to a notify list: the records of the present contacts, in the list's order;
    // nothing when the version has no answer for an empty one.
    virtual std::optional<Outgoing> notifyReply(const std::vector<std::pair<std::uint32_t, UserState>>& present,
                                                std::uint32_t watcherFeatures) const = 0;
    virtual Outgoing message(const ChatMessage& m) const = 0;
};

const Dialect& dialectOf(Version v);

}  // namespace ggserver
