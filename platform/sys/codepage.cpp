// Code-page conversion. The device's ANSI code page (CP_ACP) is Windows-1250. A single-byte
// code page is a table: iconv fills the 256 entries once, and every conversion afterwards
// is a lookup. The five bytes that Windows-1250 leaves undefined (0x81, 0x83, 0x88, 0x90,
// 0x98) map to the control characters of the same value, as the device does, so that every
// byte survives a round trip. Characters without a Windows-1250 form become the default
// character ("?" unless the caller gives one); a surrogate pair counts as one character.
//
// Both directions follow the device's contract: a source length of -1 means "up to and
// including the terminating zero"; a destination length of 0 asks for the size needed;
// a destination that is too small fails with ERROR_INSUFFICIENT_BUFFER.
#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/system.h"
#include "platform/unicode.h"

namespace {

// Converts text between the device's single-byte code page, UTF-16, UTF-8 and UTF-32. The two
// Windows-style functions share one pair of lookup tables, built on first use and read-only
// afterwards, and report failure by returning 0 after SetLastError. The functions in namespace
// platform use no table and carry on past malformed input, putting U+FFFD in its place. EncodeUtf8
// goes through Utf8FromWide, while DecodeUtf8 has a decoder of its own.
constexpr UINT kWindows1250 = 1250;

// fromWide has an entry for every char16_t value, so a lookup needs no range check.
struct CodePageTable {
    std::array<char16_t, 256> toWide{};
    std::array<unsigned char, 65536> fromWide{};  // 0 means "not in the code page" (except U+0000)
};

// The language runs the initialiser of a local static once even when several threads arrive
// together, so callers need no lock.
const CodePageTable& Table() {
    static const CodePageTable table = [] {
        CodePageTable t;
        // The identity mapping comes first because the loop below overwrites only what iconv
        // converts. ASCII, the undefined bytes and, without a converter, the whole upper half keep
        // these values.
        for (int b = 0; b < 256; ++b) t.toWide[b] = static_cast<char16_t>(b);
        iconv_t cd = iconv_open("UTF-16LE", "WINDOWS-1250");
        if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-16LE", "CP1250");
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            std::fprintf(stderr, "mobiczat: no Windows-1250 conversion in iconv; texts stay Latin-1\n");
        } else {
            for (int b = 0x80; b < 256; ++b) {
                char in = static_cast<char>(b);
                unsigned char out[4] = {};
                char* inp = &in;
                char* outp = reinterpret_cast<char*>(out);
                size_t inLeft = 1, outLeft = sizeof out;
                // Returns the converter to its initial state, so that a byte it rejected cannot
                // affect the next one.
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                // Only a result of exactly one UTF-16 unit is taken. For 0x8A iconv writes 0x60
                // 0x01, outLeft falls from 4 to 2, and the entry becomes 0x0160.
                if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1) && sizeof out - outLeft == 2) {
                    t.toWide[b] = static_cast<char16_t>(out[0] | (out[1] << 8));
                }
            }
            iconv_close(cd);
        }
        // Counting down lets the lowest byte win if two bytes share a character. Byte 0 is left
        // out because an entry of 0 means "absent"; WideCharToMultiByte handles U+0000 itself.
        for (int b = 255; b >= 1; --b) t.fromWide[t.toWide[b]] = static_cast<unsigned char>(b);
        return t;
    }();
    return table;
}

bool KnownCodePage(UINT codePage) {
    return codePage == CP_ACP || codePage == kWindows1250;
}

