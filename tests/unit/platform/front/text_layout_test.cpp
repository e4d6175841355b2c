// Text laid out in pixels: wrapping at a width in pixels of the font drawn (here a stand-in
// font whose letters have three widths), at blanks where there are any, and the view of a
// multi-line box placed as the cells place theirs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/front/text_layout_internal.h"
#include "support/utf8.h"

namespace {

using platform::win::BoxLines;
using platform::win::BoxPlace;
using platform::win::WrappedLine;

// Narrow letters and punctuation 3 pixels, wide ones 9, the rest 6; the blank 3.
int StandInWidth(std::u16string_view text) {
    // Widths add up per UTF-16 unit with no kerning, so expected breaks can be worked out by hand:
    // "pięść," is 6+3+6+6+6+3 = 30. Only the capital Ł is wide; ł counts 6.
    int w = 0;
    for (char16_t c : text) w += std::u16string_view(u"il.,:; ").find(c) != std::u16string_view::npos ? 3
                                 : std::u16string_view(u"mwMWŁ").find(c) != std::u16string_view::npos ? 9
                                                                                                   : 6;
    return w;
}

class TextLayout : public testing::Test {
protected:
    // The metrics are shared by the whole process, so TearDown puts the empty ones back for the
    // tests that follow.
    void SetUp() override { platform::win::SetTextMetrics({StandInWidth, 13}); }
    void TearDown() override { platform::win::SetTextMetrics({}); }

