// The login packets of the three versions, decoded into one request, and the hashes that
// prove the password: GG32 (with the password's bytes signed, as our client reads them, or
// unsigned, as libgadu does) and SHA-1 over the password and the seed (OpenSSL's libcrypto).
#include "gg11.pb.h"
#include "gg_protocol.h"
#include "gg_server.h"

#include <openssl/sha.h>

#include <charconv>

namespace ggserver {

namespace {

constexpr std::uint32_t kLogin60 = 0x15;
constexpr std::uint32_t kLogin80 = 0x31;
constexpr std::uint32_t kLogin11 = 0x83;
constexpr std::size_t kLogin60Size = 31;
constexpr std::uint8_t kHashGg32 = 1;
constexpr std::uint8_t kHashSha1 = 2;

std::optional<LoginRequest> decode60(const Packet& p) {
    if (p.payload.size() < kLogin60Size) return std::nullopt;
    wire::ByteReader r(p.payload);
    LoginRequest l;
    l.version = Version::gg60;
    l.number = r.u32();
    l.hash = LoginRequest::Hash::gg32;
    l.gg32 = r.u32();
    l.state.status = r.u32();
    l.state.version = static_cast<std::uint8_t>(r.u32());
    r.u8();
    l.state.address = r.u32();
    l.state.port = r.u16();
    r.u32();  // external address
    r.u16();  // external port
    l.state.imageSize = r.u8();
    r.u8();  // 0xBE
    std::string description = r.rest();
    if (description.size() > wire::kMaxDescription) description.resize(wire::kMaxDescription);
    if (status::hasDescription(static_cast<std::uint8_t>(l.state.status))) l.state.description = {description, false};
    return l;
}

// A length-prefixed text of the 0x31 login; nothing when it reaches past the payload.
std::optional<std::string> lengthPrefixed(wire::ByteReader& r) {
    if (r.remaining() < 4) return std::nullopt;
    std::uint32_t n = r.u32();
    if (n > r.remaining()) return std::nullopt;
    return r.bytes(n);
}

std::optional<LoginRequest> decode80(const Packet& p) {
    if (p.payload.size() < wire::kLogin80Size) return std::nullopt;
    wire::ByteReader r(p.payload);
    LoginRequest l;
    l.version = Version::gg80;
    l.number = r.u32();
    r.skip(2);  // language
    std::uint8_t hashKind = r.u8();
    std::array<std::uint8_t, 64> hash{};
    for (auto& b : hash) b = r.u8();
    if (hashKind == kHashGg32) {
        l.hash = LoginRequest::Hash::gg32;
        l.gg32 = std::uint32_t(hash[0]) | std::uint32_t(hash[1]) << 8 | std::uint32_t(hash[2]) << 16 |
                 std::uint32_t(hash[3]) << 24;
    } else if (hashKind == kHashSha1) {
        l.hash = LoginRequest::Hash::sha1;
        std::copy(hash.begin(), hash.begin() + 20, l.sha1.begin());
    } else {
        return std::nullopt;
    }
    l.state.status = r.u32();
    l.statusFlags = r.u32();
    l.state.features = r.u32();
    l.state.address = r.u32();
    l.state.port = r.u16();
    r.u32();  // external address
    r.u16();  // external port
    l.state.imageSize = r.u8();
    r.u8();  // 0x64
    l.state.version = 0x2e;
    auto clientVersion = lengthPrefixed(r);
    if (!clientVersion) return l;  // neither text is required
    auto description = lengthPrefixed(r);
    if (description && statusHasDescription(l.state.status))
        l.state.description = {cutUtf8(*description, wire::kMaxNewerDescription), true};
    return l;
}

// Version 11 announces no bits: its feature names (avatars, the gift shop...) leave out what
// every client of that version does, which is all three of ours.
std::uint32_t features11() {
    return feature::kDndFfc | feature::kReceipts | feature::kTyping;
}

std::optional<LoginRequest> decode11(const Packet& p) {
    gg11::Login m;
    if (!m.ParseFromArray(p.payload.data(), static_cast<int>(p.payload.size()))) return std::nullopt;
    auto number = parseNumber11(m.number());
    if (!number || m.hash().size() != 20) return std::nullopt;
    LoginRequest l;
    l.version = Version::gg11;
    l.number = *number;
    l.hash = LoginRequest::Hash::sha1;
    std::copy(m.hash().begin(), m.hash().end(), l.sha1.begin());
    l.state.status = m.status();
    l.state.version = 0x40;
    l.state.features = features11();
    if (statusHasDescription(l.state.status))
        l.state.description = {cutUtf8(m.description(), wire::kMaxNewerDescription), true};
    return l;
}

}  // namespace

std::optional<LoginRequest> decodeLogin(const Packet& p) {
    try {
        switch (p.type) {
            case kLogin60: return decode60(p);
            case kLogin80: return decode80(p);
            case kLogin11: return decode11(p);
            default: return std::nullopt;
        }
    } catch (const wire::ShortPayload&) {
        return std::nullopt;
    }
}

std::string passwordUtf8(const Account& a) {
    return a.passwordUtf8.empty() ? utf8Of({a.password, false}) : a.passwordUtf8;
}

std::array<std::uint8_t, 20> sha1LoginHash(std::string_view password, std::uint32_t seed) {
    std::string input(password);
    for (int i = 0; i < 4; ++i) input.push_back(static_cast<char>((seed >> (8 * i)) & 0xFF));
    std::array<std::uint8_t, 20> digest{};
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest.data());
    return digest;
}

bool loginMatches(const LoginRequest& login, const Account& account, std::uint32_t seed) {
    if (login.version == Version::gg60) return loginHash(account.password, seed) == login.gg32;
    for (const std::string& form : {account.password, passwordUtf8(account)}) {
        if (login.hash == LoginRequest::Hash::sha1) {
            if (sha1LoginHash(form, seed) == login.sha1) return true;
        } else if (gg32Hash(form, seed, true) == login.gg32 || gg32Hash(form, seed, false) == login.gg32) {
            return true;
        }
    }
    return false;
}

std::string number11(std::uint32_t number, std::uint8_t kind) {
    std::string digits = std::to_string(number);
    std::string field;
    field.push_back(static_cast<char>(kind));
    field.push_back(static_cast<char>(digits.size()));
    return field + digits;
}

std::optional<std::uint32_t> parseNumber11(std::string_view field) {
    if (field.size() < 3) return std::nullopt;
    auto length = static_cast<unsigned char>(field[1]);
    if (length != field.size() - 2) return std::nullopt;
    std::uint32_t n = 0;
    const char* first = field.data() + 2;
    const char* last = field.data() + field.size();
    auto [end, ec] = std::from_chars(first, last, n);
    if (ec != std::errc() || end != last || n == 0) return std::nullopt;
    return n;
}

}  // namespace ggserver
