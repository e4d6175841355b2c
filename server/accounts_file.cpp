// Reading the accounts file (format in accounts_file.h) and converting its UTF-8 texts into
// the Windows-1250 bytes that travel on the wire.
#include "accounts_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

namespace ggserver {

namespace {

// Unicode code points of the Windows-1250 bytes 0x80..0xFF (0 = unassigned).
constexpr std::array<char32_t, 128> kCp1250High = {
    0x20AC, 0x0000, 0x201A, 0x0000, 0x201E, 0x2026, 0x2020, 0x2021, 0x0000, 0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

std::vector<std::string> splitFields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t sep = line.find(';', start);
        fields.emplace_back(line.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
        if (sep == std::string_view::npos) return fields;
        start = sep + 1;
    }
}

// The field's text stays out of the message: a line with its fields mixed up could carry a
// password where the number belongs.
std::uint32_t parseNumber(const std::string& text, std::size_t line, const char* what) {
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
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
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        auto b = static_cast<unsigned char>(utf8[i]);
        char32_t cp;
        std::size_t len;
        if (b < 0x80) {
            cp = b;
            len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            len = 4;
        } else
            throw std::invalid_argument("malformed UTF-8");
        if (i + len > utf8.size()) throw std::invalid_argument("malformed UTF-8");
        for (std::size_t k = 1; k < len; ++k) {
            auto cont = static_cast<unsigned char>(utf8[i + k]);
            if ((cont & 0xC0) != 0x80) throw std::invalid_argument("malformed UTF-8");
            cp = (cp << 6) | (cont & 0x3F);
        }
        i += len;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        auto it = std::find(kCp1250High.begin(), kCp1250High.end(), cp);
        if (cp == 0 || it == kCp1250High.end())
            throw std::invalid_argument("a character that Windows-1250 cannot hold");
        out.push_back(static_cast<char>(0x80 + (it - kCp1250High.begin())));
    }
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

        auto f = splitFields(line);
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
    text << in.rdbuf();
    return parseAccounts(text.str());
}

}  // namespace ggserver
