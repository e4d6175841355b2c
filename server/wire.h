// Byte-level building blocks of the Gadu-Gadu wire format as this server speaks it.
//
// Every integer on the wire is little-endian and packed; texts are raw bytes (Windows-1250 for
// 6.0, UTF-8 for the newer versions; gg_text.cpp converts between them). This header is the
// one place where byte order is handled: payloads are assembled with ByteWriter and taken
// apart with ByteReader, never by casting structs onto buffers. A fixed part of a layout may
// be a packed record of Le16 / Le32 fields (byte arrays, so the record has alignment 1 and its
// sizeof is its size on the wire), read and written whole through ByteReader::record and
// ByteWriter::record. Packet type numbers live here too, split by direction because the two
// directions reuse numbers for different packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ggserver::wire {

using Bytes = std::vector<std::uint8_t>;

// Header in both directions: type (uint32), then payload length (uint32).
constexpr std::size_t kHeaderSize = 8;

// Packets the server sends.
namespace out {
constexpr std::uint32_t kWelcome = 1;            // seed (uint32)
constexpr std::uint32_t kStatusOld = 2;          // number, status (uint32), description
constexpr std::uint32_t kLoginOk = 3;            // empty
constexpr std::uint32_t kMessageAck = 5;         // ack status, recipient, sequence
constexpr std::uint32_t kPong = 7;               // empty
constexpr std::uint32_t kLoginFailed = 9;        // empty
constexpr std::uint32_t kMessage = 10;           // sender, sequence, time, class, text + zero
constexpr std::uint32_t kDisconnectNotice = 11;  // empty: another login took the number
constexpr std::uint32_t kDisconnectAck = 13;     // empty: answer to going not available
constexpr std::uint32_t kDirectoryReply = 14;    // DirectoryHeader, records of key/value texts
constexpr std::uint32_t kStatusNew = 15;         // 14-byte status part, description
constexpr std::uint32_t kContactListReply = 16;  // part kind (4 more / 6 last), text
constexpr std::uint32_t kStatusRecords = 17;     // status records back to back
constexpr std::uint32_t kTyping = 0x59;          // as received, the number the sender's
constexpr std::uint32_t kUserList100Reply = 0x41;    // ContactList100 header, compressed list
constexpr std::uint32_t kUserList100Version = 0x5c;  // the stored list's new version (u32)
}  // namespace out

// Packets the server receives (the version-specific layouts of the newer clients, 8.0 and 11,
// are described where they are read: gg_login.cpp, gg_session.cpp, gg_messages.cpp).
namespace in {
constexpr std::uint32_t kStatusChange = 2;          // status (uint32), description 0..70
constexpr std::uint32_t kPing = 8;                  // empty
constexpr std::uint32_t kMessage = 11;              // recipient, sequence, class, text + zero
constexpr std::uint32_t kNotifyAdd = 13;            // number, user kind (8.0 too)
constexpr std::uint32_t kNotifyRemove = 14;         // number, user kind (8.0 too)
constexpr std::uint32_t kNotifyFirst = 15;          // a part of a long list, more follow (8.0 too)
constexpr std::uint32_t kNotifyList = 16;           // 5-byte entries: number, user kind (8.0 too)
constexpr std::uint32_t kNotifyListEmpty = 18;      // empty (8.0 too)
constexpr std::uint32_t kDirectoryRequest = 20;     // DirectoryHeader, key/value texts
constexpr std::uint32_t kLogin = 21;                // 31 bytes, then an optional description
constexpr std::uint32_t kContactListRequest = 22;   // kind (put, put more, get), list text
constexpr std::uint32_t kMessage80 = 0x2d;          // recipient, sequence, class, offsets, HTML, plain
constexpr std::uint32_t kLogin80 = 0x31;            // 97 bytes, client version, description
constexpr std::uint32_t kNewStatus = 0x38;          // status, flags, length, UTF-8 description
constexpr std::uint32_t kUserList100Request = 0x40; // ContactList100 header, compressed list
constexpr std::uint32_t kReceipt80 = 0x46;          // sequence of a received message
constexpr std::uint32_t kTyping = 0x59;             // length u16 (0 = stopped), number
constexpr std::uint32_t kNotifyFirst11 = 0x77;      // entries: kind, varint length, digits, user kind
constexpr std::uint32_t kNotifyList11 = 0x78;       // the last part
constexpr std::uint32_t kNotifyListEmpty11 = 0x79;  // empty
constexpr std::uint32_t kNotifyAdd11 = 0x7b;        // one entry
constexpr std::uint32_t kNotifyRemove11 = 0x7c;     // one entry
constexpr std::uint32_t kMessage11 = 0x7d;          // protobuf SendMessage
constexpr std::uint32_t kLogin11 = 0x83;            // protobuf Login
constexpr std::uint32_t kReceipt11 = 0x86;          // protobuf Ack
}  // namespace in

