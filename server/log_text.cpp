// Texts from peers made safe for the log (see logText in tcp_service.h). A well-formed UTF-8
// sequence passes whole unless it is a control character; everything else is written byte by
// byte as \xNN.
#include "tcp_service.h"

#include <algorithm>

namespace ggserver {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0 when it is not one.
std::size_t sequenceLength(std::string_view s) {
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b = at(0);
    std::size_t n;
    unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) low = 0xA0;  // no overlong forms
        if (b == 0xED) high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (s.size() < n || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (at(i) < 0x80 || at(i) > 0xBF) return 0;
    return n;
}

bool isControl(std::string_view sequence) {
    auto b = static_cast<unsigned char>(sequence[0]);
    if (sequence.size() == 1) return b < 0x20 || b == 0x7F || b == '\\';
    // U+0080 to U+009F: the C1 controls, which some terminals obey.
    return sequence.size() == 2 && b == 0xC2 && static_cast<unsigned char>(sequence[1]) <= 0x9F;
}

void escape(std::string& out, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    }
}

}  // namespace

std::string logText(std::string_view text, std::size_t limit) {
    std::string out;
    out.reserve(std::min(text.size(), limit) + 8);
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t n = sequenceLength(text.substr(i));
        std::size_t taken = n == 0 ? 1 : n;
        if (i + taken > limit) break;
        std::string_view piece = text.substr(i, taken);
        if (n == 0 || isControl(piece))
            escape(out, piece);
        else
            out += piece;
        i += taken;
    }
    if (i < text.size()) out += "... (" + std::to_string(text.size() - i) + " more bytes)";
    return out;
}

}  // namespace ggserver