bool IsHigh(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLow(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen) {
    if (!KnownCodePage(codePage) || !src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator is counted and converted too, so "abc" needs 4 units. With an
    // explicit length the result ends in a zero only if the source range does.
    size_t count = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
    if (count > INT32_MAX) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Each byte gives exactly one UTF-16 unit, so the size is known without converting.
    if (dstLen == 0) return static_cast<int>(count);
    if (count > static_cast<size_t>(dstLen)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const auto& table = Table().toWide;
    // The cast matters where char is signed: bytes from 0x80 up would otherwise become negative
    // indexes.
    for (size_t i = 0; i < count; ++i) dst[i] = table[static_cast<unsigned char>(src[i])];
    return static_cast<int>(count);
}

// Measuring and converting share one loop, and a dstLen of 0 merely skips the writes, so the size
// reported is the size a real conversion needs. If the buffer runs out midway, dst already holds
// the characters that fitted, and usedDefault is left untouched.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen, LPCSTR defaultChar,
                        BOOL* usedDefault) {
    if (!KnownCodePage(codePage) || !src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t count = 0;
    if (srcLen == -1) {
        while (src[count]) ++count;
        ++count;
    } else {
        count = static_cast<size_t>(srcLen);
    }
    // Only the first byte of defaultChar is used; null or an empty string gives '?'.
    const char fallback = defaultChar && *defaultChar ? *defaultChar : '?';
    const auto& table = Table().fromWide;
    bool substituted = false;
    size_t written = 0;
    for (size_t i = 0; i < count; ++i) {
        char16_t c = src[i];
        char out;
        // Zero must be tested before the table, where 0 means "absent"; otherwise the terminator
        // would turn into the fallback character.
        if (c == 0) {
            out = 0;
        } else if (unsigned char b = table[c]) {
            out = static_cast<char>(b);
        } else {
            out = fallback;
            substituted = true;
            if (IsHigh(c) && i + 1 < count && IsLow(src[i + 1])) ++i;  // one character, one byte
        }
        if (dstLen > 0) {
            if (written >= static_cast<size_t>(dstLen)) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return 0;
            }
            dst[written] = out;
        }
        ++written;
    }
    if (written > INT32_MAX) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (usedDefault) *usedDefault = substituted ? TRUE : FALSE;
    return static_cast<int>(written);
}

namespace platform {

std::string Utf8FromWide(std::u16string_view text) {
    // Paths and most texts are ASCII: that run is copied in one go.
    size_t ascii = 0;
    while (ascii < text.size() && text[ascii] < 0x80) ++ascii;
    std::string out(ascii, '\0');
    for (size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(text[i]);
    if (ascii == text.size()) return out;
    out.reserve(text.size() + 8);
    for (size_t i = ascii; i < text.size(); ++i) {
        char32_t c = text[i];
        if (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1])) {
            // Each half carries 10 bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsHigh(text[i]) || IsLow(text[i])) {
            // A surrogate without its partner has no valid UTF-8 form.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // For example, U+0161 becomes 0xC5 0xA1.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string Utf8FromWide(LPCWSTR text) {
    if (!text) return {};
    return Utf8FromWide(std::u16string_view(text));
}

std::u16string WideFromUtf8(std::string_view text, bool* ok) {
    size_t ascii = 0;
    while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
    std::u16string out(ascii, u'\0');
    for (size_t i = 0; i < ascii; ++i) out[i] = static_cast<char16_t>(text[i]);
    if (ascii < text.size()) out.reserve(text.size());
    bool clean = true;
    size_t i = ascii;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        // -1 marks a byte that cannot start a sequence: a continuation byte, or 0xF8 and above.
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        // A sequence cut off by the end of the text is rejected here, before its missing bytes
        // would be read.
        bool good = extra >= 0 && i + extra < text.size();
        for (int k = 1; good && k <= extra; ++k) {
            unsigned char n = static_cast<unsigned char>(text[i + k]);
            if ((n & 0xC0) != 0x80) good = false;
            c = (c << 6) | (n & 0x3F);
        }
        static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, surrogates and values beyond Unicode: 0xC0 0xAF decodes to 0x2F,
        // below the two-byte minimum 0x80. Testing good first keeps an extra of -1 from indexing
        // kMinimum.
        if (good && (c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) good = false;
        if (!good) {
            clean = false;
            out += u'\uFFFD';
            // Skipping a single byte lets decoding resume at the next valid lead: 0xE2 0x82 0x41
            // gives two U+FFFD and then "A".
            ++i;
            continue;
        }
        i += extra + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    // A U+FFFD properly encoded in the input does not count as an error.
    if (ok) *ok = clean;
    return out;
}

std::u32string DecodeUtf8(const std::string& utf8) {
    std::u32string out;
    size_t i = 0;
    while (i < utf8.size()) {
        unsigned char lead = static_cast<unsigned char>(utf8[i]);
        size_t extra = lead < 0x80             ? 0
                       : (lead & 0xE0) == 0xC0 ? 1
                       : (lead & 0xF0) == 0xE0 ? 2
                       : (lead & 0xF8) == 0xF0 ? 3
                                               : 4;
        // The shift leaves the lead byte's payload bits: 0x1F, 0x0F and 0x07 for one, two and
        // three further bytes. With extra at 4 the value is discarded below.
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        bool ok = extra < 4 && i + extra < utf8.size();
        for (size_t k = 1; ok && k <= extra; ++k) {
            unsigned char next = static_cast<unsigned char>(utf8[i + k]);
            ok = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (!ok) {
            // A broken sequence costs one byte and shows as the replacement character.
            out += U'\uFFFD';
            ++i;
            continue;
        }
        out += c;
        i += extra + 1;
    }
    return out;
}

// Splits characters above U+FFFF into surrogate pairs, which Utf8FromWide joins again; values
// beyond 0x10FFFF become U+FFFD.
std::string EncodeUtf8(const std::u32string& text) {
    std::u16string wide;
    for (char32_t c : text) {
        if (c >= 0x10000 && c <= 0x10FFFF) {
            wide += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            wide += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            wide += static_cast<char16_t>(c < 0x10000 ? c : 0xFFFD);
        }
    }
    return Utf8FromWide(wide);
}

}  // namespace platform
