// The data folder and its files.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/rdzen.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/message_box_double.h"

namespace {

using DataFolder = support::DataFolderTest;

// True just for a path that exists and is a folder. A missing path and a plain file both give
// false, and st_mode is looked at only once stat has succeeded.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST_F(DataFolder, IsCreatedByTheFirstFileAndNamedAfterTheProgram) {
    // Pins the starting state: without it, the check after OtworzPlik could pass on a folder that
    // was there before.
    ASSERT_FALSE(IsFolder(dataFolder()));
    FILE* file = OtworzPlik("kontakty.txt", "w");
    ASSERT_NE(file, nullptr);
    fputs("Ala;1\n", file);
    fclose(file);
    EXPECT_TRUE(IsFolder(dataFolder()));
    EXPECT_EQ(support::ReadWholeFile(dataFolder() + "/kontakty.txt"), "Ala;1\n");

    // The path comes back in a buffer the caller owns, so it is compared first and then given back
    // with LocalFree.
    char* folder = ZnajdzKatalogGlowny();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(std::string(folder), dataFolder());
    LocalFree(folder);

    UsunPlik("kontakty.txt");
    EXPECT_EQ(access((dataFolder() + "/kontakty.txt").c_str(), F_OK), -1);
    // Mode "r" must not bring the file back: once deleted, it opens as null.
    EXPECT_EQ(OtworzPlik("kontakty.txt", "r"), nullptr);
}

// The folder is found once; removed while the program runs, it comes back with the next file
// written, by OtworzPlik or by a safe save, and another application-data folder is followed.
TEST_F(DataFolder, RemovedWhileRunningComesBackWithTheNextFileWritten) {
    // fputs gives a negative number on failure, so the comparison turns its result into the
    // callback's success flag. The second argument is the context passed to the save, null here.
    auto pisz = [](FILE* plik, void*) { return fputs("x", plik) >= 0; };
    // Pass 0 recreates the folder through OtworzPlik, pass 1 through ZapiszPlikBezpiecznie. Both
    // first open "desc" so that the program has already found its folder, then remove it behind
    // the program's back.
    for (int przez = 0; przez < 2; ++przez) {
        FILE* file = OtworzPlik("desc", "w");
        ASSERT_NE(file, nullptr);
        fclose(file);
        support::RemoveFolder(dataFolder());
        ASSERT_FALSE(IsFolder(dataFolder()));
        if (przez == 0) {
            file = OtworzPlik("desc", "w");
            ASSERT_NE(file, nullptr) << "OtworzPlik";
            fclose(file);
        } else {
            EXPECT_TRUE(ZapiszPlikBezpiecznie("config", true, pisz, nullptr)) << "ZapiszPlikBezpiecznie";
        }
        EXPECT_TRUE(IsFolder(dataFolder()));
    }
    // Only the parent is made here. The lookup must drop the path used in the loop and create the
    // last level, "Mobiczat", itself, since no file is opened before the check.
    std::string other = appData + "/inny";
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    platform::testing::SetAppDataFolder(other.c_str());
    char* folder = ZnajdzKatalogGlowny();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(std::string(folder), other + "/Mobiczat");
    LocalFree(folder);
    EXPECT_TRUE(IsFolder(other + "/Mobiczat"));
    EXPECT_TRUE(support::shownBoxes.empty());
}

TEST_F(DataFolder, ThatCannotBeCreatedMakesFileOperationsFail) {
    // A plain file stands where the application-data folder should be, so no folder can be made
    // beneath it, whatever the user's rights.
    std::string notAFolder = appData + "/plik";
    support::WriteWholeFile(notAFolder, "x");
    platform::testing::SetAppDataFolder(notAFolder.c_str());
    char* folder = ZnajdzKatalogGlowny();  // the path is still given; creating it failed quietly
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(std::string(folder), notAFolder + "/Mobiczat");
    LocalFree(folder);
    EXPECT_EQ(OtworzPlik("config", "wb"), nullptr);
    // Neither call has a result to check; what counts is that both return and that no box has been
    // shown by the end.
    UsunPlik("config");
    OdtworzDzwiek("wiadomosc.wav");
    EXPECT_TRUE(support::shownBoxes.empty());
}

