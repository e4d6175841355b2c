// The contact lists users keep on the server, in both forms of the protocol: the old one
// (request 0x16, reply 0x10: GG 7.0 lines in parts) and the newer one (request 0x40, reply
// 0x41, notice 0x5c: versions, GG 7.0 lines or GG 10 XML, compressed with zlib).
//
// A user's list is what they last put, kept in the store, or else the accounts file's lines
// for the account. Both forms change the same list, and each change counts one version up.
// The server keeps the two formats in agreement: a GG 7.0 put makes the XML too, and an XML put
// the GG 7.0 lines of every contact it can read; what it cannot read stays in the XML alone.
// The GG 7.0 text travels in the session's encoding (Windows-1250 for 6.0, UTF-8 for the
// newer ones, which libgadu passes through unchanged) and is converted on its way out.
//
// An old-form put has no end mark: libgadu sends its first part as "put" and the following
// ones as "put more", 2047 text bytes each. So every part is stored as it comes (the first
// replaces the list, the next ones add to it) and answered once stored.
#include "gg_server_impl.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace ggserver {

namespace {

namespace cl = wire::contact_list;

// ---- the formats ----

// The fields of a GG 7.0 line: first name; last name; nickname; display name; phone; groups;
// number; e-mail; and the rest (sounds and flags) this server keeps no meaning of.
struct Contact {
    std::string firstName, lastName, nickname, displayName, phone, group, number, email;
};

bool isNumber(std::string_view s) {
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size() && n != 0;
}

// The contacts of GG 7.0 lines (a header line "GG70ExportString,..." and lines without a
// number are passed over).
std::vector<Contact> readGg70(std::string_view text) {
    std::vector<Contact> contacts;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto f = splitListFields(line);
        if (f.size() < 7 || !isNumber(f[6])) continue;
        contacts.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6], f.size() > 7 ? f[7] : ""});
    }
    return contacts;
}

// The text of the first <name>...</name> inside `xml`, entities decoded; nothing when absent.
std::optional<std::string> element(std::string_view xml, std::string_view name) {
    std::string open = "<" + std::string(name) + ">";
    std::string close = "</" + std::string(name) + ">";
    auto from = xml.find(open);
    if (from == std::string_view::npos) return std::nullopt;
    from += open.size();
    auto to = xml.find(close, from);
    if (to == std::string_view::npos) return std::nullopt;
    return htmlToText(xml.substr(from, to - from));
}

// Every <name>...</name> block of `xml`, tags included.
std::vector<std::string_view> blocks(std::string_view xml, std::string_view name) {
    std::vector<std::string_view> out;
    std::string open = "<" + std::string(name) + ">";
    std::string close = "</" + std::string(name) + ">";
    for (std::size_t at = 0;;) {
        auto from = xml.find(open, at);
        if (from == std::string_view::npos) return out;
        auto to = xml.find(close, from);
        if (to == std::string_view::npos) return out;
        out.push_back(xml.substr(from, to + close.size() - from));
        at = to + close.size();
    }
}

// A stable identifier of the XML form for the i-th group or contact.
std::string guid(char kind, std::size_t i) {
    char text[48];
    std::snprintf(text, sizeof text, "%c0000000-0000-0000-0000-%012llx", kind,
                  static_cast<unsigned long long>(i & 0xFFFFFFFFFFFFull));
    return text;
}

// GG 10 XML of the contacts (UTF-8 in, UTF-8 out): one group per group name, the contacts
// with their names, numbers, phone and e-mail.
std::string xmlOf(const std::vector<Contact>& contacts) {
    std::vector<std::string> groups;
    for (const auto& c : contacts)
        if (!c.group.empty() && std::find(groups.begin(), groups.end(), c.group) == groups.end())
            groups.push_back(c.group);
    std::string x = "<ContactBook><Groups>";
    for (std::size_t i = 0; i < groups.size(); ++i)
        x += "<Group><Id>" + guid('0', i) + "</Id><Name>" + escapeXml(groups[i]) +
             "</Name><IsExpanded>true</IsExpanded><IsRemovable>true</IsRemovable></Group>";
    x += "</Groups><Contacts>";
    for (std::size_t i = 0; i < contacts.size(); ++i) {
        const Contact& c = contacts[i];
        x += "<Contact><Guid>" + guid('1', i) + "</Guid><GGNumber>" + c.number + "</GGNumber>";
        auto add = [&](const char* name, const std::string& value) {
            if (!value.empty()) x += std::string("<") + name + ">" + escapeXml(value) + "</" + name + ">";
        };
        add("ShowName", c.displayName.empty() ? c.number : c.displayName);
        add("NickName", c.nickname);
        add("FirstName", c.firstName);
        add("LastName", c.lastName);
        add("MobilePhone", c.phone);
        add("Email", c.email);
        if (auto g = std::find(groups.begin(), groups.end(), c.group); g != groups.end())
            x += "<Groups><GroupId>" + guid('0', static_cast<std::size_t>(g - groups.begin())) + "</GroupId></Groups>";
        x += "</Contact>";
    }
    return x + "</Contacts></ContactBook>";
}

