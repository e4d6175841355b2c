// The contacts file "kontakty.txt": what each kind of line loads, bad content, the writer
// and the round trip.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "list_fixture.h"
#include "platform/testing.h"
#include "support/log_record.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace {

using platform::testing::FailNth;
using platform::testing::Fault;

const char* const OstrzezenieFormatu = "ListaWczytaj(): Nieprawidłowy format pliku kontaktów";

class PlikKontaktow : public ContactListTest {
protected:
    Entries Wczytaj(const std::string& tresc) {
        EmptyTheList();
        WriteAppFile("kontakty.txt", tresc);
        ListaWczytaj();
        return ListAsEntries();
    }
    bool Ostrzezono() const { return ReadAppFile("log.txt").find(OstrzezenieFormatu) != std::string::npos; }
};

TEST_F(PlikKontaktow, MissingFileLoadsNothingQuietly) {
    ListaWczytaj();
    EXPECT_TRUE(ListAsEntries().empty());
    EXPECT_TRUE(support::shownBoxes.empty());
    EXPECT_EQ(ReadAppFile("log.txt"), "");
}

TEST_F(PlikKontaktow, EachKindOfLine) {
    const std::string pole40(40, 'N');
    struct {
        const char* opis;
        std::string tresc;
        Entries wynik;
        bool ostrzezenie;  // the format warning reaches the log
    } przypadki[] = {
        {"own line", ";;;Ala;;;1234;;0;;0;\r\n", {{1234, "Ala"}}, false},
        {"line feed only", ";;;Ala;;;1234;;0;;0;\n;;;Ola;;;5;;0;;0;\n", {{1234, "Ala"}, {5, "Ola"}}, false},
        {"no last line end", ";;;Ala;;;1234;;0;;0;\r\n;;;Ola;;;5", {{1234, "Ala"}, {5, "Ola"}}, false},
        {"empty number", ";;;Ala;;;;;0;;0;\r\n", {}, false},
        {"number zero", ";;;Ala;;;0;;0;;0;\r\n", {}, false},
        {"number not a number", ";;;Ala;;;abc;;0;\r\n", {}, false},
        {"number followed by text", ";;;Ala;;;12ab;\r\n", {{12, "Ala"}}, false},
        {"negative number", ";;;Ala;;;-7;\r\n", {}, false},
        {"numbers of 2^31 and more",
         ";;;Duzy;;;2147483648;\r\n;;;Wielki;;;4294967295;\r\n;;;Dziesiec;;;1234567890;\r\n",
         {{2147483648u, "Duzy"}, {4294967295u, "Wielki"}, {1234567890, "Dziesiec"}},
         false},
        {"number past 32 bits", ";;;Ala;;;4294967296;\r\n;;;Ola;;;2147483647;\r\n", {{2147483647, "Ola"}}, false},
        {"field 3 of 40 bytes", ";;;" + pole40 + ";;;77;\r\n", {{77, std::string(32, 'N')}}, false},
        {"empty field 3", ";;;;;;88;;0;;0;\r\n", {{88, ""}}, true},
        {"other fields full of text",
         "Jan;Kowalski;Janek;Jasio;grupa;x;4321;jan@poczta;0;12;0;\r\n",
         {{4321, "Jasio"}},
         false},
        {"7.0 export",
         "GG70ExportString,;;;;;;;;;;\r\n;;;Ala;;;1;\r\nGG70ExportString,a;b;c;Zły;e;f;66;\r\n",
         {{1, "Ala"}},
         false},
        {"too few fields", "Ala;1234\r\n", {}, true},
        {"name carried over a short line", ";;;Ala;;;1;\r\nx;y\r\n;;;;;;3;\r\n", {{1, "Ala"}, {3, ""}}, true},
        {"Polish and binary bytes", ";;;Łoś\x01\xff;;;9;\r\n", {{9, "Łoś\x01\xff"}}, false},
        {"zero byte ends the piece", std::string(";;;Ab\0cd;;;8;\r\n;;;Ola;;;5;\r\n", 28), {{5, "Ola"}}, false},
        {"semicolon in a name does not come back", ";;;Ala;Ola;;;3;\r\n", {}, false},
    };
    for (const auto& p : przypadki) {
        SCOPED_TRACE(p.opis);
        WriteAppFile("log.txt", "");
        EXPECT_EQ(Wczytaj(p.tresc), p.wynik);
        EXPECT_EQ(Ostrzezono(), p.ostrzezenie);
        EXPECT_TRUE(support::shownBoxes.empty());
    }
}

