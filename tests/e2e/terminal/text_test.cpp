// How characters reach terminals that cannot show them, and the notice of a small terminal.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "harness.h"
#include "platform/terminal.h"

namespace {

using harness::Utf8;
using platform::terminal::Glyphs;

// Full glyphs depend on the character widths of a UTF-8 locale.
class Utf8Locale : public testing::Test {
protected:
    void SetUp() override {
        // The name is copied into a string because the pointer setlocale returns may be
        // overwritten by the next call, which comes on the line below.
        previous_ = std::setlocale(LC_CTYPE, nullptr);
        // A failed setlocale leaves the locale as it was. The skip keeps the test body from
        // running, but TearDown still runs and sets the same locale again.
        if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale on this system";
    }
    // The locale belongs to the whole process, so without this the later tests of the binary would
    // run under C.UTF-8 too.
    void TearDown() override { std::setlocale(LC_CTYPE, previous_.c_str()); }
    std::string previous_;
};

TEST(TerminalText, PolishLettersLoseOnlyTheirMarks) {
    const std::u32string polish = U"ąćęłńóśźżĄĆĘŁŃÓŚŹŻ";
    const std::string expected = "acelnoszzACELNOSZZ";
    // An assertion that ends the test, because the loop uses one index for both strings. It works
    // since a u32string holds one element per letter: 18 letters against 18 ASCII characters.
    ASSERT_EQ(polish.size(), expected.size());
    for (size_t i = 0; i < polish.size(); ++i) {
        EXPECT_EQ(platform::terminal::AsciiFor(polish[i]), expected[i]) << "letter " << i;
    }
}

struct DisplayCase {
    char32_t ch;
    char standIn;
    Glyphs glyphs;
    char32_t expected;
};

// The test base comes from Utf8Locale alone; WithParamInterface adds just GetParam, so there is no
// second testing::Test.
class DisplayCharTest : public Utf8Locale, public testing::WithParamInterface<DisplayCase> {};

// The Limited and Ascii cases also run under the UTF-8 locale, so their results must come from the
// glyphs argument and not from the locale.
TEST_P(DisplayCharTest, EveryCellTakesOneColumn) {
    const DisplayCase& c = GetParam();
    EXPECT_EQ(static_cast<uint32_t>(platform::terminal::DisplayChar(c.ch, c.standIn, c.glyphs)),
              static_cast<uint32_t>(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, DisplayCharTest,
                         testing::Values(
                             // A UTF-8 terminal shows what takes one column.
                             DisplayCase{U'ż', 0, Glyphs::Full, U'ż'}, DisplayCase{U'☀', 'o', Glyphs::Full, U'☀'},
                             DisplayCase{U'─', 0, Glyphs::Full, U'─'},
                             // Wide and zero-width characters would break the grid: their stand-ins instead.
                             DisplayCase{U'漢', 0, Glyphs::Full, U'?'}, DisplayCase{U'📧', '@', Glyphs::Full, U'@'},
                             DisplayCase{U'\u0301', 0, Glyphs::Full, U'?'},
                             // Control characters never reach the terminal.
                             DisplayCase{U'\t', 'x', Glyphs::Full, U' '}, DisplayCase{U'\x1b', 0, Glyphs::Ascii, U' '},
                             DisplayCase{U'\u009b', 0, Glyphs::Full, U' '},
                             // The Linux console: Latin letters and drawing characters, stand-ins for the rest.
                             DisplayCase{U'ł', 0, Glyphs::Limited, U'ł'}, DisplayCase{U'█', 0, Glyphs::Limited, U'█'},
                             DisplayCase{U'✉', '@', Glyphs::Limited, U'@'}, DisplayCase{U'☀', 0, Glyphs::Limited, U'?'},
                             // ASCII only: the cell's stand-in first, then the letter without marks.
                             DisplayCase{U'ż', 0, Glyphs::Ascii, U'z'}, DisplayCase{U'Ł', 0, Glyphs::Ascii, U'L'},
                             DisplayCase{U'☀', 'o', Glyphs::Ascii, U'o'}, DisplayCase{U'─', 0, Glyphs::Ascii, U'-'},
                             DisplayCase{U'│', 0, Glyphs::Ascii, U'|'}, DisplayCase{U'┌', 0, Glyphs::Ascii, U'+'},
                             DisplayCase{U'×', 0, Glyphs::Ascii, U'x'}, DisplayCase{U'A', 'o', Glyphs::Ascii, U'A'}));

// The codeset decides first: anything but UTF-8, or none, gives Ascii, even on "linux". Only under
// UTF-8 does the terminal's name matter, where "linux" lowers Full to Limited and a missing name
// stays Full.
TEST(TerminalText, GlyphsFollowTheLocaleAndTheTerminal) {
    struct Case {
        const char* codeset;
        const char* term;
        Glyphs expected;
    } cases[] = {
        {"UTF-8", "xterm-256color", Glyphs::Full},  {"utf8", "tmux-256color", Glyphs::Full},
        {"UTF-8", nullptr, Glyphs::Full},           {"UTF-8", "linux", Glyphs::Limited},
        {"ANSI_X3.4-1968", "xterm", Glyphs::Ascii}, {"ISO-8859-2", "linux", Glyphs::Ascii},
        {nullptr, "xterm", Glyphs::Ascii},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::terminal::GlyphsForTerminal(c.codeset, c.term), c.expected)
            << (c.codeset ? c.codeset : "(none)") << " " << (c.term ? c.term : "(none)");
    }
}

TEST(TerminalText, TextsForAnAsciiTerminalAreTransliterated) {
    const std::string text = Utf8(u8"Powiększ okno do 40 × 20 znaków, Łódź");
    // The × takes two bytes in UTF-8 and becomes one 'x', so the text is converted by character,
    // not by byte.
    EXPECT_EQ(platform::terminal::TextForTerminal(text, Glyphs::Ascii), "Powieksz okno do 40 x 20 znakow, Lodz");
    EXPECT_EQ(platform::terminal::TextForTerminal(text, Glyphs::Full), text);
}

TEST(TerminalText, Utf8RoundTripsAndBrokenBytesAreReplaced) {
    const std::u32string polish = U"Zażółć gęślą jaźń ☀ 📧";
    // The sample has sequences of two bytes (ż), three (☀) and four (📧).
    EXPECT_EQ(platform::terminal::DecodeUtf8(platform::terminal::EncodeUtf8(polish)), polish);
    // 0xC5 opens a two-byte sequence that the end of the text cuts short: one replacement.
    EXPECT_EQ(platform::terminal::DecodeUtf8("a\xC5"), U"a\uFFFD");
    // Each byte of the unfinished sequence gets its own replacement, and the 'z' that interrupts
    // it is kept, not swallowed.
    EXPECT_EQ(platform::terminal::DecodeUtf8("\xE2\x82z"), U"\uFFFD\uFFFDz");
    EXPECT_EQ(platform::terminal::DecodeUtf8("\xBF\xFFok"), U"\uFFFD\uFFFDok");
}

// The notice wraps at any width without losing a word, and keeps the sizes together
// wherever they fit on a line.
TEST(TerminalText, SizeNoticeWrapsToTheTerminal) {
    // A space at a line break may be dropped, so both sides are compared without spaces. The
    // string is taken by value because erase changes it.
    auto withoutSpaces = [](std::u32string s) {
        std::erase(s, U' ');
        return s;
    };
    // 7 is the exact length of "40 × 20", the narrowest width that can hold it; at 1 even words
    // must be split.
    for (int width : {80, 30, 12, 7, 1}) {
        const std::u32string sentence =
            platform::terminal::DecodeUtf8(Utf8(u8"Powiększ okno terminala do co najmniej 40 × 20 znaków (teraz ") +
                                           std::to_string(width) + Utf8(u8" × 10)."));
        std::u32string joined;
        bool sizesTogether = false;
        for (const std::string& line : platform::terminal::SizeNotice(width, 10)) {
            std::u32string l = platform::terminal::DecodeUtf8(line);
            EXPECT_LE(l.size(), static_cast<size_t>(width)) << "width " << width;
            joined += l;
            // Each line is searched alone, so sizes split over a break do not count, although
            // joined would contain them.
            sizesTogether = sizesTogether || l.find(U"40 × 20") != std::u32string::npos;
        }
        EXPECT_EQ(withoutSpaces(joined), withoutSpaces(sentence)) << "width " << width;
        if (width >= 7) {
            EXPECT_TRUE(sizesTogether) << "width " << width;
        }
    }
    // With these sizes the sentence has 70 characters, so it fits in 80 columns unwrapped.
    EXPECT_EQ(platform::terminal::SizeNotice(80, 24).size(), 1u);
}

}  // namespace