// The contacts of GG 10 XML that carry a number; nothing when it is no contact book at all.
std::optional<std::vector<Contact>> readXml(std::string_view xml) {
    if (xml.find("<ContactBook") == std::string_view::npos) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> groups;  // id, name
    for (auto g : blocks(xml, "Group"))
        if (auto id = element(g, "Id")) groups.emplace_back(*id, element(g, "Name").value_or(""));
    std::vector<Contact> contacts;
    for (auto block : blocks(xml, "Contact")) {
        auto number = element(block, "GGNumber");
        if (!number || !isNumber(*number)) continue;
        Contact c;
        c.number = *number;
        c.displayName = element(block, "ShowName").value_or("");
        c.nickname = element(block, "NickName").value_or("");
        c.firstName = element(block, "FirstName").value_or("");
        c.lastName = element(block, "LastName").value_or("");
        c.phone = element(block, "MobilePhone").value_or("");
        c.email = element(block, "Email").value_or("");
        if (auto id = element(block, "GroupId"))
            for (const auto& [gid, name] : groups)
                if (gid == *id) c.group = name;
        contacts.push_back(std::move(c));
    }
    return contacts;
}

// GG 7.0 lines, as the accounts file's lists are written (contactListLine's form).
std::string gg70Of(const std::vector<Contact>& contacts) {
    std::string text;
    for (const auto& c : contacts)
        text += c.firstName + ";" + c.lastName + ";" + c.nickname + ";" + c.displayName + ";" + c.phone + ";" + c.group +
                ";" + c.number + ";" + c.email + ";0;;0;\r\n";
    return text;
}

// ---- zlib ----

std::string compressed(std::string_view text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                  static_cast<uLong>(text.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib cannot compress the list");
    out.resize(size);
    return out;
}

// The inflated text, at most `limit` bytes; nothing when it is not zlib's format or larger.
std::optional<std::string> inflated(std::string_view data, std::size_t limit) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[16384];
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append(buffer, sizeof buffer - z.avail_out);
    } while (rc != Z_STREAM_END && out.size() <= limit && (z.avail_in > 0 || z.avail_out == 0));
    inflateEnd(&z);
    if (rc != Z_STREAM_END || out.size() > limit) return std::nullopt;
    return out;
}

// The longest list a put may unpack to: a client's lists are a few hundred kilobytes at most.
constexpr std::size_t kMaxListSize = 4 * 1024 * 1024;

}  // namespace

// ---- the stored list ----

UserContactList Server::Impl::contactListLocked(std::uint32_t number) const {
    if (auto it = userLists.find(number); it != userLists.end()) return it->second;
    UserContactList l;
    if (auto a = accounts.find(number); a != accounts.end()) {
        l.gg70 = a->second.contactList;
        l.xml = xmlOf(readGg70(utf8Of({l.gg70, false})));
    }
    return l;
}

void Server::Impl::putContactListLocked(const ConnectionPtr& c, UserContactList list, std::function<void(bool)> done) {
    std::uint32_t number = c->number;
    std::uint32_t version = list.version;
    keepUserDataLocked(
        userLists, number, list, [number, list](Store& store) { store.putUserContactList(number, list); },
        [this, c, number, version, done = std::move(done)](bool ok, const std::string& error) {
            if (!ok) log(logName(*c) + ": contact list not stored: " + error);
            done(ok);
            if (ok) noticeListVersionLocked(number, version);
        });
}

void Server::Impl::noticeListVersionLocked(std::uint32_t number, std::uint32_t version) {
    // Every session of the user that knows the newer list; 6.0 has no such packet.
    auto it = online.find(number);
    if (it == online.end() || it->second->dialect->version() == Version::gg60) return;
    queuePacketLocked(it->second, wire::out::kUserList100Version,
                      wire::ByteWriter().record(wire::ContactList100Version{wire::Le32::of(version)}).take());
}

namespace {

// The GG 7.0 text of a put in its session's encoding, made the list (" " empties it).
UserContactList listOfGg70(std::string text, bool utf8, std::uint32_t version) {
    if (text == " ") text.clear();
    UserContactList l;
    l.version = version;
    l.gg70 = std::move(text);
    l.gg70Utf8 = utf8;
    l.xml = xmlOf(readGg70(utf8Of({l.gg70, utf8})));
    return l;
}

// ---- old form (0x16 / 0x10) ----

void sendOldFormList(Server::Impl& s, const ConnectionPtr& c) {
    std::string text;
    std::size_t partSize;
    {
        std::lock_guard lock(s.mutex);
        UserContactList l = s.contactListLocked(c->number);
        Text stored{l.gg70, l.gg70Utf8};
        text = c->dialect->version() == Version::gg60 ? cp1250Of(stored) : utf8Of(stored);
        partSize = std::max<std::size_t>(1, s.config.contactListPartSize);
    }
    s.log(logName(*c) + ": stored contact list of " + std::to_string(text.size()) + " bytes sent");
    std::lock_guard lock(s.mutex);
    std::size_t offset = 0;
    do {
        std::size_t n = std::min(partSize, text.size() - offset);
        bool last = offset + n >= text.size();
        wire::ByteWriter w;
        w.record(wire::ContactListHeader{last ? cl::kGetReply : cl::kGetMoreReply})
            .raw(std::string_view(text).substr(offset, n));
        if (!s.queuePacketLocked(c, wire::out::kContactListReply, w.take())) break;
        offset += n;
    } while (offset < text.size());
}

}  // namespace