    // Lines are offsets into the original text, not copies, so the same string that was wrapped
    // must be passed here.
    static std::vector<std::u16string> Texts(const std::u16string& text, const std::vector<WrappedLine>& lines) {
        std::vector<std::u16string> out;
        for (const WrappedLine& l : lines) out.push_back(text.substr(l.start, l.length));
        return out;
    }
    std::vector<std::u16string> Wrapped(const std::u16string& text, int widthPx) {
        // The layout functions are called with the window system's lock held, here and in View.
        std::lock_guard<std::mutex> lk(platform::win::Sys().mu);
        return Texts(text, platform::win::WrapInPixels(text, widthPx));
    }
    // The width is fixed at 60 pixels, which the twenty-paragraph text below is built around.
    BoxLines View(const std::u16string& text, int rows, const BoxPlace& place) {
        std::lock_guard<std::mutex> lk(platform::win::Sys().mu);
        return platform::win::BoxViewInPixels(text, 60, rows, place);
    }
};

TEST_F(TextLayout, LinesBreakAtBlanksWithinTheWidthInPixels) {
    struct Case {
        const char* name;
        std::u16string text;
        int widthPx;
        std::vector<std::u16string> lines;
    };
    // Sums behind the breaks: "iiiii iiiii" is 15+3+15 = 33 of 40, and a third word would make 51.
    // "mmm mmm" is 57, so each word stands alone. Four m's are 36 and a fifth would make 45.
    // "aaaaa" fills its 30 exactly, leaving the blank outside.
    const std::vector<Case> cases = {
        // "pięść," is 30 pixels: it stays whole on the next line, its comma with it.
        {"a word and its comma move down whole", u"źdźbło, pięść, ćma", 60, {u"źdźbło,", u"pięść, ćma"}},
        {"narrow letters fit more of them", u"iiiii iiiii iiiii", 40, {u"iiiii iiiii", u"iiiii"}},
        {"wide letters fewer", u"mmm mmm mmm", 40, {u"mmm", u"mmm", u"mmm"}},
        {"a word longer than a line is cut where the line ends", u"mmmmmmmm", 40, {u"mmmm", u"mmmm"}},
        {"a blank just past the room ends the line there", u"aaaaa bb", 30, {u"aaaaa", u"bb"}},
        {"line breaks end paragraphs", u"ab\r\ncd\nef", 60, {u"ab", u"cd", u"ef"}},
        {"a text that ends with a break has an empty last line", u"ab\n", 60, {u"ab", u""}},
        {"an empty text is one empty line", u"", 60, {u""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto lines = Wrapped(c.text, c.widthPx);
        EXPECT_EQ(lines, c.lines);
        for (const auto& line : lines) {
            // Blanks at the end don't count towards the width. For a line with no other characters
            // find_last_not_of gives npos, and adding 1 wraps to 0, leaving an empty string.
            std::u16string trimmed = line.substr(0, line.find_last_not_of(u' ') + 1);
            // A line of one character is exempt from the width check, as it can't be cut any
            // further.
            if (trimmed.size() > 1) {
                EXPECT_LE(StandInWidth(trimmed), c.widthPx) << support::Utf8(line);
            }
        }
    }
}

TEST_F(TextLayout, ABoxViewFollowsTheCellsPlaceAndKeepsTheCaretInSight) {
    // Twenty paragraphs "L00" ... "L19" of one line each, but L09 goes on and takes four lines
    // of 60 pixels: "L09" and three of "aaaaaaa".
    std::u16string text;
    // at[i] is the offset of paragraph i's "L". Up to L09 each paragraph takes 4 characters with
    // its break, so at[7] is 28 and at[9] is 36; L09 has 27 characters, so at[10] is 64.
    std::vector<size_t> at;
    for (int i = 0; i < 20; i++) {
        if (i) text += u"\n";
        at.push_back(text.size());
        text += u"L" + std::u16string(1, char16_t(u'0' + i / 10)) + std::u16string(1, char16_t(u'0' + i % 10));
        // "L09 aaaaaaa" would be 18+3+42 = 63 pixels, just over 60, so "L09" stays alone; two runs
        // of a's would be 87, so each gets its own line. The text has 23 lines in all.
        if (i == 9) text += u" aaaaaaa aaaaaaa aaaaaaa";
    }
    // Three characters name a line, except that the three wrapped runs all read "aaa"; the lines
    // around them tell which are shown.
    auto firsts = [&](const BoxLines& v) {
        std::vector<std::u16string> out;
        for (const WrappedLine& l : v.lines) out.push_back(text.substr(l.start, 3));
        return out;
    };
    struct Case {
        const char* name;
        BoxPlace place;
        std::vector<std::u16string> shown;
        bool above, below;
    };
    const size_t kNone = std::u16string::npos;
    // For at[9] + 12, "L09 " is 4 characters and the first run with its blank 8, so the offset is
    // the start of the second run: two "aaa" lines remain before L10. For the caret at at[14] + 2,
    // L14 becomes the last of four rows, so the view starts at L11 and not at L07.
    const std::vector<Case> cases = {
        {"the top", {0, true, false, kNone}, {u"L00", u"L01", u"L02", u"L03"}, false, true},
        {"the end", {0, false, true, kNone}, {u"L16", u"L17", u"L18", u"L19"}, true, false},
        {"from the line that holds the cells' first character", {at[7] + 1, false, false, kNone},
         {u"L07", u"L08", u"L09", u"aaa"}, true, true},
        {"inside a wrapped paragraph, from its line", {at[9] + 12, false, false, kNone},
         {u"aaa", u"aaa", u"L10", u"L11"}, true, true},
        {"a caret below the view brings its line up as the last", {at[7], false, false, at[14] + 2},
         {u"L11", u"L12", u"L13", u"L14"}, true, true},
        {"a caret above the view takes its line as the first", {at[7], false, false, at[3]},
         {u"L03", u"L04", u"L05", u"L06"}, true, true},
        {"a caret in sight leaves the view", {at[7], false, false, at[8]}, {u"L07", u"L08", u"L09", u"aaa"}, true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxLines view = View(text, 4, c.place);
        EXPECT_EQ(firsts(view), c.shown);
        EXPECT_EQ(view.above, c.above);
        EXPECT_EQ(view.below, c.below);
    }
}

}  // namespace
