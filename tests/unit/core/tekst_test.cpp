// Conversions between Windows-1250 and UTF-16, the case-insensitive comparison and the
// bounded copy.
#include <gtest/gtest.h>

#include <cstring>

#include "core/rdzen.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/message_box_double.h"

namespace {

// Runs the text helpers over tables of inputs and expected results: the two code page conversions,
// stricmp with ZnakMaly, the bounded copy and the two number readers. kPolish serves both the
// conversion test and the folding test, and its rows must stay in pairs, the capital directly
// before its small letter. The conversion tests use the data-folder fixture because a failed
// allocation shows a box and writes log.txt; the others need no fixture. Converted texts are freed
// with LocalFree.
struct PolishLetter {
    unsigned char ansi;
    char16_t wide;
};

// The 18 Polish letters in Windows-1250 and UTF-16.
const PolishLetter kPolish[] = {
    {0xA5, u'Ą'}, {0xB9, u'ą'}, {0xC6, u'Ć'}, {0xE6, u'ć'}, {0xCA, u'Ę'}, {0xEA, u'ę'},
    {0xA3, u'Ł'}, {0xB3, u'ł'}, {0xD1, u'Ń'}, {0xF1, u'ń'}, {0xD3, u'Ó'}, {0xF3, u'ó'},
    {0x8C, u'Ś'}, {0x9C, u'ś'}, {0x8F, u'Ź'}, {0x9F, u'ź'}, {0xAF, u'Ż'}, {0xBF, u'ż'},
};

using TextTest = support::DataFolderTest;

TEST_F(TextTest, PolishLettersBothWays) {
    for (const auto& letter : kPolish) {
        // The letter stands between x and y, so a conversion that takes or gives more than one
        // unit shifts the y and is caught. The cast is needed because values such as 0xA5 do not
        // fit a signed char inside braces.
        const char ansi[] = {'x', static_cast<char>(letter.ansi), 'y', 0};
        const char16_t wide[] = {u'x', letter.wide, u'y', 0};
        WCHAR* toWide = ZamienZANSI(ansi);
        ASSERT_NE(toWide, nullptr);
        EXPECT_EQ(std::u16string(toWide), std::u16string(wide)) << "byte " << int(letter.ansi);
        LocalFree(toWide);
        char* toAnsi = ZamienNaANSI(wide);
        ASSERT_NE(toAnsi, nullptr);
        EXPECT_STREQ(toAnsi, ansi) << "letter " << int(letter.wide);
        LocalFree(toAnsi);
    }
    // A narrow literal of the program is already Windows-1250.
    WCHAR* word = ZamienZANSI("Zażółć gęślą jaźń");
    EXPECT_EQ(std::u16string(word), u"Zażółć gęślą jaźń");
    LocalFree(word);
}

TEST_F(TextTest, EmptyTextsAndTheirBuffers) {
    WCHAR* wide = ZamienZANSI("");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(LocalSize(wide), 6u);  // one unit with its terminator: 1 × 4 + 2
    LocalFree(wide);
    char* ansi = ZamienNaANSI(u"");
    ASSERT_NE(ansi, nullptr);
    EXPECT_EQ(ansi[0], 0);
    // The narrow buffer is just the terminator, without the spare room of the wide one.
    EXPECT_EQ(LocalSize(ansi), 1u);
    LocalFree(ansi);
}

TEST_F(TextTest, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    // The euro sign has a byte in Windows-1250, 0x80, so only the Cyrillic letter is replaced.
    char* ansi = ZamienNaANSI(u"Жx€");
    EXPECT_STREQ(ansi, "?x\x80");
    LocalFree(ansi);
}

TEST_F(TextTest, AllocationFailureIsReportedAndGivesNoText) {
    // The first argument shows up as the last part of the logged time, 9:5:7:1.
    platform::testing::UseTestClock(1, SYSTEMTIME{2006, 5, 1, 1, 9, 5, 7, 0});
    platform::testing::FailNth(platform::testing::Fault::Alloc, 1);
    EXPECT_EQ(ZamienNaANSI(u"abcd"), nullptr);
    // The fault is armed anew for each conversion, directly before the call that should meet it.
    platform::testing::FailNth(platform::testing::Fault::Alloc, 1);
    EXPECT_EQ(ZamienZANSI("abc"), nullptr);
    ASSERT_EQ(support::shownBoxes.size(), 2u);
    for (const auto& box : support::shownBoxes) {
        EXPECT_EQ(box.text, u"Błąd alokacji pamięci");
        EXPECT_EQ(box.caption, u"Błąd");
        EXPECT_EQ(box.type, static_cast<UINT>(MB_ICONERROR));
    }
    // Both failures are in the log in call order. The number in brackets is the text's length plus
    // one: 5 for "abcd", 4 for "abc".
    EXPECT_EQ(support::ReadWholeFile(dataFolder() + "/log.txt"),
              "0,2006-5-1 9:5:7:1: ZamienNaANSI(): B\xB3\xB9"
              "d alokacji pami\xEA"
              "ci ( 5 ) :8\r\n"
              "0,2006-5-1 9:5:7:1: ZamienZANSI(): B\xB3\xB9"
              "d alokacji pami\xEA"
              "ci ( 4 ) :8\r\n");
}

// Reduces a comparison result to -1, 0 or 1, since only its sign is compared: -32 gives 0 - 1 =
// -1.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

// The sign is for a against b. The test also swaps the texts and expects the opposite sign, so
// each row covers both orders.
struct CompareCase {
    const char* a;
    const char* b;
    int sign;
};

// The Polish rows need unsigned bytes: ą is 185 and sorts after b at 98, but as a signed char it
// would be -71 and sort first. '[' is 91, between Z at 90 and a at 97, so folding to capitals
// instead would reverse that row.
const CompareCase kCompare[] = {
    {"ABC", "abc", 0},
    {"abc", "abd", -1},
    {"abd", "ABC", 1},
    {"Łódź", "łÓDŹ", 0},
    {"ŚĆĘĄŻŹŃÓŁ", "śćęążźńół", 0},
    {"", "", 0},
    {"", "a", -1},
    {"ab", "abc", -1},
    {"abc", "AB", 1},
    {"Z", "a", 1},   // z after a once folded
    {"[", "a", -1},  // '[' sorts before the small letters, as strcmp of lower-cased texts gives
    {"ą", "b", 1},   // Polish letters order by their bytes
    {"Ł", "M", 1},
    {"zebra", "Żaba", -1},
};

TEST(Stricmp, OrdersAsLowerCasedBytes) {
    for (const auto& c : kCompare) {
        EXPECT_EQ(Sign(stricmp(c.a, c.b)), c.sign) << "'" << c.a << "' vs '" << c.b << "'";
        EXPECT_EQ(Sign(stricmp(c.b, c.a)), -c.sign) << "'" << c.b << "' vs '" << c.a << "'";
    }
}

TEST(Stricmp, FoldsExactlyTheLatinAndPolishCapitals) {
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end. Bytes that are not capitals must come back unchanged.
    for (int byte = 1; byte < 256; ++byte) {
        unsigned char expected = static_cast<unsigned char>(byte);
        if (byte >= 'A' && byte <= 'Z') expected = static_cast<unsigned char>(byte + 32);
        for (const auto& letter : kPolish) {
            // An even index is a capital and the next row its small letter: Ą at index 0 gives
            // 0xB9 from index 1. The loop must take rows by reference, or the address would not
            // point into the table.
            if (letter.ansi == byte && (&letter - kPolish) % 2 == 0) expected = (&letter + 1)->ansi;
        }
        EXPECT_EQ(ZnakMaly(static_cast<unsigned char>(byte)), expected) << "byte " << byte;
    }
}

TEST(KopiujTekst, CutsAtTheLimitAndAlwaysEnds) {
    // size counts the terminator: 4 leaves room for "abc", and 1 only for the empty text. A null
    // source also gives the empty text.
    struct Case {
        const char* source;
        size_t size;
        const char* expected;
    } cases[] = {
        {"abcdef", 4, "abc"}, {"abc", 4, "abc"}, {"abc", 1, ""}, {nullptr, 4, ""}, {"", 8, ""},
    };
    for (const auto& c : cases) {
        char buffer[16];
        std::memset(buffer, 'X', sizeof buffer);
        KopiujTekst(buffer, c.size, c.source);
        EXPECT_STREQ(buffer, c.expected);
        // The byte just after the allowed size must still hold the filler, so sizes in the table
        // have to stay below 16.
        EXPECT_EQ(buffer[c.size], 'X') << "wrote past the buffer";
    }
}

// Both readers on one table: a signed number as "%d" reads it, and a Gadu-Gadu number,
// which is unsigned and takes the whole 32 bits.
TEST(CzytajLiczbe, SignedAndUnsignedNumbers) {
    // The two readers part at the edges: 2147483648 is too big for the signed one only, and any
    // minus, even in "-0", is refused by the unsigned one. The value decides, not the digit count,
    // so 4294967295 behind twelve zeros is still read.
    struct Case {
        const char* text;
        bool signedRead;
        int32_t signedValue;
        bool unsignedRead;
        uint32_t unsignedValue;
        size_t length;  // bytes read up to the last digit, when read
    } cases[] = {
        {"1234", true, 1234, true, 1234u, 4},
        {"  +7;", true, 7, true, 7u, 4},
        {"12ab", true, 12, true, 12u, 2},
        {"-5", true, -5, false, 0, 2},
        {"-0", true, 0, false, 0, 2},
        {"2147483647", true, INT32_MAX, true, 2147483647u, 10},
        {"-2147483648", true, INT32_MIN, false, 0, 11},
        {"2147483648", false, 0, true, 2147483648u, 10},
        {"4294967295", false, 0, true, 4294967295u, 10},
        {"4294967296", false, 0, false, 0, 0},
        {"0000000000004294967295", false, 0, true, 4294967295u, 22},
        {"99999999999999999999999", false, 0, false, 0, 0},
        {"", false, 0, false, 0, 0},
        {"-", false, 0, false, 0, 0},
        {"abc", false, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // 99 is in no row's expected values, so it shows that a failed read leaves the output
        // alone.
        int32_t liczba = 99;
        size_t przeczytano = 0;
        EXPECT_EQ(CzytajLiczbe(c.text, std::strlen(c.text), &liczba, &przeczytano), c.signedRead);
        EXPECT_EQ(liczba, c.signedRead ? c.signedValue : 99);
        if (c.signedRead) {
            EXPECT_EQ(przeczytano, c.length);
        }
        uint32_t numer = 99;
        przeczytano = 0;
        EXPECT_EQ(CzytajNumer(c.text, std::strlen(c.text), &numer, &przeczytano), c.unsignedRead);
        EXPECT_EQ(numer, c.unsignedRead ? c.unsignedValue : 99u);
        if (c.unsignedRead) {
            EXPECT_EQ(przeczytano, c.length);
        }
    }
    uint32_t numer = 0;
    // Only the first 3 of 6 digits may be used, and null is accepted when the count of bytes read
    // is not wanted.
    EXPECT_TRUE(CzytajNumer("123456", 3, &numer, nullptr)) << "reads within the length only";
    EXPECT_EQ(numer, 123u);
}

}  // namespace
