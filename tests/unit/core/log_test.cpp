// The log's lines, byte for byte, under a clock that stands still at 2006-05-01 09:05:07.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/rdzen.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/message_box_double.h"

namespace {

constexpr DWORD kTick = 123456;

class LogTest : public support::DataFolderTest {
protected:
    void SetUp() override {
        support::DataFolderTest::SetUp();
        SYSTEMTIME start{};
        start.wYear = 2006;
        start.wMonth = 5;
        start.wDay = 1;
        start.wHour = 9;
        start.wMinute = 5;
        start.wSecond = 7;
        platform::testing::UseTestClock(kTick, start);
    }
    std::string Log() const { return support::ReadWholeFile(dataFolder() + "/log.txt"); }
};

struct LineCase {
    const char* name;
    PoziomLogu level;
    const char* message;
    const char* detail;  // null: the form without a detail
    int32_t number;
    DWORD lastError;
    const char* expected;  // "" when nothing is written
};

const LineCase kLines[] = {
    {"plain", PoziomBlad, "GGPing(): PING", nullptr, 0, 0, "0,2006-5-1 9:5:7:123456: GGPing(): PING ( 0 ) :0\r\n"},
    {"percent_is_text", PoziomBlad, "Test(): 100% %s %d", nullptr, -5, 183,
     "0,2006-5-1 9:5:7:123456: Test(): 100% %s %d ( -5 ) :183\r\n"},
    {"detail", PoziomBlad, "UsunPlik(): usunięto plik", "a/b %n", 7, 2,
     "0,2006-5-1 9:5:7:123456: UsunPlik(): usuni\xEAto plik ( a/b %n 7 ) :2\r\n"},
    {"polish_bytes", PoziomBlad, "ListaZapisz(): Błąd otwarcia pliku kontaktów", nullptr, 1, 0,
     "0,2006-5-1 9:5:7:123456: ListaZapisz(): B\xB3\xB9"
     "d otwarcia pliku kontakt\xF3w ( 1 ) :0\r\n"},
    {"information_dropped", PoziomInformacja, "WinMain(): KONIEC APLIKACJI", nullptr, 0, 0, ""},
    {"details_dropped", PoziomSzczegoly, "GGWyslijPakiet(): Wysyłanie pakietu", "x", 8, 0, ""},
    {"negative_level_dropped", -1, "X(): y", nullptr, 0, 0, ""},
};

class LogLineTest : public LogTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LogLineTest, WritesTheLineByteForByte) {
    const LineCase& c = GetParam();
    SetLastError(c.lastError);
    if (c.detail) {
        ZapiszLog(c.level, c.message, c.detail, c.number);
    } else {
        ZapiszLog(c.level, c.message, c.number);
    }
    EXPECT_EQ(Log(), c.expected);
    EXPECT_EQ(GetLastError(), c.lastError) << "logging must leave the caller's last error as it was";
    EXPECT_TRUE(support::shownBoxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Lines, LogLineTest, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogTest, AppendsLinesAndFollowsTheClock) {
    ZapiszLog(PoziomBlad, "A(): pierwszy", 1);
    platform::testing::AdvanceClock(3 * 3600 * 1000 + 60 * 1000 + 1);  // 12:06:07, one ms later
    ZapiszLog(PoziomBlad, "B(): drugi", "opis", 2);
    EXPECT_EQ(Log(),
              "0,2006-5-1 9:5:7:123456: A(): pierwszy ( 1 ) :0\r\n"
              "0,2006-5-1 12:6:7:10983457: B(): drugi ( opis 2 ) :0\r\n");
}

TEST_F(LogTest, TakesTheLastErrorBeforeOpeningTheFile) {
    // Opening the log creates the data folder, which sets the last error on its way; the
    // line must carry the caller's code, here the one of the very first run.
    SetLastError(ERROR_NO_MORE_FILES);
    ZapiszLog(PoziomBlad, "A(): x", 0);
    SetLastError(ERROR_NO_MORE_FILES);
    ZapiszLog(PoziomBlad, "B(): y", 0);
    EXPECT_EQ(Log(),
              "0,2006-5-1 9:5:7:123456: A(): x ( 0 ) :18\r\n"
              "0,2006-5-1 9:5:7:123456: B(): y ( 0 ) :18\r\n");
}

TEST_F(LogTest, LogThatCannotBeOpenedShowsItsBoxAndGoesOn) {
    ASSERT_EQ(mkdir(dataFolder().c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dataFolder() + "/log.txt").c_str(), 0700), 0);  // a folder where the log should be
    ZapiszLog(PoziomInformacja, "A(): dropped before the file is looked at", 0);
    EXPECT_TRUE(support::shownBoxes.empty());