// Fixed sizes of the layouts.
constexpr std::size_t kLoginSize = 31;
constexpr std::size_t kNotifyEntrySize = 5;
constexpr std::size_t kStatusPartSize = 14;        // record / new-form notice without description
constexpr std::size_t kMaxDescription = 70;        // 6.0, Windows-1250 bytes
constexpr std::size_t kMaxNewerDescription = 255;  // 8.0 and 11, UTF-8 bytes
constexpr std::size_t kLogin80Size = 97;

// Message acknowledgement statuses. "Blocked" is what newer clients show as not delivered.
constexpr std::uint32_t kAckBlocked = 1;
constexpr std::uint32_t kAckDelivered = 2;
constexpr std::uint32_t kAckQueued = 3;
constexpr std::uint32_t kAckMailboxFull = 4;

// Little-endian integers inside packed records.
struct Le16 {
    std::uint8_t bytes[2];
    std::uint16_t get() const { return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8); }
    static Le16 of(std::uint16_t v) { return {{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}}; }
};
struct Le32 {
    std::uint8_t bytes[4];
    std::uint32_t get() const {
        return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
               std::uint32_t(bytes[3]) << 24;
    }
    static Le32 of(std::uint32_t v) {
        return {{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                 static_cast<std::uint8_t>(v >> 24)}};
    }
};

// ---- Packed records of the fixed parts of layouts ----
#pragma pack(push, 1)

// The directory's request (0x14) and reply (0x0e) begin alike; texts follow.
struct DirectoryHeader {
    std::uint8_t kind;  // DirectoryKind
    Le32 sequence;      // the request's, echoed in its reply
};

// The stored contact list of the old form: request 0x16 and reply 0x10 begin with a kind; the
// list's text (GG 7.0 lines) follows.
struct ContactListHeader {
    std::uint8_t kind;  // ContactListRequest / ContactListReply
};

// The newer contact list: request 0x40 and reply 0x41 begin alike; the list follows,
// compressed (zlib's format), when there is one.
struct ContactList100Header {
    std::uint8_t kind;     // ContactList100Request / ContactList100Reply
    Le32 version;          // request: the last version the client knows; reply: the server's
    std::uint8_t format;   // ContactListFormat
    std::uint8_t always1;  // 0x01 in both directions
};

// 0x5c: the stored list changed.
struct ContactList100Version {
    Le32 version;
};

#pragma pack(pop)

static_assert(sizeof(DirectoryHeader) == 5 && sizeof(ContactListHeader) == 1 && sizeof(ContactList100Header) == 7 &&
              sizeof(ContactList100Version) == 4);

namespace directory {
constexpr std::uint8_t kWrite = 0x01;   // about oneself
constexpr std::uint8_t kRead = 0x02;    // about oneself
constexpr std::uint8_t kSearch = 0x03;
constexpr std::uint8_t kSearchReply = 0x05;
}  // namespace directory

