// Texts between the versions: the lenient conversions, the cut that keeps characters whole,
// and the HTML parts of the newer messages.
#include "gg_protocol.h"

#include <gtest/gtest.h>

namespace {

using ggserver::Text;

// The flag in `in` says how its bytes are encoded: true for UTF-8, false for CP1250. Both output
// forms are checked for either input.
struct ConversionCase {
    const char* name;
    Text in;
    std::string cp1250;
    std::string utf8;
};

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, GivesBothFormsAndNeverFails) {
    EXPECT_EQ(ggserver::cp1250Of(GetParam().in), GetParam().cp1250);
    EXPECT_EQ(ggserver::utf8Of(GetParam().in), GetParam().utf8);
}

// One question mark stands for one character, not one byte: the four-byte emoji gives a single
// mark, and so does the cut-off pair E2 82. Bytes 81 and 98 pass unchanged when CP1250 stays
// CP1250, but become marks in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, Conversion,
    ::testing::Values(ConversionCase{"PolishFromUtf8", {"zażółć", true}, "za\xBF\xF3\xB3\xE6", "zażółć"},
                      ConversionCase{"PolishFromCp1250", {"za\xBF\xF3\xB3\xE6", false}, "za\xBF\xF3\xB3\xE6", "zażółć"},
                      ConversionCase{
                          "OutsideCp1250BecomesOneMarkEach", {"a Жук ☺ 😀 b", true}, "a ??? ? ? b", "a Жук ☺ 😀 b"},
                      ConversionCase{"BrokenUtf8", {"a\xC5 b\xE2\x82 c\xFF", true}, "a? b? c?", "a? b? c?"},
                      ConversionCase{"UnassignedCp1250Bytes", {"a\x81\x98z", false}, "a\x81\x98z", "a??z"},
                      ConversionCase{"Empty", {"", true}, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CutUtf8, NeverEndsInsideACharacter) {
    // The limit counts bytes, and a text shorter than it comes back whole.
    EXPECT_EQ(ggserver::cutUtf8("abc", 5), "abc");
    EXPECT_EQ(ggserver::cutUtf8("abż", 3), "ab");  // ż is two bytes: it does not fit
    EXPECT_EQ(ggserver::cutUtf8("abż", 4), "abż");
    EXPECT_EQ(ggserver::cutUtf8("a😀", 4), "a");  // four bytes
    EXPECT_EQ(ggserver::cutUtf8(std::string(300, 'x'), 255).size(), 255u);
}

TEST(Html, EscapingAndReadingBackKeepTheText) {
    const std::string text = "a<b> & \"c\" 'd'\nż";
    std::string html = ggserver::escapeHtml(text);
    // The line feed travels as a br tag and letters outside ASCII stay as they are, so reading
    // back gives exactly the same text.
    EXPECT_EQ(html, "a&lt;b&gt; &amp; &quot;c&quot; &apos;d&apos;<br>ż");
    EXPECT_EQ(ggserver::htmlToText(html), text);
}

TEST(Html, TagsAreDroppedAndEntitiesDecoded) {
    EXPECT_EQ(ggserver::htmlToText("<span style=\"color:#000\">x &#380;&#x17C; &nbsp;&unknown; & y</span>"),
              "x żż  &unknown; & y");
    // The line break goes between paragraphs; none follows the last one.
    EXPECT_EQ(ggserver::htmlToText("<p>one</p><p>two</p>"), "one\ntwo");
    // A tag that never ends is dropped up to the end of the text.
    EXPECT_EQ(ggserver::htmlToText("cut <b"), "cut ");
    // Zero, a surrogate and a number beyond the Unicode range each become a question mark.
    EXPECT_EQ(ggserver::htmlToText("&#0; &#xD800; &#99999999;"), "? ? ?");
}

}  // namespace