    ZapiszLog(PoziomBlad, "A(): x", 0);
    ASSERT_EQ(support::shownBoxes.size(), 1u);
    EXPECT_EQ(support::shownBoxes[0].owner, nullptr);
    EXPECT_EQ(support::shownBoxes[0].text, u"ZapiszLog(): Błąd zapisu logu do pliku");
    EXPECT_EQ(support::shownBoxes[0].caption, u"Błąd");
    EXPECT_EQ(support::shownBoxes[0].type, static_cast<UINT>(MB_ICONERROR));
}

TEST_F(LogTest, LogOnAFullDeviceShowsItsBox) {
    ASSERT_EQ(mkdir(dataFolder().c_str(), 0700), 0);
    ASSERT_EQ(symlink("/dev/full", (dataFolder() + "/log.txt").c_str()), 0);
    ZapiszLog(PoziomBlad, "A(): x", 0);
    ASSERT_EQ(support::shownBoxes.size(), 1u);
    EXPECT_EQ(support::shownBoxes[0].text, u"ZapiszLog(): Błąd zapisu logu do pliku");
}

// A disk that fills up in the middle of a line: the part written is cut back off, so the
// log never ends in a torn line and the next line starts on its own. The failure is shown
// once per spell: the entries that fail after it are dropped quietly until one is written.
TEST_F(LogTest, AFullDiskNeverTearsALineAndIsShownOncePerSpell) {
    using platform::testing::Fault;
    ZapiszLog(PoziomBlad, "A(): przed", 0);
    const std::string przed = Log();
    for (int n : {1, 2, 3}) platform::testing::FailNth(Fault::ShortWrite, n);  // the first write of three entries
    for (const char* wpis : {"B(): pelny dysk", "C(): pelny dysk", "D(): pelny dysk"}) {
        ZapiszLog(PoziomBlad, wpis, 0);
        EXPECT_EQ(Log(), przed) << wpis;
    }
    ASSERT_EQ(support::shownBoxes.size(), 1u);
    EXPECT_EQ(support::shownBoxes[0].text, u"ZapiszLog(): Błąd zapisu logu do pliku");

    ZapiszLog(PoziomBlad, "E(): jest miejsce", 0);
    EXPECT_EQ(Log(), przed + "0,2006-5-1 9:5:7:123456: E(): jest miejsce ( 0 ) :0\r\n");
    platform::testing::FailNth(Fault::ShortWrite, 2);  // the line end this time
    ZapiszLog(PoziomBlad, "F(): znowu pelny", 0);
    EXPECT_EQ(Log(), przed + "0,2006-5-1 9:5:7:123456: E(): jest miejsce ( 0 ) :0\r\n");
    EXPECT_EQ(support::shownBoxes.size(), 2u) << "a new spell is shown again";
}

TEST_F(LogTest, EntriesLoggedWhileTheBoxIsUpOpenNoSecondBox) {
    ASSERT_EQ(mkdir(dataFolder().c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dataFolder() + "/log.txt").c_str(), 0700), 0);
    // The box's modal loop runs window procedures, which log too.
    support::whileBoxShown = [] { ZapiszLog(PoziomBlad, "Okno(): wpis z petli okna", 0); };
    ZapiszLog(PoziomBlad, "A(): x", 0);
    EXPECT_EQ(support::shownBoxes.size(), 1u);
}

TEST_F(LogTest, AllocationFailureWhileOpeningTheLogEndsWithBothBoxes) {
    // The first allocation is the log's own path buffer: its report cannot be logged, the
    // user still hears of both failures, and the next entry is written again.
    platform::testing::FailNth(platform::testing::Fault::Alloc, 1);
    ZapiszLog(PoziomBlad, "A(): x", 0);
    ASSERT_EQ(support::shownBoxes.size(), 2u);
    EXPECT_EQ(support::shownBoxes[0].text, u"Błąd alokacji pamięci");
    EXPECT_EQ(support::shownBoxes[1].text, u"ZapiszLog(): Błąd zapisu logu do pliku");
    ZapiszLog(PoziomBlad, "B(): y", 0);
    EXPECT_EQ(Log(), "0,2006-5-1 9:5:7:123456: B(): y ( 0 ) :0\r\n");
}

TEST_F(LogTest, ErrorReportLogsThenShowsTheBox) {
    SetLastError(0);
    support::whileBoxShown = [this] { EXPECT_NE(Log(), "") << "the line is written before the box appears"; };
    ZglosBlad("ListaZapisz(): Błąd otwarcia pliku kontaktów", u"Błąd otwarcia pliku kontaktów", 3);
    ASSERT_EQ(support::shownBoxes.size(), 1u);
    EXPECT_EQ(support::shownBoxes[0].text, u"Błąd otwarcia pliku kontaktów");
    EXPECT_EQ(support::shownBoxes[0].caption, u"Błąd");
    EXPECT_EQ(support::shownBoxes[0].type, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(Log(),
              "0,2006-5-1 9:5:7:123456: ListaZapisz(): B\xB3\xB9"
              "d otwarcia pliku kontakt\xF3w ( 3 ) :0\r\n");
}

}  // namespace