TEST_F(DataFolder, PathsOverTheLimitAreRefused) {
    // 251 bytes of application-data folder make a data folder of exactly 260.
    std::string base = appData + "/";
    // The padding fills up whatever length the temporary folder has: with a base of 31 bytes, 220
    // letters are added. "/Mobiczat" then brings 251 to 260. This folder is not made on disk, so
    // only the path is tested.
    std::string longest = base + std::string(251 - base.size(), 'a');
    ASSERT_EQ(longest.size(), 251u);
    platform::testing::SetAppDataFolder(longest.c_str());
    char* folder = ZnajdzKatalogGlowny();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(strlen(folder), 260u);
    LocalFree(folder);

    // One byte more gives 261, and the answer is null instead of a shortened path.
    std::string tooLong = longest + "b";
    platform::testing::SetAppDataFolder(tooLong.c_str());
    EXPECT_EQ(ZnajdzKatalogGlowny(), nullptr);
    EXPECT_EQ(OtworzPlik("log.txt", "a+"), nullptr);

    // A file name that takes its path past the limit.
    platform::testing::SetAppDataFolder(appData.c_str());
    // With a data folder of 40 bytes, for example, the name gets 219 letters: 40 + 1 + 219 = 260.
    // Opening it for writing shows that the limit itself is still allowed.
    std::string name(260 - dataFolder().size() - 1, 'n');  // folder + "/" + name = 260
    FILE* fits = OtworzPlik(name.c_str(), "w");
    ASSERT_NE(fits, nullptr);
    fclose(fits);
    std::string over = name + "n";
    EXPECT_EQ(OtworzPlik(over.c_str(), "w"), nullptr);
    EXPECT_EQ(access((dataFolder() + "/" + over).c_str(), F_OK), -1);
    EXPECT_TRUE(support::shownBoxes.empty());
}

TEST_F(DataFolder, PolishLettersInThePathReachTheFileSystem) {
    // The d is written as \x64 because a plain d right after \xB3 would be read as one more hex
    // digit. The expected literal below is split in two for the same reason.
    std::string polish = appData + "/\xC5\x81\xC3\xB3\x64\xC5\xBA";  // "Łódź" in UTF-8
    ASSERT_EQ(mkdir(polish.c_str(), 0700), 0);
    platform::testing::SetAppDataFolder(polish.c_str());
    char* folder = ZnajdzKatalogGlowny();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(std::string(folder), appData +
                                       "/\xA3\xF3"
                                       "d\x9F"
                                       "/Mobiczat");  // the program's own bytes
    LocalFree(folder);
    FILE* file = OtworzPlik("desc", "w");
    ASSERT_NE(file, nullptr);
    fclose(file);
    // Looking the file up by its UTF-8 name shows that the single-byte path was converted back
    // before it reached the file system.
    EXPECT_EQ(access((polish + "/Mobiczat/desc").c_str(), F_OK), 0);
}

// The parent folder exists, so the null can't come from a missing path: the letter has no byte in
// the program's code page, and the lookup fails rather than put another character in its place.
TEST_F(DataFolder, FolderOutsideTheCodePageIsRefused) {
    std::string cyrillic = appData + "/\xD0\x96";  // "Ж"
    ASSERT_EQ(mkdir(cyrillic.c_str(), 0700), 0);
    platform::testing::SetAppDataFolder(cyrillic.c_str());
    EXPECT_EQ(ZnajdzKatalogGlowny(), nullptr);
    EXPECT_EQ(OtworzPlik("desc", "w"), nullptr);
    EXPECT_FALSE(IsFolder(cyrillic + "/Mobiczat"));
}

TEST_F(DataFolder, AllocationFailuresAreReportedUnderTheOperationsName) {
    // SYSTEMTIME holds the day of the week before the day, so the first 1 is Monday and the second
    // the 1st of May. The tick of 0 is the last number of the log's time stamp.
    platform::testing::UseTestClock(0, SYSTEMTIME{2006, 5, 1, 1, 9, 5, 7, 0});
    struct Case {
        int failingAllocation;
        const char* logged;
    } cases[] = {
        {1,
         "ZnajdzKatalogGlowny(): B\xB3\xB9"
         "d alokacji pami\xEA"
         "ci"},
        {2,
         "ZnajdzKatalogGlowny(): B\xB3\xB9"
         "d alokacji pami\xEA"
         "ci"},
    };
    // Failing either the first or the second allocation must give the same single box and log
    // line. The old log is deleted so the whole file can be compared, and the fault is armed last
    // so that counting starts inside ZnajdzKatalogGlowny.
    for (const auto& c : cases) {
        support::shownBoxes.clear();
        UsunPlik("log.txt");
        platform::testing::FailNth(platform::testing::Fault::Alloc, c.failingAllocation);
        EXPECT_EQ(ZnajdzKatalogGlowny(), nullptr);
        ASSERT_EQ(support::shownBoxes.size(), 1u);
        EXPECT_EQ(support::shownBoxes[0].text, u"Błąd alokacji pamięci");
        // The closing 8 is ERROR_NOT_ENOUGH_MEMORY, the last error at the time of the report.
        EXPECT_EQ(support::ReadWholeFile(dataFolder() + "/log.txt"),
                  std::string("0,2006-5-1 9:5:7:0: ") + c.logged + " ( 0 ) :8\r\n");
    }
    support::shownBoxes.clear();
    UsunPlik("log.txt");
    platform::testing::FailNth(platform::testing::Fault::Alloc, 1);  // OtworzPlik's path buffer
    // "desc" does not exist, so null alone would prove nothing; the box and the log line under
    // OtworzPlik's name show that the allocation was what failed.
    EXPECT_EQ(OtworzPlik("desc", "r"), nullptr);
    ASSERT_EQ(support::shownBoxes.size(), 1u);
    EXPECT_EQ(support::ReadWholeFile(dataFolder() + "/log.txt"),
              "0,2006-5-1 9:5:7:0: OtworzPlik(): B\xB3\xB9"
              "d alokacji pami\xEA"
              "ci ( 0 ) :8\r\n");
}

