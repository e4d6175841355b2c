// How characters reach the terminal. Every cell of the screen takes one column, so any
// character that the terminal cannot show in one column is replaced by a one-column stand-in:
// the cell's own ASCII stand-in when the compositor gave one, otherwise the letter without
// its marks ("ż" becomes "z"), a line for box drawing, or "?". A terminal whose locale is
// not UTF-8 gets ASCII only; the Linux console gets the Latin letters and the drawing
// characters of its fonts.
#include <strings.h>
#include <cwchar>

#include <cstring>

#include "platform/terminal.h"
#include "platform/unicode.h"

namespace platform::terminal {

namespace {

// Base letters of U+00C0..U+017F (Latin-1 letters and Latin Extended-A).
constexpr char kLatinBase[] =
    "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTs"
    "aaaaaaaceeeeiiiidnooooo/ouuuuyty"
    "AaAaAaCcCcCcCcDd"
    "DdEeEeEeEeEeGgGg"
    "GgGgHhHhIiIiIiIi"
    "IiIiJjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOo"
    "OoOoRrRrRrSsSsSs"
    "SsTtTtTtUuUuUuUu"
    "UuUuWwYyYZzZzZzs";
static_assert(sizeof(kLatinBase) - 1 == 0x180 - 0xC0);

struct Replacement {
    char32_t ch;
    char ascii;
};

constexpr Replacement kReplacements[] = {
    {0x00A0, ' '}, {0x00A9, 'c'}, {0x00AB, '<'},  {0x00AE, 'R'},  {0x00B0, 'o'}, {0x00B7, '.'}, {0x00BB, '>'},
    {0x2013, '-'}, {0x2014, '-'}, {0x2018, '\''}, {0x2019, '\''}, {0x201A, ','}, {0x201C, '"'}, {0x201D, '"'},
    {0x201E, '"'}, {0x2022, '*'}, {0x2026, '.'},  {0x2190, '<'},  {0x2191, '^'}, {0x2192, '>'}, {0x2193, 'v'},
    {0x2588, '#'}, {0x2591, '.'}, {0x2592, ':'},  {0x2593, '%'},  {0x25A0, '#'}, {0x25A1, 'o'}, {0x25B2, '^'},
    {0x25B6, '>'}, {0x25BA, '>'}, {0x25BC, 'v'},  {0x25C0, '<'},  {0x25C4, '<'}, {0x25CB, 'o'}, {0x25CF, '*'},
    {0x2713, 'v'}, {0x2714, 'v'}, {0x2717, 'x'},
};

char BoxDrawingAscii(char32_t ch) {
    switch (ch) {
        case 0x2500:
        case 0x2501:
        case 0x2504:
        case 0x2505:
        case 0x2508:
        case 0x2509:
        case 0x254C:
        case 0x254D:
        case 0x2550: return '-';
        case 0x2502:
        case 0x2503:
        case 0x2506:
        case 0x2507:
        case 0x250A:
        case 0x250B:
        case 0x254E:
        case 0x254F:
        case 0x2551: return '|';
        default: return '+';
    }
}

// What the Linux console's fonts hold besides Latin letters: the drawing characters of the
// old PC character set.
bool InConsoleFont(char32_t ch) {
    if (ch >= 0xA0 && ch < 0x180) return true;
    if (ch >= 0x2500 && ch < 0x25A0) return true;  // box drawing, block elements
    switch (ch) {
        case 0x2022:
        case 0x2190:
        case 0x2191:
        case 0x2192:
        case 0x2193:
        case 0x2194:
        case 0x2195:
        case 0x25A0:
        case 0x25AC:
        case 0x25B2:
        case 0x25BA:
        case 0x25BC:
        case 0x25C4:
        case 0x25CB:
        case 0x25D8:
        case 0x25D9:
        case 0x263A:
        case 0x263B:
        case 0x263C:
        case 0x2640:
        case 0x2642:
        case 0x2660:
        case 0x2663:
        case 0x2665:
        case 0x2666:
        case 0x266A:
        case 0x266B: return true;
        default: return false;
    }
}

}  // namespace

Glyphs GlyphsForTerminal(const char* codeset, const char* term) {
    if (!codeset || (strcasecmp(codeset, "UTF-8") != 0 && strcasecmp(codeset, "UTF8") != 0)) {
        return Glyphs::Ascii;
    }
    if (term && strncmp(term, "linux", 5) == 0) return Glyphs::Limited;
    return Glyphs::Full;
}

char AsciiFor(char32_t ch) {
    if (ch >= 0x20 && ch < 0x7F) return static_cast<char>(ch);
    if (ch < 0x20 || ch == 0x7F) return ' ';
    if (ch >= 0xC0 && ch < 0x180) return kLatinBase[ch - 0xC0];
    for (const Replacement& r : kReplacements) {
        if (r.ch == ch) return r.ascii;
    }
    if (ch >= 0x2500 && ch < 0x2580) return BoxDrawingAscii(ch);
    if (ch >= 0x2580 && ch < 0x25A0) return '#';
    return '?';
}

char32_t DisplayChar(char32_t ch, char standIn, Glyphs glyphs) {
    if (ch >= 0x20 && ch < 0x7F) return ch;
    if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0)) return U' ';
    bool shown = false;
    switch (glyphs) {
        case Glyphs::Ascii: break;
        case Glyphs::Limited: shown = InConsoleFont(ch); break;
        case Glyphs::Full: shown = wcwidth(static_cast<wchar_t>(ch)) == 1; break;
    }
    if (shown) return ch;
    if (standIn > 0x20 && standIn < 0x7F) return static_cast<char32_t>(standIn);
    return static_cast<char32_t>(AsciiFor(ch));
}

std::string TextForTerminal(const std::string& utf8, Glyphs glyphs) {
    if (glyphs != Glyphs::Ascii) return utf8;
    std::string out;
    for (char32_t c : DecodeUtf8(utf8)) out += AsciiFor(c);
    return out;
}

std::vector<std::string> SizeNotice(int cols, int rows) {
    // The sizes are joined by no-break spaces, so that "40 × 20" is never split.
    std::u32string text = DecodeUtf8("Powiększ okno terminala do co najmniej " + std::to_string(kMinCols) +
                                     "\u00A0×\u00A0" + std::to_string(kMinRows) + " znaków (teraz " +
                                     std::to_string(cols) + "\u00A0×\u00A0" + std::to_string(rows) + ").");
    // Words wrapped at the terminal's width; a word longer than a line is cut.
    size_t width = cols > 0 ? static_cast<size_t>(cols) : 1;
    std::vector<std::string> lines;
    std::u32string line;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(U' ', pos);
        if (end == std::u32string::npos) end = text.size();
        std::u32string word = text.substr(pos, end - pos);
        pos = end + 1;
        while (word.size() > width) {
            if (!line.empty()) {
                lines.push_back(EncodeUtf8(line));
                line.clear();
            }
            lines.push_back(EncodeUtf8(word.substr(0, width)));
            word = word.substr(width);
        }
        if (line.empty()) {
            line = word;
        } else if (line.size() + 1 + word.size() <= width) {
            line += U' ';
            line += word;
        } else {
            lines.push_back(EncodeUtf8(line));
            line = word;
        }
    }
    if (!line.empty()) lines.push_back(EncodeUtf8(line));
    for (std::string& l : lines) {
        for (size_t at; (at = l.find("\u00A0")) != std::string::npos;) l.replace(at, 2, " ");
    }
    return lines;
}

}  // namespace platform::terminal
