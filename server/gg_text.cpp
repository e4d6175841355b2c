// Texts between the versions: Windows-1250 and UTF-8 through iconv, converted leniently (a
// message is never lost for one character), cuts that keep characters whole, and the HTML
// parts of the newer messages.
#include "gg_protocol.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ggserver {

namespace {

// Length of the UTF-8 sequence a lead byte starts; 1 for a byte that cannot start one.
std::size_t utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

// One iconv descriptor per direction and thread (a descriptor keeps state between calls).
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts `in`; an input sequence that cannot be converted becomes one "?". `fromUtf8`
    // says how long such a sequence is.
    std::string run(std::string_view in, bool fromUtf8) {
        std::string out;
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            // No converter in this C library: keep ASCII, mark the rest.
            for (unsigned char ch : in) out.push_back(ch < 0x80 ? static_cast<char>(ch) : '?');
            return out;
        }
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buffer[1024];
        auto* src = const_cast<char*>(in.data());
        std::size_t left = in.size();
        while (left > 0) {
            char* dst = buffer;
            std::size_t room = sizeof buffer;
            std::size_t r = iconv(cd_, &src, &left, &dst, &room);
            out.append(buffer, static_cast<std::size_t>(dst - buffer));
            if (r != static_cast<std::size_t>(-1)) continue;
            if (errno == E2BIG) continue;
            // EILSEQ (no such character on the other side, or malformed input) or EINVAL (a
            // sequence cut off at the end): one "?" for the sequence, then go on.
            std::size_t skip = fromUtf8 ? utf8SequenceLength(static_cast<unsigned char>(*src)) : 1;
            if (skip > left) skip = left;
            if (fromUtf8 && skip > 1) {
                // A broken sequence counts only up to its first byte that does not continue it.
                std::size_t k = 1;
                while (k < skip && (static_cast<unsigned char>(src[k]) & 0xC0) == 0x80) ++k;
                skip = k;
            }
            src += skip;
            left -= skip;
            out.push_back('?');
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t cd_;
};

Converter& toCp1250() {
    thread_local Converter c("CP1250", "UTF-8");
    return c;
}

Converter& toUtf8() {
    thread_local Converter c("UTF-8", "CP1250");
    return c;
}

Converter& checkUtf8() {
    thread_local Converter c("UTF-8", "UTF-8");
    return c;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = s[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != prefix[i]) return false;
    }
    return true;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        out.push_back('?');
    } else if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The character an entity (the text between '&' and ';') stands for, appended; false when it
// is not one we know.
bool appendEntity(std::string& out, std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "},
    };
    for (const auto& [n, v] : kNamed) {
        if (name == n) {
            out += v;
            return true;
        }
    }
    if (name.size() < 2 || name[0] != '#' || name.size() > 9) return false;
    bool hexForm = name[1] == 'x' || name[1] == 'X';
    std::string digits(name.substr(hexForm ? 2 : 1));
    if (digits.empty()) return false;
    char* end = nullptr;
    unsigned long cp = std::strtoul(digits.c_str(), &end, hexForm ? 16 : 10);
    if (*end != 0) return false;
    appendUtf8(out, static_cast<std::uint32_t>(cp));
    return true;
}

}  // namespace

std::string cp1250Of(const Text& t) {
    return t.utf8 ? toCp1250().run(t.bytes, true) : t.bytes;
}

std::string utf8Of(const Text& t) {
    // Valid UTF-8 passes through unchanged; broken sequences become "?".
    return t.utf8 ? checkUtf8().run(t.bytes, true) : toUtf8().run(t.bytes, false);
}

std::string cutUtf8(std::string_view utf8, std::size_t limit) {
    if (utf8.size() <= limit) return std::string(utf8);
    std::size_t end = limit;
    // Back up over continuation bytes to the start of the character the limit falls in.
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    return std::string(utf8.substr(0, end));
}

namespace {
// The text with & < > " ' as entities; with `lineBreaks`, line breaks as <br> (and CR dropped).
std::string escapeMarkup(std::string_view text, bool lineBreaks) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char ch : text) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '\r':
                if (!lineBreaks) out.push_back(ch);
                break;
            case '\n': out += lineBreaks ? "<br>" : "\n"; break;
            default: out.push_back(ch);
        }
    }
    return out;
}
}  // namespace

std::string escapeHtml(std::string_view text) {
    return escapeMarkup(text, true);
}

std::string escapeXml(std::string_view text) {
    return escapeMarkup(text, false);
}

std::string htmlToText(std::string_view html) {
    std::string out;
    for (std::size_t i = 0; i < html.size();) {
        char ch = html[i];
        if (ch == '<') {
            std::size_t close = html.find('>', i);
            if (close == std::string_view::npos) break;  // a tag cut off: nothing readable follows
            std::string_view tag = html.substr(i + 1, close - i - 1);
            if (startsWithNoCase(tag, "br") || startsWithNoCase(tag, "/p")) out.push_back('\n');
            i = close + 1;
        } else if (ch == '&') {
            std::size_t semi = html.find(';', i);
            if (semi != std::string_view::npos && semi - i <= 10 &&
                appendEntity(out, html.substr(i + 1, semi - i - 1))) {
                i = semi + 1;
            } else {
                out.push_back('&');
                ++i;
            }
        } else {
            out.push_back(ch);
            ++i;
        }
    }
    // A closing paragraph at the very end is not a line of its own.
    if (!out.empty() && out.back() == '\n' && html.size() >= 4 &&
        startsWithNoCase(html.substr(html.size() - 4), "</p>"))
        out.pop_back();
    return out;
}

}  // namespace ggserver