// A data file's size, measured before the About window: what its opening tells, -1 where
// there is nothing to measure; no allocation of the program's heap made (the first one armed
// fails only at the next LocalAlloc) and the thread's last error as it was.
TEST_F(DataFolder, FileSizesAreMeasuredWithoutTheProgramsHeap) {
    ASSERT_EQ(mkdir(dataFolder().c_str(), 0700), 0);
    support::WriteWholeFile(dataFolder() + "/kontakty.txt", std::string(12345, 'x'));
    support::WriteWholeFile(dataFolder() + "/pusty", "");
    // An empty file measures 0 and must stay distinct from -1, which stands for a missing file and
    // for a null name.
    const struct {
        const char* nazwa;
        long long rozmiar;
    } cases[] = {
        {"kontakty.txt", 12345}, {"pusty", 0}, {"brak.txt", -1}, {"ma\xB3y.txt", -1}, {nullptr, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nazwa ? c.nazwa : "(null)");
        // The armed fault is the probe: had the measuring allocated, it would have used the fault
        // up and the LocalAlloc below would succeed. That LocalAlloc also spends the fault before
        // the next round, and comes after the GetLastError check because a failed allocation may
        // change the code.
        platform::testing::FailNth(platform::testing::Fault::Alloc, 1);
        SetLastError(1234);
        EXPECT_EQ(RozmiarPlikuDanych(c.nazwa), c.rozmiar);
        EXPECT_EQ(GetLastError(), 1234u);
        EXPECT_EQ(LocalAlloc(LPTR, 1), nullptr) << "the armed allocation was still to come";
    }
}

// A sound player on PATH that writes down what it was asked to play.
TEST_F(DataFolder, SoundsArePlayedFromTheDataFolderWithTheSystemsPlayer) {
    std::string bin = appData + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    std::string played = appData + "/played";
    // The script writes its arguments one to a line into a ".part" file and then renames it, so
    // the loops waiting for the record can't catch it half written.
    support::WriteWholeFile(bin + "/paplay", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + played +
                                                 ".part' && mv '" + played + ".part' '" + played + "'\n");
    ASSERT_EQ(chmod((bin + "/paplay").c_str(), 0700), 0);
    const char* oldPath = std::getenv("PATH");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    std::string savedPath = oldPath ? oldPath : "";
    // Put in front, so this paplay is found before one installed on the system.
    setenv("PATH", (bin + ":" + savedPath).c_str(), 1);

    ASSERT_EQ(mkdir(dataFolder().c_str(), 0700), 0);
    support::WriteWholeFile(dataFolder() + "/wiadomosc.wav", "RIFF");
    OdtworzDzwiek("wiadomosc.wav");
    // The player is a separate process, so its record is polled for, up to 10 s.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (access(played.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The "--" ends the options, so a path starting with a dash would still be taken as a file.
    EXPECT_EQ(support::ReadWholeFile(played), "--\n" + dataFolder() + "/wiadomosc.wav\n");

    // Without this the second wait would end at once on the record of the first sound.
    unlink(played.c_str());
    OdtworzDzwiek("dostepny.wav");  // missing: no player is started for it
    support::WriteWholeFile(dataFolder() + "/wiadomosc.wav", "RIFF");
    // That nothing was played can't be waited for, so an existing sound follows the missing one
    // and its record is checked instead.
    OdtworzDzwiek("wiadomosc.wav");
    limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (access(played.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(support::ReadWholeFile(played), "--\n" + dataFolder() + "/wiadomosc.wav\n");
    setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace
