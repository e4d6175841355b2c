// Texts from peers on their way into the log: control bytes, the backslash and bytes that are
// not UTF-8 come out as \xNN, well-formed UTF-8 passes whole, and a long text is cut between
// characters and says how much was left out.
#include "tcp_service.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    std::string text;
    std::string logged;
};

class LogText : public ::testing::TestWithParam<Case> {};

TEST_P(LogText, IsEscapedByteForByte) {
    EXPECT_EQ(ggserver::logText(GetParam().text), GetParam().logged);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LogText,
    ::testing::Values(
        Case{"Plain", "GET /mobiczat.php?uin=1001 HTTP/1.0", "GET /mobiczat.php?uin=1001 HTTP/1.0"},
        Case{"PolishLettersInUtf8", "za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87", "za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87"},
        Case{"CarriageReturnAndLineFeed", "GET /\r\n2027-01-01 12:00:00 SIGHUP: forged",
             "GET /\\x0d\\x0a2027-01-01 12:00:00 SIGHUP: forged"},
        Case{"EscapeSequence", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        Case{"DeleteAndZero", std::string("a\x7f" "b\0c", 5), "a\\x7fb\\x00c"},
        Case{"BackslashItself", "\\x41", "\\x5cx41"},
        Case{"C1ControlInUtf8", "\xc2\x9b" "31m\xc2\xa0", "\\xc2\\x9b31m\xc2\xa0"},
        Case{"Windows1250Letters", "w pracy \xb9\xea", "w pracy \\xb9\\xea"},
        Case{"LoneContinuationAndInvalidLead", "\x80\xff\xc0\xaf", "\\x80\\xff\\xc0\\xaf"},
        Case{"TruncatedSequenceAtTheEnd", "ok \xe2\x82", "ok \\xe2\\x82"},
        Case{"OverlongAndSurrogate", "\xe0\x80\xaf\xed\xa0\x80", "\\xe0\\x80\\xaf\\xed\\xa0\\x80"},
        Case{"AboveU10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        Case{"FourByteCharacter", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"}),
    [](const auto& info) { return info.param.name; });

TEST(LogTextLength, IsCutAtTheLimitBetweenCharactersAndSaysHowMuchIsLeftOut) {
    EXPECT_EQ(ggserver::logText(std::string(300, 'a')), std::string(200, 'a') + "... (100 more bytes)");
    // A two-byte letter across the limit is not split: it goes with the part left out.
    std::string text = std::string(199, 'a') + "\xc5\xbc" + "b";
    EXPECT_EQ(ggserver::logText(text), std::string(199, 'a') + "... (3 more bytes)");
    EXPECT_EQ(ggserver::logText("abcdef", 3), "abc... (3 more bytes)");
    EXPECT_EQ(ggserver::logText(std::string(200, 'a')), std::string(200, 'a'));
}

}  // namespace