Next handleContactListRequest(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    wire::ByteReader r(p.payload);
    auto header = r.record<wire::ContactListHeader>();
    if (header.kind == cl::kGet) {
        sendOldFormList(s, c);
        return Next::keepOpen;
    }
    if (header.kind != cl::kPut && header.kind != cl::kPutMore) {
        s.log(logName(*c) + ": contact list request of kind " + std::to_string(header.kind) + " ignored");
        return Next::keepOpen;
    }
    std::string part = r.rest();
    if (auto zero = part.find('\0'); zero != std::string::npos) part.resize(zero);
    bool utf8 = c->dialect->version() != Version::gg60;
    std::lock_guard lock(s.mutex);
    UserContactList current = s.contactListLocked(c->number);
    // A part that goes on adds to the put this connection began; otherwise it begins one.
    bool more = header.kind == cl::kPutMore && c->puttingList;
    std::string text = more ? current.gg70 + part : part;
    c->puttingList = true;
    std::uint8_t answer = header.kind == cl::kPut ? cl::kPutReply : cl::kPutMoreReply;
    s.putContactListLocked(c, listOfGg70(std::move(text), utf8, current.version + 1), [&s, c, answer](bool ok) {
        if (!ok) return;
        s.queuePacketLocked(c, wire::out::kContactListReply,
                            wire::ByteWriter().record(wire::ContactListHeader{answer}).take());
    });
    return Next::keepOpen;
}

// ---- newer form (0x40 / 0x41 / 0x5c) ----

namespace {

wire::Bytes reply100(std::uint8_t kind, std::uint32_t version, std::uint8_t format, std::string_view data = {}) {
    wire::ByteWriter w;
    w.record(wire::ContactList100Header{kind, wire::Le32::of(version), format, 0x01});
    if (!data.empty()) w.raw(compressed(data));
    return w.take();
}

}  // namespace

Next handleContactList100(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    wire::ByteReader r(p.payload);
    auto header = r.record<wire::ContactList100Header>();
    std::uint32_t known = header.version.get();
    std::optional<std::string> text;
    if (header.kind == cl::kPut100) {
        text = inflated(r.rest(), kMaxListSize);
        if (!text) return closeMalformed(s, c, p);
    }
    std::string outcome;
    {
        std::lock_guard lock(s.mutex);
        UserContactList current = s.contactListLocked(c->number);
        if (header.kind == cl::kGet100) {
            if (known != 0 && known == current.version) {
                s.queuePacketLocked(c, wire::out::kUserList100Reply,
                                    reply100(cl::kReplyUpToDate, current.version, header.format));
                outcome = "up to date";
            } else {
                std::string data;
                if (header.format == cl::kFormatGg70) data = utf8Of({current.gg70, current.gg70Utf8});
                if (header.format == cl::kFormatXml) data = current.xml;
                s.queuePacketLocked(c, wire::out::kUserList100Reply,
                                    reply100(cl::kReplyList, current.version, header.format, data));
                outcome = "sent, " + std::to_string(data.size()) + " bytes";
            }
        } else if (header.kind != cl::kPut100) {
            outcome = "request of kind " + std::to_string(header.kind) + " ignored";
        } else if (known != current.version ||
                   (header.format != cl::kFormatGg70 && header.format != cl::kFormatXml)) {
            s.queuePacketLocked(c, wire::out::kUserList100Reply,
                                reply100(cl::kReplyRejected, current.version, header.format));
            outcome = "put of version " + std::to_string(known) + " rejected at " + std::to_string(current.version);
        } else {
            UserContactList next;
            if (header.format == cl::kFormatGg70) {
                next = listOfGg70(std::move(*text), true, current.version + 1);
            } else {
                if (*text == " ") text->clear();
                next.version = current.version + 1;
                next.xml = *text;
                next.gg70Utf8 = true;
                // What cannot be read as a contact book stays in the XML alone.
                if (auto contacts = readXml(next.xml)) next.gg70 = gg70Of(*contacts);
            }
            std::uint32_t version = next.version;
            std::uint8_t format = header.format;
            s.putContactListLocked(c, std::move(next), [&s, c, version, format](bool ok) {
                if (ok)
                    s.queuePacketLocked(c, wire::out::kUserList100Reply,
                                        reply100(cl::kReplyAccepted, version, format));
                else
                    s.queuePacketLocked(c, wire::out::kUserList100Reply,
                                        reply100(cl::kReplyRejected, s.contactListLocked(c->number).version, format));
            });
            outcome = "put as version " + std::to_string(version);
        }
    }
    if (s.logging()) s.log(logName(*c) + ": contact list (newer form) " + outcome);
    return Next::keepOpen;
}

}  // namespace ggserver