// A line is read 254 bytes at a time and each piece is a line of its own: a long line
// cannot overrun anything, and the lines after it load.
TEST_F(PlikKontaktow, LongLinesAreReadInPieces) {
    std::string dluga = ";;;" + std::string(250, 'x') + ";;;5;\r\n";  // its number falls into the second piece
    std::string kawalek = std::string(254, 'y');
    std::string drugiKawalek = ";;;Ewa;;;6;\r\n";  // the second piece of a 267-byte line is a line itself
    EXPECT_EQ(Wczytaj(dluga + kawalek + drugiKawalek + ";;;Ola;;;7;\r\n"), (Entries{{6, "Ewa"}, {7, "Ola"}}));
}

TEST_F(PlikKontaktow, TensOfThousandsOfLines) {
    std::string tresc;
    for (int i = 1; i <= 30000; ++i)
        tresc += ";;;Kontakt " + std::to_string(i) + ";;;" + std::to_string(i) + ";;0;;0;\n";
    Entries wpisy = Wczytaj(tresc);
    ASSERT_EQ(wpisy.size(), 30000u);
    EXPECT_EQ(wpisy.front(), (std::pair<uint32_t, std::string>{1, "Kontakt 1"}));
    EXPECT_EQ(wpisy.back(), (std::pair<uint32_t, std::string>{30000, "Kontakt 30000"}));
}

TEST_F(PlikKontaktow, WrittenListReadsBackInFileOrder) {
    const std::string nazwa32(32, 'z');
    Entries wpisy = {{1234, "Ala"}, {4294967291u, "Źdźbło"}, {2147483648u, nazwa32}, {7, ""}, {1234, "Ala"}};
    AddEntries(wpisy);
    for (Kontakt* k : ListRecords()) {
        k->Status = 2;
        KopiujTekst(k->OpisKontaktu, ROZMIAR_OPISU_KONTAKTU, "opis");
    }
    ASSERT_TRUE(ListaZapisz());
    EXPECT_EQ(ReadAppFile("kontakty.txt").substr(0, 22), ";;;Ala;;;1234;;0;;0;\r\n");
    EmptyTheList();
    ListaWczytaj();
    EXPECT_EQ(ListAsEntries(), wpisy);
    for (Kontakt* k : ListRecords()) {
        EXPECT_EQ(k->Status, 0) << "statuses are not stored";
        EXPECT_STREQ(k->OpisKontaktu, "");
    }
}

TEST_F(PlikKontaktow, StartUpLoadsClearsAndSorts) {
    WriteAppFile("kontakty.txt", ";;;Ola;;;1;\r\n;;;ewa;;;2;\r\n;;;Ala;;;3;\r\n");
    KontaktInicjacjaListy();
    EXPECT_EQ(ListAsEntries(), (Entries{{3, "Ala"}, {2, "ewa"}, {1, "Ola"}}));
    for (Kontakt* k : ListRecords()) EXPECT_EQ(k->Status, 0);
}

