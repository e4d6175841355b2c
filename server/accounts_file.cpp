// Reading the accounts file (format in accounts_file.h) and converting its UTF-8 texts into
// the Windows-1250 bytes our client hashes and reads (through iconv, gg_text.cpp).
#include "accounts_file.h"
#include "gg_protocol.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

namespace ggserver {

namespace {

// The field's text stays out of the message: a line with its fields mixed up could carry a
// password where the number belongs.
std::uint32_t parseNumber(const std::string& text, std::size_t line, const char* what) {
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars skips no blanks and accepts no sign for an unsigned type, so " 12" and "-5" fail.
    // The end check refuses "12x", where parsing stops early, and ec refuses 4294967296, which
    // overflows 32 bits.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n == 0)
        throw AccountsFileError(line, std::string(what) + " is not a user number (1 to 4294967295)");
    return n;
}

std::string cp1250(const std::string& utf8, std::size_t line, const char* what) {
    try {
        return utf8ToCp1250(utf8);
    } catch (const std::invalid_argument& e) {
        throw AccountsFileError(line, std::string(what) + ": " + e.what());
    }
}

}  // namespace

std::string utf8ToCp1250(std::string_view utf8) {
    // Strict, unlike the lenient conversion of messages: a person fixes the file.
    Text checked{std::string(utf8), true};
    // Text that does not come back from the round trip byte for byte is taken as malformed.
    if (utf8Of(checked) != utf8) throw std::invalid_argument("malformed UTF-8");
    if (utf8.find('\0') != std::string_view::npos)
        throw std::invalid_argument("a character that Windows-1250 cannot hold");
    std::string out = cp1250Of(checked);
    // Every character Windows-1250 cannot hold became one "?": the text and its conversion
    // then have different numbers of question marks.
    auto marks = [](std::string_view s) { return std::count(s.begin(), s.end(), '?'); };
    if (marks(out) != marks(utf8)) throw std::invalid_argument("a character that Windows-1250 cannot hold");
    return out;
}

std::vector<Account> parseAccounts(std::string_view text) {
    std::vector<Account> accounts;
    std::map<std::uint32_t, std::size_t> index;
    struct ListLine {
        std::size_t line;
        std::uint32_t owner;
        std::string text;
    };
    std::vector<ListLine> listLines;

    std::size_t lineNo = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        start = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;

        auto f = splitListFields(line);
        if (f[0] == "contact") {
            if (f.size() != 4) throw AccountsFileError(lineNo, "expected contact;OWNER;DISPLAY NAME;NUMBER");
            std::uint32_t owner = parseNumber(f[1], lineNo, "OWNER");
            std::uint32_t number = parseNumber(f[3], lineNo, "NUMBER");
            listLines.push_back({lineNo, owner, contactListLine(cp1250(f[2], lineNo, "display name"), number)});
            continue;
        }
        if (f.size() != 6 && f.size() != 7)
            throw AccountsFileError(lineNo, "expected NUMBER;PASSWORD;NICKNAME;FIRSTNAME;CITY;BIRTHYEAR[;echo]");
        Account a;
        a.number = parseNumber(f[0], lineNo, "NUMBER");
        if (f.size() == 7) {
            if (f[6] != "echo") throw AccountsFileError(lineNo, "unknown option \"" + f[6] + "\" (only \"echo\")");
            a.echo = true;
        }
        a.password = cp1250(f[1], lineNo, "password");
        a.passwordUtf8 = f[1];
        if (a.password.empty() && !a.echo) throw AccountsFileError(lineNo, "empty password");
        a.nickname = cp1250(f[2], lineNo, "nickname");
        a.firstName = cp1250(f[3], lineNo, "first name");
        a.city = cp1250(f[4], lineNo, "city");
        a.birthYear = cp1250(f[5], lineNo, "birth year");
        if (index.count(a.number))
            throw AccountsFileError(lineNo, "number " + std::to_string(a.number) + " appears twice");
        index[a.number] = accounts.size();
        accounts.push_back(std::move(a));
    }
    for (auto& l : listLines) {
        auto it = index.find(l.owner);
        if (it == index.end())
            throw AccountsFileError(l.line, "contact line for an unknown account " + std::to_string(l.owner));
        accounts[it->second].contactList += l.text;
    }
    return accounts;
}

std::vector<Account> loadAccounts(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the accounts file " + path);
    std::ostringstream text;
    // An empty file sets failbit on text, not an exception, and str() then yields an empty string,
    // which parses to no accounts.
    text << in.rdbuf();
    return parseAccounts(text.str());
}

namespace {

// 16 hex digits of SHA-256 over the salt, a field's name and its bytes.
std::string digest(std::string_view salt, std::string_view field, std::string_view bytes) {
    std::string input;
    input.append(salt).append(1, '\0').append(field).append(1, '\0').append(bytes);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(input.data(), input.size(), md, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < 8; ++i) {
        out += kHex[md[i] >> 4];
        out += kHex[md[i] & 0x0F];
    }
    return out;
}

}  // namespace

AccountFingerprint fingerprintOf(const Account& a, std::string_view salt) {
    std::array<std::string_view, kAccountFields.size()> values = {
        a.password, a.nickname, a.firstName, a.city, a.birthYear, a.echo ? "echo" : "", a.contactList};
    AccountFingerprint f;
    f.number = a.number;
    for (std::size_t i = 0; i < values.size(); ++i) f.fields[i] = digest(salt, kAccountFields[i], values[i]);
    return f;
}

std::string fingerprintsText(const std::vector<Account>& accounts, std::string_view salt) {
    std::string out;
    for (const auto& a : accounts) {
        AccountFingerprint f = fingerprintOf(a, salt);
        out += std::to_string(f.number);
        for (const auto& d : f.fields) out += " " + d;
        out += "\n";
    }
    return out;
}

std::vector<AccountFingerprint> parseFingerprints(std::string_view text) {
    std::vector<AccountFingerprint> all;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        AccountFingerprint f;
        bool whole = static_cast<bool>(words >> f.number);
        for (auto& d : f.fields) whole = whole && static_cast<bool>(words >> d);
        std::string more;
        if (!whole || words >> more) throw std::invalid_argument("not a line of account fingerprints: " + line);
        all.push_back(std::move(f));
    }
    return all;
}

AccountsChange compareAccounts(const std::vector<Account>& wanted, const std::vector<AccountFingerprint>& current,
                               std::string_view salt) {
    std::map<std::uint32_t, const AccountFingerprint*> before;
    for (const auto& f : current) before[f.number] = &f;
    std::map<std::uint32_t, AccountFingerprint> after;
    for (const auto& a : wanted) after[a.number] = fingerprintOf(a, salt);
    AccountsChange change;
    for (const auto& [number, f] : after) {
        auto it = before.find(number);
        if (it == before.end()) {
            change.added.push_back(number);
            continue;
        }
        std::vector<std::string> fields;
        for (std::size_t i = 0; i < f.fields.size(); ++i)
            if (f.fields[i] != it->second->fields[i]) fields.emplace_back(kAccountFields[i]);
        if (!fields.empty()) change.changed.emplace_back(number, std::move(fields));
    }
    for (const auto& [number, f] : before)
        if (!after.count(number)) change.removed.push_back(number);
    return change;
}

}  // namespace ggserver
