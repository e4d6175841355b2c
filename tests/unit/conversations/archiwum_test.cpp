// The archive writer on a real data folder: the folder and file names, the exact bytes, one
// file per contact and run, a file that cannot be written, and two threads appending to one
// contact's file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "contacts/kontakty.h"
#include "conversations/rozmowy.h"
#include "core/rdzen.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/log_record.h"
#include "support/message_box_double.h"

namespace {

// The level-0 entries logged so far.
std::vector<support::LogEntry> Errors() {
    return support::LogSnapshot(PoziomBlad);
}

class Archiwum : public support::DataFolderTest {
protected:
    void SetUp() override {
        support::DataFolderTest::SetUp();
        support::ForgetLog();
        support::RecordLog();
        platform::testing::UseTestClock(1000, SYSTEMTIME{2006, 3, 2, 7, 9, 5, 0, 0});
        if (KontaktZnajdzUin(555) == nullptr) {  // a run of several tests in one process keeps the list
            ASSERT_TRUE(ListaDodajKontakt(555, "Ala", 0));
            ASSERT_TRUE(ListaDodajKontakt(777, "Ola", 0));
        }
        KontaktZnajdzUin(555)->PlikArchiwum[0] = '\0';
        KontaktZnajdzUin(777)->PlikArchiwum[0] = '\0';
    }
    void TearDown() override {
        support::StopRecordingLog();
        platform::testing::UseRealClock();
        support::DataFolderTest::TearDown();
    }
    std::string File(uint32_t uin, const std::string& name) const {
        return support::ReadWholeFile(dataFolder() + "/Archiwum/" + std::to_string(uin) + "/" + name);
    }
};

TEST_F(Archiwum, LinesGoToTheContactsFileOfThisRunAsTheyAre) {
    ZapiszArchiwum(555, "09:05>Cześć\r\ndruga linia\r\ntrzecia");
    platform::testing::AdvanceClock(10 * 60 * 1000);
    ZapiszArchiwum(555, "09:15<%s%n");  // a format in the text is only text
    ZapiszArchiwum(777, "09:15>hej");

    EXPECT_EQ(File(555, "2006-03-07 9.05"), "09:05>Cześć\r\ndruga linia\r\ntrzecia\r\n09:15<%s%n\r\n");
    EXPECT_EQ(File(777, "2006-03-07 9.15"), "09:15>hej\r\n");
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dataFolder() + "/Archiwum")) {
        if (entry.is_regular_file()) ++files;
    }
    EXPECT_EQ(files, 2);
    EXPECT_TRUE(Errors().empty());
    EXPECT_TRUE(support::shownBoxes.empty());
}

TEST_F(Archiwum, AFileThatCannotBeWrittenIsLoggedOnceWithItsPath) {
    mkdir(dataFolder().c_str(), 0700);
    mkdir((dataFolder() + "/Archiwum").c_str(), 0700);
    support::WriteWholeFile(dataFolder() + "/Archiwum/555", "not a folder");
    ZapiszArchiwum(555, "09:05>raz");
    ZapiszArchiwum(555, "09:05>dwa");
    ZapiszArchiwum(777, "09:05>inny");  // another contact is not held up
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].message, "ZapiszArchiwum(): Błąd zapisu do archiwum");
    EXPECT_EQ(Errors()[0].detail, dataFolder() + "/Archiwum/555/2006-03-07 9.05");
    EXPECT_TRUE(support::shownBoxes.empty());
    EXPECT_EQ(File(777, "2006-03-07 9.05"), "09:05>inny\r\n");
}

// The data folder removed while the program runs: the next line makes it again, with the
// contact's folder, and lands in the file of this run.
TEST_F(Archiwum, ADataFolderRemovedWhileRunningIsMadeAgainByTheNextLine) {
    ZapiszArchiwum(555, "09:05>raz");
    support::RemoveFolder(dataFolder());
    ASSERT_FALSE(std::filesystem::exists(dataFolder()));
    ZapiszArchiwum(555, "09:05>dwa");
    EXPECT_EQ(File(555, "2006-03-07 9.05"), "09:05>dwa\r\n");
    EXPECT_TRUE(Errors().empty());
}

// The report's case: a 304-byte message meets a full disk, then the disk has room again.
// Whether the disk fills in the line or in its end, the file keeps only whole lines, and the
// next line stands on its own.
TEST_F(Archiwum, AFullDiskLeavesOnlyWholeLines) {
    using platform::testing::Fault;
    const std::string dluga = "16:26>" + std::string(298, 'y');
    for (int n : {1, 2}) {  // the line's bytes, then its CR LF
        SCOPED_TRACE(n);
        KontaktZnajdzUin(555)->PlikArchiwum[0] = '\0';
        platform::testing::AdvanceClock(60 * 1000);  // a file of its own per round
        ZapiszArchiwum(555, "16:25>przed");
        const std::string plik = KontaktZnajdzUin(555)->PlikArchiwum;
        platform::testing::FailNth(Fault::ShortWrite, n);
        ZapiszArchiwum(555, dluga.c_str());
        EXPECT_EQ(File(555, plik), "16:25>przed\r\n");
        ZapiszArchiwum(555, "16:26>AFTER the disk had room again");
        EXPECT_EQ(File(555, plik), "16:25>przed\r\n16:26>AFTER the disk had room again\r\n");
    }
}

// A flood from two senders on a full disk: the failure is logged once for the spell, not at
// every line because the path changed; the first line written ends the spell.
TEST_F(Archiwum, AFullDiskIsLoggedOncePerSpellWhateverTheFile) {
    using platform::testing::Fault;
    for (int n = 1; n <= 40; ++n) platform::testing::FailNth(Fault::ShortWrite, n);
    for (int i = 0; i < 10; ++i) {
        ZapiszArchiwum(i % 2 == 0 ? 555 : 777, "09:05>zalew");
    }
    platform::testing::ResetFaults();
    auto archiwa = [] {
        int ile = 0;
        for (const auto& e : Errors()) ile += e.message == "ZapiszArchiwum(): Błąd zapisu do archiwum";
        return ile;
    };
    EXPECT_EQ(archiwa(), 1);
    ZapiszArchiwum(777, "09:05>jest miejsce");
    EXPECT_EQ(File(777, "2006-03-07 9.05"), "09:05>jest miejsce\r\n");
    platform::testing::FailNth(Fault::ShortWrite, 1);
    ZapiszArchiwum(555, "09:05>znowu");
    EXPECT_EQ(archiwa(), 2);
}

TEST_F(Archiwum, TwoThreadsAppendToOneFileOneAfterTheOther) {
    constexpr int kLines = 300;
    auto writer = [](char mark) {
        for (int i = 0; i < kLines; ++i) {
            std::string line = std::string("09:05") + mark + std::to_string(i) + std::string(100, mark);
            ZapiszArchiwum(555, line.c_str());
        }
    };
    std::thread receiving(writer, '>');
    std::thread sending(writer, '<');
    receiving.join();
    sending.join();

    std::istringstream file(File(555, "2006-03-07 9.05"));
    std::string line;
    int next[2] = {0, 0};
    int count = 0;
    while (std::getline(file, line)) {
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        char mark = line[5];
        int side = mark == '>' ? 0 : 1;
        EXPECT_EQ(line, std::string("09:05") + mark + std::to_string(next[side]) + std::string(100, mark));
        ++next[side];
        ++count;
    }
    EXPECT_EQ(count, 2 * kLines);
    EXPECT_EQ(next[0], kLines);
    EXPECT_EQ(next[1], kLines);
}

}  // namespace