// A line that adds no contact is never lost: every save writes it back, byte for byte,
// after the contacts; a last line without its end gets CR LF.
TEST_F(PlikKontaktow, LinesWithoutAContactAreWrittenBackAsTheyWere) {
    const std::string dluga = std::string(300, 'x') + ";;;\r\n";  // longer than a piece, no contact
    struct {
        const char* opis;
        std::string tresc;
        Entries wynik;
        std::string zachowane;  // what the save writes after the contacts
        int czytania = 1;       // readings of the file before the save
    } przypadki[] = {
        {"number past 32 bits", ";;;Ogromny;;;9999999999;;0;;0;\r\n", {}, ";;;Ogromny;;;9999999999;;0;;0;\r\n"},
        {"negative number", ";;;Ala;;;-7;\n", {}, ";;;Ala;;;-7;\n"},
        {"number zero and empty number", ";;;A;;;0;\r\n;;;B;;;;\r\n", {}, ";;;A;;;0;\r\n;;;B;;;;\r\n"},
        {"7.0 header",
         "GG70ExportString,;;;;;;;;;;\r\n;;;Ala;;;1;\r\n",
         {{1, "Ala"}},
         "GG70ExportString,;;;;;;;;;;\r\n"},
        {"blank line and too few fields", "\r\nAla;1234\r\n", {}, "\r\nAla;1234\r\n"},
        {"zero byte and binary", std::string(";;;A\0b;;;x\xff;\r\n", 14), {}, std::string(";;;A\0b;;;x\xff;\r\n", 14)},
        {"no last line end", ";;;Ala;;;1;\r\n;;;Ola;;;abc", {{1, "Ala"}}, ";;;Ola;;;abc\r\n"},
        {"long line", dluga + ";;;Ola;;;5;\r\n", {{5, "Ola"}}, dluga},
        {"contact lines are not kept",
         ";;;Ala;;;1;;0;;0;\r\n;;;Ola;;;4294967295;x\r\n",
         {{1, "Ala"}, {4294967295u, "Ola"}},
         ""},
        // An import whose file could not be replaced reads the same file once more.
        {"the file read a second time",
         "GG70ExportString,;;;;;;;;;;\r\n;;;Ogromny;;;9999999999;;0;;0;\r\n",
         {},
         "GG70ExportString,;;;;;;;;;;\r\n;;;Ogromny;;;9999999999;;0;;0;\r\n",
         2},
    };
    for (const auto& p : przypadki) {
        SCOPED_TRACE(p.opis);
        EXPECT_EQ(Wczytaj(p.tresc), p.wynik);
        for (int i = 1; i < p.czytania; ++i) ListaWczytaj();
        ASSERT_TRUE(ListaZapisz());
        std::string wlasne;
        for (const auto& [numer, nazwa] : p.wynik)
            wlasne += ";;;" + nazwa + ";;;" + std::to_string(numer) + ";;0;;0;\r\n";
        EXPECT_EQ(ReadAppFile("kontakty.txt"), wlasne + p.zachowane);
    }
}

// The list of the report: the contacts of 2^31 and more load, the number past 32 bits stays
// in the file through the save a stranger's message makes and every save after it, and the
// kept line is logged once, when the file is read.
TEST_F(PlikKontaktow, ALineOfANumberPast32BitsSurvivesEverySave) {
    WriteAppFile("log.txt", "");
    WriteAppFile("kontakty.txt",
               ";;;Duzy;;;2147483648;;0;;0;\r\n;;;Wielki;;;4294967295;;0;;0;\r\n;;;Ogromny;;;9999999999;;0;;0;\r\n"
               ";;;Dziesiec;;;1234567890;;0;;0;\r\n");
    ListaWczytaj();
    EXPECT_EQ(ListAsEntries(), (Entries{{2147483648u, "Duzy"}, {4294967295u, "Wielki"}, {1234567890, "Dziesiec"}}));
    ASSERT_TRUE(ListaDodajKontakt(555, "555", 1));  // a stranger: added, sorted and saved
    ASSERT_TRUE(ListaZapisz());
    std::string plik = ReadAppFile("kontakty.txt");
    for (const char* wiersz : {";;;Duzy;;;2147483648;;0;;0;\r\n", ";;;Wielki;;;4294967295;;0;;0;\r\n",
                               ";;;Dziesiec;;;1234567890;;0;;0;\r\n", ";;;555;;;555;;0;;0;\r\n"}) {
        EXPECT_NE(plik.find(wiersz), std::string::npos) << wiersz;
    }
    const std::string ogromny = ";;;Ogromny;;;9999999999;;0;;0;\r\n";
    ASSERT_GE(plik.size(), ogromny.size());
    EXPECT_EQ(plik.substr(plik.size() - ogromny.size()), ogromny);
    EXPECT_EQ(plik.find(ogromny), plik.size() - ogromny.size()) << "written once";
    const std::string log = ReadAppFile("log.txt");
    const std::string wpis = "ListaWczytaj(): Wiersze bez kontaktu zachowane w pliku bez zmian ( 1 )";
    EXPECT_NE(log.find(wpis), std::string::npos) << log;
    EXPECT_EQ(log.find(wpis), log.rfind(wpis)) << "logged once";
}

// The new list goes to a temporary file first, so a file that cannot be written leaves
// the old one (here a folder stands where the file should be) and the list as they were.
TEST_F(PlikKontaktow, FailedWriteKeepsEverythingAndTellsTheUser) {
    AddEntries({{1, "Ala"}});
    ASSERT_EQ(mkdir(PathOf("kontakty.txt").c_str(), 0700), 0);
    EXPECT_FALSE(ListaZapisz());
    struct stat st {};
    ASSERT_EQ(stat(PathOf("kontakty.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(ListAsEntries(), (Entries{{1, "Ala"}}));
    ASSERT_EQ(support::shownBoxes.size(), 1u);
    EXPECT_EQ(support::shownBoxes[0].text, u"Błąd otwarcia pliku kontaktów");
    EXPECT_EQ(support::shownBoxes[0].caption, u"Błąd");
    EXPECT_EQ(support::shownBoxes[0].type, (UINT)MB_ICONERROR);
}

// Every unknown sender saves the list: while the file cannot be written, the failure is
// reported once, until a save succeeds again.
TEST_F(PlikKontaktow, AFailingFileIsReportedOncePerSpell) {
    AddEntries({{1, "Ala"}});
    ASSERT_EQ(mkdir(PathOf("kontakty.txt").c_str(), 0700), 0);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(ListaZapisz());
    EXPECT_EQ(support::shownBoxes.size(), 1u);
    ASSERT_EQ(rmdir(PathOf("kontakty.txt").c_str()), 0);
    EXPECT_TRUE(ListaZapisz());
    ASSERT_EQ(unlink(PathOf("kontakty.txt").c_str()), 0);
    ASSERT_EQ(mkdir(PathOf("kontakty.txt").c_str(), 0700), 0);
    EXPECT_FALSE(ListaZapisz());
    EXPECT_EQ(support::shownBoxes.size(), 2u) << "a new spell is reported again";
}

// A flood of new contacts (strangers) rewrites the file at most once a second: the first at
// once, the rest together a second after it, and what waits at exit is written then. Each
// new contact is in the file at once all the same: its line is appended meanwhile, and the
// rewrite puts the file in display order without doubling a line.
TEST_F(PlikKontaktow, NewContactsInAFloodAreRewrittenAtMostOnceASecondAndAppendedMeanwhile) {
    const char* const zapisano = "ListaZapisz(): Zapisano plik kontaktów";
    platform::testing::UseTestClock(5000, SYSTEMTIME{2026, 5, 5, 1, 12, 0, 0, 0});
    support::RecordLog();
    std::string dopisane;
    for (uint32_t numer = 1; numer <= 100; ++numer) {
        ASSERT_TRUE(ListaDodajKontakt(numer, std::to_string(numer).c_str(), 1));
        dopisane += ";;;" + std::to_string(numer) + ";;;" + std::to_string(numer) + ";;0;;0;\r\n";
        ASSERT_EQ(ReadAppFile("kontakty.txt"), dopisane) << "in the file before the next one comes";
    }
    EXPECT_EQ(support::LoggedCount(zapisano), 1);

    platform::testing::AdvanceClock(999);
    EXPECT_EQ(support::LoggedCount(zapisano), 1);
    platform::testing::AdvanceClock(1);
    ASSERT_TRUE(support::WaitUntil([&] { return support::LoggedCount(zapisano) == 2; }));
    EmptyTheList();
    ListaWczytaj();
    Entries wpisy = ListAsEntries();
    ASSERT_EQ(wpisy.size(), 100u);
    EXPECT_TRUE(std::is_sorted(wpisy.begin(), wpisy.end(), [](const auto& a, const auto& b) {
        return stricmp(a.second.c_str(), b.second.c_str()) < 0;
    })) << "the rewrite's display order";

    ASSERT_TRUE(ListaDodajKontakt(101, "101", 1));  // within the second of that save: appended, the rewrite waits
    EXPECT_EQ(support::LoggedCount(zapisano), 2);
    std::string plik = ReadAppFile("kontakty.txt");
    EXPECT_EQ(std::count(plik.begin(), plik.end(), '\n'), 101);
    EXPECT_TRUE(ListaZapiszZalegle());
    EXPECT_EQ(support::LoggedCount(zapisano), 3);
    plik = ReadAppFile("kontakty.txt");
    EXPECT_EQ(std::count(plik.begin(), plik.end(), '\n'), 101);
    support::StopRecordingLog();
    platform::testing::UseRealClock();
}

// An appended line is a line of its own, after a last line without its end too (the server's
// text may end so), and nothing but the list's changes: a line the file held stays.
TEST_F(PlikKontaktow, AnAppendedLineNeverGluesToTheLastLine) {
    platform::testing::UseTestClock(5000, SYSTEMTIME{2026, 5, 5, 1, 12, 0, 0, 0});
    ASSERT_TRUE(ListaDodajKontakt(1, "1", 1));  // the first save: the whole list
    WriteAppFile("kontakty.txt", ";;;1;;;1;;0;;0;\r\n;;;Ola;;;abc");
    ASSERT_TRUE(ListaDodajKontakt(2, "2", 1));
    EXPECT_EQ(ReadAppFile("kontakty.txt"), ";;;1;;;1;;0;;0;\r\n;;;Ola;;;abc\r\n;;;2;;;2;;0;;0;\r\n");
    EXPECT_TRUE(ListaZapiszZalegle());
    platform::testing::UseRealClock();
}

// A flood's second contact left to the saving thread while the file cannot be written (a
// folder stands in its place), and that thread's save failed.
class UnwritableList : public PlikKontaktow {
protected:
    void SetUp() override {
        PlikKontaktow::SetUp();
        platform::testing::UseTestClock(5000, SYSTEMTIME{2026, 5, 5, 1, 12, 0, 0, 0});
        support::RecordLog();
        ASSERT_TRUE(ListaDodajKontakt(1, "1", 1));  // saved at once
        ASSERT_EQ(unlink(PathOf("kontakty.txt").c_str()), 0);
        ASSERT_EQ(mkdir(PathOf("kontakty.txt").c_str(), 0700), 0);
        ASSERT_TRUE(ListaDodajKontakt(2, "2", 1));  // within the second: no line can be appended either
        platform::testing::AdvanceClock(1000);
        ASSERT_TRUE(support::WaitUntil(
            [] { return support::LoggedCount("ListaZapisz(): Błąd otwarcia pliku kontaktów") == 1; }));
    }
    void TearDown() override {
        support::StopRecordingLog();
        platform::testing::UseRealClock();
        PlikKontaktow::TearDown();
    }
    // The numbers in the file as a start reads them.
    std::vector<uint32_t> NumbersOnFile() {
        EmptyTheList();
        ListaWczytaj();
        std::vector<uint32_t> numery;
        for (const auto& [numer, nazwa] : ListAsEntries()) numery.push_back(numer);
        std::sort(numery.begin(), numery.end());
        return numery;
    }
};

// A save that fails keeps the changes: the first attempt after the file can be written again
// writes them, whichever it is.
class FailedSave : public UnwritableList, public ::testing::WithParamInterface<const char*> {};

TEST_P(FailedSave, LeavesTheChangesForTheNextAttempt) {
    ASSERT_EQ(rmdir(PathOf("kontakty.txt").c_str()), 0);
    std::vector<uint32_t> oczekiwane = {1, 2};
    const std::string proba = GetParam();
    if (proba == "thread") {
        platform::testing::AdvanceClock(1000);
    } else if (proba == "change") {
        ASSERT_TRUE(ListaDodajKontakt(3, "3", 1));
        oczekiwane.push_back(3);
    } else {
        EXPECT_TRUE(ListaZapiszZalegle());
    }
    ASSERT_TRUE(
        support::WaitUntil([&] { return support::LoggedCount("ListaZapisz(): Zapisano plik kontaktów") == 2; }));
    EXPECT_EQ(NumbersOnFile(), oczekiwane);
    EXPECT_EQ(support::shownBoxes.size(), 1u) << "the failure was shown once";
}

INSTANTIATE_TEST_SUITE_P(Attempts, FailedSave, ::testing::Values("thread", "change", "exit"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// What the code under test writes to standard error meanwhile.
class StandardError {
public:
    StandardError() : kopia_(tmpfile()), zapisany_(dup(2)) {
        fflush(stderr);
        dup2(fileno(kopia_), 2);
    }
    ~StandardError() {
        fflush(stderr);
        dup2(zapisany_, 2);
        close(zapisany_);
        fclose(kopia_);
    }
    std::string Text() {
        fflush(stderr);
        std::string tekst;
        rewind(kopia_);
        for (int znak; (znak = getc(kopia_)) != EOF;) tekst += static_cast<char>(znak);
        return tekst;
    }

private:
    FILE* kopia_;
    int zapisany_;
};

// The last chance to write the list is the exit: what cannot be written then is said once, on
// standard error (where it stays in sight after the program's screen) and in the log, with
// the file's path; the exit then fails.
TEST_F(UnwritableList, AtExitIsReportedOnceNamingTheFile) {
    support::ForgetLog();
    StandardError bledy;
    EXPECT_FALSE(ListaZapiszZalegle());
    const std::string tekst = bledy.Text();
    EXPECT_EQ(std::count(tekst.begin(), tekst.end(), '\n'), 1) << tekst;
    EXPECT_EQ(tekst.rfind("Mobiczat: ", 0), 0u) << tekst;
    EXPECT_NE(tekst.find(" " + PathOf("kontakty.txt") + ": "), std::string::npos) << tekst;
    std::vector<support::LogEntry> wpisy = support::LogSnapshot(PoziomBlad);
    ASSERT_EQ(wpisy.size(), 1u);
    EXPECT_EQ(wpisy[0].message, "ListaZapiszZalegle(): Nie zapisano listy kontaktów");
    EXPECT_EQ(wpisy[0].detail, PathOf("kontakty.txt"));
    EXPECT_EQ(support::shownBoxes.size(), 1u) << "no second box at exit";
}

// The data folder removed while the program runs: the next new contact makes it again and
// writes the whole list there, the contacts whose lines went with the old file included.
TEST_F(PlikKontaktow, ADataFolderRemovedWhileRunningIsMadeAgainWithTheWholeList) {
    platform::testing::UseTestClock(5000, SYSTEMTIME{2026, 5, 5, 1, 12, 0, 0, 0});
    ASSERT_TRUE(ListaDodajKontakt(1, "1", 1));
    ASSERT_TRUE(ListaDodajKontakt(2, "2", 1));  // appended
    support::RemoveFolder(dataFolderPath);
    ASSERT_NE(access(dataFolderPath.c_str(), F_OK), 0);
    ASSERT_TRUE(ListaDodajKontakt(3, "3", 1));
    EXPECT_EQ(ReadAppFile("kontakty.txt"), ";;;1;;;1;;0;;0;\r\n;;;2;;;2;;0;;0;\r\n;;;3;;;3;;0;;0;\r\n");
    EXPECT_TRUE(support::shownBoxes.empty());
    EXPECT_TRUE(ListaZapiszZalegle());
    platform::testing::UseRealClock();
}

// A list with nothing waiting whose file went with the data folder: the exit writes it again,
// so that the next start finds it. An empty list leaves no file behind.
TEST_F(PlikKontaktow, AListWhoseFileWentIsWrittenAgainAtExit) {
    ASSERT_TRUE(ListaDodajKontakt(1, "1", 1));  // saved at once: nothing waits
    support::RemoveFolder(dataFolderPath);
    EXPECT_TRUE(ListaZapiszZalegle());
    EXPECT_EQ(ReadAppFile("kontakty.txt"), ";;;1;;;1;;0;;0;\r\n");
    EmptyTheList();
    support::RemoveFolder(dataFolderPath);
    EXPECT_TRUE(ListaZapiszZalegle());
    EXPECT_NE(access(PathOf("kontakty.txt").c_str(), F_OK), 0);
}

TEST_F(PlikKontaktow, LoaderWithoutMemoryReadsNothing) {
    char tresc[] = ";;;Ala;;;1;\r\n";
    for (int n : {1, 2}) {  // the name buffer, then the line buffer
        SCOPED_TRACE(n);
        support::shownBoxes.clear();
        FILE* strumien = fmemopen(tresc, sizeof tresc - 1, "r");
        ASSERT_NE(strumien, nullptr);
        FailNth(Fault::Alloc, n);
        ListaWczytajZeStrumienia(strumien);
        fclose(strumien);
        EXPECT_TRUE(ListAsEntries().empty());
        ASSERT_EQ(support::shownBoxes.size(), 1u);
        EXPECT_EQ(support::shownBoxes[0].text, u"Błąd alokacji pamięci");
    }
}

}  // namespace
