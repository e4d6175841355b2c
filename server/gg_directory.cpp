// The public directory (request 0x14, reply 0x0e): searches over every account by number,
// names, city, gender and birth year, paged by number, and what a user writes about themself
// and reads back.
//
// An account's entry is what its owner last wrote (kept in the store), or else the accounts
// file's fields. Texts travel in Windows-1250 in every version: libgadu (finch, Pidgin) sends
// its requests in Windows-1250 and converts what it reads from it, whatever its session's
// encoding, so UTF-8 would reach its users garbled.
//
// A reply holds records of "name\0value\0" pairs, each record ended by an empty field; after
// the last one comes "nextstart\0N\0", the number a further request sends as `fmstart` to go
// on ("0" when nothing follows). A field without a value is left out of a record: our client
// reads the pairs up to the first double zero, which an empty value would make.
#include "gg_server_impl.h"

#include <algorithm>
#include <charconv>

namespace ggserver {

namespace {

// The most records one reply carries.
constexpr std::size_t kRecordsPerReply = 20;

// The directory's field names.
namespace field {
constexpr std::string_view kNumber = "FmNumber";
constexpr std::string_view kStatus = "FmStatus";
constexpr std::string_view kFirstName = "firstname";
constexpr std::string_view kLastName = "lastname";
constexpr std::string_view kNickname = "nickname";
constexpr std::string_view kBirthYear = "birthyear";
constexpr std::string_view kCity = "city";
constexpr std::string_view kGender = "gender";
constexpr std::string_view kActiveOnly = "ActiveOnly";
constexpr std::string_view kStart = "fmstart";
constexpr std::string_view kNextStart = "nextstart";
constexpr std::string_view kFamilyName = "familyname";
constexpr std::string_view kFamilyCity = "familycity";
}  // namespace field

using Fields = std::vector<std::pair<std::string, std::string>>;

// The pairs of a request; an empty name ends them.
Fields readFields(wire::ByteReader& r) {
    Fields fields;
    while (r.remaining() > 0) {
        std::string name = r.text();
        if (name.empty()) break;
        fields.emplace_back(std::move(name), r.text());
    }
    return fields;
}

const std::string* find(const Fields& fields, std::string_view name) {
    for (const auto& [n, v] : fields)
        if (n == name) return &v;
    return nullptr;
}

std::optional<std::uint32_t> parseUnsigned(std::string_view text) {
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// A Windows-1250 text for comparing: lower case, Polish letters as their plain ones, blanks
// at either end dropped ("Łódź", "lodz" and " ŁÓDŹ" are one city).
std::string folded(std::string_view cp1250) {
    std::string out;
    for (unsigned char ch : cp1250) {
        char plain;
        switch (ch) {
            case 0xA5: case 0xB9: plain = 'a'; break;  // Ą ą
            case 0xC6: case 0xE6: plain = 'c'; break;  // Ć ć
            case 0xCA: case 0xEA: plain = 'e'; break;  // Ę ę
            case 0xA3: case 0xB3: plain = 'l'; break;  // Ł ł
            case 0xD1: case 0xF1: plain = 'n'; break;  // Ń ń
            case 0xD3: case 0xF3: plain = 'o'; break;  // Ó ó
            case 0x8C: case 0x9C: plain = 's'; break;  // Ś ś
            case 0x8F: case 0x9F: case 0xAF: case 0xBF: plain = 'z'; break;  // Ź ź Ż ż
            default: plain = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : static_cast<char>(ch);
        }
        out.push_back(plain);
    }
    auto first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// What a search asks for; a field left empty asks nothing of it.
struct Query {
    std::optional<std::uint32_t> number;
    std::string firstName, lastName, nickname, city;  // folded
    std::optional<std::pair<std::uint32_t, std::uint32_t>> years;
    DirectoryEntry::Gender gender = DirectoryEntry::Gender::unknown;
    bool activeOnly = false;
    std::uint32_t start = 0;
    bool valid = true;  // false when a given field cannot match anybody (a number that is none)
    bool any = false;   // something is asked at all

    explicit Query(const Fields& fields) {
        auto text = [&](std::string_view name, std::string& into) {
            if (const auto* v = find(fields, name); v && !folded(*v).empty()) {
                into = folded(*v);
                any = true;
            }
        };
        text(field::kFirstName, firstName);
        text(field::kLastName, lastName);
        text(field::kNickname, nickname);
        text(field::kCity, city);
        if (const auto* v = find(fields, field::kNumber); v && !v->empty()) {
            number = parseUnsigned(*v);
            valid = number.has_value();
            any = true;
        }
        if (const auto* v = find(fields, field::kBirthYear); v && !folded(*v).empty()) {
            // One year, or the first and last of a range separated by a blank.
            std::string years = folded(*v);
            auto blank = years.find(' ');
            auto from = parseUnsigned(years.substr(0, blank));
            auto to = blank == std::string::npos ? from : parseUnsigned(folded(years.substr(blank + 1)));
            if (from && to)
                this->years = std::pair{std::min(*from, *to), std::max(*from, *to)};
            else
                valid = false;
            any = true;
        }
        // In a search "1" is a woman and "2" a man.
        if (const auto* v = find(fields, field::kGender)) {
            if (*v == "1") gender = DirectoryEntry::Gender::female;
            if (*v == "2") gender = DirectoryEntry::Gender::male;
            any = any || gender != DirectoryEntry::Gender::unknown;
        }
        if (const auto* v = find(fields, field::kActiveOnly); v && *v == "1") {
            activeOnly = true;
            any = true;
        }
        if (const auto* v = find(fields, field::kStart)) start = parseUnsigned(*v).value_or(0);
    }

    bool matches(std::uint32_t n, const DirectoryEntry& e) const {
        if (number && *number != n) return false;
        auto same = [](const std::string& wanted, const std::string& have) {
            return wanted.empty() || wanted == folded(have);
        };
        if (!same(firstName, e.firstName) || !same(lastName, e.lastName) || !same(nickname, e.nickname) ||
            !same(city, e.city))
            return false;
        if (gender != DirectoryEntry::Gender::unknown && gender != e.gender) return false;
        if (years) {
            auto year = parseUnsigned(folded(e.birthYear));
            if (!year || *year < years->first || *year > years->second) return false;
        }
        return true;
    }
};

// The statuses a search "active only" finds: available or busy, described or not, in any
// version's numbering.
bool isActive(std::uint32_t shownStatus) {
    switch (statusFor60(shownStatus)) {
        case status::kAvailable:
        case status::kAvailableDescr:
        case status::kBusy:
        case status::kBusyDescr: return true;
        default: return false;
    }
}

void appendField(wire::ByteWriter& w, std::string_view name, std::string_view value) {
    if (!value.empty()) w.raw(name).u8(0).text(value);
}

}  // namespace

DirectoryEntry Server::Impl::directoryEntryLocked(const Account& a) const {
    if (auto it = directoryEntries.find(a.number); it != directoryEntries.end()) return it->second;
    DirectoryEntry e;
    e.firstName = a.firstName;
    e.nickname = a.nickname;
    e.city = a.city;
    e.birthYear = a.birthYear;
    return e;
}

namespace {

// Search (kind 3): matching accounts from `fmstart` on, by number, at most a reply's worth.
wire::Bytes searchReply(Server::Impl& s, const ConnectionPtr& c, const Fields& fields, std::size_t& found) {
    Query q(fields);
    wire::ByteWriter w;
    found = 0;
    if (!q.valid || !q.any) return w.take();
    std::optional<std::uint32_t> next;
    for (auto it = s.accounts.lower_bound(q.start); it != s.accounts.end(); ++it) {
        const Account& a = it->second;
        DirectoryEntry e = s.directoryEntryLocked(a);
        if (!q.matches(a.number, e)) continue;
        auto state = s.effectiveStateLocked(a.number);
        std::uint32_t shown = state ? s.shownToLocked(a.number, *state, c->number).status : status::kNotAvailable;
        if (q.activeOnly && !isActive(shown)) continue;
        if (found == kRecordsPerReply) {
            next = a.number;
            break;
        }
        std::uint32_t fmStatus = c->dialect->version() == Version::gg60
                                     ? statusFor60(shown)
                                     : statusForNewer(shown, c->state.features);
        appendField(w, field::kNumber, std::to_string(a.number));
        appendField(w, field::kStatus, std::to_string(fmStatus));
        appendField(w, field::kFirstName, e.firstName);
        appendField(w, field::kNickname, e.nickname);
        appendField(w, field::kBirthYear, e.birthYear);
        appendField(w, field::kCity, e.city);
        w.u8(0);
        ++found;
    }
    if (found > 0) appendField(w, field::kNextStart, next ? std::to_string(*next) : "0");
    return w.take();
}

// Read (kind 2): one's own entry, gender as written ("2" a woman, "1" a man).
wire::Bytes readReply(Server::Impl& s, const ConnectionPtr& c) {
    wire::ByteWriter w;
    auto account = s.accounts.find(c->number);
    if (account == s.accounts.end()) return w.take();
    DirectoryEntry e = s.directoryEntryLocked(account->second);
    appendField(w, field::kFirstName, e.firstName);
    appendField(w, field::kLastName, e.lastName);
    appendField(w, field::kNickname, e.nickname);
    appendField(w, field::kBirthYear, e.birthYear);
    appendField(w, field::kCity, e.city);
    appendField(w, field::kGender, e.gender == DirectoryEntry::Gender::female ? "2"
                                   : e.gender == DirectoryEntry::Gender::male ? "1"
                                                                              : "");
    appendField(w, field::kFamilyName, e.familyName);
    appendField(w, field::kFamilyCity, e.familyCity);
    // No empty field after the one record: libgadu would wait for another one.
    return w.take();
}

// Write (kind 1): the fields given replace those of one's entry (an empty value empties one);
// those not given stay.
DirectoryEntry written(DirectoryEntry e, const Fields& fields) {
    for (const auto& [name, value] : fields) {
        if (name == field::kFirstName) e.firstName = value;
        if (name == field::kLastName) e.lastName = value;
        if (name == field::kNickname) e.nickname = value;
        if (name == field::kBirthYear) e.birthYear = value;
        if (name == field::kCity) e.city = value;
        if (name == field::kFamilyName) e.familyName = value;
        if (name == field::kFamilyCity) e.familyCity = value;
        if (name == field::kGender)
            e.gender = value == "2"   ? DirectoryEntry::Gender::female
                       : value == "1" ? DirectoryEntry::Gender::male
                                      : DirectoryEntry::Gender::unknown;
    }
    return e;
}

}  // namespace

Next handleDirectory(Server::Impl& s, const ConnectionPtr& c, const Packet& p) {
    wire::ByteReader r(p.payload);
    auto header = r.record<wire::DirectoryHeader>();
    Fields fields = readFields(r);
    std::uint8_t kind = header.kind == wire::directory::kSearch ? wire::directory::kSearchReply : header.kind;
    wire::ByteWriter reply;
    reply.record(wire::DirectoryHeader{kind, header.sequence});
    std::string outcome;
    {
        std::lock_guard lock(s.mutex);
        switch (header.kind) {
            case wire::directory::kSearch: {
                std::size_t found = 0;
                reply.raw(searchReply(s, c, fields, found));
                outcome = "search, " + (found ? std::to_string(found) + " found" : std::string("nobody found"));
                break;
            }
            case wire::directory::kRead:
                reply.raw(readReply(s, c));
                outcome = "own entry read";
                break;
            case wire::directory::kWrite:
                if (s.accounts.count(c->number)) {
                    s.writeDirectoryEntryLocked(c, written(s.directoryEntryLocked(s.accounts.at(c->number)), fields),
                                                reply.take());
                    return Next::keepOpen;
                }
                outcome = "own entry not written: no account";
                break;
            default: outcome = "request of kind " + std::to_string(header.kind) + " answered empty"; break;
        }
        s.queuePacketLocked(c, wire::out::kDirectoryReply, reply.take());
    }
    if (s.logging()) s.log(logName(*c) + ": directory " + outcome);
    return Next::keepOpen;
}

void Server::Impl::writeDirectoryEntryLocked(const ConnectionPtr& c, DirectoryEntry entry, wire::Bytes reply) {
    std::uint32_t number = c->number;
    // Answered once it is kept, as a kept message is.
    keepUserDataLocked(directoryEntries, number, entry,
                       [number, entry](Store& store) { store.putDirectoryEntry(number, entry); },
                       [this, c, reply = std::move(reply)](bool ok, const std::string& error) {
                           if (ok) queuePacketLocked(c, wire::out::kDirectoryReply, reply);
                           log(logName(*c) + ": directory, own entry " +
                               (ok ? std::string("written") : "not stored: " + error));
                       });
}

}  // namespace ggserver
