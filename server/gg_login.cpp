// The login packets of the three versions, decoded into one request, and the hashes that
// prove the password: GG32 (with the password's bytes signed, as our client reads them, or
// unsigned, as libgadu does) and SHA-1 over the password and the seed (OpenSSL's libcrypto).
#include "gg11.pb.h"
#include "gg_protocol.h"
#include "gg_server.h"

#include <openssl/sha.h>

#include <algorithm>
#include <charconv>

namespace ggserver {

namespace {

// The hash kinds of the 0x31 login.
constexpr std::uint8_t kHashGg32 = 1;
constexpr std::uint8_t kHashSha1 = 2;

// The fixed header comes first and everything after it is the description, with no length of its
// own. Only a payload shorter than the header is refused; an over-long description is cut to
// wire::kMaxDescription bytes.
std::optional<LoginRequest> decode60(const Packet& p) {
    if (p.payload.size() < sizeof(wire::Login60Header)) return std::nullopt;
    wire::ByteReader r(p.payload);
    auto h = r.record<wire::Login60Header>();
    LoginRequest l;
    l.version = Version::gg60;
    l.number = h.number.get();
    l.hash = LoginRequest::Hash::gg32;
    l.gg32 = h.hash.get();
    l.state.status = h.status.get();
    l.state.version = static_cast<std::uint8_t>(h.version.get());
    l.state.address = h.address.get();
    l.state.port = h.port.get();
    l.state.imageSize = h.imageSize;
    std::string description = r.rest();
    if (description.size() > wire::kMaxDescription) description.resize(wire::kMaxDescription);
    // Only the status's low byte decides whether the text is kept; false marks its bytes as not
    // UTF-8.
    if (status::hasDescription(static_cast<std::uint8_t>(l.state.status))) l.state.description = {description, false};
    return l;
}

// A length-prefixed text of the 0x31 login; nothing when it reaches past the payload.
std::optional<std::string> lengthPrefixed(wire::ByteReader& r) {
    // Nothing is returned instead of throwing, because decodeLogin turns a ShortPayload into a
    // refused login, while decode80 can do without these texts.
    if (r.remaining() < 4) return std::nullopt;
    std::uint32_t n = r.u32();
    // Compared with what is left after the four length bytes: a length of 10 with 6 bytes left
    // gives nothing.
    if (n > r.remaining()) return std::nullopt;
    return r.bytes(n);
}

std::optional<LoginRequest> decode80(const Packet& p) {
    if (p.payload.size() < sizeof(wire::Login80Header)) return std::nullopt;
    wire::ByteReader r(p.payload);
    auto h = r.record<wire::Login80Header>();
    LoginRequest l;
    l.version = Version::gg80;
    l.number = h.number.get();
    if (h.hashKind == kHashGg32) {
        l.hash = LoginRequest::Hash::gg32;
        l.gg32 = wire::le32(h.hash);
    } else if (h.hashKind == kHashSha1) {
        l.hash = LoginRequest::Hash::sha1;
        // Copies exactly the 20 bytes that sha1LoginHash produces.
        std::copy(h.hash, h.hash + l.sha1.size(), l.sha1.begin());
    } else {
        return std::nullopt;
    }
    l.state.status = h.status.get();
    l.statusFlags = h.flags.get();
    l.state.features = h.features.get();
    l.state.address = h.address.get();
    l.state.port = h.port.get();
    l.state.imageSize = h.imageSize;
    l.state.version = 0x2e;
    auto clientVersion = lengthPrefixed(r);
    // This text is read only to step past it, since its length decides where the description
    // starts. If it is broken, the description cannot be found and the login stands without one.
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
    // The size must be checked before the copy below, which would otherwise write past the 20-byte
    // array.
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

// An unknown packet type, a refused field and a payload that ends too early all give the caller
// the same empty result.
std::optional<LoginRequest> decodeLogin(const Packet& p) {
    try {
        switch (p.type) {
            case wire::in::kLogin: return decode60(p);
            case wire::in::kLogin80: return decode80(p);
            case wire::in::kLogin11: return decode11(p);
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
    // The seed follows the password lowest byte first: 0x01020304 appends 04 03 02 01.
    for (int i = 0; i < 4; ++i) input.push_back(static_cast<char>((seed >> (8 * i)) & 0xFF));
    std::array<std::uint8_t, 20> digest{};
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest.data());
    return digest;
}

// A 6.0 login has one possible hash. A newer one may have been computed over either encoding of
// the password, so both forms are tried, and for GG32 both byte signs too; one match is enough.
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

// Builds the kind byte, the digit count and the decimal digits: 1234 with kind 0 gives 00 04 and
// then "1234". A 32-bit number has at most ten digits, so the count fits its byte.
std::string number11(std::uint32_t number, std::uint8_t kind) {
    std::string digits = std::to_string(number);
    std::string field;
    field.push_back(static_cast<char>(kind));
    field.push_back(static_cast<char>(digits.size()));
    return field + digits;
}

// Reads the layout number11 writes; the kind byte is not looked at.
std::optional<std::uint32_t> parseNumber11(std::string_view field) {
    if (field.size() < wire::kShortestNumber11) return std::nullopt;
    // Read as unsigned, so that a count above 127 does not turn negative where char is signed.
    auto length = static_cast<unsigned char>(field[1]);
    if (length != field.size() - 2) return std::nullopt;
    std::uint32_t n = 0;
    const char* first = field.data() + 2;
    const char* last = field.data() + field.size();
    auto [end, ec] = std::from_chars(first, last, n);
    // Parsing stops at the first non-digit, so "12a" leaves end short of last. 4294967296
    // overflows and sets ec, as does an empty digit string; zero is refused as a number.
    if (ec != std::errc() || end != last || n == 0) return std::nullopt;
    return n;
}

}  // namespace ggserver
