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
// The newer versions' own (gg_dialect.cpp encodes them).
constexpr std::uint32_t kMessage80 = 0x2e;        // header, HTML part, plain part
constexpr std::uint32_t kLoginOk80 = 0x35;        // u32 1
constexpr std::uint32_t kStatus80 = 0x36;         // 28-byte record, UTF-8 description
constexpr std::uint32_t kStatusRecords80 = 0x37;  // such records back to back
constexpr std::uint32_t kLoginFailed80 = 0x43;    // u32 1 (11 too)
constexpr std::uint32_t kMessage11 = 0x7e;        // protobuf RecvMessage
constexpr std::uint32_t kLoginOk11 = 0x9d;        // protobuf LoginOk
}  // namespace out

// Packets the server receives. Their fixed parts are the packed records below; what follows
// them, and the layouts of protobuf and of the lists of 11, is described where they are read
// (gg_login.cpp, gg_session.cpp, gg_messages.cpp).
namespace in {
constexpr std::uint32_t kStatusChange = 2;          // StatusChangeHeader, description 0..70
constexpr std::uint32_t kPing = 8;                  // empty
constexpr std::uint32_t kMessage = 11;              // Message60Header, text + zero
constexpr std::uint32_t kNotifyAdd = 13;            // a NotifyEntry (8.0 too)
constexpr std::uint32_t kNotifyRemove = 14;         // a NotifyEntry (8.0 too)
constexpr std::uint32_t kNotifyFirst = 15;          // a part of a long list, more follow (8.0 too)
constexpr std::uint32_t kNotifyList = 16;           // NotifyEntry records: the list or its last part (8.0 too)
constexpr std::uint32_t kNotifyListEmpty = 18;      // empty (8.0 too)
constexpr std::uint32_t kDirectoryRequest = 20;     // DirectoryHeader, key/value texts
constexpr std::uint32_t kLogin = 21;                // Login60Header, an optional description
constexpr std::uint32_t kContactListRequest = 22;   // kind (put, put more, get), list text
constexpr std::uint32_t kMessage80 = 0x2d;          // Message80Header, HTML part, plain part
constexpr std::uint32_t kLogin80 = 0x31;            // Login80Header, client version, description
constexpr std::uint32_t kNewStatus = 0x38;          // NewStatusHeader, UTF-8 description
constexpr std::uint32_t kUserList100Request = 0x40; // ContactList100 header, compressed list
constexpr std::uint32_t kReceipt80 = 0x46;          // Receipt80
constexpr std::uint32_t kTyping = 0x59;             // TypingNotice
constexpr std::uint32_t kNotifyFirst11 = 0x77;      // entries: kind, varint length, digits, user kind
constexpr std::uint32_t kNotifyList11 = 0x78;       // the last part
constexpr std::uint32_t kNotifyListEmpty11 = 0x79;  // empty
constexpr std::uint32_t kNotifyAdd11 = 0x7b;        // one entry
constexpr std::uint32_t kNotifyRemove11 = 0x7c;     // one entry
constexpr std::uint32_t kMessage11 = 0x7d;          // protobuf SendMessage
constexpr std::uint32_t kLogin11 = 0x83;            // protobuf Login
constexpr std::uint32_t kReceipt11 = 0x86;          // protobuf Ack
}  // namespace in

// The longest descriptions.
constexpr std::size_t kMaxDescription = 70;        // 6.0, Windows-1250 bytes
constexpr std::size_t kMaxNewerDescription = 255;  // 8.0 and 11, UTF-8 bytes
// The shortest number field of version 11 (a kind byte, a length byte, one digit).
constexpr std::size_t kShortestNumber11 = 3;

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

// The 6.0 login (21); the description follows.
struct Login60Header {
    Le32 number;
    Le32 hash;  // GG32 of the password and the seed
    Le32 status;
    Le32 version;  // the protocol byte in its low byte
    std::uint8_t zero;
    Le32 address;  // the local address, in the bytes the client gave
    Le16 port;
    Le32 externalAddress;
    Le16 externalPort;
    std::uint8_t imageSize;
    std::uint8_t end;  // 0xbe
};

// The 8.0 login (0x31); the client's version and the description follow, each after its
// length (u32).
struct Login80Header {
    Le32 number;
    std::uint8_t language[2];
    std::uint8_t hashKind;  // 1: GG32 in the first 4 bytes of `hash`; 2: SHA-1 in its first 20
    std::uint8_t hash[64];
    Le32 status;
    Le32 flags;  // statusflag
    Le32 features;
    Le32 address;
    Le16 port;
    Le32 externalAddress;
    Le16 externalPort;
    std::uint8_t imageSize;
    std::uint8_t end;  // 0x64
};

// A status change of 6.0 (2); the description follows.
struct StatusChangeHeader {
    Le32 status;
};

// A new status of 8.0 and 11 (0x38); the UTF-8 description follows.
struct NewStatusHeader {
    Le32 status;
    Le32 flags;
    Le32 descriptionLength;
};

// A message of 6.0 (11); the text and its zero follow.
struct Message60Header {
    Le32 recipient;
    Le32 sequence;
    Le32 messageClass;
};

// A message of 8.0 (0x2d); the HTML part follows, the plain part at its offset.
struct Message80Header {
    Le32 recipient;
    Le32 sequence;
    Le32 messageClass;
    Le32 plainOffset;
    Le32 attributesOffset;
};

// A receipt of 8.0 (0x46): the sequence number of the message received.
struct Receipt80 {
    Le32 sequence;
};

// A typing notification (0x59) in both directions: to the server the recipient's number, from
// it the sender's.
struct TypingNotice {
    Le16 length;  // 0: typing stopped
    Le32 number;
};

// An entry of a 6.0 or 8.0 notify list (13 to 16).
struct NotifyEntry {
    Le32 number;
    std::uint8_t kind;  // the user kind
};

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

static_assert(sizeof(Login60Header) == 31 && sizeof(Login80Header) == 97 && sizeof(StatusChangeHeader) == 4 &&
              sizeof(NewStatusHeader) == 12 && sizeof(Message60Header) == 12 && sizeof(Message80Header) == 20 &&
              sizeof(Receipt80) == 4 && sizeof(TypingNotice) == 6 && sizeof(NotifyEntry) == 5 &&
              sizeof(DirectoryHeader) == 5 && sizeof(ContactListHeader) == 1 && sizeof(ContactList100Header) == 7 &&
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

// The little-endian 32-bit number at `p` (4 bytes).
inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Reads little-endian fields from a payload, never past its end.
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
