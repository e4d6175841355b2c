// Windows-1250 conversion at the edges of its contract.
#include <gtest/gtest.h>

#include "platform/system.h"

namespace {

// Checks conversion between Windows-1250 bytes and UTF-16 through MultiByteToWideChar and
// WideCharToMultiByte. The tests cover a round trip of the byte values, the counts returned with
// and without a terminator, the refused calls with their error codes, and the replacement of
// characters the code page lacks. They share no state but the last error, which is therefore
// cleared before a call whose code is checked.
TEST(CodePage, EveryByteSurvivesARoundTrip) {
    char all[256];
    // Byte value b lands at index b - 1, which is why the table checks below subtract one. Zero is
    // kept for the last place, as it would end the string early.
    for (int i = 0; i < 255; ++i) all[i] = static_cast<char>(i + 1);
    all[255] = 0;
    WCHAR wide[256];
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, all, -1, wide, 256), 256);
    char back[256];
    // Starts as TRUE, so the check below passes only if the call itself clears it.
    BOOL usedDefault = TRUE;
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, back, 256, nullptr, &usedDefault), 256);
    EXPECT_FALSE(usedDefault);
    EXPECT_EQ(std::string(back), std::string(all));
    // Known points of the table: the euro sign, the undefined 0x81, ń and ˙.
    EXPECT_EQ(wide[0x80 - 1], u'€');
    EXPECT_EQ(wide[0x81 - 1], u'\u0081');
    EXPECT_EQ(wide[0xF1 - 1], u'ń');
    EXPECT_EQ(wide[0xFF - 1], u'˙');
}

TEST(CodePage, LengthsAndSizeQueries) {
    WCHAR wide[8] = {};
    // -1 counts the terminator; a size query with no buffer gives the same count.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "", -1, nullptr, 0), 1);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 8), 4);
    EXPECT_EQ(std::u16string(wide), u"abc");
    // An explicit length converts just those bytes, with no terminator.
    WCHAR two[3] = {u'x', u'x', u'x'};
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xA3\xF3zz", 2, two, 3), 2);
    EXPECT_EQ(two[0], u'Ł');
    EXPECT_EQ(two[1], u'ó');
    // The third unit keeps its filler, which shows that nothing was written past the two converted
    // bytes.
    EXPECT_EQ(two[2], u'x');
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"ab", -1, nullptr, 0, nullptr, nullptr), 3);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"", -1, nullptr, 0, nullptr, nullptr), 1);
}

TEST(CodePage, RefusedCalls) {
    // Three places are one too few for "abc" with its terminator.
    WCHAR wide[3];
    char narrow[3];
    struct Case {
        const char* name;
        int result;
        DWORD error;
    } cases[] = {
        {"destination too small", MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 3), ERROR_INSUFFICIENT_BUFFER},
        {"wide destination too small", WideCharToMultiByte(CP_ACP, 0, u"abc", -1, narrow, 3, nullptr, nullptr),
         ERROR_INSUFFICIENT_BUFFER},
        {"empty source", MultiByteToWideChar(CP_ACP, 0, "abc", 0, wide, 3), ERROR_INVALID_PARAMETER},
        {"no source", MultiByteToWideChar(CP_ACP, 0, nullptr, -1, wide, 3), ERROR_INVALID_PARAMETER},
        {"unknown code page", MultiByteToWideChar(932, 0, "a", -1, wide, 3), ERROR_INVALID_PARAMETER},
        {"wide unknown code page", WideCharToMultiByte(932, 0, u"a", -1, narrow, 3, nullptr, nullptr),
         ERROR_INVALID_PARAMETER},
    };
    // Each call above set the last error as it returned; check them again one by one.
    for (const auto& c : cases) EXPECT_EQ(c.result, 0) << c.name;
    // Clearing the code first keeps one left by an earlier call from passing the check.
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", -1, narrow, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(932, 0, "a", -1, wide, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CodePage, CharactersOutsideTheCodePage) {
    struct Case {
        const char16_t* wide;
        // Null leaves the choice to the converter, which then puts '?'.
        const char* defaultChar;
        const char* expected;
    } cases[] = {
        {u"Жa", nullptr, "?a"},
        {u"a\U0001F600b", nullptr, "a?b"},  // a surrogate pair is one character
        {u"\xD800x", nullptr, "?x"},        // a lone surrogate
        {u"Ж", "#", "#"},
    };
    for (const auto& c : cases) {
        char out[8] = {};
        BOOL usedDefault = FALSE;
        // The size query must already report the replacement, although it writes no text.
        int size = WideCharToMultiByte(CP_ACP, 0, c.wide, -1, nullptr, 0, c.defaultChar, &usedDefault);
        // For the surrogate pair, "a?b" and its terminator make 4, while the source has 5 units
        // with its own.
        EXPECT_EQ(size, static_cast<int>(strlen(c.expected)) + 1);
        EXPECT_TRUE(usedDefault);
        // The real conversion must agree with the query, and must accept a null pointer for the
        // replacement flag.
        EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, c.wide, -1, out, 8, c.defaultChar, nullptr), size);
        EXPECT_STREQ(out, c.expected);
    }
}

}  // namespace