namespace contact_list {
// Old form, request kinds: a put begins (its first or only part), a put goes on, a get.
constexpr std::uint8_t kPut = 0x00;
constexpr std::uint8_t kPutMore = 0x01;
constexpr std::uint8_t kGet = 0x02;
// Old form, reply kinds.
constexpr std::uint8_t kPutReply = 0x00;
constexpr std::uint8_t kPutMoreReply = 0x02;
constexpr std::uint8_t kGetMoreReply = 0x04;
constexpr std::uint8_t kGetReply = 0x06;
// Newer form, request kinds (0x40).
constexpr std::uint8_t kPut100 = 0x00;
constexpr std::uint8_t kGet100 = 0x02;
// Newer form, reply kinds (0x41).
constexpr std::uint8_t kReplyList = 0x00;
constexpr std::uint8_t kReplyUpToDate = 0x01;
constexpr std::uint8_t kReplyAccepted = 0x10;
constexpr std::uint8_t kReplyRejected = 0x12;
// Formats of the newer form.
constexpr std::uint8_t kFormatNone = 0x00;
constexpr std::uint8_t kFormatGg70 = 0x01;
constexpr std::uint8_t kFormatXml = 0x02;
}  // namespace contact_list

// Appends little-endian fields and raw bytes to a growing payload.
class ByteWriter {
public:
    // A packed record, byte for byte.
    template <class Record>
    ByteWriter& record(const Record& r) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&r);
        for (std::size_t i = 0; i < sizeof r; ++i) u8(p[i]);
        return *this;
    }
    ByteWriter& u8(std::uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    ByteWriter& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    ByteWriter& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    ByteWriter& raw(std::string_view s) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    ByteWriter& raw(const Bytes& b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    // A text followed by its terminating zero.
    ByteWriter& text(std::string_view s) { return raw(s).u8(0); }
    ByteWriter& zeros(std::size_t n) {
        bytes_.insert(bytes_.end(), n, 0);
        return *this;
    }

    std::size_t size() const { return bytes_.size(); }
    Bytes take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};

// Thrown by ByteReader when a field would reach past the payload's end.
struct ShortPayload : std::runtime_error {
    ShortPayload() : std::runtime_error("payload too short") {}
};

// Reads little-endian fields from a payload, never past its end.
// The little-endian 32-bit number at `p` (4 bytes).
inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

class ByteReader {
public:
    explicit ByteReader(const Bytes& b) : data_(b.data()), size_(b.size()) {}

    std::uint8_t u8() {
        need(1);
        return data_[pos_++];
    }
    std::uint16_t u16() {
        need(2);
        std::uint16_t v = data_[pos_] | (data_[pos_ + 1] << 8);
        pos_ += 2;
        return v;
    }
    std::uint32_t u32() {
        need(4);
        std::uint32_t v = le32(data_ + pos_);
        pos_ += 4;
        return v;
    }
    void skip(std::size_t n) {
        need(n);
        pos_ += n;
    }
    // Bytes up to the next zero (consumed) or to the end of the payload.
    std::string text() {
        std::string s;
        while (pos_ < size_ && data_[pos_] != 0) s.push_back(static_cast<char>(data_[pos_++]));
        if (pos_ < size_) ++pos_;
        return s;
    }
    // The next `n` bytes.
    std::string bytes(std::size_t n) {
        need(n);
        std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return s;
    }
    std::string rest() {
        std::string s(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
        pos_ = size_;
        return s;
    }
    std::size_t remaining() const { return size_ - pos_; }
    // The next sizeof(Record) bytes as a packed record.
    template <class Record>
    Record record() {
        need(sizeof(Record));
        Record r;
        std::memcpy(&r, data_ + pos_, sizeof r);
        pos_ += sizeof r;
        return r;
    }

private:
    void need(std::size_t n) const {
        if (size_ - pos_ < n) throw ShortPayload();
    }
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A whole packet: header followed by payload.
inline Bytes packet(std::uint32_t type, const Bytes& payload) {
    ByteWriter w;
    w.u32(type).u32(static_cast<std::uint32_t>(payload.size())).raw(payload);
    return w.take();
}

}  // namespace ggserver::wire
