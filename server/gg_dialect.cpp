// One Dialect per version: the login answers, status notices, notify replies and messages as a
// client of that version reads them. 6.0 gets Windows-1250 and its 24-bit status records
// (exactly the bytes our client has always had); 8.0 and 11 get the 28-byte records with UTF-8
// descriptions and full numbers, 8.0 its messages with an HTML and a plain part, 11 protobuf.
#include "gg11.pb.h"
#include "gg_protocol.h"
#include "gg_server.h"

#include <ctime>

namespace ggserver {

namespace {

std::string description60(const UserState& v) {
    std::string d = cp1250Of(v.description);
    if (d.size() > wire::kMaxDescription) d.resize(wire::kMaxDescription);
    return d;
}

// The 14-byte part of 6.0: number (low 24 bits), status, address, port, version, image size
// and a zero byte.
void appendStatusPart60(wire::ByteWriter& w, std::uint32_t number, const UserState& v) {
    w.u32(number & 0x00FFFFFFu)
        .u8(statusFor60(v.status))
        .u32(v.address)
        .u16(v.port)
        .u8(v.version)
        .u8(v.imageSize)
        .u8(0);
}

// The 28-byte record of 8.0 and 11 with its UTF-8 description.
void appendRecordNewer(wire::ByteWriter& w, std::uint32_t number, const UserState& v, std::uint32_t watcherFeatures) {
    std::string d = cutUtf8(utf8Of(v.description), wire::kMaxNewerDescription);
    w.u32(number).u32(statusForNewer(v.status, watcherFeatures)).u32(v.features).u32(v.address).u16(v.port);
    w.u8(v.imageSize).u8(0).u32(v.flags).u32(static_cast<std::uint32_t>(d.size())).raw(d);
}

class Dialect60 final : public Dialect {
public:
    Version version() const override { return Version::gg60; }
    Outgoing loginOk(std::uint32_t) const override { return {wire::out::kLoginOk, {}}; }
    Outgoing loginFailed() const override { return {wire::out::kLoginFailed, {}}; }
    Outgoing statusNotice(std::uint32_t number, const UserState& v, std::uint32_t, bool oldForm) const override {
        wire::ByteWriter w;
        if (oldForm) {
            w.u32(number).u32(statusFor60(v.status)).raw(description60(v));
            return {wire::out::kStatusOld, w.take()};
        }
        // Every status, not available with a description included, has the 14-byte part and
        // the description after it.
        appendStatusPart60(w, number, v);
        w.raw(description60(v));
        return {wire::out::kStatusNew, w.take()};
    }
    // Always one reply, empty when nobody listed is present.
    std::optional<Outgoing> notifyReply(const std::vector<std::pair<std::uint32_t, UserState>>& present,
                                        std::uint32_t) const override {
        wire::ByteWriter w;
        for (const auto& [number, v] : present) {
            appendStatusPart60(w, number, v);
            if (status::hasDescription(statusFor60(v.status))) {
                std::string d = description60(v);
                w.u8(static_cast<std::uint8_t>(d.size())).raw(d);
            }
        }
        return Outgoing{wire::out::kStatusRecords, w.take()};
    }
    Outgoing message(const ChatMessage& m) const override {
        return {wire::out::kMessage, wire::ByteWriter()
                                     .u32(m.sender)
                                     .u32(m.sequence)
                                     .u32(m.time)
                                     .u32(m.messageClass)
                                     .text(cp1250Of(m.text))
                                     .take()};
    }
};

// What 8.0 and 11 share: the answers to a failed login and the status records.
class DialectNewer : public Dialect {
public:
    Outgoing loginFailed() const override { return {wire::out::kLoginFailed80, wire::ByteWriter().u32(1).take()}; }
    Outgoing statusNotice(std::uint32_t number, const UserState& v, std::uint32_t watcherFeatures,
                          bool) const override {
        wire::ByteWriter w;
        appendRecordNewer(w, number, v, watcherFeatures);
        return {wire::out::kStatus80, w.take()};
    }
    // Newer clients take an empty reply for a broken packet: they get none.
    std::optional<Outgoing> notifyReply(const std::vector<std::pair<std::uint32_t, UserState>>& present,
                                        std::uint32_t watcherFeatures) const override {
        if (present.empty()) return std::nullopt;
        wire::ByteWriter w;
        for (const auto& [number, v] : present) appendRecordNewer(w, number, v, watcherFeatures);
        return Outgoing{wire::out::kStatusRecords80, w.take()};
    }
};

class Dialect80 final : public DialectNewer {
public:
    Version version() const override { return Version::gg80; }
    Outgoing loginOk(std::uint32_t) const override { return {wire::out::kLoginOk80, wire::ByteWriter().u32(1).take()}; }
    // Header, the HTML part (UTF-8, escaped) at 24, then the plain part in Windows-1250; no
    // attributes (their offset is the payload's end).
    Outgoing message(const ChatMessage& m) const override {
        std::string html = escapeHtml(utf8Of(m.text));
        std::string plain = cp1250Of(m.text);
        auto plainOffset = static_cast<std::uint32_t>(24 + html.size() + 1);
        auto attributesOffset = static_cast<std::uint32_t>(plainOffset + plain.size() + 1);
        wire::ByteWriter w;
        w.u32(m.sender).u32(m.sequence).u32(m.time).u32(m.messageClass).u32(plainOffset).u32(attributesOffset);
        w.text(html).text(plain);
        return {wire::out::kMessage80, w.take()};
    }
};

wire::Bytes serialized(const google::protobuf::MessageLite& m) {
    std::string s = m.SerializeAsString();
    return wire::Bytes(s.begin(), s.end());
}

class Dialect11 final : public DialectNewer {
public:
    Version version() const override { return Version::gg11; }
    Outgoing loginOk(std::uint32_t number) const override {
        gg11::LoginOk m;
        m.set_ok(1);
        m.set_token("mobiczat");
        m.set_number(number);
        m.set_server_time(static_cast<std::uint32_t>(std::time(nullptr)));
        return {wire::out::kLoginOk11, serialized(m)};
    }
    Outgoing message(const ChatMessage& m) const override {
        gg11::RecvMessage r;
        std::string plain = utf8Of(m.text);
        r.set_sender(number11(m.sender));
        r.set_flags(m.messageClass);
        r.set_sequence(m.sequence);
        r.set_time(m.time);
        r.set_plain(plain);
        // Clients take the text from the XHTML part when there is one: it must be escaped.
        r.set_xhtml(escapeHtml(plain));
        return {wire::out::kMessage11, serialized(r)};
    }
};

}  // namespace

const Dialect& dialectOf(Version v) {
    static const Dialect60 d60;
    static const Dialect80 d80;
    static const Dialect11 d11;
    switch (v) {
        case Version::gg80: return d80;
        case Version::gg11: return d11;
        default: return d60;
    }
}

}  // namespace ggserver
